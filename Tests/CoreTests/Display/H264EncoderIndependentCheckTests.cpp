// What the encoder writes, read back by ffprobe (an independent H.264 parser).

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Json/Json.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+Frames.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"
#include "Core/Display/DisplayStreamH264RateControlPolicy.hpp"
#include "Core/Display/DisplayStreamPacketQueue.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

namespace quandrel {
namespace h264_encoder_independent_check_tests {
namespace {

using Encoder = X264AnnexBEncoder;
using platform::PixelBuffer;
using platform::PixelFormat;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

// A picture that moves every frame: diagonal bands and a block with texture.
void paintMovingPattern(const PixelBuffer& nv12, int frame, std::uint32_t& seed) {
    for (int y = 0; y < nv12.height(); ++y) {
        std::uint8_t* row = nv12.plane(0) + y * nv12.stride(0);
        for (int x = 0; x < nv12.width(); ++x) {
            row[x] = std::uint8_t(16 + ((x + y + frame * 8) / 4) % 200);
        }
    }
    for (int y = 0; y < nv12.height() / 4; ++y) {
        std::uint8_t* row =
            nv12.plane(0) + (y + nv12.height() / 3) * nv12.stride(0) + (frame * 6) % (nv12.width() / 2);
        for (int x = 0; x < nv12.width() / 4; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = std::uint8_t(16 + (seed >> 24) % 200);
        }
    }
    for (int y = 0; y < nv12.planeHeight(1); ++y) {
        std::uint8_t* row = nv12.plane(1) + y * nv12.stride(1);
        for (int x = 0; x < nv12.width(); x += 2) {
            row[x] = std::uint8_t(128 + (x + frame) % 40);
            row[x + 1] = std::uint8_t(128 - (y + frame) % 40);
        }
    }
}

struct Collected {
    std::mutex mutex;
    std::vector<EncodedH264AnnexBFrame> frames;
    Encoder::OutputHandler handler() {
        return [this](Encoder::Result result) {
            std::lock_guard lock(mutex);
            frames.push_back(std::get<EncodedH264AnnexBFrame>(std::move(result)));
        };
    }
};

std::size_t count(const Bytes& payload, std::initializer_list<std::uint8_t> pattern) {
    const Bytes needle(pattern);
    std::size_t n = 0;
    for (auto it = payload.begin();
         (it = std::search(it, payload.end(), needle.begin(), needle.end())) != payload.end(); ++it) {
        ++n;
    }
    return n;
}

TEST(H264EncoderIndependentCheck, FfprobeReadsSixtyFramesWithKeyframesWhereConfigured) {
    testing::TemporaryFolder folder;
    Collected collected;
    Encoder encoder(1280, 720, 30, std::nullopt, 15, 3, true, true, collected.handler());
    const PixelBuffer buffer = PixelBuffer::make(PixelFormat::nv12, 1280, 720);
    std::uint32_t seed = 1;
    for (int i = 0; i < 60; ++i) {
        paintMovingPattern(buffer, i, seed);
        encoder.encode(buffer, std::int64_t(i) * 33'333'333, {}, {}, {}, 0, {});
    }
    encoder.complete();
    ASSERT_EQ(collected.frames.size(), 60u);

    const auto path = folder.path() / "stream.h264";
    std::ofstream file(path, std::ios::binary);
    std::vector<int> keyframes;
    for (std::size_t i = 0; i < collected.frames.size(); ++i) {
        const auto& frame = collected.frames[i];
        file.write(reinterpret_cast<const char*>(frame.payload.data()),
                   std::streamsize(frame.payload.size()));
        // Every start code is the 4-byte form.
        EXPECT_EQ(count(frame.payload, {0, 0, 1}), count(frame.payload, {0, 0, 0, 1})) << "frame " << i;
        ASSERT_GE(frame.payload.size(), 5u);
        if (frame.isKeyframe) {
            keyframes.push_back(int(i));
            EXPECT_EQ(frame.payload[4] & 0x1F, 7) << "keyframe " << i << " begins with the SPS";
            const Bytes code{0, 0, 0, 1};
            const auto second =
                std::search(frame.payload.begin() + 4, frame.payload.end(), code.begin(), code.end());
            ASSERT_LT(second + 4, frame.payload.end());
            EXPECT_EQ(second[4] & 0x1F, 8) << "then the PPS";
        }
    }
    file.close();
    EXPECT_EQ(keyframes, (std::vector<int>{0, 1, 2, 17, 32, 47}));

    const std::string json =
        run("ffprobe -v error -select_streams v:0 -show_streams -show_frames -of json '" + path.string() +
            "' 2>&1");
    ASSERT_FALSE(json.empty()) << "ffprobe must be installed (scripts/install-deps)";
    const auto probe = platform::parseJsonValue(json);
    ASSERT_TRUE(probe.contains("frames")) << json.substr(0, 500);
    EXPECT_EQ(probe["streams"][0]["profile"], "Constrained Baseline");
    EXPECT_EQ(probe["streams"][0]["width"], 1280);
    EXPECT_EQ(probe["streams"][0]["height"], 720);
    const auto& frames = probe["frames"];
    ASSERT_EQ(frames.size(), 60u);
    std::vector<int> probedKeyframes;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i]["key_frame"] == 1) {
            probedKeyframes.push_back(int(i));
        }
    }
    EXPECT_EQ(probedKeyframes, keyframes);
}

