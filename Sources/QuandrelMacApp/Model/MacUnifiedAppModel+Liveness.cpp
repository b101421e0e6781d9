// Whether the shared screen still moves, and the pasteboard's change count: both
// read by the 1 s tick, and published only when they changed.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

namespace quandrel {

bool MacUnifiedAppModel::shareIsLive(MacUnifiedScreenPhase phase) {
    return phase == MacUnifiedScreenPhase::active || phase == MacUnifiedScreenPhase::degraded;
}

void MacUnifiedAppModel::refreshShareLiveness(const std::shared_ptr<MacUnifiedWorkspaceService>& service) {
    checkExecutor();
    const bool active = shareIsLive(service->screenCoordinator().snapshot().phase);
    std::uint64_t frameCount = 0;
    if (const auto telemetry = service->hostScreenTelemetry()) {
        frameCount = telemetry->packetsSent;
    }
    applyShareLiveness(active, frameCount);
}

void MacUnifiedAppModel::refreshShareLivenessTick() {
    checkExecutor();
    if (workspaceService_) {
        refreshShareLiveness(workspaceService_);
    } else {
        applyShareLiveness(false, 0);
    }
}

void MacUnifiedAppModel::applyShareLiveness(bool screenActive, std::uint64_t frameCount) {
    auto& liveness = *shareLivenessModel_;
    auto previous = liveness.previous;
    // The counter belongs to one display stream: a share that resumes on a new
    // stream counts from zero again. Measured against the old stream's count it
    // would look stalled until it caught up, so it starts afresh.
    if (previous && frameCount < previous->frameCount) {
        previous.reset();
    }
    const double now = environment_.facts.uptime();
    auto decision = MacShareLivenessResolver::resolve(screenActive, frameCount, previous, now);
    liveness.previous = decision.observation;
    if (decision != liveness.decision()) {
        liveness.setDecision(std::move(decision));
    }
}

bool MacUnifiedAppModel::canObserveLocalClipboard() const {
    checkExecutor();
    return workspaceSnapshot_ && workspaceSnapshot_->status == MacDesktopWorkspaceStatus::active &&
           workspaceService_ &&
           workspaceService_->coordinator().current().status == MacDesktopWorkspaceStatus::active;
}

void MacUnifiedAppModel::observeLocalPasteboard() {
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
