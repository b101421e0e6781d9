#pragma once

// The surface on which a client shows what a Windows host sends over the bridge
// session's display channel: its phase, mode, last frame facts, texts, action flags
// and the local cursor feedback. Plain values; no operation checks the phase it
// starts from, the caller decides which one applies.

#include "Platform/Core/Error.hpp"
#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "Core/Protocol/ClientIdentity.hpp"
#include "HarnessKit/BridgeClient/BridgeHubState.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class DisplayCanvasPhase {
    unavailable,
    waiting,
    previewReceived,
    extendedConnected,
    stopped,
    degraded,
    failed,
};

namespace DisplayCanvasPhases {
inline constexpr std::array allCases = {
    DisplayCanvasPhase::unavailable,     DisplayCanvasPhase::waiting,
    DisplayCanvasPhase::previewReceived, DisplayCanvasPhase::extendedConnected,
    DisplayCanvasPhase::stopped,         DisplayCanvasPhase::degraded,
    DisplayCanvasPhase::failed,
};
}

std::string_view toString(DisplayCanvasPhase phase);
std::optional<DisplayCanvasPhase> parseDisplayCanvasPhase(std::string_view rawValue);

enum class DisplayCanvasStopReason { userStop, peerStop, sessionLost };

namespace DisplayCanvasStopReasons {
inline constexpr std::array allCases = {DisplayCanvasStopReason::userStop,
                                        DisplayCanvasStopReason::peerStop,
                                        DisplayCanvasStopReason::sessionLost};
}

std::string_view toString(DisplayCanvasStopReason reason);
std::optional<DisplayCanvasStopReason> parseDisplayCanvasStopReason(std::string_view rawValue);
// The canvas summary a stop for this reason shows.
std::string_view summary(DisplayCanvasStopReason reason);

enum class CanvasDisplayMode { previewFrame, mirrorCapturePreview, extendedScreen, interactiveDisplay };

namespace CanvasDisplayModes {
inline constexpr std::array allCases = {
    CanvasDisplayMode::previewFrame, CanvasDisplayMode::mirrorCapturePreview, CanvasDisplayMode::extendedScreen,
    CanvasDisplayMode::interactiveDisplay};
}

std::string_view toString(CanvasDisplayMode mode);
std::optional<CanvasDisplayMode> parseCanvasDisplayMode(std::string_view rawValue);
std::string_view label(CanvasDisplayMode mode);

struct DisplayFrameMetadata {
    std::string sessionId;
    std::string streamId;
    std::int64_t frameIndex = 0;
    std::string dimensions; // "1920x1080"
    std::string codec;
    std::string pixelFormat;
    std::int64_t byteLength = 0;
    std::string sha256;
    CanvasDisplayMode mode = CanvasDisplayMode::previewFrame;
    std::optional<std::int64_t> fpsTarget;
    std::string source;

    static DisplayFrameMetadata from(const DisplayFramePreview& preview, CanvasDisplayMode mode,
                                          std::optional<std::int64_t> fpsTarget, std::string source);

    bool operator==(const DisplayFrameMetadata&) const = default;
};

enum class DisplayCursorFeedbackState {
    unavailable,
    ready,
    localFeedback,
    waitingForWindows,
    roundTripConfirmed,
    stale,
    stopped,
};

namespace DisplayCursorFeedbackStates {
inline constexpr std::array allCases = {
    DisplayCursorFeedbackState::unavailable,
    DisplayCursorFeedbackState::ready,
    DisplayCursorFeedbackState::localFeedback,
    DisplayCursorFeedbackState::waitingForWindows,
    DisplayCursorFeedbackState::roundTripConfirmed,
    DisplayCursorFeedbackState::stale,
    DisplayCursorFeedbackState::stopped,
};
}

std::string_view toString(DisplayCursorFeedbackState state);
std::optional<DisplayCursorFeedbackState>
parseDisplayCursorFeedbackState(std::string_view rawValue);

