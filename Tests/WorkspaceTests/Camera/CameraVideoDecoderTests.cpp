#include "Workspace/Camera/CameraVideoDecoder.hpp"

#include "Platform/Video/H264ParameterSets.hpp"
#include "Core/Camera/CameraProtocolContract.hpp"
#include "CoreTests/Camera/CameraTestSupport.hpp"
#include "WorkspaceTests/CameraMediaTestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <tuple>

namespace quandrel {
namespace camera_video_decoder_tests {
namespace {

using DecoderError = CameraVideoDecoderError;
using testing::thrownError;

struct Stream {
    testing::TemporaryFolder folder;
    Bytes bytes;
    std::vector<Bytes> accessUnits;
    Stream(const std::string& size, int frames) {
        bytes = testing::makeH264Stream(folder.path() / "stream.h264", size, frames);
        accessUnits = testing::h264AccessUnits(bytes);
    }
};

CameraStreamPacket packetFor(std::uint64_t sequence, const Bytes& payload) {
    return testing::streamPacket(sequence, payload);
}

// Splits the first access unit into its parameter sets and the rest.
std::pair<Bytes, Bytes> parameterSetsAndRest(const Bytes& accessUnit) {
    std::vector<Bytes> sets;
    std::vector<Bytes> rest;
    for (auto& unit : testing::h264NalUnits(accessUnit)) {
        (testing::nalType(unit) == 7 || testing::nalType(unit) == 8 ? sets : rest).push_back(unit);
    }
    return {testing::annexB(sets), testing::annexB(rest, false)};
}

TEST(CameraVideoDecoder, ParameterSetsAloneGiveNothingThenTheKeyframeGivesAPicture) {
    Stream stream("1280x720", 2);
    ASSERT_EQ(stream.accessUnits.size(), 2u) << "ffmpeg with libx264 must be installed (scripts/install-deps)";
    const auto [sets, rest] = parameterSetsAndRest(stream.accessUnits[0]);

    CameraVideoDecoder decoder(testing::streamStart());
    EXPECT_FALSE(decoder.decode(packetFor(1, sets), sets));
    EXPECT_TRUE(decoder.hasSession());
    const auto frame = decoder.decode(packetFor(2, rest), rest);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 1280);
    EXPECT_EQ(frame->height, 720);
    EXPECT_EQ(frame->sequence, 2u);
    EXPECT_EQ(frame->pixelFormat, platform::pixelFormatCode420v);
    EXPECT_EQ(frame->pixelBuffer.format(), platform::PixelFormat::nv12);
    EXPECT_GE(frame->pixelBuffer.memfd(), 0);
}

TEST(CameraVideoDecoder, ASliceBeforeAnyParameterSetGivesNothingAndNoSession) {
    Stream stream("1280x720", 1);
    ASSERT_EQ(stream.accessUnits.size(), 1u);
    const auto rest = parameterSetsAndRest(stream.accessUnits[0]).second;
    CameraVideoDecoder decoder(testing::streamStart());
    EXPECT_FALSE(decoder.decode(packetFor(1, rest), rest));
    EXPECT_FALSE(decoder.hasSession());
}

TEST(CameraVideoDecoder, RefusesPayloadsWithoutStartCodesAndOtherStreams) {
    CameraVideoDecoder decoder(testing::streamStart());
    for (const Bytes& payload : {Bytes{1, 2, 3, 4, 5}, Bytes{0, 0}, Bytes{0, 0, 0, 0}, Bytes{0, 0, 1}}) {
        EXPECT_EQ(thrownError<DecoderError>([&] { decoder.decode(packetFor(1, payload), payload); }),
                  DecoderError::invalidAnnexB());
    }
    const Bytes payload = testing::annexBPayload();
    auto other = packetFor(1, payload);
    other.cameraStreamId = "camera-stream-2";
    EXPECT_EQ(thrownError<CameraStreamBinaryReceiverError>([&] { decoder.decode(other, payload); }),
              CameraStreamBinaryReceiverError::staleOwner());
    EXPECT_FALSE(decoder.hasSession());

    auto badStart = testing::streamStart();
    badStart.codec = "video/hevc";
    EXPECT_THROW(CameraVideoDecoder{badStart}, CameraProtocolError);
}

// Records the presentation times the session is given and can fail every picture.
struct SessionProbe {
    std::mutex mutex;
    std::vector<std::int64_t> presentationTimes;
    std::int32_t failWith = 0;

