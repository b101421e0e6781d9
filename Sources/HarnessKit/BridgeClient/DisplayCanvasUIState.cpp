#include "QuandrelHarnessKit/BridgeClient/AppleDisplayCanvasUIState.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Text.hpp"

#include <algorithm>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<AppleDisplayCanvasPhase, 7> phaseWords = {{
    {AppleDisplayCanvasPhase::unavailable, "unavailable"},
    {AppleDisplayCanvasPhase::waiting, "waiting"},
    {AppleDisplayCanvasPhase::previewReceived, "preview_received"},
    {AppleDisplayCanvasPhase::extendedConnected, "extended_connected"},
    {AppleDisplayCanvasPhase::stopped, "stopped"},
    {AppleDisplayCanvasPhase::degraded, "degraded"},
    {AppleDisplayCanvasPhase::failed, "failed"},
}};

constexpr platform::EnumWordTable<AppleDisplayCanvasStopReason, 3> stopReasonWords = {{
    {AppleDisplayCanvasStopReason::userStop, "user_stop"},
    {AppleDisplayCanvasStopReason::peerStop, "peer_stop"},
    {AppleDisplayCanvasStopReason::sessionLost, "session_lost"},
}};

constexpr platform::EnumWordTable<AppleDisplayCanvasStopReason, 3> stopReasonSummaries = {{
    {AppleDisplayCanvasStopReason::userStop, "Display stopped by the user. Pairing remains trusted."},
    {AppleDisplayCanvasStopReason::peerStop, "Windows stopped the display session. Pairing remains trusted."},
    {AppleDisplayCanvasStopReason::sessionLost,
     "Bridge Session went offline, so display frames were cleared."},
}};

constexpr platform::EnumWordTable<AppleDisplayMode, 4> modeWords = {{
    {AppleDisplayMode::previewFrame, "preview_frame"},
    {AppleDisplayMode::mirrorCapturePreview, "mirror_capture_preview"},
    {AppleDisplayMode::extendedScreen, "extended_screen"},
    {AppleDisplayMode::interactiveDisplay, "interactive_display"},
}};

constexpr platform::EnumWordTable<AppleDisplayMode, 4> modeLabels = {{
    {AppleDisplayMode::previewFrame, "Preview Frame"},
    {AppleDisplayMode::mirrorCapturePreview, "Mirror / Capture Preview"},
    {AppleDisplayMode::extendedScreen, "Extended Screen"},
    {AppleDisplayMode::interactiveDisplay, "Interactive Display"},
}};

constexpr platform::EnumWordTable<AppleDisplayCursorFeedbackState, 7> feedbackWords = {{
    {AppleDisplayCursorFeedbackState::unavailable, "unavailable"},
    {AppleDisplayCursorFeedbackState::ready, "ready"},
    {AppleDisplayCursorFeedbackState::localFeedback, "local_feedback"},
    {AppleDisplayCursorFeedbackState::waitingForWindows, "waiting_for_windows"},
    {AppleDisplayCursorFeedbackState::roundTripConfirmed, "round_trip_confirmed"},
    {AppleDisplayCursorFeedbackState::stale, "stale"},
    {AppleDisplayCursorFeedbackState::stopped, "stopped"},
}};

constexpr platform::EnumWordTable<AppleDisplayLiveFrameVisibilityBadgeState, 6> badgeWords = {{
    {AppleDisplayLiveFrameVisibilityBadgeState::noLiveFrameVisible, "no_live_frame_visible"},
    {AppleDisplayLiveFrameVisibilityBadgeState::waitingForLiveFrame, "waiting_for_live_frame"},
    {AppleDisplayLiveFrameVisibilityBadgeState::visiblePreviewFrame, "visible_preview_frame"},
    {AppleDisplayLiveFrameVisibilityBadgeState::visibleDegradedFrame, "visible_degraded_frame"},
    {AppleDisplayLiveFrameVisibilityBadgeState::stoppedLastFrame, "stopped_last_frame"},
    {AppleDisplayLiveFrameVisibilityBadgeState::failedNoFrame, "failed_no_frame"},
}};

bool offersDisplay(const MacBridgeHubState& hub) {
    return hub.advertises("display.host");
}

std::optional<std::string> selectedName(const MacBridgeHubState& hub) {
    if (hub.selectedEndpoint) {
        return hub.selectedEndpoint->displayName;
    }
    return std::nullopt;
}

