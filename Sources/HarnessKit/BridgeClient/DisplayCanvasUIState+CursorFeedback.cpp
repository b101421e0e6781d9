#include "HarnessKit/BridgeClient/DisplayCanvasUIState.hpp"

#include "Platform/Text/Text.hpp"

#include <limits>

namespace quandrel {

namespace {

constexpr std::string_view overlayUnavailable = "Input overlay is unavailable on this Apple receiver.";

std::string_view flag(bool value) {
    return value ? "true" : "false";
}

DisplayCursorFeedback moving(DisplayCursorFeedbackState state, std::uint64_t eventId,
                                  std::int64_t ageMs) {
    switch (state) {
    case DisplayCursorFeedbackState::roundTripConfirmed:
        return {state,
                "Round-trip confirmed",
                "Apple local cursor feedback is visible and the latest input has rendered after Windows "
                "handling.",
                eventId,
                ageMs,
                true,
                true,
                false};
    case DisplayCursorFeedbackState::stale:
        return {state,
                "Feedback stale",
                "Apple local cursor feedback is visible, but Windows/render-after-input confirmation is "
                "taking too "
                "long.",
                eventId,
                ageMs,
                true,
                false,
                true};
    case DisplayCursorFeedbackState::waitingForWindows:
        return {
            state,
            "Waiting for Windows",
            "Apple local cursor feedback is visible; waiting for Windows/render-after-input confirmation.",
            eventId,
            ageMs,
            true,
            false,
            false};
    default:
        return {DisplayCursorFeedbackState::localFeedback,
                "Local feedback",
                "Apple local cursor feedback is visible immediately while Windows catches up.",
                eventId,
                ageMs,
                true,
                false,
                false};
    }
}

} // namespace

std::optional<std::int64_t> cursorFeedbackAgeMs(std::int64_t fromNs, std::int64_t toNs) {
    if (toNs < fromNs) {
        return std::nullopt;
    }
    // Unsigned arithmetic cannot overflow here: toNs >= fromNs, so the difference fits 64 unsigned bits.
    const std::uint64_t difference = static_cast<std::uint64_t>(toNs) - static_cast<std::uint64_t>(fromNs);
    if (difference > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(difference / 1'000'000U);
}

DisplayCursorFeedback::DisplayCursorFeedback() : DisplayCursorFeedback(unavailable("")) {}

DisplayCursorFeedback::DisplayCursorFeedback(DisplayCursorFeedbackState state,
                                                       std::string label, std::string summary,
                                                       std::optional<std::uint64_t> lastInputEventId,
                                                       std::optional<std::int64_t> feedbackAgeMs,
                                                       bool isLocalFeedbackVisible, bool isRoundTripConfirmed,
                                                       bool isStale)
    : state(state), label(std::move(label)), summary(std::move(summary)), lastInputEventId(lastInputEventId),
      feedbackAgeMs(feedbackAgeMs), isLocalFeedbackVisible(isLocalFeedbackVisible),
      isRoundTripConfirmed(isRoundTripConfirmed), isStale(isStale) {
    evidenceLine = makeEvidenceLine(state, this->label, lastInputEventId, feedbackAgeMs,
                                    isLocalFeedbackVisible, isRoundTripConfirmed, isStale);
}

std::string DisplayCursorFeedback::makeEvidenceLine(DisplayCursorFeedbackState state,
                                                         std::string_view label,
                                                         std::optional<std::uint64_t> lastInputEventId,
                                                         std::optional<std::int64_t> feedbackAgeMs,
                                                         bool isLocalFeedbackVisible,
                                                         bool isRoundTripConfirmed, bool isStale) {
    std::string line = "Cursor feedback: state=";
    line += toString(state);
    line += "; label=";
    line += label;
    line += "; last_input_event=";
    line += lastInputEventId ? platform::decimal(*lastInputEventId) : std::string("none");
    line += "; feedback_age_ms=";
    line += feedbackAgeMs ? platform::decimal(*feedbackAgeMs) : std::string("none");
    line += "; local_feedback_visible=";
    line += flag(isLocalFeedbackVisible);
    line += "; round_trip_confirmed=";
    line += flag(isRoundTripConfirmed);
    line += "; stale=";
    line += flag(isStale);
    line += "; protocol_change=false";
    return line;
}

DisplayCursorFeedback DisplayCursorFeedback::unavailable(std::string_view reason) {
    return {DisplayCursorFeedbackState::unavailable,
            "Unavailable",
            DisplayCanvasUIState::normalized(reason, "Cursor feedback is unavailable."),
            std::nullopt,
            std::nullopt,
            false,
            false,
            false};
}

DisplayCursorFeedback
DisplayCursorFeedback::fromInputOverlayCopy(const std::optional<std::string>& copy) {
    if (!copy) {
        return unavailable(overlayUnavailable);
    }
    return {DisplayCursorFeedbackState::ready,
            "Ready",
            "Local cursor feedback is ready when Control is active.",
            std::nullopt,
            std::nullopt,
            false,
            false,
            false};
}

DisplayCursorFeedback DisplayCursorFeedback::stopped(std::string_view reason) const {
    return {
        DisplayCursorFeedbackState::stopped,
        "Stopped",
        DisplayCanvasUIState::normalized(reason, "Cursor feedback stopped with the display session."),
        lastInputEventId,
        feedbackAgeMs,
        false,
        isRoundTripConfirmed,
        false};
}

DisplayCursorFeedback DisplayCursorFeedback::updated(std::uint64_t eventId, std::int64_t ageMs,
                                                               bool renderedAfterInput) const {
    if (state == DisplayCursorFeedbackState::unavailable ||
        state == DisplayCursorFeedbackState::stopped) {
        return *this;
    }
    const std::int64_t storedAge = ageMs < 0 ? 0 : ageMs;
    DisplayCursorFeedbackState next = DisplayCursorFeedbackState::waitingForWindows;
    if (renderedAfterInput) {
        next = DisplayCursorFeedbackState::roundTripConfirmed;
    } else if (ageMs > 250) {
        next = DisplayCursorFeedbackState::stale;
    } else if (ageMs <= 100) {
        next = DisplayCursorFeedbackState::localFeedback;
    }
    return moving(next, eventId, storedAge);
}

DisplayCursorFeedback DisplayCursorFeedback::updated(std::uint64_t eventId,
                                                               std::int64_t inputSentAtNs,
                                                               std::int64_t observedAtNs,
                                                               bool renderedAfterInput) const {
    const auto age = cursorFeedbackAgeMs(inputSentAtNs, observedAtNs);
    if (!age) {
        return *this;
    }
    return updated(eventId, *age, renderedAfterInput);
}

// MARK: Canvas operations

DisplayCanvasUIState DisplayCanvasUIState::replacing(DisplayCursorFeedback feedback) const {
    DisplayCanvasUIState next = *this;
    next.cursorFeedback = std::move(feedback);
    return next;
}

DisplayCanvasUIState DisplayCanvasUIState::updatingCursorFeedback(std::uint64_t eventId,
                                                                            std::int64_t feedbackAgeMs,
                                                                            bool renderedAfterInput) const {
    return replacing(cursorFeedback.updated(eventId, feedbackAgeMs, renderedAfterInput));
}

DisplayCanvasUIState
DisplayCanvasUIState::updatingCursorFeedbackAge(std::uint64_t eventId, std::int64_t inputSentAtNs,
                                                     std::int64_t observedAtNs) const {
    return replacing(cursorFeedback.updated(eventId, inputSentAtNs, observedAtNs, false));
}

DisplayCanvasUIState
DisplayCanvasUIState::confirmingCursorFeedbackRender(std::optional<std::uint64_t> eventId,
                                                          std::optional<std::int64_t> inputSentAtNs,
                                                          std::int64_t renderedAtNs) const {
    if (!eventId || !inputSentAtNs) {
        return *this;
    }
    return replacing(cursorFeedback.updated(*eventId, *inputSentAtNs, renderedAtNs, true));
}

DisplayCanvasUIState DisplayCanvasUIState::resettingCursorFeedback() const {
    return replacing(DisplayCursorFeedback::fromInputOverlayCopy(inputOverlayCopy));
}

// MARK: Badge

DisplayLiveFrameVisibilityBadge DisplayCanvasUIState::liveFrameVisibilityBadge() const {
    using State = DisplayLiveFrameVisibilityBadgeState;
    const bool hasMetadata = metadata.has_value();
    DisplayLiveFrameVisibilityBadge badge;
    switch (phase) {
    case DisplayCanvasPhase::unavailable:
        badge = {State::noLiveFrameVisible, "No live frame visible", {}, false, false, true, true};
        break;
    case DisplayCanvasPhase::waiting:
        badge = {State::waitingForLiveFrame, "Waiting for live frame", {}, false, false, true, true};
        break;
    case DisplayCanvasPhase::previewReceived:
    case DisplayCanvasPhase::extendedConnected:
        badge = {State::visiblePreviewFrame, "Live frame visible", {}, hasMetadata, hasMetadata, false, true};
        break;
    case DisplayCanvasPhase::degraded:
        badge = {State::visibleDegradedFrame,
                 "Live frame visible - degraded",
                 {},
                 hasMetadata,
                 hasMetadata,
                 false,
                 true};
        break;
    case DisplayCanvasPhase::stopped:
        badge = hasMetadata
                    ? DisplayLiveFrameVisibilityBadge{State::stoppedLastFrame,
                                                           "Last frame stopped",
                                                           {},
                                                           false,
                                                           true,
                                                           true,
                                                           true}
                    : DisplayLiveFrameVisibilityBadge{
                          State::noLiveFrameVisible, "No live frame visible", {}, false, false, true, true};
        break;
    case DisplayCanvasPhase::failed:
        badge = {State::failedNoFrame, "Display frame failed", {}, false, hasMetadata, true, true};
        break;
    }

    std::string line = "Live frame visibility badge: state=";
    line += toString(badge.state);
    line += "; label=" + badge.label;
    line += "; frame_index=" + (hasMetadata ? platform::decimal(metadata->frameIndex) : std::string("none"));
    line += "; dimensions=" + (hasMetadata ? metadata->dimensions : std::string("none"));
    line += "; mode=" + (mode ? std::string(toString(*mode)) : std::string("none"));
    line += "; stop_visible=";
    line += flag(isStopVisible);
    line += "; operator_visible=";
    line += flag(badge.isOperatorVisible);
    line += "; source=" + (hasMetadata ? metadata->source : std::string("none"));
    line += "; production_streaming_claim=false; extended_desktop_claim=false; screen_recording_claim=false";
    badge.evidenceLine = std::move(line);
    return badge;
}

} // namespace quandrel
