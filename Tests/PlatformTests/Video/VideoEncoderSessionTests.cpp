#include "Platform/Host/SystemFacts.hpp"
#include "Platform/Video/H264DecoderSession.hpp"
#include "Platform/Video/H264EncoderSession.hpp"
#include "Platform/Video/PixelConversion.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace quandrel::platform {
namespace video_encoder_session_tests {
namespace {

std::vector<Bytes> units(const Bytes& stream) {
    std::vector<Bytes> out;
    for (ByteView unit : splitAnnexBNalUnits(stream)) {
        out.emplace_back(unit.begin(), unit.end());
    }
    return out;
}

TEST(VideoAnnexBSplit, ThreeAndFourByteStartCodesAndTrailingZeros) {
    EXPECT_EQ(units({0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 0, 1, 0x65, 0x88}),
              (std::vector<Bytes>{{0x67, 0x42}, {0x68, 0xCE}, {0x65, 0x88}}));
    EXPECT_EQ(units({9, 9, 0, 0, 1, 0x41}), (std::vector<Bytes>{{0x41}})); // bytes before the first code
    EXPECT_TRUE(units({0, 0, 1}).empty());
    EXPECT_TRUE(units({}).empty());
}

TEST(VideoH264EncoderThreads, BoundedByPictureSizeAndCores) {
    struct Case {
        int width, height;
        unsigned cores;
        int threads;
    };
    for (const Case& c :
         {Case{1920, 1080, 15, 4}, Case{1920, 1080, 2, 2}, Case{1920, 1080, 0, 1}, Case{1280, 720, 15, 2},
          Case{640, 480, 15, 1}, Case{2, 2, 64, 1}, Case{3840, 2160, 64, 8}, Case{16384, 16384, 15, 8}}) {
        EXPECT_EQ(h264SliceThreadCount(c.width, c.height, c.cores), c.threads)
            << c.width << "x" << c.height << " on " << c.cores;
    }
}

std::size_t processThreads() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator{}));
}

// As under taskset: a thread allowed fewer cores than the machine has (three, or one
// fewer than the process has when that is less) opens a 1080p encoder, which would
// want four slice threads; it opens with the cores it was given and starts no more,
// and a decoder of its stream opened there takes as many.
TEST(VideoH264EncoderThreads, FollowTheCpuSetOfTheCreatingThread) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    const int available = CPU_COUNT(&all);
    const int allowed = std::min(3, std::max(1, available - 1));
    int chosen = -1;
    unsigned usable = 0;
    std::size_t started = 0;
    std::int32_t status = -1;
    int decoderThreads = -1;
    std::thread([&] {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < allowed; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        }
        if (::sched_setaffinity(0, sizeof some, &some) != 0) {
            return;
        }
        usable = usableProcessorCount();
        const std::size_t before = processThreads();
        std::optional<H264EncodedSample> sample;
        H264EncoderSession session(H264EncoderSettings{1920, 1080, 60, 8'000'000, 120, std::nullopt},
                                   [&](std::int32_t, std::optional<H264EncodedSample> out,
                                       std::shared_ptr<void>) { sample = std::move(out); });
        const PixelBuffer picture = PixelBuffer::make(PixelFormat::nv12, 1920, 1080);
        fillBlack(picture);
        status = session.encode(picture, 0, std::nullopt, true, nullptr);
        started = processThreads() - before;
        chosen = session.threadCount();
        if (sample && sample->formatDescription) {
            H264DecoderSession decoder(*sample->formatDescription, PixelFormat::bgra,
                                       [](std::int32_t, PixelBuffer, std::int64_t) {});
            decoderThreads = decoder.threadCount();
        }
    }).join();
    EXPECT_EQ(usable, unsigned(allowed));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(chosen, std::min(4, allowed)) << "of " << available << " cores";
    EXPECT_LE(started, std::size_t(allowed));
    EXPECT_EQ(decoderThreads, std::min(4, allowed)); // the same rule for the decoder's slices
}

