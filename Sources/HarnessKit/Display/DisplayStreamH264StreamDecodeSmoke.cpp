#include "HarnessKit/Display/DisplayStreamH264StreamDecodeSmoke.hpp"

#include "Platform/Text/Text.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"
#include "Core/Display/LibavcodecAnnexBStreamDecoder.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/Display/DisplayStreamTcpClient.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <set>

namespace quandrel::DisplayStreamH264StreamDecodeSmoke {

namespace {

constexpr std::string_view expectedCodec = "video/h264-annexb";
constexpr std::string_view expectedTransport = "tcp.length-prefixed-binary-display-stream";

void validateStream(const DisplayStreamTcpClientResult& stream) {
    DisplayStreamContractCore::validate(stream.start);
    for (const auto& packet : stream.packets) {
        DisplayStreamContractCore::validate(packet);
    }
    DisplayStreamContractCore::validate(stream.stop);
    DisplayStreamContractCore::validateSequence(stream.start, stream.packets, stream.stop);
}

DisplayStreamH264StreamDecodeSmokeResult decodeResult(const DisplayStreamTcpClientResult& stream,
                                                      std::string_view marker, std::string_view boundary) {
    validateStream(stream);
    const DecodedAnnexBVideoFrames decoded =
        LibavcodecAnnexBStreamDecoder::decode(stream.start, stream.packets);
    DisplayStreamH264StreamDecodeSmokeResult result;
    result.marker = std::string(marker);
    result.stream = stream;
    result.decodedFrameCount = decoded.frameCount;
    result.decodedWidth = decoded.width;
    result.decodedHeight = decoded.height;
    result.decodedPixelFormat = decoded.pixelFormat;
    try {
        // A second, independent decode; the check stands without it.
        result.latestPreview =
            DisplayStreamH264PreviewRenderer::makePreview(stream.start, stream.packets).preview;
    } catch (const std::exception&) {
        result.latestPreview.reset();
    }
    result.boundary = std::string(boundary);
    return result;
}

// The collector of one live-preview check: the packet callback feeds it from
// the receiving thread; its lock is never held while rendering or queueing.
class LivePreviewState {
public:
    void handle(const DisplayStreamBinaryTcpReceiveProgress& progress) {
        {
            std::lock_guard guard(lock_);
            if (error_) {
                return;
            }
        }
        std::optional<DisplayStreamDecodedPreviewFrame> frame;
        try {
            frame = session_.render(progress);
        } catch (...) {
            std::lock_guard guard(lock_);
            if (!error_) {
                error_ = std::current_exception();
            }
            return;
        }
        if (!frame) {
            return;
        }
        auto decision = queue_.enqueue(DisplayStreamLivePreviewUpdate{
            *frame, DisplayStreamLivePreviewProgressSnapshot::from(progress), 0});
        auto* scheduled =
            std::get_if<DisplayStreamLivePreviewBackpressureDecision::Schedule>(&decision.value);
        if (scheduled == nullptr) {
            return; // coalesced behind the update being shown
        }
        // Shown at once; every update handed back after it as well.
        std::optional<DisplayStreamLivePreviewScheduledUpdate> next = scheduled->scheduled;
        while (next) {
            record(next->update);
            next = queue_.completeScheduledUpdate();
        }
    }

    struct Snapshot {
        std::int64_t previewUpdateCount = 0;
        std::optional<DisplayStreamDecodedPreviewFrame> latestPreview;
        std::optional<DisplayStreamLivePreviewProgressSnapshot> latestProgress;
        std::optional<std::string> firstPreviewSha256;
        std::int64_t uniquePreviewSha256Count = 0;
        DisplayStreamLivePreviewBackpressureSnapshot backpressure;
    };
    // Throws the first recorded failure.
    Snapshot snapshot() const {
        std::lock_guard guard(lock_);
        if (error_) {
            std::rethrow_exception(error_);
        }
        return {previewUpdateCount_,
                latestPreview_,
                latestProgress_,
                firstPreviewSha256_,
                static_cast<std::int64_t>(uniquePreviewSha256s_.size()),
                queue_.snapshot()};
    }

private:
    void record(const DisplayStreamLivePreviewUpdate& update) {
        std::lock_guard guard(lock_);
        ++previewUpdateCount_;
        latestPreview_ = update.decoded;
        latestProgress_ = update.progress;
        const std::string& sha256 = update.decoded.preview.frame.sha256;
        if (!firstPreviewSha256_) {
            firstPreviewSha256_ = sha256;
        }
        uniquePreviewSha256s_.insert(sha256);
    }