std::string withTarget(std::string head, std::optional<std::int64_t> fpsTarget, std::string_view otherwise) {
    if (fpsTarget) {
        return head + platform::decimal(*fpsTarget) + " fps target";
    }
    return head + std::string(otherwise);
}

} // namespace

std::string_view toString(AppleDisplayCanvasPhase phase) {
    return platform::enumWord(phaseWords, phase);
}
std::optional<AppleDisplayCanvasPhase> parseAppleDisplayCanvasPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseWords, rawValue);
}

std::string_view toString(AppleDisplayCanvasStopReason reason) {
    return platform::enumWord(stopReasonWords, reason);
}
std::optional<AppleDisplayCanvasStopReason> parseAppleDisplayCanvasStopReason(std::string_view rawValue) {
    return platform::parseEnumWord(stopReasonWords, rawValue);
}
std::string_view summary(AppleDisplayCanvasStopReason reason) {
    return platform::enumWord(stopReasonSummaries, reason);
}

std::string_view toString(AppleDisplayMode mode) {
    return platform::enumWord(modeWords, mode);
}
std::optional<AppleDisplayMode> parseAppleDisplayMode(std::string_view rawValue) {
    return platform::parseEnumWord(modeWords, rawValue);
}
std::string_view label(AppleDisplayMode mode) {
    return platform::enumWord(modeLabels, mode);
}

std::string_view toString(AppleDisplayCursorFeedbackState state) {
    return platform::enumWord(feedbackWords, state);
}
std::optional<AppleDisplayCursorFeedbackState>
parseAppleDisplayCursorFeedbackState(std::string_view rawValue) {
    return platform::parseEnumWord(feedbackWords, rawValue);
}

std::string_view toString(AppleDisplayLiveFrameVisibilityBadgeState state) {
    return platform::enumWord(badgeWords, state);
}
std::optional<AppleDisplayLiveFrameVisibilityBadgeState>
parseAppleDisplayLiveFrameVisibilityBadgeState(std::string_view rawValue) {
    return platform::parseEnumWord(badgeWords, rawValue);
}

// MARK: Metadata

AppleDisplayFrameMetadata AppleDisplayFrameMetadata::from(const DisplayFramePreview& preview,
                                                          AppleDisplayMode mode,
                                                          std::optional<std::int64_t> fpsTarget,
                                                          std::string source) {
    const DisplayFrame& frame = preview.frame;
    return {frame.sessionId,
            frame.streamId,
            frame.frameIndex,
            platform::decimal(frame.width) + "x" + platform::decimal(frame.height),
            frame.codec,
            frame.pixelFormat,
            frame.byteLength,
            frame.sha256,
            mode,
            fpsTarget,
            std::move(source)};
}

// MARK: Errors

AppleDisplayCanvasError::AppleDisplayCanvasError(Case kind, std::optional<AppleDisplayMode> mode,
                                                 std::optional<AppleDisplayCanvasPhase> phase,
                                                 std::string description)
    : Error(std::move(description)), kind(kind), mode(mode), phase(phase) {}

AppleDisplayCanvasError AppleDisplayCanvasError::unsupportedModeForPlatform(AppleDisplayMode mode) {
    return {Case::unsupportedModeForPlatform, mode, std::nullopt,
            std::string(toString(mode)) + " is not supported on this Apple display receiver platform."};
}

AppleDisplayCanvasError AppleDisplayCanvasError::invalidMetadataMode(AppleDisplayMode mode) {
    return {Case::invalidMetadataMode, mode, std::nullopt,
            "Display metadata mode " + std::string(toString(mode)) + " does not match the requested state."};
}

AppleDisplayCanvasError AppleDisplayCanvasError::cannotOpenFromState(AppleDisplayCanvasPhase phase) {
    return {Case::cannotOpenFromState, std::nullopt, phase,
            "Display Canvas cannot open from state " + std::string(toString(phase)) + "."};
}

// MARK: Canvas

