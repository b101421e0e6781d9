#pragma once

// The surface on which a client shows what a Windows host sends over the bridge
// session's display channel: its phase, mode, last frame facts, texts, action flags
// and the local cursor feedback. Plain values; no operation checks the phase it
// starts from, the caller decides which one applies.

#include "Platform/Core/Error.hpp"
#include "QuandrelApple/Display/DisplayFramePreviewCore.hpp"
#include "QuandrelApple/Protocol/AppleClientIdentity.hpp"
#include "QuandrelHarnessKit/BridgeClient/MacBridgeHubState.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class AppleDisplayCanvasPhase {
    unavailable,
    waiting,
    previewReceived,
    extendedConnected,
    stopped,
    degraded,
    failed,
};

namespace AppleDisplayCanvasPhases {
inline constexpr std::array allCases = {
    AppleDisplayCanvasPhase::unavailable,     AppleDisplayCanvasPhase::waiting,
    AppleDisplayCanvasPhase::previewReceived, AppleDisplayCanvasPhase::extendedConnected,
    AppleDisplayCanvasPhase::stopped,         AppleDisplayCanvasPhase::degraded,
    AppleDisplayCanvasPhase::failed,
};
}

std::string_view toString(AppleDisplayCanvasPhase phase);
std::optional<AppleDisplayCanvasPhase> parseAppleDisplayCanvasPhase(std::string_view rawValue);

enum class AppleDisplayCanvasStopReason { userStop, peerStop, sessionLost };

namespace AppleDisplayCanvasStopReasons {
inline constexpr std::array allCases = {AppleDisplayCanvasStopReason::userStop,
                                        AppleDisplayCanvasStopReason::peerStop,
                                        AppleDisplayCanvasStopReason::sessionLost};
}

std::string_view toString(AppleDisplayCanvasStopReason reason);
std::optional<AppleDisplayCanvasStopReason> parseAppleDisplayCanvasStopReason(std::string_view rawValue);
// The canvas summary a stop for this reason shows.
std::string_view summary(AppleDisplayCanvasStopReason reason);

enum class AppleDisplayMode { previewFrame, mirrorCapturePreview, extendedScreen, interactiveDisplay };

namespace AppleDisplayModes {
inline constexpr std::array allCases = {
    AppleDisplayMode::previewFrame, AppleDisplayMode::mirrorCapturePreview, AppleDisplayMode::extendedScreen,
    AppleDisplayMode::interactiveDisplay};
}

std::string_view toString(AppleDisplayMode mode);
std::optional<AppleDisplayMode> parseAppleDisplayMode(std::string_view rawValue);
std::string_view label(AppleDisplayMode mode);

struct AppleDisplayFrameMetadata {
    std::string sessionId;
    std::string streamId;
    std::int64_t frameIndex = 0;
    std::string dimensions; // "1920x1080"
    std::string codec;
    std::string pixelFormat;
    std::int64_t byteLength = 0;
    std::string sha256;
    AppleDisplayMode mode = AppleDisplayMode::previewFrame;
    std::optional<std::int64_t> fpsTarget;
    std::string source;

    static AppleDisplayFrameMetadata from(const DisplayFramePreview& preview, AppleDisplayMode mode,
                                          std::optional<std::int64_t> fpsTarget, std::string source);

    bool operator==(const AppleDisplayFrameMetadata&) const = default;
};

enum class AppleDisplayCursorFeedbackState {
    unavailable,
    ready,
    localFeedback,
    waitingForWindows,
    roundTripConfirmed,
    stale,
    stopped,
};

namespace AppleDisplayCursorFeedbackStates {
inline constexpr std::array allCases = {
    AppleDisplayCursorFeedbackState::unavailable,
    AppleDisplayCursorFeedbackState::ready,
    AppleDisplayCursorFeedbackState::localFeedback,
    AppleDisplayCursorFeedbackState::waitingForWindows,
    AppleDisplayCursorFeedbackState::roundTripConfirmed,
    AppleDisplayCursorFeedbackState::stale,
    AppleDisplayCursorFeedbackState::stopped,
};
}

std::string_view toString(AppleDisplayCursorFeedbackState state);
std::optional<AppleDisplayCursorFeedbackState>
parseAppleDisplayCursorFeedbackState(std::string_view rawValue);

