#include "HarnessKit/Display/DisplayStreamLivePreviewBackpressure.hpp"

#include <utility>

namespace quandrel {

DisplayStreamLivePreviewProgressSnapshot
DisplayStreamLivePreviewProgressSnapshot::from(const DisplayStreamBinaryTcpReceiveProgress& progress) {
    return DisplayStreamLivePreviewProgressSnapshot{progress.host,
                                                    progress.port,
                                                    progress.start.streamId,
                                                    progress.start.codec,
                                                    progress.start.transport,
                                                    progress.start.fpsTarget,
                                                    progress.framesReceived,
                                                    progress.receivedFrameBytes,
                                                    progress.packetCount,
                                                    progress.keyframeCount,
                                                    progress.totalPacketBytes};
}

std::string DisplayStreamLivePreviewBackpressureSnapshot::compactSummary() const {
    return "UI " + std::to_string(renderedUpdateCount) + "/" + std::to_string(scheduledUpdateCount) +
           ", coalesced " + std::to_string(coalescedUpdateCount);
}

DisplayStreamLivePreviewBackpressureSnapshot
DisplayStreamLivePreviewBackpressureQueue::snapshotLocked() const {
    return DisplayStreamLivePreviewBackpressureSnapshot{
        receivedUpdateCount_,       scheduledUpdateCount_, renderedUpdateCount_, coalescedUpdateCount_,
        pendingUpdate_.has_value(), updateInFlight_,       latestFrameIndex_,    latestPacketCount_};
}

DisplayStreamLivePreviewBackpressureDecision
DisplayStreamLivePreviewBackpressureQueue::enqueue(DisplayStreamLivePreviewUpdate update) {
    std::lock_guard guard(lock_);
    receivedUpdateCount_ += 1;
    latestFrameIndex_ = update.decoded.preview.frame.frameIndex;
    latestPacketCount_ = update.progress.packetCount;
    if (updateInFlight_) {
        pendingUpdate_ = std::move(update);
        coalescedUpdateCount_ += 1;
        return DisplayStreamLivePreviewBackpressureDecision::coalesced(snapshotLocked());
    }
    updateInFlight_ = true;
    scheduledUpdateCount_ += 1;
    return DisplayStreamLivePreviewBackpressureDecision::schedule({std::move(update), snapshotLocked()});
}

std::optional<DisplayStreamLivePreviewScheduledUpdate>
DisplayStreamLivePreviewBackpressureQueue::completeScheduledUpdate() {
    std::lock_guard guard(lock_);
    renderedUpdateCount_ += 1;
    if (!pendingUpdate_) {
        updateInFlight_ = false;
        return std::nullopt;
    }
    DisplayStreamLivePreviewUpdate next = std::move(*pendingUpdate_);
    pendingUpdate_.reset();
    scheduledUpdateCount_ += 1;
    return DisplayStreamLivePreviewScheduledUpdate{std::move(next), snapshotLocked()};
}

DisplayStreamLivePreviewBackpressureSnapshot
DisplayStreamLivePreviewBackpressureQueue::cancelPendingUpdates() {
    std::lock_guard guard(lock_);
    pendingUpdate_.reset();
    updateInFlight_ = false;
    return snapshotLocked();
}

DisplayStreamLivePreviewBackpressureSnapshot DisplayStreamLivePreviewBackpressureQueue::snapshot() const {
    std::lock_guard guard(lock_);
    return snapshotLocked();
}

} // namespace quandrel