    CameraVideoDecoder::SessionFactory factory() {
        return [this](const platform::H264FormatDescription& description,
                      platform::H264DecoderSession::OutputHandler handler) {
            return std::make_unique<platform::H264DecoderSession>(
                description, platform::PixelFormat::nv12,
                [this, handler](std::int32_t status, platform::PixelBuffer picture, std::int64_t pts) {
                    std::int32_t failure = 0;
                    {
                        std::lock_guard guard(mutex);
                        presentationTimes.push_back(pts);
                        failure = failWith;
                    }
                    if (failure != 0) {
                        handler(failure, {}, pts);
                    } else {
                        handler(status, std::move(picture), pts);
                    }
                });
        };
    }
};

TEST(CameraVideoDecoder, PresentsEarlyTimestampsAtZeroAndKeepsOnlyFittingRectangles) {
    Stream stream("1280x720", 3);
    ASSERT_EQ(stream.accessUnits.size(), 3u);
    SessionProbe probe;
    CameraVideoDecoder decoder(testing::streamStart(), probe.factory());

    auto early = packetFor(1, stream.accessUnits[0]);
    early.timestampNs = 1'000; // the start says 5,000
    early.contentRect = CameraContentRect{0, 0, 1281, 720, std::nullopt};
    const auto first = decoder.decode(early, stream.accessUnits[0]);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->contentRect);

    auto later = packetFor(2, stream.accessUnits[1]);
    later.timestampNs = 5'000 + 40;
    later.contentRect = CameraContentRect{10, 20, 640, 360, std::nullopt};
    const auto second = decoder.decode(later, stream.accessUnits[1]);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->contentRect, later.contentRect);
    std::lock_guard guard(probe.mutex);
    EXPECT_EQ(probe.presentationTimes, (std::vector<std::int64_t>{0, 40}));
}

TEST(CameraVideoDecoder, AFailureTheSessionReportedRepeatsAndInvalidateEndsDecoding) {
    Stream stream("1280x720", 3);
    ASSERT_EQ(stream.accessUnits.size(), 3u);
    SessionProbe probe;
    CameraVideoDecoder decoder(testing::streamStart(), probe.factory());
    ASSERT_TRUE(decoder.decode(packetFor(1, stream.accessUnits[0]), stream.accessUnits[0]));
    {
        std::lock_guard guard(probe.mutex);
        probe.failWith = -42;
    }
    EXPECT_EQ(thrownError<DecoderError>(
                  [&] { decoder.decode(packetFor(2, stream.accessUnits[1]), stream.accessUnits[1]); }),
              DecoderError::decode(-42));
    {
        std::lock_guard guard(probe.mutex);
        probe.failWith = 0;
    }
    EXPECT_EQ(thrownError<DecoderError>(
                  [&] { decoder.decode(packetFor(3, stream.accessUnits[2]), stream.accessUnits[2]); }),
              DecoderError::decode(-42));
    EXPECT_STREQ(DecoderError::decode(-42).what(), "decode(-42)");

    decoder.invalidate();
    decoder.invalidate();
    EXPECT_EQ(thrownError<DecoderError>(
                  [&] { decoder.decode(packetFor(3, stream.accessUnits[2]), stream.accessUnits[2]); }),
              DecoderError::invalidAnnexB());
}

TEST(CameraVideoDecoder, LaterParameterSetsOfAnotherSizeAreStoredButTheSessionStays) {
    Stream stream("1280x720", 2);
    Stream small("640x360", 1);
    ASSERT_EQ(stream.accessUnits.size(), 2u);
    ASSERT_EQ(small.accessUnits.size(), 1u);
    CameraVideoDecoder decoder(testing::streamStart());
    ASSERT_TRUE(decoder.decode(packetFor(1, stream.accessUnits[0]), stream.accessUnits[0]));
    const auto smallSets = parameterSetsAndRest(small.accessUnits[0]).first;
    EXPECT_FALSE(decoder.decode(packetFor(2, smallSets), smallSets));
    const auto frame = decoder.decode(packetFor(3, stream.accessUnits[1]), stream.accessUnits[1]);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 1280);
    EXPECT_EQ(frame->height, 720);
}

// A peer that announces 1280x720 and then sends a far larger picture must not make
// the host allocate for it.
TEST(CameraVideoDecoder, RefusesParameterSetsOfAnotherSizeThanTheStreamStartBeforeAnySession) {
    Stream huge("8192x4320", 1);
    ASSERT_EQ(huge.accessUnits.size(), 1u);
    CameraVideoDecoder decoder(testing::streamStart());
    EXPECT_EQ(thrownError<DecoderError>(
                  [&] { decoder.decode(packetFor(1, huge.accessUnits[0]), huge.accessUnits[0]); }),
              DecoderError::decode(platform::h264InvalidDataStatus));
    EXPECT_FALSE(decoder.hasSession());
}

TEST(CameraVideoDecoder, AFullRangeStreamGivesPicturesLabelledFullRangeWithTheirSamplesUnscaled) {
    testing::TemporaryFolder folder;
    const auto units = testing::h264AccessUnits(
        testing::makeH264Stream(folder.path() / "full.h264", "1280x720", 1, 4, "yuvj420p"));
    ASSERT_EQ(units.size(), 1u);
    CameraVideoDecoder decoder(testing::streamStart());
    const auto frame = decoder.decode(packetFor(1, units[0]), units[0]);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixelFormat, platform::pixelFormatCode420f);
    EXPECT_TRUE(frame->pixelBuffer.isFullRange());
    // The test source's white keeps its full-range luma (video range's white is 235).
    const auto& picture = frame->pixelBuffer;
    std::uint8_t brightest = 0;
    for (int row = 0; row < picture.height(); ++row) {
        for (int column = 0; column < picture.width(); ++column) {
            brightest =
                std::max(brightest, picture.plane(0)[std::ptrdiff_t(row) * picture.stride(0) + column]);
        }
    }
    EXPECT_GE(brightest, 250);
}

