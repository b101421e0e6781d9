#include "Platform/Video/PixelConversion.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace quandrel {
namespace video_toolbox_h264_annex_b_encoder_tests {
namespace {

using E = X264AnnexBEncoderError;
using Encoder = X264AnnexBEncoder;
using platform::PixelBuffer;
using platform::PixelFormat;

// Collects what the encoder hands out.
struct Outputs {
    std::mutex mutex;
    std::vector<Encoder::Result> results;
    Encoder::OutputHandler handler() {
        return [this](Encoder::Result result) {
            std::lock_guard lock(mutex);
            results.push_back(std::move(result));
        };
    }
    const EncodedH264AnnexBFrame& frame(std::size_t i) {
        return std::get<EncodedH264AnnexBFrame>(results.at(i));
    }
};

std::unique_ptr<Encoder> makeEncoder(Outputs& outputs, std::int64_t width = 1280, std::int64_t height = 720,
                                     std::int64_t fps = 30, std::int64_t initialKeyframes = 1) {
    return std::make_unique<Encoder>(width, height, fps, std::nullopt, std::nullopt, initialKeyframes, true,
                                     true, outputs.handler());
}

PixelBuffer picture(int width, int height, PixelFormat format = PixelFormat::bgra) {
    const PixelBuffer buffer = PixelBuffer::make(format, width, height);
    platform::fillBlack(buffer);
    return buffer;
}

std::string configurationError(std::int64_t w, std::int64_t h, std::int64_t fps,
                               std::optional<std::int64_t> rate, std::optional<std::int64_t> interval,
                               std::int64_t initial) {
    try {
        Encoder encoder(w, h, fps, rate, interval, initial, false, true, [](Encoder::Result) {});
        return "";
    } catch (const E& e) {
        return e.what();
    }
}

TEST(X264AnnexBEncoder, RefusesInvalidConfigurations) {
    const std::string prefix = "Invalid H.264 encoder configuration: ";
    EXPECT_EQ(configurationError(0, 720, 30, {}, {}, 1), prefix + "width and height must be positive");
    EXPECT_EQ(configurationError(1280, 720, 0, {}, {}, 1), prefix + "fps must be between 1 and 120");
    EXPECT_EQ(configurationError(1280, 720, 121, {}, {}, 1), prefix + "fps must be between 1 and 120");
    EXPECT_EQ(configurationError(1280, 720, 120, {}, {}, 1), "");
    EXPECT_EQ(configurationError(1280, 720, 30, 0, {}, 1), prefix + "average bit rate must be positive");
    EXPECT_EQ(configurationError(1280, 720, 30, {}, 0, 1), prefix + "keyframe interval must be positive");
    EXPECT_EQ(configurationError(1280, 720, 30, {}, {}, 0),
              prefix + "initial keyframe count must be positive");
    EXPECT_EQ(configurationError(1280, 720, 30, 5'000'000'000, {}, 1),
              prefix + "could not create average_bit_rate");
}

TEST(X264AnnexBEncoder, DefaultRateAndInterval) {
    Outputs outputs;
    const auto encoder = makeEncoder(outputs);
    EXPECT_EQ(encoder->averageBitRate(), 3'317'760);
    EXPECT_EQ(encoder->keyframeInterval(), 60);
}

TEST(X264AnnexBEncoder, FirstFramesForcedEvenWhenOneFailed) {
    Outputs outputs;
    const auto encoder = makeEncoder(outputs, 320, 240, 30, 3);
    const PixelBuffer buffer = picture(320, 240, PixelFormat::nv12);
    EXPECT_THROW(encoder->encode(buffer, 0, {}, {}, {}, 45, {}), E); // spends the first forced place
    for (int i = 1; i <= 3; ++i) {
        encoder->encode(buffer, i * 33'333'333, {}, std::uint64_t(i), 5, 0, 90);
    }
    ASSERT_EQ(outputs.results.size(), 3u);
    EXPECT_TRUE(outputs.frame(0).isKeyframe);
    EXPECT_TRUE(outputs.frame(1).isKeyframe);
    EXPECT_FALSE(outputs.frame(2).isKeyframe);
    const auto& first = outputs.frame(0);
    EXPECT_EQ(first.presentationTimestampNs, 33'333'333);
    EXPECT_EQ(first.durationNs, 33'333'333);
    EXPECT_EQ(first.sourceCaptureGeneration, 1u);
    EXPECT_EQ(first.sourceCaptureTimestampNs, 5);
    EXPECT_EQ(first.contentRect, (CameraContentRect{0, 0, 320, 240, 90}));
    ASSERT_TRUE(first.sourceEncodeSubmittedTimestampNs && first.encodedOutputTimestampNs);
    EXPECT_GE(*first.encodedOutputTimestampNs, *first.sourceEncodeSubmittedTimestampNs);
}

TEST(X264AnnexBEncoder, ContentRectanglesAndRotation) {
    Outputs outputs;
    const auto encoder = makeEncoder(outputs);
    encoder->encode(picture(1920, 1200), 0, {}, {}, {}, 0, {});
    encoder->encode(picture(1000, 1000), 1, {}, {}, {}, 0, {});
    encoder->encode(picture(1080, 1920), 2, {}, {}, {}, -90, {});
    ASSERT_EQ(outputs.results.size(), 3u);
    EXPECT_EQ(outputs.frame(0).contentRect, (CameraContentRect{64, 0, 1152, 720, std::nullopt}));
    EXPECT_EQ(outputs.frame(1).contentRect, (CameraContentRect{280, 0, 720, 720, std::nullopt}));
    EXPECT_EQ(outputs.frame(2).contentRect, (CameraContentRect{0, 0, 1280, 720, std::nullopt}));
    try {
        encoder->aspectFitPixelBufferIfNeeded(picture(16, 16), 45);
        FAIL();
    } catch (const E& e) {
        EXPECT_EQ(e, E::invalidConfiguration("invalid source rotation"));
    }
    const PixelBuffer exact = picture(1280, 720);
    EXPECT_TRUE(encoder->aspectFitPixelBufferIfNeeded(exact, 0).isSameBuffer(exact));
    EXPECT_TRUE(encoder->aspectFitPixelBufferIfNeeded(exact, 360).isSameBuffer(exact));
    EXPECT_FALSE(encoder->aspectFitPixelBufferIfNeeded(exact, 180).isSameBuffer(exact));
    const PixelBuffer turned = encoder->aspectFitPixelBufferIfNeeded(picture(1080, 1920), 270);
    EXPECT_EQ(turned.width(), 1280);
    EXPECT_EQ(turned.height(), 720);
}

TEST(X264AnnexBEncoder, OddSizesAreCodedAtTheNextEvenSize) {
    Outputs outputs;
    const auto encoder = makeEncoder(outputs, 301, 121);
    encoder->encode(picture(301, 121), 0, {}, {}, {}, 0, {});
    ASSERT_EQ(outputs.results.size(), 1u);
    EXPECT_EQ(encoder->targetWidth(), 301);
    EXPECT_EQ(outputs.frame(0).contentRect, (CameraContentRect{0, 0, 301, 121, std::nullopt}));
    EXPECT_FALSE(outputs.frame(0).payload.empty());
}

TEST(X264AnnexBEncoder, RateUpdatesAndInvalidation) {
    Outputs outputs;
    const auto encoder = makeEncoder(outputs, 320, 240);
    encoder->updateAverageBitRate(2'000'000);
    EXPECT_EQ(encoder->averageBitRate(), 2'000'000);
    EXPECT_THROW(encoder->updateAverageBitRate(0), E);
    encoder->invalidate();
    encoder->invalidate();
    try {
        encoder->updateAverageBitRate(0);
        FAIL();
    } catch (const E& e) {
        EXPECT_EQ(e, E::invalidConfiguration("average bit rate must be positive"));
    }
    try {
        encoder->updateAverageBitRate(1);
        FAIL();
    } catch (const E& e) {
        EXPECT_EQ(e, E::invalidConfiguration("encoder is already invalidated"));
    }
    EXPECT_THROW(encoder->encode(picture(320, 240), 0, {}, {}, {}, 0, {}), E);
    EXPECT_NO_THROW(encoder->complete());
}

// The cap is 1.5 x the average over any 0.5 s: with the average as the peak rate,
// a window of 0.5 s leaves a buffer of a quarter second's worth. It is set at
// creation only with the hardware preference, and by every rate change.
TEST(X264AnnexBEncoder, DataRateLimitAtCreationAndOnEveryRateChange) {
    using platform::H264RateControl;
    struct Case {
        bool preferHardware;
        std::optional<std::int64_t> update;
        H264RateControl expected; // {} when the encoder has no cap
    };
    for (const Case& c : {Case{true, std::nullopt, {2'000'000, 2'000'000, 500'000}},
                          Case{true, 1'000'000, {1'000'000, 1'000'000, 250'000}},
                          Case{false, std::nullopt, {}},
                          Case{false, 1'000'000, {1'000'000, 1'000'000, 250'000}},
                          Case{false, 3'317'760, {3'317'760, 3'317'760, 829'440}}}) {
        SCOPED_TRACE(std::string(c.preferHardware ? "hardware" : "software") + " update " +
                     (c.update ? std::to_string(*c.update) : "none"));
        Outputs outputs;
        Encoder encoder(640, 360, 30, 2'000'000, std::nullopt, 1, c.preferHardware, true, outputs.handler());
        if (c.update) {
            encoder.updateAverageBitRate(*c.update);
        }
        const H264RateControl rate = encoder.rateControl();
        if (c.expected.averageBitRate == 0) {
            EXPECT_FALSE(encoder.hasDataRateLimits());
            EXPECT_EQ(rate.averageBitRate, 2'000'000);
            // Any buffer model in force is one no 0.5 s window reaches.
            EXPECT_GT(double(rate.maxBitRate) * 0.5 + double(rate.bufferBits), 10.0 * 2'000'000);
        } else {
            EXPECT_TRUE(encoder.hasDataRateLimits());
            EXPECT_EQ(rate.averageBitRate, c.expected.averageBitRate);
            EXPECT_EQ(rate.maxBitRate, c.expected.maxBitRate);
            EXPECT_EQ(rate.bufferBits, c.expected.bufferBits);
        }
    }
}

platform::H264EncodedSample handMadeSample(const Bytes& data, int headerLength = 4) {
    platform::H264EncodedSample sample;
    sample.formatDescription =
        platform::H264FormatDescription{{Bytes(10, 0x67), Bytes{0x68, 0xCE, 0x3C, 0x80}}, headerLength};
    sample.data = data;
    return sample;
}

Bytes lengthPrefixed(std::uint32_t length, std::uint8_t fill, std::size_t actual) {
    Bytes out{std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
              std::uint8_t(length)};
    out.insert(out.end(), actual, fill);
    return out;
}

TEST(X264AnnexBEncoder, AnnexBPayloadFromHandMadeSamples) {
    const Bytes nal = lengthPrefixed(1'000, 0x65, 1'000);
    const Bytes key = Encoder::makeAnnexBPayload(handMadeSample(nal), true);
    ASSERT_EQ(key.size(), 1'026u);
    Bytes expected{0, 0, 0, 1};
    expected.insert(expected.end(), 10, 0x67);
    expected.insert(expected.end(), {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80, 0, 0, 0, 1});
    expected.insert(expected.end(), 1'000, 0x65);
    EXPECT_EQ(key, expected);

    Bytes two = lengthPrefixed(3, 0x41, 3);
    const Bytes overrun = lengthPrefixed(50, 0x41, 10);
    two.insert(two.end(), overrun.begin(), overrun.end());
    EXPECT_EQ(Encoder::makeAnnexBPayload(handMadeSample(two), false), (Bytes{0, 0, 0, 1, 0x41, 0x41, 0x41}));

    Bytes shortHeader{0, 2, 0x41, 0x9A};
    EXPECT_EQ(Encoder::makeAnnexBPayload(handMadeSample(shortHeader, 2), false),
              (Bytes{0, 0, 0, 1, 0x41, 0x9A}));
    EXPECT_EQ(Encoder::makeAnnexBPayload(handMadeSample(lengthPrefixed(0, 1, 4)), false), Bytes{});

    const auto failure = [](const platform::H264EncodedSample& sample) {
        try {
            Encoder::makeAnnexBPayload(sample, true);
            return std::optional<E>();
        } catch (const E& e) {
            return std::optional<E>(e);
        }
    };
    EXPECT_EQ(failure(handMadeSample(nal, 3)), E::invalidNalUnitHeaderLength(3));
    auto notReady = handMadeSample(nal);
    notReady.dataReady = false;
    EXPECT_EQ(failure(notReady), E::sampleDataNotReady());
    auto noFormat = handMadeSample(nal);
    noFormat.formatDescription.reset();
    EXPECT_EQ(failure(noFormat), E::formatDescriptionUnavailable());
    auto noData = handMadeSample(nal);
    noData.data.reset();
    EXPECT_EQ(failure(noData), E::blockBufferUnavailable());
    auto emptySet = handMadeSample(nal);
    emptySet.formatDescription->parameterSets[1].clear();
    EXPECT_EQ(failure(emptySet), E::parameterSetUnavailable(0));
    EXPECT_EQ(E::parameterSetUnavailable(-12712).description(),
              "Could not read H.264 parameter sets: -12712.");
}

TEST(X264AnnexBEncoder, SessionOutputsBecomeFramesOrFailures) {
    const Encoder::SourceFrameContext context{CameraContentRect{1, 2, 3, 4, 0}, 9, 8, 7};
    auto sample = handMadeSample(lengthPrefixed(2, 0x41, 2));
    sample.presentationTimeNs = -3;
    sample.durationNs = 0;
    auto frame = std::get<EncodedH264AnnexBFrame>(Encoder::frameFromSessionOutput(0, sample, &context, 33));
    EXPECT_EQ(frame.durationNs, 1);
    EXPECT_EQ(frame.presentationTimestampNs, 0);
    EXPECT_FALSE(frame.isKeyframe);
    EXPECT_EQ(frame.contentRect, context.contentRect);
    EXPECT_EQ(frame.sourceEncodeSubmittedTimestampNs, 7u);
    sample.durationNs.reset();
    sample.isSync = true;
    frame = std::get<EncodedH264AnnexBFrame>(Encoder::frameFromSessionOutput(0, sample, nullptr, 33));
    EXPECT_EQ(frame.durationNs, 33);
    EXPECT_TRUE(frame.isKeyframe);
    EXPECT_EQ(frame.payload.at(4), 0x67); // parameter sets in front of a keyframe
    EXPECT_FALSE(frame.contentRect);
    EXPECT_TRUE(frame.encodedOutputTimestampNs);
    EXPECT_EQ(std::get<E>(Encoder::frameFromSessionOutput(-22, sample, nullptr, 33)), E::encodeFailed(-22));
    EXPECT_EQ(std::get<E>(Encoder::frameFromSessionOutput(0, std::nullopt, nullptr, 33)),
              E::sampleDataNotReady());
}

} // namespace
} // namespace video_toolbox_h264_annex_b_encoder_tests
} // namespace quandrel