    mutable std::mutex lock_;
    DisplayStreamH264LivePreviewSession session_{true, DisplayStreamLivePreviewRenderSurface::cgImage};
    DisplayStreamLivePreviewBackpressureQueue queue_;
    std::int64_t previewUpdateCount_ = 0;
    std::optional<DisplayStreamDecodedPreviewFrame> latestPreview_;
    std::optional<DisplayStreamLivePreviewProgressSnapshot> latestProgress_;
    std::optional<std::string> firstPreviewSha256_;
    std::set<std::string> uniquePreviewSha256s_;
    std::exception_ptr error_;
};

DisplayStreamH264LivePreviewSmokeResult livePreviewResult(const LivePreviewState& state,
                                                          const DisplayStreamTcpClientResult& stream,
                                                          std::int64_t receiveElapsedMs) {
    const auto collected = state.snapshot();
    if (!collected.latestPreview || !collected.latestProgress || !collected.firstPreviewSha256) {
        throw DisplayStreamH264StreamDecodeError::previewImageEncodeFailed();
    }
    return makeLivePreviewResult(stream, collected.previewUpdateCount, *collected.latestPreview,
                                 *collected.latestProgress, collected.backpressure,
                                 collected.uniquePreviewSha256Count, *collected.firstPreviewSha256,
                                 receiveElapsedMs);
}

} // namespace

DisplayStreamH264StreamDecodeSmokeResult connect(std::string_view host, std::uint16_t port, double timeout) {
    DisplayStreamTcpClientResult stream;
    {
        const platform::UniqueFd socket = connectToHost(host, port, timeout);
        stream = receiveDisplayStream(socket.get(), host, port);
    }
    return decodeResult(stream, marker, boundary);
}

DisplayStreamH264StreamDecodeSmokeResult connectBinary(std::string_view host, std::uint16_t port,
                                                       double timeout) {
    DisplayStreamTcpClientResult stream;
    {
        const platform::UniqueFd socket = connectToHost(host, port, timeout);
        stream = DisplayStreamBinaryReceive::receiveBinaryDisplayStream(socket.get(), host, port,
                                                                        std::nullopt, {}, {});
    }
    return decodeResult(stream, binaryMarker, binaryBoundary);
}

DisplayStreamH264StreamDecodeSmokeResult run(const DisplayStreamTcpClientResult& stream) {
    return decodeResult(stream, marker, boundary);
}

DisplayStreamH264LivePreviewSmokeResult connectBinaryLivePreview(std::string_view host, std::uint16_t port,
                                                                 double timeout) {
    LivePreviewState state;
    const auto startedAt = std::chrono::steady_clock::now();
    DisplayStreamTcpClientResult stream;
    {
        const platform::UniqueFd socket = connectToHost(host, port, timeout);
        stream = DisplayStreamBinaryReceive::receiveBinaryDisplayStream(
            socket.get(), host, port, std::nullopt, {},
            [&state](const DisplayStreamBinaryTcpReceiveProgress& progress) { state.handle(progress); });
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt);
    return livePreviewResult(state, stream, std::max<std::int64_t>(0, elapsed.count()));
}

DisplayStreamH264LivePreviewSmokeResult runBinaryLivePreview(const DisplayStreamTcpClientResult& stream) {
    validateStream(stream);
    LivePreviewState state;
    DisplayStreamBinaryTcpReceiveProgress progress;
    progress.host = stream.host;
    progress.port = stream.port;
    progress.start = stream.start;
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        const DisplayStreamPacket& packet = stream.packets[index];
        progress.packets.push_back(packet);
        progress.latestPacket = packet;
        progress.framesReceived = static_cast<std::int64_t>(index) + 2; // the start and the packets so far
        progress.packetCount = static_cast<std::int64_t>(index) + 1;
        progress.keyframeCount += packet.isKeyframe ? 1 : 0;
        progress.totalPacketBytes += packet.byteLength;
        state.handle(progress);
    }
    const std::int64_t startedAt = stream.start.startedAtNs;
    const std::int64_t stoppedAt = stream.stop.stoppedAtNs;
    const std::int64_t elapsedMs = stoppedAt > startedAt ? (stoppedAt - startedAt) / 1'000'000 : 0;
    return livePreviewResult(state, stream, elapsedMs);
}