TEST(CameraVideoDecoder, PicturesMatchFfmpegsOwnNv12DecodeByteForByte) {
    // 1080 lines are coded as 1088 and cropped: the decoder writes past the picture's
    // last row. An interlaced stream is copied out rather than decoded in place.
    for (const auto& [width, height, frames, interlaced] :
         {std::tuple{1280, 720, 6, false}, std::tuple{1920, 1080, 3, false},
          std::tuple{1280, 720, 2, true}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size + (interlaced ? " interlaced" : ""));
        testing::TemporaryFolder folder;
        const auto file = folder.path() / "stream.h264";
        if (interlaced) {
            testing::runCommand(
                "ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=30 -frames:v " +
                std::to_string(frames) +
                " -pix_fmt yuv420p -c:v libx264 -preset veryfast -flags +ildct+ilme -x264-params "
                "aud=1:keyint=30:interlaced=1:bframes=0 -f h264 '" +
                file.string() + "' 2>&1");
        } else {
            testing::makeH264Stream(file, size, frames);
        }
        const auto accessUnits = testing::h264AccessUnits(platform::readFile(file));
        ASSERT_EQ(accessUnits.size(), std::size_t(frames));
        const auto reference = folder.path() / "reference.nv12";
        testing::runCommand("ffmpeg -v error -y -i '" + file.string() + "' -pix_fmt nv12 -f rawvideo '" +
                            reference.string() + "' 2>&1");
        const Bytes expected = platform::readFile(reference);
        const std::size_t frameBytes = std::size_t(width) * height * 3 / 2;
        ASSERT_EQ(expected.size(), frameBytes * frames);

        auto start = testing::streamStart();
        start.width = width;
        start.height = height;
        CameraVideoDecoder decoder(start);
        std::vector<CameraDecodedFrame> kept; // every picture stays as it was while held
        for (std::size_t k = 0; k < accessUnits.size(); ++k) {
            // Alternate 4- and 3-byte start codes between the units.
            const Bytes payload = testing::annexB(testing::h264NalUnits(accessUnits[k]), k % 2 == 0);
            const auto frame = decoder.decode(packetFor(k + 1, payload), payload);
            ASSERT_TRUE(frame) << k;
            kept.push_back(*frame);
        }
        for (std::size_t k = 0; k < kept.size(); ++k) {
            const auto& picture = kept[k].pixelBuffer;
            const int codedRows = (height + 15) / 16 * 16;
            if (interlaced) {
                EXPECT_EQ(picture.plane(1) - picture.plane(0), std::ptrdiff_t(picture.stride(0)) * height);
            } else {
                EXPECT_GT(picture.plane(1) - picture.plane(0), std::ptrdiff_t(picture.stride(0)) * codedRows)
                    << "the luma is decoded in place, with room for every row the decoder writes";
            }
            const std::uint8_t* want = expected.data() + k * frameBytes;
            for (int plane = 0; plane < 2; ++plane) {
                for (int row = 0; row < picture.planeHeight(plane); ++row) {
                    ASSERT_EQ(std::memcmp(picture.plane(plane) + std::ptrdiff_t(row) * picture.stride(plane),
                                          want, std::size_t(width)),
                              0)
                        << "frame " << k << " plane " << plane << " row " << row;
                    want += width;
                }
            }
        }
    }
}

TEST(H264PictureSize, ReadsTheCroppedSizeOfRealParameterSets) {
    for (const auto& [size, width, height] : {std::tuple{"1280x720", 1280, 720}, std::tuple{"1920x1080", 1920, 1080},
                                              std::tuple{"642x362", 642, 362}}) {
        Stream stream(size, 1);
        ASSERT_EQ(stream.accessUnits.size(), 1u);
        for (const auto& unit : testing::h264NalUnits(stream.accessUnits[0])) {
            if (testing::nalType(unit) == 7) {
                EXPECT_EQ(platform::h264PictureSize(unit), (platform::H264PictureSize{width, height})) << size;
                for (std::size_t cut = 1; cut < unit.size(); cut += 3) {
                    // Cut short: nothing or some size, never a crash (ASan watches).
                    (void)platform::h264PictureSize(ByteView(unit.data(), cut));
                }
            }
        }
    }
    EXPECT_FALSE(platform::h264PictureSize(Bytes{0x68, 0xCE}));
    EXPECT_FALSE(platform::h264PictureSize(Bytes{}));
}

} // namespace
} // namespace camera_video_decoder_tests
} // namespace quandrel