// Encoder output through the queue into binary frames: every packet passes the
// contract, the frames carry the access units unchanged, the stream is in order.
TEST(H264EncoderIndependentCheck, EncodedFramesTravelThroughTheQueueIntoBinaryFrames) {
    DisplayStreamPacketQueue queue("session-1", "stream-1", 1'000, 8,
                                   DisplayStreamPacketQueueOverflowPolicy::resyncAtNextKeyframe);
    Collected collected;
    Encoder encoder(640, 360, 30, std::nullopt, std::nullopt, 1, true, true, collected.handler());
    const PixelBuffer buffer = PixelBuffer::make(PixelFormat::bgra, 800, 600); // letterboxed into 640x360
    for (int i = 0; i < 5; ++i) {
        encoder.encode(buffer, std::int64_t(i) * 33'333'333, {}, std::uint64_t(i), {}, 0, {});
    }
    ASSERT_EQ(collected.frames.size(), 5u);
    for (const auto& frame : collected.frames) {
        EXPECT_TRUE(queue.append(frame));
    }
    queue.finish("end_of_stream");
    const DisplayStreamBinaryFrameCodec codec;
    std::vector<DisplayStreamPacket> packets;
    while (const auto output = queue.nextOutput(1.0)) {
        const auto& packet = std::get<DisplayStreamPacket>(*output);
        const Bytes frame = codec.encodePacket(packet);
        const std::size_t m = (std::size_t(frame[5]) << 24) | (std::size_t(frame[6]) << 16) |
                              (std::size_t(frame[7]) << 8) | frame[8];
        const Bytes raw(frame.begin() + std::ptrdiff_t(9 + m), frame.end());
        EXPECT_EQ(raw, collected.frames[packets.size()].payload);
        EXPECT_EQ(packet.timestampNs, std::int64_t(packets.size()) * 33'333'333 + 1'000);
        packets.push_back(packet);
    }
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_TRUE(packets.front().isKeyframe);
    EXPECT_EQ(collected.frames.front().contentRect, (CameraContentRect{80, 0, 480, 360, std::nullopt}));
    DisplayStreamStart start;
    start.sessionId = "session-1";
    start.streamId = "stream-1";
    DisplayStreamStop stop;
    stop.sessionId = "session-1";
    stop.streamId = "stream-1";
    EXPECT_NO_THROW(DisplayStreamContractCore::validateSequence(start, packets, stop));
    EXPECT_EQ(queue.telemetry().distinctCaptureGenerations, 5u);
}

// A full queue starts over at the next keyframe and asks the encoder for it once.
// The screen then stays still: the next idle tick codes the last picture (whose
// delta the overflow dropped) as that keyframe, which ffmpeg decodes on its own.
TEST(H264EncoderIndependentCheck, AnOverflowOnAStillScreenIsHealedByAKeyframeOfTheLastPicture) {
    constexpr int width = 320;
    constexpr int height = 240;
    const auto paint = [&](std::uint8_t luma) {
        const PixelBuffer buffer = PixelBuffer::make(PixelFormat::nv12, width, height);
        for (int y = 0; y < height; ++y) {
            std::fill_n(buffer.plane(0) + y * buffer.stride(0), width,
                        std::uint8_t(y >= 80 && y < 160 ? luma : 100));
        }
        std::fill_n(buffer.plane(1), buffer.stride(1) * (height / 2), std::uint8_t(128));
        return buffer;
    };
    DisplayStreamPacketQueue queue("session-1", "stream-1", 0, 3,
                                   DisplayStreamPacketQueueOverflowPolicy::resyncAtNextKeyframe);
    std::vector<EncodedH264AnnexBFrame> frames;
    std::vector<bool> accepted;
    int requests = 0;
    std::unique_ptr<Encoder> encoder;
    encoder = std::make_unique<Encoder>(width, height, 30, std::nullopt, std::nullopt, 1, true, true,
                                        [&](Encoder::Result result) {
                                            frames.push_back(std::get<EncodedH264AnnexBFrame>(result));
                                            accepted.push_back(queue.append(frames.back(), [&] {
                                                ++requests;
                                                encoder->requestKeyframe();
                                            }));
                                        });
    // Nothing coded yet: a request owes nothing, and the first picture is a keyframe anyway.
    encoder->requestKeyframe();
    EXPECT_FALSE(encoder->owesPicture());
    EXPECT_FALSE(encoder->encodeOwedPicture(0, {}, {}, {}));

    const std::uint8_t shown[] = {20, 60, 140, 230};
    for (int i = 0; i < 4; ++i) { // nothing is taken: the fourth overflows the queue
        encoder->encode(paint(shown[i]), i * 33'333'333, {}, std::uint64_t(i + 1), {}, 0, {});
    }
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(accepted, (std::vector<bool>{true, true, true, false}));
    EXPECT_TRUE(frames[0].isKeyframe);
    EXPECT_FALSE(frames[3].isKeyframe);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(queue.telemetry().congestionResyncs, 1);

    // A still tick at each look: the keyframe comes once a quarter second has passed
    // since the first.
    std::int64_t tick = 4;
    bool owed = true;
    int submittedTicks = 0;
    testing::eventually([&] {
        if (!(owed = encoder->owesPicture())) {
            return true;
        }
        submittedTicks += encoder->encodeOwedPicture(tick * 33'333'333, {}, 4, {}) ? 1 : 0;
        ++tick;
        return frames.size() > 4u;
    });
    ASSERT_TRUE(owed) << "the asked keyframe stopped being owed before it came";
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(submittedTicks, 1) << "a tick before the keyframe was due submitted nothing, and says so";
    EXPECT_TRUE(frames[4].isKeyframe);
    EXPECT_TRUE(accepted[4]);
    EXPECT_FALSE(encoder->owesPicture()) << "coded once, then the still screen owes nothing";
    EXPECT_FALSE(encoder->encodeOwedPicture(tick * 33'333'333, {}, 4, {}));
    EXPECT_EQ(frames.size(), 5u);
    EXPECT_EQ(requests, 1);

    const auto packet = queue.next(1.0);
    ASSERT_TRUE(packet);
    EXPECT_TRUE(packet->isKeyframe);
    const std::optional<Bytes> payload = platform::base64Decode(packet->payloadBase64);
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, frames[4].payload);
    testing::TemporaryFolder folder;
    const auto path = folder.path() / "keyframe.h264";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(payload->data()), std::streamsize(payload->size()));
    // yuv420p keeps the coded luma as it is (gray would stretch it to full range).
    const std::string luma = testing::runCommand("ffmpeg -v error -f h264 -i '" + path.string() +
                                                 "' -f rawvideo -pix_fmt yuv420p -");
    ASSERT_EQ(luma.size(), std::size_t(width) * height * 3 / 2);
    EXPECT_NEAR(static_cast<unsigned char>(luma[120 * width + 160]), shown[3], 6);
    EXPECT_NEAR(static_cast<unsigned char>(luma[20 * width + 160]), 100, 6);
}