DisplayStreamH264LivePreviewSmokeResult
makeLivePreviewResult(const DisplayStreamTcpClientResult& stream, std::int64_t previewUpdateCount,
                      const DisplayStreamDecodedPreviewFrame& latestPreview,
                      const DisplayStreamLivePreviewProgressSnapshot& latestProgress,
                      const DisplayStreamLivePreviewBackpressureSnapshot& backpressure,
                      std::int64_t uniquePreviewSha256Count, const std::string& firstPreviewSha256,
                      std::int64_t receiveElapsedMs) {
    // Under a millisecond still divides by a millisecond, never by zero.
    const double seconds = std::max(0.001, static_cast<double>(receiveElapsedMs) / 1000.0);
    const double packets = static_cast<double>(stream.packetCount);
    const double bytes = static_cast<double>(stream.totalPacketBytes);
    DisplayStreamH264LivePreviewSmokeResult result;
    result.marker = std::string(livePreviewBinaryMarker);
    result.stream = stream;
    result.previewUpdateCount = previewUpdateCount;
    result.latestPreview = latestPreview;
    result.latestProgress = latestProgress;
    result.backpressure = backpressure;
    result.uniquePreviewSha256Count = uniquePreviewSha256Count;
    result.firstPreviewSha256 = firstPreviewSha256;
    result.latestPreviewSha256 = latestPreview.preview.frame.sha256;
    result.receiveElapsedMs = receiveElapsedMs;
    result.effectivePacketFps = packets / seconds;
    result.previewUpdateFps = static_cast<double>(previewUpdateCount) / seconds;
    result.h264BytesPerSecond = bytes / seconds;
    result.previewUpdateCoverageRatio = packets > 0 ? static_cast<double>(previewUpdateCount) / packets : 0;
    result.averagePacketBytes = packets > 0 ? bytes / packets : 0;
    result.boundary = std::string(livePreviewBinaryBoundary);
    return result;
}

