#include "Core/Display/DisplayStreamH264LivePreview.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"

#include <utility>

namespace quandrel {

using DecodeError = DisplayStreamH264StreamDecodeError;
namespace Decoder = LibavcodecAnnexBStreamDecoder;

namespace {

template <typename T> bool sameValue(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
    return (!a && !b) || (a && b && *a == *b);
}

// The "display.frame" of a JPEG preview, validated and with its bytes decoded back.
DisplayFramePreview jpegPreview(const DisplayStreamStart& start, std::int64_t frameIndex, std::int64_t width,
                                std::int64_t height, const Bytes& jpeg, std::int64_t timestampNs) {
    DisplayFrame frame;
    frame.type = "display.frame";
    frame.sessionId = start.sessionId;
    frame.streamId = start.streamId;
    frame.frameIndex = frameIndex;
    frame.width = width;
    frame.height = height;
    frame.codec = std::string(DisplayFramePreviewCore::imageJpegCodec);
    frame.pixelFormat = std::string(DisplayFramePreviewCore::rgba8PixelFormat);
    frame.byteLength = static_cast<std::int64_t>(jpeg.size());
    frame.sha256 = hexEncodeLower(platform::sha256(jpeg));
    frame.payloadBase64 = platform::base64Encode(jpeg);
    frame.timestampNs = timestampNs;
    return DisplayFramePreviewCore::makePreview(frame);
}

} // namespace

bool DisplayStreamDecodedPreviewFrame::operator==(const DisplayStreamDecodedPreviewFrame& other) const {
    return preview == other.preview && sameValue(renderImage, other.renderImage) &&
           sameValue(renderPixelBuffer, other.renderPixelBuffer) &&
           decodedFrameCount == other.decodedFrameCount && decodedPixelFormat == other.decodedPixelFormat &&
           packetCount == other.packetCount && keyframeCount == other.keyframeCount &&
           transport == other.transport;
}

DisplayStreamH264LivePreviewRenderer::DisplayStreamH264LivePreviewRenderer(
    DisplayStreamStart start, bool encodeJpegPreview, DisplayStreamLivePreviewRenderSurface renderSurface)
    : start_((DisplayStreamContractCore::validate(start), std::move(start))),
      encodeJpegPreview_(encodeJpegPreview), renderSurface_(renderSurface),
      output_(std::make_unique<AnnexBDecoderOutputBox>()),
      pictures_(std::make_shared<platform::PixelBufferPool>(
          renderSurface == DisplayStreamLivePreviewRenderSurface::pixelBuffer ? platform::PixelFormat::nv12
                                                                              : platform::PixelFormat::bgra,
          platform::PixelStorage::heap, 2)) {
    output_->encodeJpegPreview = encodeJpegPreview;
    output_->captureRenderImage =
        !encodeJpegPreview && renderSurface == DisplayStreamLivePreviewRenderSurface::cgImage;
    output_->capturePixelBuffer =
        !encodeJpegPreview && renderSurface == DisplayStreamLivePreviewRenderSurface::pixelBuffer;
}

DisplayStreamH264LivePreviewRenderer::~DisplayStreamH264LivePreviewRenderer() {
    if (session_) {
        session_->invalidate();
    }
}

std::optional<DisplayStreamDecodedPreviewFrame>
DisplayStreamH264LivePreviewRenderer::render(const DisplayStreamPacket& packet) {
    std::lock_guard guard(lock_);
    DisplayStreamContractCore::validate(packet);
    packetCount_ += 1;
    if (!session_) {
        bootstrapPackets_.push_back(packet);
        bootstrapPayloadBytes_ += packet.payloadBase64.size();
    }
    if (packet.isKeyframe) {
        keyframeCount_ += 1;
    }
    platform::H264DecoderSession* session = ensureSession();
    if (session == nullptr) {
        return std::nullopt;
    }
    std::optional<DisplayStreamSampleBuffer> sample =
        Decoder::makeSampleBuffer(packet, start_, *formatDescription_);
    if (!sample) {
        return std::nullopt;
    }
    Decoder::decodeFrame(*session, *sample);
    if (output_->error) {
        DecodeError error = *output_->error;
        output_->error.reset();
        throw error;
    }
    if (lastDeliveredFrameCount_ >= output_->frameCount) {
        return std::nullopt;
    }
    DisplayFramePreview preview = makePreview(packet.timestampNs);
    lastDeliveredFrameCount_ = output_->frameCount;
    return DisplayStreamDecodedPreviewFrame{std::move(preview),
                                            output_->latestRenderImage,
                                            output_->latestPixelBuffer,
                                            output_->frameCount,
                                            output_->pixelFormat,
                                            packetCount_,
                                            keyframeCount_,
                                            start_.transport};
}

platform::H264DecoderSession* DisplayStreamH264LivePreviewRenderer::ensureSession() {
    if (session_) {
        return session_.get();
    }
    // A stream that never brings its parameter sets (or brings a packet without
    // NAL units) would otherwise be collected without end.
    const bool atBound = bootstrapPackets_.size() >= maximumBootstrapPacketCount ||
                         bootstrapPayloadBytes_ >= maximumBootstrapPayloadBytes;
    platform::H264FormatDescription description;
    try {
        description = Decoder::makeFormatDescription(bootstrapPackets_);
    } catch (const DecodeError& error) {
        const bool collecting = error.kind == DecodeError::Case::missingParameterSets ||
                                error.kind == DecodeError::Case::invalidAnnexBPayload;
        if (atBound && collecting) {
            bootstrapPackets_.clear();
            bootstrapPayloadBytes_ = 0;
            throw DecodeError::missingParameterSets();
        }
        if (error.kind == DecodeError::Case::missingParameterSets) {
            return nullptr;
        }
        throw;
    }
    const platform::PixelFormat output = renderSurface_ == DisplayStreamLivePreviewRenderSurface::pixelBuffer
                                             ? platform::PixelFormat::nv12
                                             : platform::PixelFormat::bgra;
    session_ = Decoder::makeDecompressionSession(description, output, *output_);
    // A picture goes back to the pool once the viewer and the last copy of it let it go:
    // a new full-size buffer per picture means fresh pages each time, and stalls under
    // memory pressure.
    session_->setPictureSource([pictures = pictures_, output](int width, int height, int lumaRows) {
        return output == platform::PixelFormat::nv12 ? pictures->take(width, height, lumaRows)
                                                     : pictures->take(width, height);
    });
    formatDescription_ = std::move(description);
    bootstrapPackets_.clear();
    bootstrapPackets_.shrink_to_fit();
    bootstrapPayloadBytes_ = 0;
    return session_.get();
}

DisplayFramePreview DisplayStreamH264LivePreviewRenderer::makePreview(std::int64_t timestampNs) const {
    const AnnexBDecoderOutputBox& box = *output_;
    if (box.latestJpegPayload) {
        return jpegPreview(start_, box.frameCount, box.width, box.height, *box.latestJpegPayload,
                           timestampNs);
    }
    if (encodeJpegPreview_ || (!box.latestRenderImage && !box.latestPixelBuffer)) {
        throw DecodeError::previewImageEncodeFailed();
    }
    DisplayFramePreview preview;
    preview.frame.type = "display.frame";
    preview.frame.sessionId = start_.sessionId;
    preview.frame.streamId = start_.streamId;
    preview.frame.frameIndex = box.frameCount;
    preview.frame.width = box.width;
    preview.frame.height = box.height;
    preview.frame.codec = start_.codec;
    preview.frame.pixelFormat = box.pixelFormat;
    preview.frame.byteLength = 0;
    preview.frame.sha256 = hexEncodeLower(platform::sha256({}));
    preview.frame.payloadBase64 = "";
    preview.frame.timestampNs = timestampNs;
    return preview;
}

DisplayStreamH264LivePreviewSession::DisplayStreamH264LivePreviewSession(
    bool encodeJpegPreview, DisplayStreamLivePreviewRenderSurface renderSurface)
    : encodeJpegPreview_(encodeJpegPreview), renderSurface_(renderSurface) {}

std::optional<DisplayStreamDecodedPreviewFrame>
DisplayStreamH264LivePreviewSession::render(const DisplayStreamBinaryTcpReceiveProgress& progress) {
    std::lock_guard guard(lock_);
    if (waitingForResumeKeyframe_) {
        if (!progress.latestPacket.isKeyframe) {
            return std::nullopt;
        }
        waitingForResumeKeyframe_ = false;
    }
    if (!renderer_) {
        renderer_ = std::make_unique<DisplayStreamH264LivePreviewRenderer>(progress.start, encodeJpegPreview_,
                                                                           renderSurface_);
    }
    return renderer_->render(progress.latestPacket);
}

void DisplayStreamH264LivePreviewSession::suspend() {
    std::lock_guard guard(lock_);
    renderer_.reset();
    waitingForResumeKeyframe_ = true;
}

namespace DisplayStreamH264PreviewRenderer {

DisplayStreamDecodedPreviewFrame makePreview(const DisplayStreamStart& start,
                                             const std::vector<DisplayStreamPacket>& packets) {
    if (packets.empty()) {
        throw DecodeError::emptyPacketSequence();
    }
    DisplayStreamContractCore::validate(start);
    std::int64_t keyframeCount = 0;
    for (const DisplayStreamPacket& packet : packets) {
        DisplayStreamContractCore::validate(packet);
        keyframeCount += packet.isKeyframe ? 1 : 0;
    }
    DecodedAnnexBVideoFrames decoded = Decoder::decode(start, packets);
    if (!decoded.latestJpegPayload) {
        throw DecodeError::previewImageEncodeFailed();
    }
    DisplayFramePreview preview = jpegPreview(start, decoded.frameCount, decoded.width, decoded.height,
                                              *decoded.latestJpegPayload, packets.back().timestampNs);
    return DisplayStreamDecodedPreviewFrame{std::move(preview),
                                            nullptr,
                                            nullptr,
                                            decoded.frameCount,
                                            decoded.pixelFormat,
                                            static_cast<std::int64_t>(packets.size()),
                                            keyframeCount,
                                            start.transport};
}

} // namespace DisplayStreamH264PreviewRenderer

} // namespace quandrel