// The local cursor drawn while pointer input goes to Windows, and how far its round
// trip has got. The evidence line is always derived from the other fields.
struct DisplayCursorFeedback {
    DisplayCursorFeedbackState state = DisplayCursorFeedbackState::unavailable;
    std::string label;
    std::string summary;
    std::string evidenceLine;
    std::optional<std::uint64_t> lastInputEventId;
    std::optional<std::int64_t> feedbackAgeMs; // never negative
    bool isLocalFeedbackVisible = false;
    bool isRoundTripConfirmed = false;
    bool isStale = false;

    DisplayCursorFeedback();
    DisplayCursorFeedback(DisplayCursorFeedbackState state, std::string label, std::string summary,
                               std::optional<std::uint64_t> lastInputEventId,
                               std::optional<std::int64_t> feedbackAgeMs, bool isLocalFeedbackVisible,
                               bool isRoundTripConfirmed, bool isStale);

    static DisplayCursorFeedback unavailable(std::string_view reason);
    // Ready when a copy is present, whatever its words; else unavailable.
    static DisplayCursorFeedback fromInputOverlayCopy(const std::optional<std::string>& copy);
    DisplayCursorFeedback stopped(std::string_view reason) const;

    // Feedback in unavailable or stopped never moves. A rendered update confirms
    // whatever the age; otherwise above 250 ms is stale, up to 100 ms local.
    DisplayCursorFeedback updated(std::uint64_t eventId, std::int64_t feedbackAgeMs,
                                       bool renderedAfterInput) const;
    // Unchanged when the observation precedes the send, or when the two stamps lie
    // further apart than 64 signed bits of nanoseconds hold.
    DisplayCursorFeedback updated(std::uint64_t eventId, std::int64_t inputSentAtNs,
                                       std::int64_t observedAtNs, bool renderedAfterInput) const;

    static std::string makeEvidenceLine(DisplayCursorFeedbackState state, std::string_view label,
                                        std::optional<std::uint64_t> lastInputEventId,
                                        std::optional<std::int64_t> feedbackAgeMs,
                                        bool isLocalFeedbackVisible, bool isRoundTripConfirmed, bool isStale);

    bool operator==(const DisplayCursorFeedback&) const = default;
};

enum class DisplayLiveFrameVisibilityBadgeState {
    noLiveFrameVisible,
    waitingForLiveFrame,
    visiblePreviewFrame,
    visibleDegradedFrame,
    stoppedLastFrame,
    failedNoFrame,
};

namespace DisplayLiveFrameVisibilityBadgeStates {
inline constexpr std::array allCases = {
    DisplayLiveFrameVisibilityBadgeState::noLiveFrameVisible,
    DisplayLiveFrameVisibilityBadgeState::waitingForLiveFrame,
    DisplayLiveFrameVisibilityBadgeState::visiblePreviewFrame,
    DisplayLiveFrameVisibilityBadgeState::visibleDegradedFrame,
    DisplayLiveFrameVisibilityBadgeState::stoppedLastFrame,
    DisplayLiveFrameVisibilityBadgeState::failedNoFrame,
};
}

std::string_view toString(DisplayLiveFrameVisibilityBadgeState state);
std::optional<DisplayLiveFrameVisibilityBadgeState>
parseDisplayLiveFrameVisibilityBadgeState(std::string_view rawValue);

struct DisplayLiveFrameVisibilityBadge {
    DisplayLiveFrameVisibilityBadgeState state =
        DisplayLiveFrameVisibilityBadgeState::noLiveFrameVisible;
    std::string label;
    std::string evidenceLine;
    bool isOperatorVisible = false;
    bool hasLatestFrame = false;
    bool requiresOperatorCapture = true;
    bool preservesProductionBoundary = true;

    bool operator==(const DisplayLiveFrameVisibilityBadge&) const = default;
};

class DisplayCanvasError : public Error {
public:
    enum class Case { unsupportedModeForPlatform, invalidMetadataMode, cannotOpenFromState };

    Case kind;
    std::optional<CanvasDisplayMode> mode;         // the first two cases
    std::optional<DisplayCanvasPhase> phase; // cannotOpenFromState

    static DisplayCanvasError unsupportedModeForPlatform(CanvasDisplayMode mode);
    static DisplayCanvasError invalidMetadataMode(CanvasDisplayMode mode);
    static DisplayCanvasError cannotOpenFromState(DisplayCanvasPhase phase);