// The local cursor drawn while pointer input goes to Windows, and how far its round
// trip has got. The evidence line is always derived from the other fields.
struct AppleDisplayCursorFeedback {
    AppleDisplayCursorFeedbackState state = AppleDisplayCursorFeedbackState::unavailable;
    std::string label;
    std::string summary;
    std::string evidenceLine;
    std::optional<std::uint64_t> lastInputEventId;
    std::optional<std::int64_t> feedbackAgeMs; // never negative
    bool isLocalFeedbackVisible = false;
    bool isRoundTripConfirmed = false;
    bool isStale = false;

    AppleDisplayCursorFeedback();
    AppleDisplayCursorFeedback(AppleDisplayCursorFeedbackState state, std::string label, std::string summary,
                               std::optional<std::uint64_t> lastInputEventId,
                               std::optional<std::int64_t> feedbackAgeMs, bool isLocalFeedbackVisible,
                               bool isRoundTripConfirmed, bool isStale);

    static AppleDisplayCursorFeedback unavailable(std::string_view reason);
    // Ready when a copy is present, whatever its words; else unavailable.
    static AppleDisplayCursorFeedback fromInputOverlayCopy(const std::optional<std::string>& copy);
    AppleDisplayCursorFeedback stopped(std::string_view reason) const;

    // Feedback in unavailable or stopped never moves. A rendered update confirms
    // whatever the age; otherwise above 250 ms is stale, up to 100 ms local.
    AppleDisplayCursorFeedback updated(std::uint64_t eventId, std::int64_t feedbackAgeMs,
                                       bool renderedAfterInput) const;
    // Unchanged when the observation precedes the send, or when the two stamps lie
    // further apart than 64 signed bits of nanoseconds hold.
    AppleDisplayCursorFeedback updated(std::uint64_t eventId, std::int64_t inputSentAtNs,
                                       std::int64_t observedAtNs, bool renderedAfterInput) const;

    static std::string makeEvidenceLine(AppleDisplayCursorFeedbackState state, std::string_view label,
                                        std::optional<std::uint64_t> lastInputEventId,
                                        std::optional<std::int64_t> feedbackAgeMs,
                                        bool isLocalFeedbackVisible, bool isRoundTripConfirmed, bool isStale);

    bool operator==(const AppleDisplayCursorFeedback&) const = default;
};

enum class AppleDisplayLiveFrameVisibilityBadgeState {
    noLiveFrameVisible,
    waitingForLiveFrame,
    visiblePreviewFrame,
    visibleDegradedFrame,
    stoppedLastFrame,
    failedNoFrame,
};

namespace AppleDisplayLiveFrameVisibilityBadgeStates {
inline constexpr std::array allCases = {
    AppleDisplayLiveFrameVisibilityBadgeState::noLiveFrameVisible,
    AppleDisplayLiveFrameVisibilityBadgeState::waitingForLiveFrame,
    AppleDisplayLiveFrameVisibilityBadgeState::visiblePreviewFrame,
    AppleDisplayLiveFrameVisibilityBadgeState::visibleDegradedFrame,
    AppleDisplayLiveFrameVisibilityBadgeState::stoppedLastFrame,
    AppleDisplayLiveFrameVisibilityBadgeState::failedNoFrame,
};
}

std::string_view toString(AppleDisplayLiveFrameVisibilityBadgeState state);
std::optional<AppleDisplayLiveFrameVisibilityBadgeState>
parseAppleDisplayLiveFrameVisibilityBadgeState(std::string_view rawValue);

struct AppleDisplayLiveFrameVisibilityBadge {
    AppleDisplayLiveFrameVisibilityBadgeState state =
        AppleDisplayLiveFrameVisibilityBadgeState::noLiveFrameVisible;
    std::string label;
    std::string evidenceLine;
    bool isOperatorVisible = false;
    bool hasLatestFrame = false;
    bool requiresOperatorCapture = true;
    bool preservesProductionBoundary = true;

    bool operator==(const AppleDisplayLiveFrameVisibilityBadge&) const = default;
};

class AppleDisplayCanvasError : public Error {
public:
    enum class Case { unsupportedModeForPlatform, invalidMetadataMode, cannotOpenFromState };