// The data-rate cap (1.5 x the average over any 0.5 s) holds from the first
// second on, and a halved rate is met within two seconds.
TEST(H264EncoderIndependentCheck, DataRateLimitHoldsAndAHalvedRateIsMet) {
    constexpr int fps = 30;
    constexpr std::int64_t rate = 2'000'000;
    Collected collected;
    Encoder encoder(1280, 720, fps, rate, std::nullopt, 1, true, true, collected.handler());
    const PixelBuffer buffer = PixelBuffer::make(PixelFormat::nv12, 1280, 720);
    std::uint32_t seed = 7;
    constexpr int phase = 3 * fps;
    for (int i = 0; i < 2 * phase; ++i) {
        if (i == phase) {
            encoder.updateAverageBitRate(rate / 2);
        }
        paintMovingPattern(buffer, i, seed);
        encoder.encode(buffer, std::int64_t(i) * 33'333'333, {}, {}, {}, 0, {});
    }
    ASSERT_EQ(collected.frames.size(), std::size_t(2 * phase));
    const auto bytes = [&](int from, int to) {
        std::int64_t sum = 0;
        for (int i = from; i < to; ++i) {
            sum += std::int64_t(collected.frames[std::size_t(i)].payload.size());
        }
        return sum;
    };
    const int window = fps / 2;
    for (int start = fps; start + window <= 2 * phase; ++start) {
        const std::int64_t limit =
            DisplayStreamH264RateControlPolicy::dataRateLimitBytes(start + window <= phase ? rate
                                                                   : start >= phase        ? rate / 2
                                                                                           : rate);
        EXPECT_LE(double(bytes(start, start + window)), 1.05 * double(limit))
            << "window from frame " << start;
    }
    const double halvedBitsPerSecond = double(bytes(phase, phase + 2 * fps)) * 8 / 2;
    EXPECT_NEAR(halvedBitsPerSecond, double(rate / 2), 0.15 * double(rate / 2));
}