    bool operator==(const DisplayCanvasError& other) const {
        return kind == other.kind && mode == other.mode && phase == other.phase;
    }

private:
    DisplayCanvasError(Case kind, std::optional<CanvasDisplayMode> mode,
                            std::optional<DisplayCanvasPhase> phase, std::string description);
};

struct DisplayCanvasUIState {
    DisplayCanvasPhase phase = DisplayCanvasPhase::unavailable;
    std::string lifecycleState;
    std::optional<std::string> displaySessionId;
    std::optional<std::string> bridgeSessionId;
    std::optional<CanvasDisplayMode> mode;
    std::optional<DisplayFrameMetadata> metadata;
    std::string platformCapabilityCopy; // "Limited viewer" in it marks a limited viewer
    std::string summary;
    std::string canvasText;
    std::string primaryActionTitle;
    std::optional<std::string> secondaryActionTitle;
    bool isOpenEnabled = false;
    bool isStopVisible = false;
    bool canRetry = false;
    bool canTroubleshoot = false;
    std::string modeStatus;
    std::string codecStatus;
    std::string qualityStatus;
    std::string targetStatus;
    std::optional<std::string> inputOverlayCopy;
    DisplayCursorFeedback cursorFeedback;
    std::optional<std::string> failureReason;

    static DisplayCanvasUIState from(const ClientIdentity& identity,
                                          const BridgeHubState& bridgeHub);
    static CanvasDisplayMode preferredWaitingMode(ClientPlatform platform,
                                                 const BridgeHubState& bridgeHub);
    // Trimmed text, or the fallback unchanged when nothing is left.
    static std::string normalized(std::string_view text, std::string_view fallback);

    // Both throw DisplayCanvasError before building anything.
    DisplayCanvasUIState previewReceived(const DisplayFramePreview& preview, CanvasDisplayMode mode,
                                              std::optional<std::int64_t> fpsTarget,
                                              std::string source) const;
    DisplayCanvasUIState extendedConnected(std::string_view displaySessionId,
                                                const DisplayFrameMetadata& metadata) const;
    DisplayCanvasUIState degraded(std::string_view reason, std::string qualityStatus) const;
    DisplayCanvasUIState stopped(DisplayCanvasStopReason reason,
                                      const BridgeHubState& bridgeHub) const;
    DisplayCanvasUIState failed(std::string_view reason) const;
    DisplayCanvasUIState retrying(const BridgeHubState& bridgeHub) const;
    DisplayCanvasUIState troubleshootingGuidance(const BridgeHubState& bridgeHub) const;

    // Cursor feedback; only cursorFeedback can differ in the result.
    DisplayCanvasUIState updatingCursorFeedback(std::uint64_t eventId, std::int64_t feedbackAgeMs,
                                                     bool renderedAfterInput) const;
    DisplayCanvasUIState updatingCursorFeedbackAge(std::uint64_t eventId, std::int64_t inputSentAtNs,
                                                        std::int64_t observedAtNs) const;
    DisplayCanvasUIState confirmingCursorFeedbackRender(std::optional<std::uint64_t> eventId,
                                                             std::optional<std::int64_t> inputSentAtNs,
                                                             std::int64_t renderedAtNs) const;
    DisplayCanvasUIState resettingCursorFeedback() const;
    DisplayCanvasUIState replacing(DisplayCursorFeedback feedback) const;

    // Derived on every read.
    DisplayLiveFrameVisibilityBadge liveFrameVisibilityBadge() const;

    bool operator==(const DisplayCanvasUIState&) const = default;

private:
    void validateMode(CanvasDisplayMode requested) const;
    std::string modeLabelOrDisplay() const;
    std::string codecOrKept() const;
};

// The age in whole milliseconds from two nanosecond stamps of one clock; none when
// the later stamp precedes the earlier or the difference does not fit 64 signed bits.
std::optional<std::int64_t> cursorFeedbackAgeMs(std::int64_t fromNs, std::int64_t toNs);

} // namespace quandrel
