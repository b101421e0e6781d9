#include "QuandrelHarnessKit/BridgeClient/AppleDisplayCanvasUIState.hpp"

#include "Platform/Text/Text.hpp"

#include <limits>

namespace quandrel {

namespace {

constexpr std::string_view overlayUnavailable = "Input overlay is unavailable on this Apple receiver.";

std::string_view flag(bool value) {
    return value ? "true" : "false";
}

AppleDisplayCursorFeedback moving(AppleDisplayCursorFeedbackState state, std::uint64_t eventId,
                                  std::int64_t ageMs) {
    switch (state) {
    case AppleDisplayCursorFeedbackState::roundTripConfirmed:
        return {state,
                "Round-trip confirmed",
                "Apple local cursor feedback is visible and the latest input has rendered after Windows "
                "handling.",
                eventId,
                ageMs,
                true,
                true,
                false};
    case AppleDisplayCursorFeedbackState::stale:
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
    case AppleDisplayCursorFeedbackState::waitingForWindows:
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
        return {AppleDisplayCursorFeedbackState::localFeedback,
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

AppleDisplayCursorFeedback::AppleDisplayCursorFeedback() : AppleDisplayCursorFeedback(unavailable("")) {}

AppleDisplayCursorFeedback::AppleDisplayCursorFeedback(AppleDisplayCursorFeedbackState state,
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

std::string AppleDisplayCursorFeedback::makeEvidenceLine(AppleDisplayCursorFeedbackState state,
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

AppleDisplayCursorFeedback AppleDisplayCursorFeedback::unavailable(std::string_view reason) {
    return {AppleDisplayCursorFeedbackState::unavailable,
            "Unavailable",
            AppleDisplayCanvasUIState::normalized(reason, "Cursor feedback is unavailable."),
            std::nullopt,
            std::nullopt,
            false,
            false,
            false};
}

AppleDisplayCursorFeedback
AppleDisplayCursorFeedback::fromInputOverlayCopy(const std::optional<std::string>& copy) {
    if (!copy) {
        return unavailable(overlayUnavailable);
    }
    return {AppleDisplayCursorFeedbackState::ready,
            "Ready",
            "Local cursor feedback is ready when Control is active.",
            std::nullopt,
            std::nullopt,
            false,
            false,
            false};
}

AppleDisplayCursorFeedback AppleDisplayCursorFeedback::stopped(std::string_view reason) const {
    return {
        AppleDisplayCursorFeedbackState::stopped,
        "Stopped",
        AppleDisplayCanvasUIState::normalized(reason, "Cursor feedback stopped with the display session."),
        lastInputEventId,
        feedbackAgeMs,
        false,
        isRoundTripConfirmed,
        false};
}

AppleDisplayCursorFeedback AppleDisplayCursorFeedback::updated(std::uint64_t eventId, std::int64_t ageMs,
                                                               bool renderedAfterInput) const {
    if (state == AppleDisplayCursorFeedbackState::unavailable ||
        state == AppleDisplayCursorFeedbackState::stopped) {
        return *this;
    }
    const std::int64_t storedAge = ageMs < 0 ? 0 : ageMs;
    AppleDisplayCursorFeedbackState next = AppleDisplayCursorFeedbackState::waitingForWindows;
    if (renderedAfterInput) {
        next = AppleDisplayCursorFeedbackState::roundTripConfirmed;
    } else if (ageMs > 250) {
        next = AppleDisplayCursorFeedbackState::stale;
    } else if (ageMs <= 100) {
        next = AppleDisplayCursorFeedbackState::localFeedback;
    }
    return moving(next, eventId, storedAge);
}

AppleDisplayCursorFeedback AppleDisplayCursorFeedback::updated(std::uint64_t eventId,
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

AppleDisplayCanvasUIState AppleDisplayCanvasUIState::replacing(AppleDisplayCursorFeedback feedback) const {
    AppleDisplayCanvasUIState next = *this;
    next.cursorFeedback = std::move(feedback);
    return next;
}

AppleDisplayCanvasUIState AppleDisplayCanvasUIState::updatingCursorFeedback(std::uint64_t eventId,
                                                                            std::int64_t feedbackAgeMs,
                                                                            bool renderedAfterInput) const {
    return replacing(cursorFeedback.updated(eventId, feedbackAgeMs, renderedAfterInput));
}

AppleDisplayCanvasUIState
AppleDisplayCanvasUIState::updatingCursorFeedbackAge(std::uint64_t eventId, std::int64_t inputSentAtNs,
                                                     std::int64_t observedAtNs) const {
    return replacing(cursorFeedback.updated(eventId, inputSentAtNs, observedAtNs, false));
}

AppleDisplayCanvasUIState
AppleDisplayCanvasUIState::confirmingCursorFeedbackRender(std::optional<std::uint64_t> eventId,
                                                          std::optional<std::int64_t> inputSentAtNs,
                                                          std::int64_t renderedAtNs) const {
    if (!eventId || !inputSentAtNs) {
        return *this;
    }
    return replacing(cursorFeedback.updated(*eventId, *inputSentAtNs, renderedAtNs, true));
}

AppleDisplayCanvasUIState AppleDisplayCanvasUIState::resettingCursorFeedback() const {
    return replacing(AppleDisplayCursorFeedback::fromInputOverlayCopy(inputOverlayCopy));
}

// MARK: Badge

AppleDisplayLiveFrameVisibilityBadge AppleDisplayCanvasUIState::liveFrameVisibilityBadge() const {
    using State = AppleDisplayLiveFrameVisibilityBadgeState;
    const bool hasMetadata = metadata.has_value();
    AppleDisplayLiveFrameVisibilityBadge badge;
    switch (phase) {
    case AppleDisplayCanvasPhase::unavailable:
        badge = {State::noLiveFrameVisible, "No live frame visible", {}, false, false, true, true};
        break;
    case AppleDisplayCanvasPhase::waiting:
        badge = {State::waitingForLiveFrame, "Waiting for live frame", {}, false, false, true, true};
        break;
    case AppleDisplayCanvasPhase::previewReceived:
    case AppleDisplayCanvasPhase::extendedConnected:
        badge = {State::visiblePreviewFrame, "Live frame visible", {}, hasMetadata, hasMetadata, false, true};
        break;
    case AppleDisplayCanvasPhase::degraded:
        badge = {State::visibleDegradedFrame,
                 "Live frame visible - degraded",
                 {},
                 hasMetadata,
                 hasMetadata,
                 false,
                 true};
        break;
    case AppleDisplayCanvasPhase::stopped:
        badge = hasMetadata
                    ? AppleDisplayLiveFrameVisibilityBadge{State::stoppedLastFrame,
                                                           "Last frame stopped",
                                                           {},
                                                           false,
                                                           true,
                                                           true,
                                                           true}
                    : AppleDisplayLiveFrameVisibilityBadge{
                          State::noLiveFrameVisible, "No live frame visible", {}, false, false, true, true};
        break;
    case AppleDisplayCanvasPhase::failed:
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
