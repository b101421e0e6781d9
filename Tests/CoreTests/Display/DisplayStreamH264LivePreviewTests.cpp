#include "Core/Display/DisplayStreamH264LivePreview.hpp"

#include "DisplayStreamTestSupport.hpp"
#include "EncodedDisplayStreamTestSupport.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quandrel {
namespace display_stream_video_toolbox_live_preview_tests {
namespace {

using DecodeError = DisplayStreamH264StreamDecodeError;
using Surface = DisplayStreamLivePreviewRenderSurface;
using Renderer = DisplayStreamH264LivePreviewRenderer;

class LivePreview : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Keyframes at 0 and 5: packets 1 and 6 carry SPS and PPS.
        packets_ = new std::vector<DisplayStreamPacket>(testing::encodedStreamPackets(160, 96, 8, 5));
    }
    static void TearDownTestSuite() {
        delete packets_;
        packets_ = nullptr;
    }
    static const std::vector<DisplayStreamPacket>& packets() { return *packets_; }
    static DisplayStreamStart start() { return testing::encodedStreamStart(160, 96); }
    static DisplayStreamBinaryTcpReceiveProgress report(std::size_t index) {
        return testing::progressFor(start(), packets().at(index), static_cast<std::int64_t>(index + 1));
    }

private:
    static std::vector<DisplayStreamPacket>* packets_;
};

std::vector<DisplayStreamPacket>* LivePreview::packets_ = nullptr;

TEST_F(LivePreview, LeadingKeyframeRendersAtOnceWithTheImageSurface) {
    DisplayStreamH264LivePreviewSession session(false, Surface::cgImage);
    const auto frame = session.render(report(0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->decodedFrameCount, 1);
    EXPECT_EQ(frame->packetCount, 1);
    EXPECT_EQ(frame->keyframeCount, 1);
    EXPECT_EQ(frame->decodedPixelFormat, "BGRA");
    EXPECT_EQ(frame->transport, "tcp.length-prefixed-binary-display-stream");
    ASSERT_TRUE(frame->renderImage);
    EXPECT_EQ(frame->renderImage->frameIndex, frame->decodedFrameCount);
    EXPECT_FALSE(frame->renderPixelBuffer);
    // Metadata only: the start's codec, no bytes.
    const DisplayFrame& record = frame->preview.frame;
    EXPECT_EQ(record.codec, "video/h264-annexb");
    EXPECT_EQ(record.pixelFormat, "BGRA");
    EXPECT_EQ(record.byteLength, 0);
    EXPECT_TRUE(frame->preview.payload.empty());
    EXPECT_EQ(record.sha256, hexEncodeLower(platform::sha256({})));
    EXPECT_EQ(record.frameIndex, 1);
    EXPECT_EQ(record.width, 160);
    EXPECT_EQ(record.timestampNs, packets()[0].timestampNs);

    const auto second = session.render(report(1));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->renderImage->frameIndex, 2);
    EXPECT_EQ(second->keyframeCount, 1);
}

// Pictures come from buffers the viewer has let go; one it still holds keeps its pixels.
TEST_F(LivePreview, PicturesReuseReleasedBuffersAndNeverOneStillHeld) {
    DisplayStreamH264LivePreviewSession session(false, Surface::cgImage);
    const auto held = session.render(report(0));
    ASSERT_TRUE(held && held->renderImage);
    const platform::VideoImage& heldImage = held->renderImage->image;
    const std::size_t heldBytes = static_cast<std::size_t>(heldImage.stride()) * heldImage.height();
    const Bytes heldCopy(heldImage.pixels(), heldImage.pixels() + heldBytes);

    std::set<const std::uint8_t*> buffers;
    for (std::size_t index = 1; index < 5; ++index) {
        const auto frame = session.render(report(index));
        ASSERT_TRUE(frame && frame->renderImage);
        EXPECT_NE(frame->renderImage->image.pixels(), heldImage.pixels());
        buffers.insert(frame->renderImage->image.pixels());
    }
    // Between two renders only the renderer keeps its latest picture: two buffers take turns.
    EXPECT_EQ(buffers.size(), 2U);
    EXPECT_EQ(Bytes(heldImage.pixels(), heldImage.pixels() + heldBytes), heldCopy);
}

TEST_F(LivePreview, PixelBufferSurfaceHandsOutTheDecodersNv12Buffers) {
    DisplayStreamH264LivePreviewSession session(false, Surface::pixelBuffer);
    const auto frame = session.render(report(0));
    ASSERT_TRUE(frame && frame->renderPixelBuffer);
    EXPECT_EQ(frame->decodedPixelFormat, "420v");
    EXPECT_EQ(frame->renderPixelBuffer->pixelBuffer.format(), platform::PixelFormat::nv12);
    EXPECT_FALSE(frame->renderImage);
}

