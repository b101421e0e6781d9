#pragma once

// Self-checks of the receiving side of a display stream, against a running host
// or a stream received before: does it decode at all (JSON or binary transport),
// does one persistent decoder give a steady run of previews while the stream
// arrives, and does that run meet the readiness gates. Each result starts with a
// marker and ends with a sentence that says what the check does not claim.

#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "Core/Display/DisplayStreamH264LivePreview.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"
#include "HarnessKit/Display/DisplayStreamLivePreviewBackpressure.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct DisplayStreamH264StreamDecodeSmokeResult {
    std::string marker;
    DisplayStreamTcpClientResult stream;
    std::int64_t decodedFrameCount = 0;
    std::int64_t decodedWidth = 0;
    std::int64_t decodedHeight = 0;
    std::string decodedPixelFormat;
    std::optional<DisplayFramePreview> latestPreview; // absent when the batch preview failed
    std::string boundary;

    bool operator==(const DisplayStreamH264StreamDecodeSmokeResult&) const = default;
};

struct DisplayStreamH264LivePreviewSmokeResult {
    std::string marker;
    DisplayStreamTcpClientResult stream;
    std::int64_t previewUpdateCount = 0;
    DisplayStreamDecodedPreviewFrame latestPreview;
    DisplayStreamLivePreviewProgressSnapshot latestProgress;
    DisplayStreamLivePreviewBackpressureSnapshot backpressure;
    std::int64_t uniquePreviewSha256Count = 0;
    std::string firstPreviewSha256;
    std::string latestPreviewSha256;
    std::int64_t receiveElapsedMs = 0;
    double effectivePacketFps = 0;
    double previewUpdateFps = 0;
    double h264BytesPerSecond = 0;
    double previewUpdateCoverageRatio = 0;
    double averagePacketBytes = 0;
    std::string boundary;

    bool operator==(const DisplayStreamH264LivePreviewSmokeResult&) const = default;
};

struct DisplayStreamH264LiveReadinessSmokeResult {
    std::string marker;
    DisplayStreamH264LivePreviewSmokeResult livePreview;
    std::int64_t minimumPacketCount = 0;
    std::int64_t minimumPreviewUpdateCount = 0;
    std::int64_t minimumWidth = 0;
    std::string expectedStopReason;
    bool livePreviewReady = false; // no gate failed
    std::string readinessGrade;
    std::string readinessGradeReason;
    std::vector<std::string> productionCandidateBlockers;
    std::string motionEvidenceStatus;
    std::vector<std::string> failures;
    std::string boundary;

    bool operator==(const DisplayStreamH264LiveReadinessSmokeResult&) const = default;
};

// Every check throws the first failure of the clients, the contract, the decoder
// or the preview; the readiness gates never throw, they fill `failures`.
namespace DisplayStreamH264StreamDecodeSmoke {

// Log markers the evidence readers and the tests match word for word: kept as they are.
inline constexpr std::string_view marker = "APPLE_DISPLAY_STREAM_VIDEOTOOLBOX_TCP_DECODE_SMOKE_OK";
inline constexpr std::string_view binaryMarker =
    "APPLE_DISPLAY_STREAM_VIDEOTOOLBOX_BINARY_TCP_DECODE_SMOKE_OK";
inline constexpr std::string_view livePreviewBinaryMarker =
    "APPLE_DISPLAY_STREAM_VIDEOTOOLBOX_BINARY_LIVE_PREVIEW_SMOKE_OK";
inline constexpr std::string_view liveReadinessBinaryMarker =
    "APPLE_DISPLAY_STREAM_VIDEOTOOLBOX_BINARY_LIVE_READINESS_SMOKE_OK";
inline constexpr std::string_view boundary =
    "libavcodec TCP decode smoke only; receives display.stream H.264 Annex-B packets and decodes frames "
    "without UI render, live desktop capture, IDD, driver, or production display claims.";
inline constexpr std::string_view binaryBoundary =
    "libavcodec binary TCP decode smoke only; receives display.stream H.264 Annex-B raw packet frames and "
    "decodes them without UI render, live desktop capture, IDD, driver, UDP, or production display claims.";
inline constexpr std::string_view livePreviewBinaryBoundary =
    "libavcodec binary live preview smoke only; receives H.264 Annex-B raw packet frames and renders "
    "previews "
    "through one persistent decoder session without IDD, driver, UDP, or production display claims.";
inline constexpr std::string_view liveReadinessBinaryBoundary =
    "libavcodec binary live readiness smoke only; checks beta preview transport/decode/UI-drain evidence "
    "without IDD, driver, UDP, production media clock, or production extended-display claims.";

// The decode check over the JSON transport, the binary one, or a stream already received.
DisplayStreamH264StreamDecodeSmokeResult connect(std::string_view host, std::uint16_t port, double timeout);
DisplayStreamH264StreamDecodeSmokeResult connectBinary(std::string_view host, std::uint16_t port,
                                                       double timeout);
DisplayStreamH264StreamDecodeSmokeResult run(const DisplayStreamTcpClientResult& stream);

// The live-preview check, while receiving or replayed from a received stream.
DisplayStreamH264LivePreviewSmokeResult connectBinaryLivePreview(std::string_view host, std::uint16_t port,
                                                                 double timeout);
DisplayStreamH264LivePreviewSmokeResult runBinaryLivePreview(const DisplayStreamTcpClientResult& stream);

// The live-preview check followed by the readiness gates.
DisplayStreamH264LiveReadinessSmokeResult
connectBinaryLiveReadiness(std::string_view host, std::uint16_t port, double timeout,
                           std::int64_t minimumPacketCount, std::int64_t minimumPreviewUpdateCount,
                           std::int64_t minimumWidth, const std::string& expectedStopReason);
DisplayStreamH264LiveReadinessSmokeResult runBinaryLiveReadiness(const DisplayStreamTcpClientResult& stream,
                                                                 std::int64_t minimumPacketCount,
                                                                 std::int64_t minimumPreviewUpdateCount,
                                                                 std::int64_t minimumWidth,
                                                                 const std::string& expectedStopReason);

// The gates, grade and blockers applied to a live-preview result.
DisplayStreamH264LiveReadinessSmokeResult
makeLiveReadinessResult(const DisplayStreamH264LivePreviewSmokeResult& livePreview,
                        std::int64_t minimumPacketCount, std::int64_t minimumPreviewUpdateCount,
                        std::int64_t minimumWidth, const std::string& expectedStopReason);
// The result of the live-preview check from its parts (the rates and ratios derived here).
DisplayStreamH264LivePreviewSmokeResult
makeLivePreviewResult(const DisplayStreamTcpClientResult& stream, std::int64_t previewUpdateCount,
                      const DisplayStreamDecodedPreviewFrame& latestPreview,
                      const DisplayStreamLivePreviewProgressSnapshot& latestProgress,
                      const DisplayStreamLivePreviewBackpressureSnapshot& backpressure,
                      std::int64_t uniquePreviewSha256Count, const std::string& firstPreviewSha256,
                      std::int64_t receiveElapsedMs);

} // namespace DisplayStreamH264StreamDecodeSmoke

} // namespace quandrel