TEST(VideoH264EncoderSession, SamplesCarryParameterSetsAndLengthPrefixedUnits) {
    std::vector<std::pair<std::int32_t, std::optional<H264EncodedSample>>> outputs;
    std::vector<std::shared_ptr<void>> contexts;
    H264EncoderSettings settings{33, 17, 30, 500'000, 10, H264DataRateLimit{46'875, 0.5}};
    H264EncoderSession session(settings, [&](std::int32_t status, std::optional<H264EncodedSample> sample,
                                             std::shared_ptr<void> context) {
        outputs.emplace_back(status, std::move(sample));
        contexts.push_back(std::move(context));
    });
    EXPECT_EQ(session.codedWidth(), 34);
    EXPECT_EQ(session.codedHeight(), 18);
    const PixelBuffer odd = PixelBuffer::make(PixelFormat::bgra, 33, 17);
    fillBlack(odd);
    auto tag = std::make_shared<int>(5);
    ASSERT_EQ(session.encode(odd, 1'000, 7, true, tag), 0);
    ASSERT_EQ(session.encode(odd, 2'000, std::nullopt, false, nullptr), 0);
    ASSERT_EQ(outputs.size(), 2u);
    const H264EncodedSample& key = *outputs[0].second;
    EXPECT_TRUE(key.isSync);
    EXPECT_EQ(key.presentationTimeNs, 1'000);
    EXPECT_EQ(key.durationNs, 7);
    EXPECT_EQ(contexts[0], tag);
    ASSERT_EQ(key.formatDescription->parameterSets.size(), 2u);
    EXPECT_EQ(key.formatDescription->parameterSets[0][0] & 0x1F, 7);
    EXPECT_EQ(key.formatDescription->parameterSets[1][0] & 0x1F, 8);
    // Length-prefixed units that cover the data exactly, none of them a parameter set.
    const Bytes& data = *key.data;
    std::size_t offset = 0;
    while (offset + 4 <= data.size()) {
        const std::size_t n = (std::size_t(data[offset]) << 24) | (std::size_t(data[offset + 1]) << 16) |
                              (std::size_t(data[offset + 2]) << 8) | data[offset + 3];
        ASSERT_GT(n, 0u);
        EXPECT_EQ(data[offset + 4] & 0x1F, 5);
        offset += 4 + n;
    }
    EXPECT_EQ(offset, data.size());
    EXPECT_FALSE(outputs[1].second->isSync);
    EXPECT_FALSE(outputs[1].second->durationNs);

    session.setAverageBitRate(250'000, H264DataRateLimit{23'437, 0.5});
    EXPECT_EQ(session.encode(odd, 3'000, std::nullopt, false, nullptr), 0);
    session.invalidate();
    session.invalidate();
    EXPECT_LT(session.encode(odd, 4'000, std::nullopt, false, nullptr), 0); // ended
    EXPECT_EQ(outputs.size(), 3u);
}

// A cap of B bytes per window W becomes x264's buffer model: the average as peak
// rate and what the window leaves beyond it as buffer, so no window exceeds B.
TEST(VideoH264EncoderSession, DataRateLimitBecomesTheBufferModelAtCreationAndLater) {
    struct Case {
        std::int64_t average;
        H264DataRateLimit limit;
        H264RateControl expected;
    };
    for (const Case& c : {Case{2'000'000, {187'500, 0.5}, {2'000'000, 2'000'000, 500'000}},
                          Case{9'000'000, {843'750, 0.5}, {9'000'000, 9'000'000, 2'250'000}},
                          // Below the average: the peak drops, the buffer is one frame.
                          Case{2'000'000, {62'500, 0.5}, {2'000'000, 937'500, 31'250}}}) {
        const H264RateControl rate = h264RateControlFor(c.average, 30, c.limit);
        EXPECT_EQ(rate.averageBitRate, c.expected.averageBitRate);
        EXPECT_EQ(rate.maxBitRate, c.expected.maxBitRate) << c.limit.bytes;
        EXPECT_EQ(rate.bufferBits, c.expected.bufferBits) << c.limit.bytes;
    }
    H264EncoderSession capped(H264EncoderSettings{64, 64, 30, 2'000'000, 60, H264DataRateLimit{187'500, 0.5}},
                              [](std::int32_t, std::optional<H264EncodedSample>, std::shared_ptr<void>) {});
    EXPECT_EQ(capped.rateControl().bufferBits, 500'000);
    H264EncoderSession uncapped(H264EncoderSettings{64, 64, 30, 2'000'000, 60, std::nullopt},
                                [](std::int32_t, std::optional<H264EncodedSample>, std::shared_ptr<void>) {});
    EXPECT_GE(uncapped.rateControl().bufferBits, 16 * 2'000'000); // never reached
    uncapped.setAverageBitRate(1'000'000, std::nullopt);
    EXPECT_EQ(uncapped.rateControl().averageBitRate, 1'000'000);
    EXPECT_GE(uncapped.rateControl().bufferBits, 16 * 2'000'000);
    uncapped.setAverageBitRate(1'000'000, H264DataRateLimit{93'750, 0.5});
    EXPECT_EQ(uncapped.rateControl().maxBitRate, 1'000'000);
    EXPECT_EQ(uncapped.rateControl().bufferBits, 250'000);
}

void paintLuma(const PixelBuffer& picture, PixelRect r, std::uint8_t value) {
    for (int y = r.y; y < r.y + r.height; ++y) {
        std::fill_n(picture.plane(0) + std::ptrdiff_t(y) * picture.stride(0) + r.x, r.width, value);
    }
}

double meanLuma(const std::string& frame, int width, PixelRect r) {
    double sum = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            sum += std::uint8_t(frame[std::size_t(y) * std::size_t(width) + std::size_t(x)]);
        }
    }
    return sum / (double(r.width) * r.height);
}

// A picture whose changes say where it differs from the one coded just before it
// has the rest skipped: a change the hint leaves out stays unseen, which shows the
// hint is used. Changes relative to a picture the encoder did not code last, or
// none, code the whole picture. ffmpeg reads every stream back.
TEST(VideoH264EncoderSession, ChangesOfTheNextPictureLeaveTheRestAsItWas) {
    constexpr int width = 320;
    constexpr int height = 192;
    const PixelRect declared{64, 64, 32, 32};
    const PixelRect undeclared{224, 128, 32, 32};
    struct Case {
        const char* name;
        std::optional<std::uint64_t> secondSequence; // the first picture is number 1
        bool undeclaredSeen;
    };
    for (const Case& c :
         {Case{"follows", 2, false}, Case{"gap", 3, true}, Case{"unknown", std::nullopt, true}}) {
        SCOPED_TRACE(c.name);
        quandrel::testing::TemporaryFolder folder;
        Bytes stream;
        H264EncoderSession session(
            H264EncoderSettings{width, height, 30, 2'000'000, 60, std::nullopt},
            [&](std::int32_t status, std::optional<H264EncodedSample> sample, std::shared_ptr<void>) {
                ASSERT_EQ(status, 0);
                ASSERT_TRUE(sample && sample->data && sample->formatDescription);
                const Bytes code{0, 0, 0, 1};
                if (sample->isSync) {
                    for (const Bytes& set : sample->formatDescription->parameterSets) {
                        stream.insert(stream.end(), code.begin(), code.end());
                        stream.insert(stream.end(), set.begin(), set.end());
                    }
                }
                const Bytes& data = *sample->data;
                for (std::size_t at = 0; at + 4 <= data.size();) {
                    const std::size_t n = (std::size_t(data[at]) << 24) | (std::size_t(data[at + 1]) << 16) |
                                          (std::size_t(data[at + 2]) << 8) | data[at + 3];
                    stream.insert(stream.end(), code.begin(), code.end());
                    stream.insert(stream.end(), data.begin() + std::ptrdiff_t(at + 4),
                                  data.begin() + std::ptrdiff_t(at + 4 + n));
                    at += 4 + n;
                }
            });
        PixelBuffer first = PixelBuffer::make(PixelFormat::nv12, width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                first.plane(0)[y * first.stride(0) + x] = std::uint8_t(96 + (x + 2 * y) % 64);
            }
        }
        std::fill_n(first.plane(1), first.stride(1) * (height / 2), std::uint8_t(128));
        first.setChanges(
            std::make_shared<const PixelChanges>(PixelChanges{7, 1, {PixelRect{0, 0, width, height}}}));
        ASSERT_EQ(session.encode(first, 0, std::nullopt, true, nullptr), 0);

        PixelBuffer second = PixelBuffer::make(PixelFormat::nv12, width, height);
        std::copy_n(first.plane(0), first.byteCount(), second.plane(0));
        paintLuma(second, declared, 235);
        paintLuma(second, undeclared, 16);
        if (c.secondSequence) {
            second.setChanges(
                std::make_shared<const PixelChanges>(PixelChanges{7, *c.secondSequence, {declared}}));
        }
        ASSERT_EQ(session.encode(second, 33'333'333, std::nullopt, false, nullptr), 0);

        const auto path = folder.path() / "stream.h264";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
        const std::string probe = quandrel::testing::runCommand(
            "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
            "stream=codec_name,profile,width,height,nb_read_frames -of default=noprint_wrappers=1 '" +
            path.string() + "'");
        EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
        EXPECT_NE(probe.find("profile=Constrained Baseline"), std::string::npos) << probe;
        EXPECT_NE(probe.find("width=320"), std::string::npos) << probe;
        EXPECT_NE(probe.find("height=192"), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_frames=2"), std::string::npos) << probe;

        const std::string frames = quandrel::testing::runCommand(
            "ffmpeg -v error -f h264 -i '" + path.string() + "' -f rawvideo -pix_fmt gray -");
        const std::size_t frameBytes = std::size_t(width) * height;
        ASSERT_EQ(frames.size(), 2 * frameBytes);
        const std::string decoded = frames.substr(frameBytes);
        EXPECT_GT(meanLuma(decoded, width, declared), 200.0);
        const double hidden = meanLuma(decoded, width, undeclared);
        if (c.undeclaredSeen) {
            EXPECT_LT(hidden, 40.0);
        } else {
            EXPECT_GT(hidden, 90.0); // still the first picture's pattern
        }
        // Far from both squares the picture is the first one's wherever it was coded.
        EXPECT_NEAR(meanLuma(decoded, width, PixelRect{0, 160, 160, 32}),
                    meanLuma(frames, width, PixelRect{0, 160, 160, 32}), 3.0);
    }
}

void appendAnnexB(Bytes& stream, const H264EncodedSample& sample) {
    const Bytes code{0, 0, 0, 1};
    if (sample.isSync) {
        for (const Bytes& set : sample.formatDescription->parameterSets) {
            stream.insert(stream.end(), code.begin(), code.end());
            stream.insert(stream.end(), set.begin(), set.end());
        }
    }
    const Bytes& data = *sample.data;
    for (std::size_t at = 0; at + 4 <= data.size();) {
        const std::size_t n = (std::size_t(data[at]) << 24) | (std::size_t(data[at + 1]) << 16) |
                              (std::size_t(data[at + 2]) << 8) | data[at + 3];
        stream.insert(stream.end(), code.begin(), code.end());
        stream.insert(stream.end(), data.begin() + std::ptrdiff_t(at + 4),
                      data.begin() + std::ptrdiff_t(at + 4 + n));
        at += 4 + n;
    }
}

// The stream decoded by ffmpeg, an independent reader: every frame's luma plane in turn.
std::string decodedLuma(const quandrel::testing::TemporaryFolder& folder, const Bytes& stream) {
    const auto path = folder.path() / "stream.h264";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
    return quandrel::testing::runCommand("ffmpeg -v error -f h264 -i '" + path.string() +
                                         "' -f rawvideo -pix_fmt gray -");
}

// Without changes the encoder compares a picture with the last one it coded: what
// differs is coded, the rest skipped. A change a hint left out earlier was never
// coded, so it is seen as soon as a picture comes without a hint.
TEST(VideoH264EncoderSession, PicturesWithoutChangesCodeWhatDiffersFromTheLastOneCoded) {
    constexpr int width = 320;
    constexpr int height = 192;
    const PixelRect declared{64, 64, 32, 32};
    const PixelRect undeclared{224, 128, 32, 32};
    quandrel::testing::TemporaryFolder folder;
    Bytes stream;
    std::vector<std::size_t> sizes;
    H264EncoderSession session(
        H264EncoderSettings{width, height, 30, 2'000'000, 60, std::nullopt},
        [&](std::int32_t status, std::optional<H264EncodedSample> sample, std::shared_ptr<void>) {
            ASSERT_EQ(status, 0);
            ASSERT_TRUE(sample && sample->data && sample->formatDescription);
            sizes.push_back(sample->data->size());
            appendAnnexB(stream, *sample);
        });
    PixelBuffer first = PixelBuffer::make(PixelFormat::nv12, width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            first.plane(0)[y * first.stride(0) + x] = std::uint8_t(96 + (x + 2 * y) % 64);
        }
    }
    std::fill_n(first.plane(1), first.stride(1) * (height / 2), std::uint8_t(128));
    first.setChanges(
        std::make_shared<const PixelChanges>(PixelChanges{7, 1, {PixelRect{0, 0, width, height}}}));
    ASSERT_EQ(session.encode(first, 0, std::nullopt, true, nullptr), 0);
    PixelBuffer second = PixelBuffer::make(PixelFormat::nv12, width, height);
    std::copy_n(first.plane(0), first.byteCount(), second.plane(0));
    paintLuma(second, declared, 235);
    paintLuma(second, undeclared, 16);
    second.setChanges(std::make_shared<const PixelChanges>(PixelChanges{7, 2, {declared}}));
    ASSERT_EQ(session.encode(second, 33'333'333, std::nullopt, false, nullptr), 0);
    second.setChanges(nullptr); // the same picture twice more, without a hint
    ASSERT_EQ(session.encode(second, 66'666'667, std::nullopt, false, nullptr), 0);
    ASSERT_EQ(session.encode(second, 100'000'000, std::nullopt, false, nullptr), 0);
    ASSERT_EQ(sizes.size(), 4u);
    EXPECT_LT(sizes[2] * 4, sizes[0]); // the undeclared square's macroblocks only
    EXPECT_LT(sizes[3], 64u);          // nothing differs: every macroblock skipped

    const std::string frames = decodedLuma(folder, stream);
    const std::size_t frameBytes = std::size_t(width) * height;
    ASSERT_EQ(frames.size(), 4 * frameBytes);
    const std::string hinted = frames.substr(frameBytes, frameBytes);
    EXPECT_GT(meanLuma(hinted, width, undeclared), 90.0); // left out by the hint
    for (std::size_t i = 2; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::string decoded = frames.substr(i * frameBytes, frameBytes);
        EXPECT_GT(meanLuma(decoded, width, declared), 200.0);
        EXPECT_LT(meanLuma(decoded, width, undeclared), 40.0);
        EXPECT_NEAR(meanLuma(decoded, width, PixelRect{0, 160, 160, 32}),
                    meanLuma(frames, width, PixelRect{0, 160, 160, 32}), 3.0);
    }
}

// Keyframes come on schedule whatever the changes say, and each codes the whole
// picture afresh (unchanged macroblocks are skipped in predicted pictures only).
TEST(VideoH264EncoderSession, ScheduledKeyframesCodeTheWholePicture) {
    std::vector<std::pair<bool, std::size_t>> outputs;
    H264EncoderSession session(
        H264EncoderSettings{320, 192, 30, 2'000'000, 4, std::nullopt},
        [&](std::int32_t, std::optional<H264EncodedSample> sample, std::shared_ptr<void>) {
            outputs.emplace_back(sample->isSync, sample->data->size());
        });
    PixelBuffer picture = PixelBuffer::make(PixelFormat::nv12, 320, 192);
    for (int y = 0; y < 192; ++y) {
        for (int x = 0; x < 320; ++x) {
            picture.plane(0)[y * picture.stride(0) + x] = std::uint8_t(64 + (x * 7 + y * 3) % 128);
        }
    }
    std::fill_n(picture.plane(1), picture.stride(1) * 96, std::uint8_t(128));
    for (std::uint64_t n = 1; n <= 9; ++n) {
        picture.setChanges(std::make_shared<const PixelChanges>(PixelChanges{3, n, {}}));
        ASSERT_EQ(session.encode(picture, std::int64_t(n), std::nullopt, false, nullptr), 0);
    }
    ASSERT_EQ(outputs.size(), 9u);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(outputs[i].first, i % 4 == 0) << i;
    }
    EXPECT_GT(outputs[4].second * 2, outputs[0].second);
    EXPECT_GT(outputs[8].second * 2, outputs[0].second);
    EXPECT_LT(outputs[5].second * 10, outputs[4].second); // nothing changed: all skipped
}

// A still picture, then fresh noise in a corner every frame at a rate below what the
// noise needs even at the coarsest quantiser: frames are left out (a few bytes each),
// but never more than a quarter of a second in a row, and the cap holds in every half
// second.
TEST(VideoH264EncoderSession, APictureBeyondTheRateHasFramesLeftOutButNeverFreezes) {
    constexpr int fps = 30;
    constexpr std::int64_t rate = 1'000'000;
    const H264DataRateLimit limit{rate * 3 / 2 / 8 / 2, 0.5}; // 1.5 x the average over 0.5 s
    std::vector<std::size_t> sizes;
    H264EncoderSession session(
        H264EncoderSettings{640, 360, fps, rate, 10 * fps, limit},
        [&](std::int32_t status, std::optional<H264EncodedSample> sample, std::shared_ptr<void>) {
            ASSERT_EQ(status, 0);
            sizes.push_back(sample->data->size() +
                            (sample->isSync ? sample->formatDescription->parameterSets[0].size() +
                                                  sample->formatDescription->parameterSets[1].size()
                                            : 0));
        });
    PixelBuffer picture = PixelBuffer::make(PixelFormat::nv12, 640, 360);
    std::fill_n(picture.plane(0), picture.stride(0) * 360, std::uint8_t(90));
    std::fill_n(picture.plane(1), picture.stride(1) * 180, std::uint8_t(128));
    std::uint32_t seed = 5;
    constexpr int still = fps;
    constexpr int total = still + 4 * fps;
    for (int n = 0; n < total; ++n) {
        if (n >= still) {
            for (int y = 0; y < 90; ++y) {
                for (int x = 0; x < 160; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    picture.plane(0)[y * picture.stride(0) + x] = std::uint8_t(seed >> 24);
                }
            }
        }
        ASSERT_EQ(session.encode(picture, std::int64_t(n) * 33'333'333, std::nullopt, false, nullptr), 0);
    }
    ASSERT_EQ(sizes.size(), std::size_t(total));
    int run = 0;
    int longest = 0;
    int coded = 0;
    for (int n = still; n < total; ++n) {
        const bool leftOut = sizes[std::size_t(n)] < 200;
        run = leftOut ? run + 1 : 0;
        longest = std::max(longest, run);
        coded += leftOut ? 0 : 1;
    }
    EXPECT_LE(longest, fps / 4);
    EXPECT_GT(coded, 4 * fps / (fps / 4 + 1) - 1);
    EXPECT_LT(coded, 4 * fps) << "the noise needs more than the rate: some frames are left out";
    for (int start = fps; start + fps / 2 <= total; ++start) {
        std::size_t sum = 0;
        for (int n = start; n < start + fps / 2; ++n) {
            sum += sizes[std::size_t(n)];
        }
        EXPECT_LE(double(sum), 1.05 * double(limit.bytes)) << "window from frame " << start;
    }
}

// A picture the rate control leaves out is coded as the one before it. When the
// screen then stays still nothing else carries its change: the session owes it,
// and coding the owed picture (as the capture does on its still ticks) brings the
// receiver's picture up to what the screen shows.
TEST(VideoH264EncoderSession, APictureLeftOutIsOwedUntilCodedOnAStillScreen) {
    constexpr int width = 640;
    constexpr int height = 360;
    constexpr int fps = 30;
    constexpr std::int64_t rate = 400'000;
    const H264DataRateLimit limit{rate * 3 / 2 / 8 / 2, 0.5};
    const PixelRect square{288, 160, 64, 48};
    quandrel::testing::TemporaryFolder folder;
    Bytes stream;
    std::size_t outputs = 0;
    H264EncoderSession session(
        H264EncoderSettings{width, height, fps, rate, 10 * fps, limit},
        [&](std::int32_t status, std::optional<H264EncodedSample> sample, std::shared_ptr<void>) {
            ASSERT_EQ(status, 0);
            ASSERT_TRUE(sample && sample->data && sample->formatDescription);
            ++outputs;
            appendAnnexB(stream, *sample);
        });
    EXPECT_FALSE(session.owesPicture());
    EXPECT_EQ(session.encodeOwed(0, std::nullopt, nullptr), 0); // nothing owed: nothing coded
    EXPECT_EQ(outputs, 0u);
    PixelBuffer picture = PixelBuffer::make(PixelFormat::nv12, width, height);
    std::fill_n(picture.plane(1), picture.stride(1) * (height / 2), std::uint8_t(128));
    std::uint32_t seed = 11;
    std::int64_t pts = 0;
    std::uint8_t shown = 0;
    // Keyframes of noise spend the buffer; pictures of new noise follow until one is left out.
    for (int n = 0; n < 4 * fps && !session.owesPicture(); ++n) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                picture.plane(0)[y * picture.stride(0) + x] = std::uint8_t(seed >> 24);
            }
        }
        shown = std::uint8_t(n % 2 == 0 ? 30 : 220);
        paintLuma(picture, square, shown);
        ASSERT_EQ(session.encode(picture, pts, std::nullopt, n < 3, nullptr), 0);
        pts += 33'333'333;
    }
    ASSERT_TRUE(session.owesPicture()) << "no picture was left out: the test's rate is too generous";
    const std::size_t submitted = outputs;
    // The still ticks: the owed picture is coded once the cap's buffer has room again
    // (each tick is a frame period of the rate), left out until then.
    int ticks = 0;
    while (session.owesPicture() && ticks < 4 * fps) {
        ASSERT_EQ(session.encodeOwed(pts, std::nullopt, nullptr), 0);
        pts += 33'333'333;
        ++ticks;
    }
    EXPECT_FALSE(session.owesPicture());
    EXPECT_EQ(outputs, submitted + std::size_t(ticks));
    EXPECT_EQ(session.encodeOwed(pts, std::nullopt, nullptr), 0);
    EXPECT_EQ(outputs, submitted + std::size_t(ticks)) << "coded once, then nothing more is owed";

    const std::string frames = decodedLuma(folder, stream);
    const std::size_t frameBytes = std::size_t(width) * height;
    ASSERT_EQ(frames.size(), outputs * frameBytes);
    const std::string before = frames.substr((submitted - 1) * frameBytes, frameBytes);
    const std::string last = frames.substr((outputs - 1) * frameBytes, frameBytes);
    EXPECT_GT(std::abs(meanLuma(before, width, square) - shown), 60.0) << "the left-out picture is not shown yet";
    EXPECT_NEAR(meanLuma(last, width, square), shown, 20.0) << "the owed picture reached the receiver";
}

// Keyframes asked for on a still screen come at the next still tick from the last
// picture, but never sooner than a quarter of a second of the stream after the one
// before: a link that keeps overflowing asks after every few frames. The spacing is
// the pictures' presentation times, however fast the machine codes them.
TEST(VideoH264EncoderSession, AnAskedKeyframeComesOnAStillTickNoSoonerThanAQuarterSecondAfterTheLast) {
    struct Output {
        bool keyframe;
        std::int64_t presentationTimeNs;
    };
    std::vector<Output> outputs;
    H264EncoderSession session(
        H264EncoderSettings{320, 192, 30, 2'000'000, 300, std::nullopt},
        [&](std::int32_t status, std::optional<H264EncodedSample> sample, std::shared_ptr<void>) {
            ASSERT_EQ(status, 0);
            ASSERT_TRUE(sample);
            outputs.push_back(Output{sample->isSync, sample->presentationTimeNs});
        });
    PixelBuffer picture = PixelBuffer::make(PixelFormat::nv12, 320, 192);
    std::fill_n(picture.plane(0), picture.stride(0) * 192, std::uint8_t(90));
    std::fill_n(picture.plane(1), picture.stride(1) * 96, std::uint8_t(128));
    session.requestKeyframe();
    EXPECT_FALSE(session.owesPicture()) << "no picture yet: nothing to code a keyframe from";
    std::int64_t pts = 0;
    for (int n = 0; n < 3; ++n, pts += 33'333'333) {
        ASSERT_EQ(session.encode(picture, pts, std::nullopt, false, nullptr), 0);
    }
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_TRUE(outputs[0].keyframe);
    EXPECT_FALSE(outputs[1].keyframe) << "the ask before any picture was met by the first keyframe";
    // Still ticks 10 ms of the stream apart, back to back, until the asked keyframe comes.
    constexpr std::int64_t tick = 10'000'000;
    const auto stillTicksUntilCoded = [&] {
        const std::size_t before = outputs.size();
        for (int n = 0; n < 100 && outputs.size() == before; ++n) {
            ASSERT_TRUE(session.owesPicture()) << "the asked keyframe stopped being owed before it came";
            bool submitted = true;
            ASSERT_EQ(session.encodeOwed(pts, std::nullopt, nullptr, &submitted), 0);
            EXPECT_EQ(submitted, outputs.size() > before) << "a tick that coded nothing says so";
            pts += tick;
        }
        ASSERT_EQ(outputs.size(), before + 1);
    };
    for (int ask = 0; ask < 2; ++ask) {
        const auto lastKeyframe =
            std::find_if(outputs.rbegin(), outputs.rend(), [](const Output& o) { return o.keyframe; });
        const std::int64_t lastKeyframeAt = lastKeyframe->presentationTimeNs;
        session.requestKeyframe();
        stillTicksUntilCoded();
        EXPECT_TRUE(outputs.back().keyframe) << ask;
        EXPECT_GE(outputs.back().presentationTimeNs - lastKeyframeAt, 250'000'000) << ask;
        EXPECT_LT(outputs.back().presentationTimeNs - lastKeyframeAt, 250'000'000 + tick)
            << "the first tick that was due coded it";
        EXPECT_FALSE(session.owesPicture()) << ask;
        EXPECT_EQ(session.encodeOwed(pts, std::nullopt, nullptr), 0);
    }
    EXPECT_EQ(outputs.size(), 5u) << "each ask coded one picture, and a still tick after it none";
    // Times that start again from an earlier point are a new count, not a keyframe
    // held back until they pass the old one.
    session.requestKeyframe();
    ASSERT_EQ(session.encodeOwed(0, std::nullopt, nullptr), 0);
    ASSERT_EQ(outputs.size(), 6u);
    EXPECT_TRUE(outputs.back().keyframe);
}

TEST(VideoH264EncoderSession, RefusesImpossibleSettings) {
    for (H264EncoderSettings settings : {H264EncoderSettings{0, 10, 30, 1, 1, std::nullopt},
                                         H264EncoderSettings{10, 10, 0, 1, 1, std::nullopt},
                                         H264EncoderSettings{10, 10, 30, 0, 1, std::nullopt},
                                         H264EncoderSettings{20'000, 10, 30, 1, 1, std::nullopt}}) {
        EXPECT_THROW(H264EncoderSession(settings, nullptr), VideoError);
    }
}

} // namespace
} // namespace video_encoder_session_tests
} // namespace quandrel::platform