// An encoder made without the hardware preference gets the cap with its first rate
// change: a lowered rate with keyframes asked for every second holds every 0.5 s
// window, as ffprobe reads the packet sizes of the written stream.
TEST(H264EncoderIndependentCheck, ARateChangeCapsAnEncoderMadeWithoutTheCap) {
    constexpr int fps = 30;
    constexpr std::int64_t rate = 1'000'000;
    testing::TemporaryFolder folder;
    Collected collected;
    Encoder encoder(1280, 720, fps, 4 * rate, std::nullopt, 1, false, true, collected.handler());
    encoder.updateAverageBitRate(rate);
    const PixelBuffer buffer = PixelBuffer::make(PixelFormat::nv12, 1280, 720);
    std::uint32_t seed = 11;
    constexpr int count = 3 * fps;
    for (int i = 0; i < count; ++i) {
        if (i % fps == 0) {
            encoder.requestKeyframe();
        }
        paintMovingPattern(buffer, i, seed);
        encoder.encode(buffer, std::int64_t(i) * 33'333'333, {}, {}, {}, 0, {});
    }
    encoder.complete();
    const auto path = folder.path() / "capped.h264";
    {
        std::ofstream file(path, std::ios::binary);
        for (const auto& frame : collected.frames) {
            file.write(reinterpret_cast<const char*>(frame.payload.data()),
                       std::streamsize(frame.payload.size()));
        }
    }
    const std::string json =
        run("ffprobe -v error -select_streams v:0 -show_entries packet=size,flags -of json '" + path.string() +
            "' 2>&1");
    const auto probe = platform::parseJsonValue(json);
    ASSERT_TRUE(probe.contains("packets")) << json.substr(0, 500);
    const auto& packets = probe["packets"];
    ASSERT_EQ(packets.size(), std::size_t(count));
    std::vector<std::int64_t> sizes;
    int keyframes = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        sizes.push_back(std::stoll(packets[i]["size"].get<std::string>()));
        keyframes += packets[i]["flags"].get<std::string>().starts_with("K") ? 1 : 0;
    }
    EXPECT_GE(keyframes, 3);
    const double limit = double(DisplayStreamH264RateControlPolicy::dataRateLimitBytes(rate));
    // As for a capped encoder, x264 meets the cap from the first second on.
    const int window = fps / 2;
    for (int start = fps; start + window <= count; ++start) {
        std::int64_t sum = 0;
        for (int i = start; i < start + window; ++i) {
            sum += sizes[std::size_t(i)];
        }
        // The parameter sets in front of each keyframe lie outside x264's count.
        EXPECT_LE(double(sum), 1.05 * limit + 64) << "window from frame " << start;
    }
}

} // namespace
} // namespace h264_encoder_independent_check_tests
} // namespace quandrel
