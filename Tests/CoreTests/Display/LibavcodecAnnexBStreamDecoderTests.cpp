#include "Core/Display/LibavcodecAnnexBStreamDecoder.hpp"

#include "DisplayStreamTestSupport.hpp"
#include "EncodedDisplayStreamTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace quandrel {
namespace video_toolbox_annex_b_stream_decoder_tests {
namespace {

using DecodeError = DisplayStreamH264StreamDecodeError;
namespace Decoder = LibavcodecAnnexBStreamDecoder;

DisplayStreamPacket packetWith(const Bytes& payload, std::uint64_t sequence = 7) {
    return testing::samplePacket(sequence, payload);
}

std::optional<DecodeError> decodeError(const std::function<void()>& call) {
    return testing::thrownError<DecodeError>(call);
}

TEST(LibavcodecAnnexBStreamDecoder, SplitsAnnexBByTheStartCodeRules) {
    struct Case {
        const char* name;
        Bytes input;
        std::vector<Bytes> units;
    };
    const std::vector<Case> cases = {
        {"shorter than a start code", {0, 0}, {}},
        {"no start code", {1, 2, 3, 4, 5}, {}},
        {"four-byte codes", {0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2}, {{0x67, 1}, {0x68, 2}}},
        {"three-byte codes", {0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2}, {{0x67, 1}, {0x68, 2}}},
        {"leading bytes ignored", {9, 9, 0, 0, 1, 0x65, 3}, {{0x65, 3}}},
        {"00 00 00 00 01 keeps one zero", {0, 0, 1, 0x65, 3, 0, 0, 0, 0, 1, 0x41}, {{0x65, 3, 0}, {0x41}}},
        {"00 00 00 01 keeps none", {0, 0, 1, 0x65, 3, 0, 0, 0, 1, 0x41}, {{0x65, 3}, {0x41}}},
        {"back-to-back codes make no empty unit", {0, 0, 0, 1, 0, 0, 0, 1, 0x65, 4}, {{0x65, 4}}},
        {"code at the very end", {0, 0, 1, 0x65, 0, 0, 1}, {{0x65}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decoder::splitAnnexB(c.input), c.units) << c.name;
    }
}

TEST(LibavcodecAnnexBStreamDecoder, PacketsWithoutNalUnitsNameTheirSequence) {
    for (const Bytes& payload : {Bytes{0, 0}, Bytes{1, 2, 3, 4}, Bytes{0, 0, 1}}) {
        const auto error = decodeError([&] { Decoder::annexBNalUnits(packetWith(payload, 42)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, DecodeError::invalidAnnexBPayload(42));
        EXPECT_STREQ(error->what(), "display.stream.packet 42 did not contain valid Annex-B NAL units.");
    }
    DisplayStreamPacket notBase64 = packetWith({0, 0, 1, 0x65});
    notBase64.payloadBase64 = "AAAB ZQ==";
    EXPECT_EQ(decodeError([&] { Decoder::annexBNalUnits(notBase64); }), DecodeError::invalidAnnexBPayload(7));
}

TEST(LibavcodecAnnexBStreamDecoder, SampleHoldsSlicesBehindLengthsWithoutParameterSets) {
    const Bytes stream = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1F, 0, 0, 0,    1,    0x68, 0xCE,
                          0, 0, 0, 1, 0x06, 0x05, 0,    0,    0, 1, 0x65, 0x88, 0x84};
    const auto units = Decoder::annexBNalUnits(packetWith(stream));
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[0].type, 7);
    EXPECT_EQ(units[1].type, 8);
    EXPECT_EQ(units[3].type, 5);

    DisplayStreamPacket packet = packetWith(stream);
    packet.timestampNs = 5'000;
    DisplayStreamStart start = testing::sampleStart();
    start.startedAtNs = 1'000;
    const auto sample = Decoder::makeSampleBuffer(packet, start, {});
    ASSERT_TRUE(sample);
    // The SEI stays, the parameter sets do not.
    EXPECT_EQ(sample->data, (Bytes{0, 0, 0, 2, 0x06, 0x05, 0, 0, 0, 3, 0x65, 0x88, 0x84}));
    EXPECT_EQ(sample->presentationTimeNs, 4'000);
    EXPECT_EQ(sample->durationNs, packet.durationNs);

    const Bytes parameterSetsOnly = {0, 0, 1, 0x67, 0x42, 0xC0, 0x1F, 0, 0, 1, 0x68, 0xCE};
    EXPECT_EQ(Decoder::makeSampleBuffer(packetWith(parameterSetsOnly), start, {}), std::nullopt);
}

TEST(LibavcodecAnnexBStreamDecoder, FormatDescriptionTakesTheFirstParameterSets) {
    const Bytes first = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1F, 0xAA};
    const Bytes second = {0, 0, 0, 1, 0x67, 0x4D, 0x40, 0x28, 0xBB, 0, 0, 0, 1, 0x68, 0xCE, 0x3C};
    const auto description = Decoder::makeFormatDescription({packetWith(first, 1), packetWith(second, 2)});
    ASSERT_EQ(description.parameterSets.size(), 2u);
    EXPECT_EQ(description.parameterSets[0], (Bytes{0x67, 0x42, 0xC0, 0x1F, 0xAA}));
    EXPECT_EQ(description.parameterSets[1], (Bytes{0x68, 0xCE, 0x3C}));
    EXPECT_EQ(description.nalUnitHeaderLength, 4);

    const auto missing = decodeError([&] { Decoder::makeFormatDescription({packetWith(first)}); });
    ASSERT_TRUE(missing);
    EXPECT_STREQ(missing->what(), "H.264 stream did not include SPS and PPS parameter sets.");
    EXPECT_EQ(decodeError([] { Decoder::decode(testing::sampleStart(), {}); }),
              DecodeError::missingParameterSets());
    // A truncated SPS cannot make a format.
    const Bytes truncated = {0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE};
    EXPECT_EQ(decodeError([&] { Decoder::makeFormatDescription({packetWith(truncated)}); })->kind,
              DecodeError::Case::formatDescriptionCreateFailed);
}

TEST(LibavcodecAnnexBStreamDecoder, DecodesARealStreamToBgraWithAJpegOfTheLastFrame) {
    const auto packets = testing::encodedStreamPackets(320, 240, 12, 5);
    const auto decoded = Decoder::decode(testing::encodedStreamStart(320, 240), packets);
    EXPECT_EQ(decoded.frameCount, 12);
    EXPECT_EQ(decoded.width, 320);
    EXPECT_EQ(decoded.height, 240);
    EXPECT_EQ(decoded.pixelFormat, "BGRA");
    ASSERT_TRUE(decoded.latestJpegPayload);

    // An independent reader takes the JPEG at the decoded size.
    testing::TemporaryFolder folder;
    const auto path = folder.path() / "last.jpg";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(decoded.latestJpegPayload->data()),
               static_cast<std::streamsize>(decoded.latestJpegPayload->size()));
    EXPECT_EQ(
        testing::runCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                            path.string() + "'"),
        "mjpeg,320,240\n");
}

// A clip with B-frames, encoded by ffmpeg with an access unit delimiter before
// every picture, as one packet per access unit; `pictures` is ffprobe's count.
struct BFrameClip {
    std::vector<DisplayStreamPacket> packets;
    int pictures = 0;
    std::string pictureTypes;
};

BFrameClip bFrameClip(const std::filesystem::path& folder) {
    const auto path = folder / "b-frames.h264";
    testing::runCommand("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x120:rate=30 "
                        "-frames:v 20 -c:v libx264 -x264-params aud=1:bframes=2:b-adapt=0:keyint=20 "
                        "-pix_fmt yuv420p -f h264 -y '" +
                        path.string() + "'");
    BFrameClip clip;
    clip.pictures = std::stoi(testing::runCommand("ffprobe -v error -count_frames -select_streams v:0 "
                                                  "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                                  path.string() + "'"));
    clip.pictureTypes = testing::runCommand("ffprobe -v error -show_entries frame=pict_type -of csv=p=0 '" +
                                            path.string() + "'");
    std::ifstream in(path, std::ios::binary);
    const Bytes stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<Bytes> accessUnits;
    for (const Bytes& unit : Decoder::splitAnnexB(stream)) {
        if ((unit[0] & 0x1F) == 9 || accessUnits.empty()) {
            accessUnits.emplace_back();
        }
        accessUnits.back().insert(accessUnits.back().end(), {0, 0, 0, 1});
        accessUnits.back().insert(accessUnits.back().end(), unit.begin(), unit.end());
    }
    for (const Bytes& accessUnit : accessUnits) {
        clip.packets.push_back(packetWith(accessUnit, clip.packets.size() + 1));
    }
    for (std::size_t i = 0; i < clip.packets.size(); ++i) {
        clip.packets[i].timestampNs = testing::encodedStreamStartedAtNs + std::int64_t(i) * 33'333'333;
        clip.packets[i].isKeyframe = i == 0;
    }
    return clip;
}

TEST(LibavcodecAnnexBStreamDecoder, DecodesEveryPictureOfAStreamWithBFrames) {
    testing::TemporaryFolder folder;
    const auto clip = bFrameClip(folder.path());
    ASSERT_NE(clip.pictureTypes.find('B'), std::string::npos)
        << "the clip must reorder: " << clip.pictureTypes;
    ASSERT_EQ(clip.packets.size(), std::size_t(clip.pictures));
    const auto decoded = Decoder::decode(testing::encodedStreamStart(160, 120), clip.packets);
    EXPECT_EQ(decoded.frameCount, clip.pictures);
    EXPECT_EQ(decoded.width, 160);
}

// Decoding packet by packet, as a live preview does, keeps the reordered pictures
// until the stream is finished; the session then takes the stream anew.
TEST(LibavcodecAnnexBStreamDecoder, FinishingTheStreamHandsOutTheHeldPicturesAndTheSessionGoesOn) {
    testing::TemporaryFolder folder;
    const auto clip = bFrameClip(folder.path());
    const auto start = testing::encodedStreamStart(160, 120);
    const auto description = Decoder::makeFormatDescription(clip.packets);
    AnnexBDecoderOutputBox box;
    platform::H264DecoderSession session(
        description, platform::PixelFormat::bgra,
        [&](std::int32_t status, platform::PixelBuffer picture, std::int64_t) {
            Decoder::decompressionOutputCallback(&box, status, picture);
        });
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        for (const auto& packet : clip.packets) {
            Decoder::decodeFrame(session, *Decoder::makeSampleBuffer(packet, start, description));
        }
        EXPECT_LT(box.frameCount, round * clip.pictures);
        EXPECT_EQ(session.finishDelayedFrames(), 0);
        EXPECT_EQ(box.frameCount, round * clip.pictures);
        EXPECT_FALSE(box.error);
    }
}

TEST(LibavcodecAnnexBStreamDecoder, OutputCallbackRecordsEveryFrameAndItsFailures) {
    const auto packets = testing::encodedStreamPackets(64, 48, 3);
    const auto start = testing::encodedStreamStart(64, 48);
    const auto description = Decoder::makeFormatDescription(packets);
    AnnexBDecoderOutputBox box;
    box.captureRenderImage = true;
    std::vector<std::int64_t> presentationTimes;
    platform::H264DecoderSession session(
        description, platform::PixelFormat::bgra,
        [&](std::int32_t status, platform::PixelBuffer picture, std::int64_t pts) {
            presentationTimes.push_back(pts);
            Decoder::decompressionOutputCallback(&box, status, picture);
        });
    Decoder::decodeFrame(session, *Decoder::makeSampleBuffer(packets[0], start, description));
    ASSERT_TRUE(box.latestRenderImage);
    EXPECT_EQ(box.latestRenderImage->frameIndex, 1);
    EXPECT_EQ(box.latestRenderImage->pixelFormat, "BGRA");
    EXPECT_EQ(box.latestRenderImage->image.width(), 64);
    Decoder::decodeFrame(session, *Decoder::makeSampleBuffer(packets[1], start, description));
    EXPECT_EQ(box.frameCount, 2);
    EXPECT_EQ(presentationTimes, (std::vector<std::int64_t>{0, 33'333'333}));

    Decoder::decompressionOutputCallback(&box, -11, {});
    EXPECT_EQ(box.error, DecodeError::decompressionSessionDecodeFailed(-11));
    Decoder::decompressionOutputCallback(&box, 0, {});
    EXPECT_EQ(box.error, DecodeError::emptySamplePayload(0));
    EXPECT_EQ(box.frameCount, 2);
    Decoder::decompressionOutputCallback(nullptr, 0, {});
}

TEST(LibavcodecAnnexBStreamDecoder, FourCharacterCodes) {
    EXPECT_EQ(Decoder::fourCCString(0x42475241), "BGRA");
    EXPECT_EQ(Decoder::fourCCString(875704438), "420v");
    EXPECT_EQ(Decoder::fourCCString(0x00000020), "32");
    EXPECT_STREQ(DecodeError::decompressionSessionCreateFailed(-12911).what(),
                 "VTDecompressionSessionCreate failed with status -12911.");
}

} // namespace
} // namespace video_toolbox_annex_b_stream_decoder_tests
} // namespace quandrel
