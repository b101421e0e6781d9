// Whether the shared screen still moves, and the pasteboard's change count: both
// read by the 1 s tick, and published only when they changed.

#include "App/Model/AppModel.hpp"

namespace quandrel {

bool AppModel::shareIsLive(ScreenPhase phase) {
    return phase == ScreenPhase::active || phase == ScreenPhase::degraded;
}

void AppModel::refreshShareLiveness(const std::shared_ptr<WorkspaceService>& service) {
    checkExecutor();
    const bool active = shareIsLive(service->screenCoordinator().snapshot().phase);
    std::uint64_t frameCount = 0;
    std::optional<std::int64_t> idle;
    if (const auto telemetry = service->hostScreenTelemetry()) {
        frameCount = telemetry->packetsSent;
        idle = telemetry->idleCaptureCallbackCount;
    }
    applyShareLiveness(active, frameCount, idle);
}

void AppModel::refreshShareLivenessTick() {
    checkExecutor();
    if (workspaceService_) {
        refreshShareLiveness(workspaceService_);
    } else {
        applyShareLiveness(false, 0);
    }
}

void AppModel::applyShareLiveness(bool screenActive, std::uint64_t frameCount,
                                            std::optional<std::int64_t> idleCaptureSamples) {
    auto& liveness = *shareLivenessModel_;
    auto previous = liveness.previous;
    // The counter belongs to one display stream: a share that resumes on a new
    // stream counts from zero again. Measured against the old stream's count it
    // would look stalled until it caught up, so it starts afresh.
    if (previous && frameCount < previous->frameCount) {
        previous.reset();
    }
    const double now = environment_.facts.uptime();
    auto decision = ShareLivenessResolver::resolve(screenActive, frameCount, previous, now);
    // A still desktop sends no packets, but the capture still samples it and finds nothing
    // new (its idle samples): while those advance the stream is healthy and the share is
    // live, at a packet rate of 0. A capture that really stops advances neither count.
    const bool captureTicked = idleCaptureSamples && liveness.idleCaptureSamples &&
                               *idleCaptureSamples > *liveness.idleCaptureSamples;
    liveness.idleCaptureSamples = screenActive ? idleCaptureSamples : std::nullopt;
    if (captureTicked && decision.observation && decision.timeSinceLastAdvance > 0) {
        decision.state = ShareLivenessState::updating;
        decision.timeSinceLastAdvance = 0;
        decision.observation->lastAdvancedAt = now;
        decision.observation->effectivePacketFPS = 0;
    }
    liveness.previous = decision.observation;
    if (decision != liveness.decision()) {
        liveness.setDecision(std::move(decision));
    }
}

bool AppModel::canObserveLocalClipboard() const {
    checkExecutor();
    return workspaceSnapshot_ && workspaceSnapshot_->status == DesktopWorkspaceStatus::active &&
           workspaceService_ &&
           workspaceService_->coordinator().current().status == DesktopWorkspaceStatus::active;
}

void AppModel::observeLocalPasteboard() {
    if (!canObserveLocalClipboard()) {
        return;
    }
    const auto pasteboard = localPasteboard();
    if (!pasteboard) {
        return;
    }
    const auto count = pasteboard->changeCount();
    if (count != clipboardPasteboardChangeCount_) {
        publish(clipboardPasteboardChangeCount_, count);
    }
}

} // namespace quandrel
