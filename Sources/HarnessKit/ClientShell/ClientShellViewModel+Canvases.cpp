#include "QuandrelHarnessKit/ClientShell/MacClientShellViewModel.hpp"

#include <limits>

namespace quandrel {

namespace {

// Whole milliseconds from one nanosecond stamp to a later one of the same clock.
// The difference is taken unsigned, so stamps at opposite ends of the 64-bit
// range neither overflow nor wrap: their age is simply very large (stale).
std::int64_t elapsedMilliseconds(std::int64_t fromNs, std::int64_t toNs) {
    const std::uint64_t differenceNs = static_cast<std::uint64_t>(toNs) - static_cast<std::uint64_t>(fromNs);
    const std::uint64_t milliseconds = differenceNs / 1'000'000;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(milliseconds > largest ? largest : milliseconds);
}

} // namespace

AppleInputCanvasUIState MacClientShellViewModel::commitInputCanvas(AppleInputCanvasUIState canvas) {
    MacClientShellSnapshot next = snapshot_;
    next.inputCanvas = std::move(canvas);
    commit(next);
    return next.inputCanvas;
}

AppleDisplayCanvasUIState MacClientShellViewModel::commitDisplayCanvas(AppleDisplayCanvasUIState canvas) {
    MacClientShellSnapshot next = snapshot_;
    next.displayCanvas = std::move(canvas);
    commit(next);
    return next.displayCanvas;
}

// MARK: input canvas

AppleInputCanvasUIState MacClientShellViewModel::recordInputCanvasReadiness() {
    return commitInputCanvas(AppleInputCanvasUIState::from(snapshot_.identity, snapshot_.bridgeHub));
}

AppleInputCanvasUIState MacClientShellViewModel::startInputCanvas(std::string_view inputSessionId,
                                                                  std::int64_t startedAtNs) {
    const AppleInputCanvasUIState& current = snapshot_.inputCanvas;
    if (!current.isStartEnabled) {
        throw AppleInputCanvasError::cannotStartFromState(current.phase);
    }
    return commitInputCanvas(current.active(inputSessionId, startedAtNs));
}

AppleInputCanvasUIState
MacClientShellViewModel::recordInputCanvasDiagnostics(const InputEventDiagnosticsSnapshot& diagnostics,
                                                      std::int64_t degradedThresholdMs) {
    const AppleInputCanvasUIState& current = snapshot_.inputCanvas;
    if (current.phase != AppleInputCanvasPhase::active &&
        current.phase != AppleInputCanvasPhase::degradedLatency) {
        throw AppleInputCanvasError::notCapturing(current.phase);
    }
    return commitInputCanvas(current.updating(diagnostics, degradedThresholdMs));
}

AppleInputCanvasUIState MacClientShellViewModel::stopInputCanvas(AppleInputCanvasStopReason reason) {
    return commitInputCanvas(snapshot_.inputCanvas.stopped(reason, snapshot_.bridgeHub));
}

AppleInputCanvasUIState MacClientShellViewModel::recordInputCanvasExit() {
    return stopInputCanvas(AppleInputCanvasStopReason::canvasExit);
}

AppleInputCanvasUIState MacClientShellViewModel::recordInputCanvasBackgrounded() {
    return stopInputCanvas(AppleInputCanvasStopReason::appBackgrounded);
}

AppleInputCanvasUIState MacClientShellViewModel::recordInputCanvasTroubleshooting() {
    return commitInputCanvas(snapshot_.inputCanvas.troubleshootingGuidance(snapshot_.bridgeHub));
}

// MARK: display canvas

AppleDisplayCanvasUIState MacClientShellViewModel::recordDisplayCanvasReadiness() {
    return commitDisplayCanvas(AppleDisplayCanvasUIState::from(snapshot_.identity, snapshot_.bridgeHub));
}

AppleDisplayCanvasUIState
MacClientShellViewModel::recordDisplayCanvasPreview(const DisplayFramePreview& preview, AppleDisplayMode mode,
                                                    std::optional<std::int64_t> fpsTarget,
                                                    std::string source) {
    const AppleDisplayCanvasUIState base =
        snapshot_.displayCanvas.phase == AppleDisplayCanvasPhase::unavailable
            ? AppleDisplayCanvasUIState::from(snapshot_.identity, snapshot_.bridgeHub)
            : snapshot_.displayCanvas;
    return commitDisplayCanvas(base.previewReceived(preview, mode, fpsTarget, std::move(source)));
}

AppleDisplayCanvasUIState
MacClientShellViewModel::recordDisplayCanvasExtendedConnected(std::string_view displaySessionId,
                                                              const AppleDisplayFrameMetadata& metadata) {
    return commitDisplayCanvas(snapshot_.displayCanvas.extendedConnected(displaySessionId, metadata));
}

AppleDisplayCanvasUIState MacClientShellViewModel::recordDisplayCanvasDegraded(std::string_view reason,
                                                                               std::string qualityStatus) {
    return commitDisplayCanvas(snapshot_.displayCanvas.degraded(reason, std::move(qualityStatus)));
}

AppleDisplayCanvasUIState MacClientShellViewModel::recordDisplayCanvasFailure(std::string_view reason) {
    return commitDisplayCanvas(snapshot_.displayCanvas.failed(reason));
}

AppleDisplayCanvasUIState MacClientShellViewModel::stopDisplayCanvas(AppleDisplayCanvasStopReason reason) {
    return commitDisplayCanvas(snapshot_.displayCanvas.stopped(reason, snapshot_.bridgeHub));
}

AppleDisplayCanvasUIState MacClientShellViewModel::retryDisplayCanvas() {
    return commitDisplayCanvas(snapshot_.displayCanvas.retrying(snapshot_.bridgeHub));
}

AppleDisplayCanvasUIState MacClientShellViewModel::recordDisplayCanvasTroubleshooting() {
    return commitDisplayCanvas(snapshot_.displayCanvas.troubleshootingGuidance(snapshot_.bridgeHub));
}

// MARK: cursor feedback

AppleDisplayCanvasUIState MacClientShellViewModel::recordDisplayCursorFeedback(std::uint64_t eventId,
                                                                               std::int64_t feedbackAgeMs,
                                                                               bool renderedAfterInput) {
    return commitDisplayCanvas(
        snapshot_.displayCanvas.updatingCursorFeedback(eventId, feedbackAgeMs, renderedAfterInput));
}

AppleDisplayCanvasUIState MacClientShellViewModel::recordDisplayCursorFeedbackAge(std::uint64_t eventId,
                                                                                  std::int64_t inputSentAtNs,
                                                                                  std::int64_t observedAtNs) {
    const AppleDisplayCanvasUIState& current = snapshot_.displayCanvas;
    if (observedAtNs < inputSentAtNs) {
        return commitDisplayCanvas(current);
    }
    const std::int64_t ageMs = elapsedMilliseconds(inputSentAtNs, observedAtNs);
    return commitDisplayCanvas(current.updatingCursorFeedback(eventId, ageMs, false));
}

AppleDisplayCanvasUIState
MacClientShellViewModel::recordDisplayCursorRenderConfirmation(std::optional<std::uint64_t> eventId,
                                                               std::optional<std::int64_t> inputSentAtNs,
                                                               std::int64_t renderedAtNs) {
    const AppleDisplayCanvasUIState& current = snapshot_.displayCanvas;
    if (!eventId || !inputSentAtNs || renderedAtNs < *inputSentAtNs) {
        return commitDisplayCanvas(current);
    }
    const std::int64_t ageMs = elapsedMilliseconds(*inputSentAtNs, renderedAtNs);
    return commitDisplayCanvas(current.updatingCursorFeedback(*eventId, ageMs, true));
}

AppleDisplayCanvasUIState MacClientShellViewModel::resetDisplayCursorFeedback() {
    return commitDisplayCanvas(snapshot_.displayCanvas.resettingCursorFeedback());
}

} // namespace quandrel
