#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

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

InputCanvasUIState ClientShellViewModel::commitInputCanvas(InputCanvasUIState canvas) {
    ClientShellSnapshot next = snapshot_;
    next.inputCanvas = std::move(canvas);
    commit(next);
    return next.inputCanvas;
}

DisplayCanvasUIState ClientShellViewModel::commitDisplayCanvas(DisplayCanvasUIState canvas) {
    ClientShellSnapshot next = snapshot_;
    next.displayCanvas = std::move(canvas);
    commit(next);
    return next.displayCanvas;
}

// MARK: input canvas

InputCanvasUIState ClientShellViewModel::recordInputCanvasReadiness() {
    return commitInputCanvas(InputCanvasUIState::from(snapshot_.identity, snapshot_.bridgeHub));
}

InputCanvasUIState ClientShellViewModel::startInputCanvas(std::string_view inputSessionId,
                                                                  std::int64_t startedAtNs) {
    const InputCanvasUIState& current = snapshot_.inputCanvas;
    if (!current.isStartEnabled) {
        throw InputCanvasError::cannotStartFromState(current.phase);
    }
    return commitInputCanvas(current.active(inputSessionId, startedAtNs));
}

InputCanvasUIState
ClientShellViewModel::recordInputCanvasDiagnostics(const InputEventDiagnosticsSnapshot& diagnostics,
                                                      std::int64_t degradedThresholdMs) {
    const InputCanvasUIState& current = snapshot_.inputCanvas;
    if (current.phase != InputCanvasPhase::active &&
        current.phase != InputCanvasPhase::degradedLatency) {
        throw InputCanvasError::notCapturing(current.phase);
    }
    return commitInputCanvas(current.updating(diagnostics, degradedThresholdMs));
}

InputCanvasUIState ClientShellViewModel::stopInputCanvas(InputCanvasStopReason reason) {
    return commitInputCanvas(snapshot_.inputCanvas.stopped(reason, snapshot_.bridgeHub));
}

InputCanvasUIState ClientShellViewModel::recordInputCanvasExit() {
    return stopInputCanvas(InputCanvasStopReason::canvasExit);
}

InputCanvasUIState ClientShellViewModel::recordInputCanvasBackgrounded() {
    return stopInputCanvas(InputCanvasStopReason::appBackgrounded);
}

InputCanvasUIState ClientShellViewModel::recordInputCanvasTroubleshooting() {
    return commitInputCanvas(snapshot_.inputCanvas.troubleshootingGuidance(snapshot_.bridgeHub));
}

// MARK: display canvas

DisplayCanvasUIState ClientShellViewModel::recordDisplayCanvasReadiness() {
    return commitDisplayCanvas(DisplayCanvasUIState::from(snapshot_.identity, snapshot_.bridgeHub));
}

DisplayCanvasUIState
ClientShellViewModel::recordDisplayCanvasPreview(const DisplayFramePreview& preview, CanvasDisplayMode mode,
                                                    std::optional<std::int64_t> fpsTarget,
                                                    std::string source) {
    const DisplayCanvasUIState base =
        snapshot_.displayCanvas.phase == DisplayCanvasPhase::unavailable
            ? DisplayCanvasUIState::from(snapshot_.identity, snapshot_.bridgeHub)
            : snapshot_.displayCanvas;
    return commitDisplayCanvas(base.previewReceived(preview, mode, fpsTarget, std::move(source)));
}

DisplayCanvasUIState
ClientShellViewModel::recordDisplayCanvasExtendedConnected(std::string_view displaySessionId,
                                                              const DisplayFrameMetadata& metadata) {
    return commitDisplayCanvas(snapshot_.displayCanvas.extendedConnected(displaySessionId, metadata));
}

DisplayCanvasUIState ClientShellViewModel::recordDisplayCanvasDegraded(std::string_view reason,
                                                                               std::string qualityStatus) {
    return commitDisplayCanvas(snapshot_.displayCanvas.degraded(reason, std::move(qualityStatus)));
}

DisplayCanvasUIState ClientShellViewModel::recordDisplayCanvasFailure(std::string_view reason) {
    return commitDisplayCanvas(snapshot_.displayCanvas.failed(reason));
}

DisplayCanvasUIState ClientShellViewModel::stopDisplayCanvas(DisplayCanvasStopReason reason) {
    return commitDisplayCanvas(snapshot_.displayCanvas.stopped(reason, snapshot_.bridgeHub));
}

DisplayCanvasUIState ClientShellViewModel::retryDisplayCanvas() {
    return commitDisplayCanvas(snapshot_.displayCanvas.retrying(snapshot_.bridgeHub));
}

DisplayCanvasUIState ClientShellViewModel::recordDisplayCanvasTroubleshooting() {
    return commitDisplayCanvas(snapshot_.displayCanvas.troubleshootingGuidance(snapshot_.bridgeHub));
}

// MARK: cursor feedback

DisplayCanvasUIState ClientShellViewModel::recordDisplayCursorFeedback(std::uint64_t eventId,
                                                                               std::int64_t feedbackAgeMs,
                                                                               bool renderedAfterInput) {
    return commitDisplayCanvas(
        snapshot_.displayCanvas.updatingCursorFeedback(eventId, feedbackAgeMs, renderedAfterInput));
}

DisplayCanvasUIState ClientShellViewModel::recordDisplayCursorFeedbackAge(std::uint64_t eventId,
                                                                                  std::int64_t inputSentAtNs,
                                                                                  std::int64_t observedAtNs) {
    const DisplayCanvasUIState& current = snapshot_.displayCanvas;
    if (observedAtNs < inputSentAtNs) {
        return commitDisplayCanvas(current);
    }
    const std::int64_t ageMs = elapsedMilliseconds(inputSentAtNs, observedAtNs);
    return commitDisplayCanvas(current.updatingCursorFeedback(eventId, ageMs, false));
}

DisplayCanvasUIState
ClientShellViewModel::recordDisplayCursorRenderConfirmation(std::optional<std::uint64_t> eventId,
                                                               std::optional<std::int64_t> inputSentAtNs,
                                                               std::int64_t renderedAtNs) {
    const DisplayCanvasUIState& current = snapshot_.displayCanvas;
    if (!eventId || !inputSentAtNs || renderedAtNs < *inputSentAtNs) {
        return commitDisplayCanvas(current);
    }
    const std::int64_t ageMs = elapsedMilliseconds(*inputSentAtNs, renderedAtNs);
    return commitDisplayCanvas(current.updatingCursorFeedback(*eventId, ageMs, true));
}

DisplayCanvasUIState ClientShellViewModel::resetDisplayCursorFeedback() {
    return commitDisplayCanvas(snapshot_.displayCanvas.resettingCursorFeedback());
}

} // namespace quandrel