std::string AppleDisplayCanvasUIState::normalized(std::string_view text, std::string_view fallback) {
    std::string trimmed = platform::trimWhitespaceAndNewlines(text);
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

AppleDisplayMode AppleDisplayCanvasUIState::preferredWaitingMode(AppleClientPlatform platform,
                                                                 const MacBridgeHubState& bridgeHub) {
    if (platform != AppleClientPlatform::iOS && supportsExtendedScreenTarget(platform) &&
        bridgeHub.advertises("display.virtual_display.experimental")) {
        return AppleDisplayMode::extendedScreen;
    }
    if (bridgeHub.advertises("display.capture")) {
        return AppleDisplayMode::mirrorCapturePreview;
    }
    return AppleDisplayMode::previewFrame;
}

AppleDisplayCanvasUIState AppleDisplayCanvasUIState::from(const AppleClientIdentity& identity,
                                                          const MacBridgeHubState& bridgeHub) {
    AppleDisplayCanvasUIState state;
    switch (identity.platform) {
    case AppleClientPlatform::iPadOS:
        state.platformCapabilityCopy = "Primary extended screen target with touch / Pencil input overlay.";
        break;
    case AppleClientPlatform::iOS:
        state.platformCapabilityCopy =
            "Limited viewer subset for Preview Frame and Mirror / Capture Preview only.";
        break;
    case AppleClientPlatform::macOS:
        state.platformCapabilityCopy =
            "Window or full-screen viewer target with pointer input overlay for Windows display frames.";
        break;
    }
    state.targetStatus = selectedName(bridgeHub).value_or("Windows");

    const auto& caps = identity.capabilities;
    const bool decodes = std::find(caps.begin(), caps.end(), "display.decode") != caps.end() ||
                         std::find(caps.begin(), caps.end(), "display.decode.limited") != caps.end();
    std::optional<std::string> reason;
    std::string primary = "View requirements";
    if (!bridgeHub.isOnline()) {
        reason = "Reconnect the Bridge Session before opening Display Canvas.";
        primary = "Pair or reconnect";
    } else if (!offersDisplay(bridgeHub)) {
        reason = "The Windows session is online but has not advertised display.host.";
    } else if (!decodes) {
        reason = "This Apple client has not advertised display decode capability.";
    }

    if (reason) {
        state.phase = AppleDisplayCanvasPhase::unavailable;
        state.lifecycleState = "display_unavailable";
        state.summary = *reason;
        state.canvasText = "Display Canvas unavailable";
        state.primaryActionTitle = primary;
        state.secondaryActionTitle = "Troubleshoot";
        state.canTroubleshoot = true;
        state.modeStatus = "Unavailable";
        state.codecStatus = "Unavailable";
        state.qualityStatus = "Unavailable";
        state.cursorFeedback = AppleDisplayCursorFeedback::unavailable(*reason);
        state.failureReason = reason;
        return state;
    }

    const AppleDisplayMode waitingMode = preferredWaitingMode(identity.platform, bridgeHub);
    state.phase = AppleDisplayCanvasPhase::waiting;
    state.lifecycleState = "display_preview_ready";
    state.bridgeSessionId = bridgeHub.sessionId;
    state.mode = waitingMode;
    state.summary = "Waiting for Windows to start Extend Screen over the Bridge Session display channel.";
    state.canvasText = "Display Canvas waiting\nPreview / Mirror / Extended states remain separate.";
    state.primaryActionTitle = "Open Display";
    state.secondaryActionTitle = "View requirements";
    state.isOpenEnabled = true;
    state.modeStatus = std::string(label(waitingMode));
    state.codecStatus = "Waiting";
    state.qualityStatus = "Waiting";
    if (supportsInteractiveDisplayOverlay(identity.platform)) {
        state.inputOverlayCopy = "Display input overlay can attach when Input is active.";
    }
    state.cursorFeedback = AppleDisplayCursorFeedback::fromInputOverlayCopy(state.inputOverlayCopy);
    return state;
}

void AppleDisplayCanvasUIState::validateMode(AppleDisplayMode requested) const {
    const bool limitedViewer = platformCapabilityCopy.find("Limited viewer") != std::string::npos;
    if (limitedViewer && (requested == AppleDisplayMode::extendedScreen ||
                          requested == AppleDisplayMode::interactiveDisplay)) {
        throw AppleDisplayCanvasError::unsupportedModeForPlatform(requested);
    }
}

std::string AppleDisplayCanvasUIState::modeLabelOrDisplay() const {
    return mode ? std::string(label(*mode)) : std::string("Display");
}

std::string AppleDisplayCanvasUIState::codecOrKept() const {
    return metadata ? metadata->codec : codecStatus;
}

AppleDisplayCanvasUIState AppleDisplayCanvasUIState::previewReceived(const DisplayFramePreview& preview,
                                                                     AppleDisplayMode requested,
                                                                     std::optional<std::int64_t> fpsTarget,
                                                                     std::string source) const {
    validateMode(requested);
    AppleDisplayFrameMetadata frameFacts =
        AppleDisplayFrameMetadata::from(preview, requested, fpsTarget, std::move(source));
    AppleDisplayCanvasUIState next = *this;
    next.phase = AppleDisplayCanvasPhase::previewReceived;
    next.lifecycleState = "display_active";
    if (!next.displaySessionId) {
        next.displaySessionId = frameFacts.sessionId;
    }
    next.mode = requested;
    next.canvasText =
        withTarget("Windows " + std::string(label(requested)) + "\n" + frameFacts.dimensions + " - ",
                   fpsTarget, "frame received");
    next.codecStatus = frameFacts.codec;
    next.metadata = std::move(frameFacts);
    next.summary = "Windows display preview frame received. This proves renderer and payload handling only.";
    next.primaryActionTitle = "Stop Display";
    next.secondaryActionTitle = "Troubleshoot";
    next.isOpenEnabled = false;
    next.isStopVisible = true;
    next.canRetry = false;
    next.canTroubleshoot = true;
    next.modeStatus = std::string(label(requested));
    next.qualityStatus = "Preview";
    next.failureReason.reset();
    return next;
}

AppleDisplayCanvasUIState
AppleDisplayCanvasUIState::extendedConnected(std::string_view displaySessionId,
                                             const AppleDisplayFrameMetadata& frameFacts) const {
    validateMode(AppleDisplayMode::extendedScreen);
    if (frameFacts.mode != AppleDisplayMode::extendedScreen) {
        throw AppleDisplayCanvasError::invalidMetadataMode(frameFacts.mode);
    }
    AppleDisplayCanvasUIState next = *this;
    next.phase = AppleDisplayCanvasPhase::extendedConnected;
    next.lifecycleState = "display_active";
    next.displaySessionId = normalized(displaySessionId, frameFacts.sessionId);
    next.mode = AppleDisplayMode::extendedScreen;
    next.metadata = frameFacts;
    next.summary =
        "Windows Extended Screen is connected. Stop Display remains visible while frames are active.";
    next.canvasText = withTarget("Windows Extended Screen\n" + frameFacts.dimensions + " - ",
                                 frameFacts.fpsTarget, "active");
    next.primaryActionTitle = "Stop Display";
    next.secondaryActionTitle = inputOverlayCopy ? "Input overlay later" : "Troubleshoot";
    next.isOpenEnabled = false;
    next.isStopVisible = true;
    next.canRetry = false;
    next.canTroubleshoot = true;
    next.modeStatus = "Extended Screen";
    next.codecStatus = frameFacts.codec;
    next.qualityStatus = "Stable";
    next.failureReason.reset();
    return next;
}

AppleDisplayCanvasUIState AppleDisplayCanvasUIState::degraded(std::string_view reason,
                                                              std::string quality) const {
    AppleDisplayCanvasUIState next = *this;
    next.phase = AppleDisplayCanvasPhase::degraded;
    next.lifecycleState = "display_degraded";
    next.summary =
        normalized(reason, "Display quality is reduced. Keep Stop Display visible and troubleshoot "
                           "network or capture path.");
    next.canvasText =
        "Display degraded\n" + (metadata ? metadata->dimensions : std::string("frame metadata pending"));
    next.primaryActionTitle = "Stop Display";
    next.secondaryActionTitle = "Troubleshoot";
    next.isOpenEnabled = false;
    next.isStopVisible = true;
    next.canRetry = false;
    next.canTroubleshoot = true;
    next.modeStatus = modeLabelOrDisplay();
    next.codecStatus = codecOrKept();
    next.qualityStatus = std::move(quality);
    next.failureReason = normalized(reason, "Display quality degraded.");
    return next;
}

AppleDisplayCanvasUIState AppleDisplayCanvasUIState::stopped(AppleDisplayCanvasStopReason reason,
                                                             const MacBridgeHubState& bridgeHub) const {
    const bool canReopen = bridgeHub.isOnline() && offersDisplay(bridgeHub);
    const std::string stopText(quandrel::summary(reason));
    AppleDisplayCanvasUIState next = *this;
    next.phase = AppleDisplayCanvasPhase::stopped;
    next.lifecycleState = "display_stopped";
    next.bridgeSessionId = bridgeHub.sessionId ? bridgeHub.sessionId : bridgeSessionId;
    next.summary = stopText;
    next.canvasText = "Display stopped";
    next.primaryActionTitle = canReopen ? "Open Display" : "Pair or reconnect";
    next.secondaryActionTitle = canReopen ? "View requirements" : "Troubleshoot";
    next.isOpenEnabled = canReopen;
    next.isStopVisible = false;
    next.canRetry = canReopen;
    next.canTroubleshoot = !canReopen;
    next.modeStatus = "Stopped";
    next.codecStatus = codecOrKept();
    next.qualityStatus = "Stopped";
    next.targetStatus = selectedName(bridgeHub).value_or(targetStatus);
    next.cursorFeedback = cursorFeedback.stopped(stopText);
    next.failureReason.reset();
    return next;
}

AppleDisplayCanvasUIState AppleDisplayCanvasUIState::failed(std::string_view reason) const {
    const std::string failure = normalized(reason, "Unknown failure.");
    AppleDisplayCanvasUIState next = *this;
    next.phase = AppleDisplayCanvasPhase::failed;
    next.lifecycleState = "display_failed";
    next.summary =
        "Display failed. Retry the same mode or troubleshoot; do not silently downgrade to another mode.";
    next.canvasText = "Display failed\n" + failure;
    next.primaryActionTitle = "Retry";
    next.secondaryActionTitle = "Troubleshoot";
    next.isOpenEnabled = false;
    next.isStopVisible = false;
    next.canRetry = true;
    next.canTroubleshoot = true;
    next.modeStatus = modeLabelOrDisplay();
    next.codecStatus = codecOrKept();
    next.qualityStatus = "Failed";
    next.cursorFeedback = cursorFeedback.stopped(failure);
    next.failureReason = failure;
    return next;
}

AppleDisplayCanvasUIState AppleDisplayCanvasUIState::retrying(const MacBridgeHubState& bridgeHub) const {
    const bool canRun = bridgeHub.isOnline() && offersDisplay(bridgeHub);
    AppleDisplayCanvasUIState next = *this;
    next.bridgeSessionId = bridgeHub.sessionId ? bridgeHub.sessionId : bridgeSessionId;
    next.secondaryActionTitle = "Troubleshoot";
    next.isStopVisible = false;
    next.canRetry = false;
    next.canTroubleshoot = true;
    next.codecStatus = codecOrKept();
    next.targetStatus = selectedName(bridgeHub).value_or(targetStatus);
    if (canRun) {
        const AppleDisplayMode resulting =
            mode.value_or(bridgeHub.advertises("display.capture") ? AppleDisplayMode::mirrorCapturePreview
                                                                  : AppleDisplayMode::previewFrame);
        next.phase = AppleDisplayCanvasPhase::waiting;
        next.lifecycleState = "display_preview_ready";
        next.mode = resulting;
        next.summary = "Retry requested. Waiting for Windows to send the next Display Canvas preview frame.";
        next.canvasText = "Display retry requested\nWaiting for Windows preview";
        next.primaryActionTitle = "Receiving";
        next.isOpenEnabled = true;
        next.modeStatus = std::string(label(resulting));
        next.qualityStatus = "Retrying";
        next.failureReason.reset();
    } else {
        const std::string offline = "Bridge Session is offline.";
        next.phase = AppleDisplayCanvasPhase::unavailable;
        next.lifecycleState = "display_unavailable";
        next.summary = "Reconnect the Bridge Session before retrying Display Canvas.";
        next.canvasText = "Display retry unavailable\nPair or reconnect first";
        next.primaryActionTitle = "Pair or reconnect";
        next.isOpenEnabled = false;
        next.modeStatus = modeLabelOrDisplay();
        next.qualityStatus = "Unavailable";
        next.cursorFeedback = cursorFeedback.stopped(offline);
        next.failureReason = offline;
    }
    return next;
}

AppleDisplayCanvasUIState
AppleDisplayCanvasUIState::troubleshootingGuidance(const MacBridgeHubState& bridgeHub) const {
    const std::string guidance = bridgeHub.isOnline() ? "Check that Windows is still paired, Display Host is "
                                                        "available, and the Preview/Mirror route is "
                                                        "selected before retrying."
                                                      : "Pair or reconnect to Windows before opening Display "
                                                        "Canvas. Manual connect remains available when "
                                                        "discovery is unavailable.";
    AppleDisplayCanvasUIState next = *this;
    next.summary = guidance;
    next.canvasText = "Display troubleshooting\n" + guidance;
    next.bridgeSessionId = bridgeHub.sessionId ? bridgeHub.sessionId : bridgeSessionId;
    next.targetStatus = selectedName(bridgeHub).value_or(targetStatus);
    next.canTroubleshoot = true;
    return next;
}

} // namespace quandrel