DisplayStreamH264LiveReadinessSmokeResult
makeLiveReadinessResult(const DisplayStreamH264LivePreviewSmokeResult& live, std::int64_t minimumPacketCount,
                        std::int64_t minimumPreviewUpdateCount, std::int64_t minimumWidth,
                        const std::string& expectedStopReason) {
    using platform::decimal;
    const DisplayStreamTcpClientResult& stream = live.stream;
    const DisplayFrame& latest = live.latestPreview.preview.frame;
    std::vector<std::string> failures;
    if (stream.start.codec != expectedCodec) {
        failures.push_back("codec " + stream.start.codec + " is not " + std::string(expectedCodec));
    }
    if (stream.start.transport != expectedTransport) {
        failures.push_back("transport " + stream.start.transport + " is not " +
                           std::string(expectedTransport));
    }
    if (stream.packetCount < minimumPacketCount) {
        failures.push_back("packet_count " + decimal(stream.packetCount) + " is below minimum " +
                           decimal(minimumPacketCount));
    }
    if (live.previewUpdateCount < minimumPreviewUpdateCount) {
        failures.push_back("preview_update_count " + decimal(live.previewUpdateCount) + " is below minimum " +
                           decimal(minimumPreviewUpdateCount));
    }
    if (latest.width < minimumWidth) {
        failures.push_back("latest_preview_width " + decimal(latest.width) + " is below minimum " +
                           decimal(minimumWidth));
    }
    if (latest.width != stream.start.width || latest.height != stream.start.height) {
        failures.push_back("latest preview dimensions do not match stream dimensions");
    }
    if (stream.stop.reason != expectedStopReason) {
        failures.push_back("stop_reason " + stream.stop.reason + " did not match expected " +
                           expectedStopReason);
    }
    if (stream.keyframeCount < 1) {
        failures.push_back("keyframe_count must be positive");
    }
    if (stream.totalPacketBytes < 1) {
        failures.push_back("total_packet_bytes must be positive");
    }
    if (live.backpressure.hasPendingUpdate) {
        failures.push_back("UI backpressure queue still has a pending update");
    }
    if (live.backpressure.isUpdateInFlight) {
        failures.push_back("UI backpressure queue still has an update in flight");
    }
    if (live.backpressure.renderedUpdateCount != live.previewUpdateCount) {
        failures.push_back("rendered UI update count does not match preview_update_count");
    }

    DisplayStreamH264LiveReadinessSmokeResult result;
    result.marker = std::string(liveReadinessBinaryMarker);
    result.livePreview = live;
    result.minimumPacketCount = minimumPacketCount;
    result.minimumPreviewUpdateCount = minimumPreviewUpdateCount;
    result.minimumWidth = minimumWidth;
    result.expectedStopReason = expectedStopReason;
    result.livePreviewReady = failures.empty();

    const std::int64_t width = latest.width;
    const double fps = live.effectivePacketFps;
    const double coverage = live.previewUpdateCoverageRatio;
    if (!failures.empty()) {
        result.readinessGrade = "fail";
        result.readinessGradeReason = "one or more live preview readiness gates failed";
        result.productionCandidateBlockers = {"live_preview_ready=false"};
    } else {
        if (width >= 1280 && fps >= 24.0 && coverage >= 0.95) {
            result.readinessGrade = "production_candidate";
            result.readinessGradeReason =
                "meets 1280px, 24 FPS, and 0.95 preview coverage candidate thresholds";
        } else if (width >= 640 && fps >= 15.0 && coverage >= 0.90) {
            result.readinessGrade = "beta_sustained_preview";
            result.readinessGradeReason =
                "meets 640px, 15 FPS, and 0.90 preview coverage beta-sustained thresholds";
        } else {
            result.readinessGrade = "beta_preview";
            result.readinessGradeReason =
                "passes basic live-preview gates but cadence or width is below beta-sustained thresholds";
        }
        if (width < 1280) {
            result.productionCandidateBlockers.push_back("width " + decimal(width) +
                                                         " below production_candidate threshold 1280");
        }
        if (fps < 24.0) {
            result.productionCandidateBlockers.push_back("effective_packet_fps " +
                                                         platform::fixedDecimal(fps, 2) +
                                                         " below production_candidate threshold 24.00");
        }
        if (coverage < 0.95) {
            result.productionCandidateBlockers.push_back("preview_update_coverage_ratio " +
                                                         platform::fixedDecimal(coverage, 2) +
                                                         " below production_candidate threshold 0.95");
        }
    }
    result.motionEvidenceStatus = live.uniquePreviewSha256Count >= 2
                                      ? "observed_preview_hash_change"
                                      : "single_preview_hash_static_or_not_exercised";
    result.failures = std::move(failures);
    result.boundary = std::string(liveReadinessBinaryBoundary);
    return result;
}

DisplayStreamH264LiveReadinessSmokeResult
connectBinaryLiveReadiness(std::string_view host, std::uint16_t port, double timeout,
                           std::int64_t minimumPacketCount, std::int64_t minimumPreviewUpdateCount,
                           std::int64_t minimumWidth, const std::string& expectedStopReason) {
    return makeLiveReadinessResult(connectBinaryLivePreview(host, port, timeout), minimumPacketCount,
                                   minimumPreviewUpdateCount, minimumWidth, expectedStopReason);
}

DisplayStreamH264LiveReadinessSmokeResult runBinaryLiveReadiness(const DisplayStreamTcpClientResult& stream,
                                                                 std::int64_t minimumPacketCount,
                                                                 std::int64_t minimumPreviewUpdateCount,
                                                                 std::int64_t minimumWidth,
                                                                 const std::string& expectedStopReason) {
    return makeLiveReadinessResult(runBinaryLivePreview(stream), minimumPacketCount,
                                   minimumPreviewUpdateCount, minimumWidth, expectedStopReason);
}

} // namespace quandrel::DisplayStreamH264StreamDecodeSmoke