TEST_F(LivePreview, JpegModeDescribesTheJpegItCarries) {
    DisplayStreamH264LivePreviewSession session(true, Surface::cgImage);
    const auto frame = session.render(report(0));
    ASSERT_TRUE(frame);
    const DisplayFrame& record = frame->preview.frame;
    EXPECT_EQ(record.codec, "image/jpeg");
    EXPECT_EQ(record.pixelFormat, "rgba8");
    EXPECT_EQ(record.byteLength, static_cast<std::int64_t>(frame->preview.payload.size()));
    EXPECT_EQ(record.sha256, hexEncodeLower(platform::sha256(frame->preview.payload)));
    EXPECT_EQ(frame->preview.payload.at(0), 0xFF);
    EXPECT_FALSE(frame->renderImage);
    EXPECT_FALSE(frame->renderPixelBuffer);
}

TEST_F(LivePreview, WaitsForParameterSetsAndAfterSuspendForAKeyframe) {
    DisplayStreamH264LivePreviewSession session(false, Surface::cgImage);
    // The stream joined late: packets 2..5 have no parameter sets.
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(session.render(report(i)), std::nullopt) << i;
    }
    const auto joined = session.render(report(5));
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->packetCount, 5);
    EXPECT_EQ(joined->keyframeCount, 1);
    EXPECT_EQ(joined->decodedFrameCount, 1);

    session.suspend();
    EXPECT_EQ(session.render(report(6)), std::nullopt);
    EXPECT_EQ(session.render(report(7)), std::nullopt);
    const auto resumed = session.render(report(0));
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->packetCount, 1);
    EXPECT_EQ(resumed->keyframeCount, 1);
    EXPECT_EQ(resumed->decodedFrameCount, 1);
}

TEST_F(LivePreview, RendererRefusesAnInvalidStartAndKeepsNoRenderer) {
    DisplayStreamStart invalid = start();
    invalid.width = 0;
    EXPECT_THROW(Renderer(invalid, false, Surface::cgImage), DisplayStreamContractError);
    DisplayStreamH264LivePreviewSession session(false, Surface::cgImage);
    auto bad = report(0);
    bad.start = invalid;
    EXPECT_THROW(session.render(bad), DisplayStreamContractError);
    EXPECT_TRUE(session.render(report(0)));
}

TEST_F(LivePreview, BootstrapListIsBoundedAndAStuckPacketIsDroppedAtTheBound) {
    Renderer renderer(start(), false, Surface::cgImage);
    // A packet with a start code and nothing behind it fails until the bound drops it.
    const DisplayStreamPacket empty = testing::samplePacket(1, Bytes{0, 0, 0, 1});
    DisplayStreamPacket delta = packets()[1];
    delta.sessionId = empty.sessionId;
    delta.streamId = empty.streamId;
    std::optional<DecodeError> error = testing::thrownError<DecodeError>([&] { renderer.render(empty); });
    EXPECT_EQ(error, DecodeError::invalidAnnexBPayload(1));
    for (std::size_t i = 2; i < Renderer::maximumBootstrapPacketCount; ++i) {
        EXPECT_EQ(testing::thrownError<DecodeError>([&] { renderer.render(delta); }),
                  DecodeError::invalidAnnexBPayload(1));
    }
    EXPECT_EQ(testing::thrownError<DecodeError>([&] { renderer.render(delta); }),
              DecodeError::missingParameterSets());
    // The list starts afresh: deltas wait, the next keyframe decodes.
    EXPECT_EQ(renderer.render(delta), std::nullopt);
    DisplayStreamPacket keyframe = packets()[5];
    keyframe.sessionId = empty.sessionId;
    keyframe.streamId = empty.streamId;
    const auto frame = renderer.render(keyframe);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->packetCount, 302);
}

TEST_F(LivePreview, BatchPreviewTakesTheLastPacketsTimeAndCountsKeyframeFlags) {
    const auto frame = DisplayStreamH264PreviewRenderer::makePreview(start(), packets());
    EXPECT_EQ(frame.decodedFrameCount, 8);
    EXPECT_EQ(frame.packetCount, 8);
    EXPECT_EQ(frame.keyframeCount, 2);
    EXPECT_EQ(frame.decodedPixelFormat, "BGRA");
    EXPECT_EQ(frame.preview.frame.codec, "image/jpeg");
    EXPECT_EQ(frame.preview.frame.frameIndex, 8);
    EXPECT_EQ(frame.preview.frame.timestampNs, packets().back().timestampNs);
    EXPECT_FALSE(frame.renderImage);

    EXPECT_EQ(testing::thrownError<DecodeError>(
                  [&] { DisplayStreamH264PreviewRenderer::makePreview(DisplayStreamStart{}, {}); }),
              DecodeError::emptyPacketSequence());
}

} // namespace
} // namespace display_stream_video_toolbox_live_preview_tests
} // namespace quandrel
