#pragma once

// Showing a display stream while it is received: one persistent decoder per
// stream fed packet by packet (live), or a whole list of packets at once (batch).

#include "Platform/Video/H264DecoderSession.hpp"
#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"
#include "Core/Display/LibavcodecAnnexBStreamDecoder.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// The form decoded pictures are handed out in when no JPEG is asked for.
enum class DisplayStreamLivePreviewRenderSurface {
    cgImage,     // an immutable BGRA image of each frame
    pixelBuffer, // the decoder's own NV12 ("420v") buffer of each frame
};

struct DisplayStreamDecodedPreviewFrame {
    DisplayFramePreview preview; // a "display.frame" describing the frame, with its JPEG or no payload
    std::shared_ptr<const DisplayStreamDecodedRenderImage> renderImage;       // cgImage surface, no JPEG
    std::shared_ptr<const DisplayStreamDecodedPixelBuffer> renderPixelBuffer; // pixelBuffer surface, no JPEG
    std::int64_t decodedFrameCount = 0;
    std::string decodedPixelFormat;
    std::int64_t packetCount = 0;
    std::int64_t keyframeCount = 0;
    std::string transport;

    // The image and buffer compare by their own equality, not by identity.
    bool operator==(const DisplayStreamDecodedPreviewFrame& other) const;
};

// One decoder session for one stream. Packets are collected until the stream's
// parameter sets have arrived; from then on each packet is decoded at once.
class DisplayStreamH264LivePreviewRenderer {
public:
    // What is kept while the parameter sets are missing; reaching either bound
    // drops the collected packets and throws missingParameterSets.
    static constexpr std::size_t maximumBootstrapPacketCount = 300;
    static constexpr std::size_t maximumBootstrapPayloadBytes = 32 * 1024 * 1024;

    // Throws the contract's error for an invalid start.
    DisplayStreamH264LivePreviewRenderer(DisplayStreamStart start, bool encodeJpegPreview,
                                         DisplayStreamLivePreviewRenderSurface renderSurface);
    ~DisplayStreamH264LivePreviewRenderer();
    DisplayStreamH264LivePreviewRenderer(const DisplayStreamH264LivePreviewRenderer&) = delete;
    DisplayStreamH264LivePreviewRenderer& operator=(const DisplayStreamH264LivePreviewRenderer&) = delete;

    // A frame when this packet made the decoder deliver a new picture.
    std::optional<DisplayStreamDecodedPreviewFrame> render(const DisplayStreamPacket& packet);

private:
    platform::H264DecoderSession* ensureSession();
    DisplayFramePreview makePreview(std::int64_t timestampNs) const;

    std::mutex lock_;
    const DisplayStreamStart start_;
    const bool encodeJpegPreview_;
    const DisplayStreamLivePreviewRenderSurface renderSurface_;
    std::vector<DisplayStreamPacket> bootstrapPackets_;
    std::size_t bootstrapPayloadBytes_ = 0;
    std::optional<platform::H264FormatDescription> formatDescription_;
    // The box outlives the session, which calls back into it.
    std::unique_ptr<AnnexBDecoderOutputBox> output_;
    // Pictures of the output format, handed out again once nobody holds them.
    std::shared_ptr<platform::PixelBufferPool> pictures_;
    std::unique_ptr<platform::H264DecoderSession> session_;
    std::int64_t lastDeliveredFrameCount_ = 0;
    std::int64_t packetCount_ = 0;
    std::int64_t keyframeCount_ = 0;
};

// What a viewer holds for one received stream.
class DisplayStreamH264LivePreviewSession {
public:
    DisplayStreamH264LivePreviewSession(bool encodeJpegPreview,
                                        DisplayStreamLivePreviewRenderSurface renderSurface);
    DisplayStreamH264LivePreviewSession(const DisplayStreamH264LivePreviewSession&) = delete;
    DisplayStreamH264LivePreviewSession& operator=(const DisplayStreamH264LivePreviewSession&) = delete;

    // Reads only the report's start and latest packet.
    std::optional<DisplayStreamDecodedPreviewFrame>
    render(const DisplayStreamBinaryTcpReceiveProgress& progress);
    // Drops the decoder; rendering resumes at the next keyframe with a new one.
    void suspend();

private:
    std::mutex lock_;
    const bool encodeJpegPreview_;
    const DisplayStreamLivePreviewRenderSurface renderSurface_;
    std::unique_ptr<DisplayStreamH264LivePreviewRenderer> renderer_;
    bool waitingForResumeKeyframe_ = false;
};

namespace DisplayStreamH264PreviewRenderer {

// A JPEG preview of the last decoded frame of a whole stream.
DisplayStreamDecodedPreviewFrame makePreview(const DisplayStreamStart& start,
                                             const std::vector<DisplayStreamPacket>& packets);

} // namespace DisplayStreamH264PreviewRenderer

} // namespace quandrel