    Case kind;
    std::optional<AppleDisplayMode> mode;         // the first two cases
    std::optional<AppleDisplayCanvasPhase> phase; // cannotOpenFromState

    static AppleDisplayCanvasError unsupportedModeForPlatform(AppleDisplayMode mode);
    static AppleDisplayCanvasError invalidMetadataMode(AppleDisplayMode mode);
    static AppleDisplayCanvasError cannotOpenFromState(AppleDisplayCanvasPhase phase);

    bool operator==(const AppleDisplayCanvasError& other) const {
        return kind == other.kind && mode == other.mode && phase == other.phase;
    }

private:
    AppleDisplayCanvasError(Case kind, std::optional<AppleDisplayMode> mode,
                            std::optional<AppleDisplayCanvasPhase> phase, std::string description);
};

struct AppleDisplayCanvasUIState {
    AppleDisplayCanvasPhase phase = AppleDisplayCanvasPhase::unavailable;
    std::string lifecycleState;
    std::optional<std::string> displaySessionId;
    std::optional<std::string> bridgeSessionId;
    std::optional<AppleDisplayMode> mode;
    std::optional<AppleDisplayFrameMetadata> metadata;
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
    AppleDisplayCursorFeedback cursorFeedback;
    std::optional<std::string> failureReason;

    static AppleDisplayCanvasUIState from(const AppleClientIdentity& identity,
                                          const MacBridgeHubState& bridgeHub);
    static AppleDisplayMode preferredWaitingMode(AppleClientPlatform platform,
                                                 const MacBridgeHubState& bridgeHub);
    // Trimmed text, or the fallback unchanged when nothing is left.
    static std::string normalized(std::string_view text, std::string_view fallback);

    // Both throw AppleDisplayCanvasError before building anything.
    AppleDisplayCanvasUIState previewReceived(const DisplayFramePreview& preview, AppleDisplayMode mode,
                                              std::optional<std::int64_t> fpsTarget,
                                              std::string source) const;
    AppleDisplayCanvasUIState extendedConnected(std::string_view displaySessionId,
                                                const AppleDisplayFrameMetadata& metadata) const;
    AppleDisplayCanvasUIState degraded(std::string_view reason, std::string qualityStatus) const;
    AppleDisplayCanvasUIState stopped(AppleDisplayCanvasStopReason reason,
                                      const MacBridgeHubState& bridgeHub) const;
    AppleDisplayCanvasUIState failed(std::string_view reason) const;
    AppleDisplayCanvasUIState retrying(const MacBridgeHubState& bridgeHub) const;
    AppleDisplayCanvasUIState troubleshootingGuidance(const MacBridgeHubState& bridgeHub) const;

    // Cursor feedback; only cursorFeedback can differ in the result.
    AppleDisplayCanvasUIState updatingCursorFeedback(std::uint64_t eventId, std::int64_t feedbackAgeMs,
                                                     bool renderedAfterInput) const;
    AppleDisplayCanvasUIState updatingCursorFeedbackAge(std::uint64_t eventId, std::int64_t inputSentAtNs,
                                                        std::int64_t observedAtNs) const;
    AppleDisplayCanvasUIState confirmingCursorFeedbackRender(std::optional<std::uint64_t> eventId,
                                                             std::optional<std::int64_t> inputSentAtNs,
                                                             std::int64_t renderedAtNs) const;
    AppleDisplayCanvasUIState resettingCursorFeedback() const;
    AppleDisplayCanvasUIState replacing(AppleDisplayCursorFeedback feedback) const;

    // Derived on every read.
    AppleDisplayLiveFrameVisibilityBadge liveFrameVisibilityBadge() const;

    bool operator==(const AppleDisplayCanvasUIState&) const = default;

private:
    void validateMode(AppleDisplayMode requested) const;
    std::string modeLabelOrDisplay() const;
    std::string codecOrKept() const;
};

// The age in whole milliseconds from two nanosecond stamps of one clock; none when
// the later stamp precedes the earlier or the difference does not fit 64 signed bits.
std::optional<std::int64_t> cursorFeedbackAgeMs(std::int64_t fromNs, std::int64_t toNs);

} // namespace quandrel
