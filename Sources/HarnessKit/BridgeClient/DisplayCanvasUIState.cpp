#include "HarnessKit/BridgeClient/DisplayCanvasUIState.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Text.hpp"

#include <algorithm>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<DisplayCanvasPhase, 7> phaseWords = {{
    {DisplayCanvasPhase::unavailable, "unavailable"},
    {DisplayCanvasPhase::waiting, "waiting"},
    {DisplayCanvasPhase::previewReceived, "preview_received"},
    {DisplayCanvasPhase::extendedConnected, "extended_connected"},
    {DisplayCanvasPhase::stopped, "stopped"},
    {DisplayCanvasPhase::degraded, "degraded"},
    {DisplayCanvasPhase::failed, "failed"},
}};

constexpr platform::EnumWordTable<DisplayCanvasStopReason, 3> stopReasonWords = {{
    {DisplayCanvasStopReason::userStop, "user_stop"},
    {DisplayCanvasStopReason::peerStop, "peer_stop"},
    {DisplayCanvasStopReason::sessionLost, "session_lost"},
}};

constexpr platform::EnumWordTable<DisplayCanvasStopReason, 3> stopReasonSummaries = {{
    {DisplayCanvasStopReason::userStop, "Display stopped by the user. Pairing remains trusted."},
    {DisplayCanvasStopReason::peerStop, "Windows stopped the display session. Pairing remains trusted."},
    {DisplayCanvasStopReason::sessionLost,
     "Bridge Session went offline, so display frames were cleared."},
}};

constexpr platform::EnumWordTable<CanvasDisplayMode, 4> modeWords = {{
    {CanvasDisplayMode::previewFrame, "preview_frame"},
    {CanvasDisplayMode::mirrorCapturePreview, "mirror_capture_preview"},
    {CanvasDisplayMode::extendedScreen, "extended_screen"},
    {CanvasDisplayMode::interactiveDisplay, "interactive_display"},
}};

constexpr platform::EnumWordTable<CanvasDisplayMode, 4> modeLabels = {{
    {CanvasDisplayMode::previewFrame, "Preview Frame"},
    {CanvasDisplayMode::mirrorCapturePreview, "Mirror / Capture Preview"},
    {CanvasDisplayMode::extendedScreen, "Extended Screen"},
    {CanvasDisplayMode::interactiveDisplay, "Interactive Display"},
}};

constexpr platform::EnumWordTable<DisplayCursorFeedbackState, 7> feedbackWords = {{
    {DisplayCursorFeedbackState::unavailable, "unavailable"},
    {DisplayCursorFeedbackState::ready, "ready"},
    {DisplayCursorFeedbackState::localFeedback, "local_feedback"},
    {DisplayCursorFeedbackState::waitingForWindows, "waiting_for_windows"},
    {DisplayCursorFeedbackState::roundTripConfirmed, "round_trip_confirmed"},
    {DisplayCursorFeedbackState::stale, "stale"},
    {DisplayCursorFeedbackState::stopped, "stopped"},
}};

constexpr platform::EnumWordTable<DisplayLiveFrameVisibilityBadgeState, 6> badgeWords = {{
    {DisplayLiveFrameVisibilityBadgeState::noLiveFrameVisible, "no_live_frame_visible"},
    {DisplayLiveFrameVisibilityBadgeState::waitingForLiveFrame, "waiting_for_live_frame"},
    {DisplayLiveFrameVisibilityBadgeState::visiblePreviewFrame, "visible_preview_frame"},
    {DisplayLiveFrameVisibilityBadgeState::visibleDegradedFrame, "visible_degraded_frame"},
    {DisplayLiveFrameVisibilityBadgeState::stoppedLastFrame, "stopped_last_frame"},
    {DisplayLiveFrameVisibilityBadgeState::failedNoFrame, "failed_no_frame"},
}};

bool offersDisplay(const BridgeHubState& hub) {
    return hub.advertises("display.host");
}

std::optional<std::string> selectedName(const BridgeHubState& hub) {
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

std::string_view toString(DisplayCanvasPhase phase) {
    return platform::enumWord(phaseWords, phase);
}
std::optional<DisplayCanvasPhase> parseDisplayCanvasPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseWords, rawValue);
}

std::string_view toString(DisplayCanvasStopReason reason) {
    return platform::enumWord(stopReasonWords, reason);
}
std::optional<DisplayCanvasStopReason> parseDisplayCanvasStopReason(std::string_view rawValue) {
    return platform::parseEnumWord(stopReasonWords, rawValue);
}
std::string_view summary(DisplayCanvasStopReason reason) {
    return platform::enumWord(stopReasonSummaries, reason);
}

std::string_view toString(CanvasDisplayMode mode) {
    return platform::enumWord(modeWords, mode);
}
std::optional<CanvasDisplayMode> parseCanvasDisplayMode(std::string_view rawValue) {
    return platform::parseEnumWord(modeWords, rawValue);
}
std::string_view label(CanvasDisplayMode mode) {
    return platform::enumWord(modeLabels, mode);
}

std::string_view toString(DisplayCursorFeedbackState state) {
    return platform::enumWord(feedbackWords, state);
}
std::optional<DisplayCursorFeedbackState>
parseDisplayCursorFeedbackState(std::string_view rawValue) {
    return platform::parseEnumWord(feedbackWords, rawValue);
}

std::string_view toString(DisplayLiveFrameVisibilityBadgeState state) {
    return platform::enumWord(badgeWords, state);
}
std::optional<DisplayLiveFrameVisibilityBadgeState>
parseDisplayLiveFrameVisibilityBadgeState(std::string_view rawValue) {
    return platform::parseEnumWord(badgeWords, rawValue);
}

// MARK: Metadata

DisplayFrameMetadata DisplayFrameMetadata::from(const DisplayFramePreview& preview,
                                                          CanvasDisplayMode mode,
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

DisplayCanvasError::DisplayCanvasError(Case kind, std::optional<CanvasDisplayMode> mode,
                                                 std::optional<DisplayCanvasPhase> phase,
                                                 std::string description)
    : Error(std::move(description)), kind(kind), mode(mode), phase(phase) {}

DisplayCanvasError DisplayCanvasError::unsupportedModeForPlatform(CanvasDisplayMode mode) {
    return {Case::unsupportedModeForPlatform, mode, std::nullopt,
            std::string(toString(mode)) + " is not supported on this Apple display receiver platform."};
}

DisplayCanvasError DisplayCanvasError::invalidMetadataMode(CanvasDisplayMode mode) {
    return {Case::invalidMetadataMode, mode, std::nullopt,
            "Display metadata mode " + std::string(toString(mode)) + " does not match the requested state."};
}

DisplayCanvasError DisplayCanvasError::cannotOpenFromState(DisplayCanvasPhase phase) {
    return {Case::cannotOpenFromState, std::nullopt, phase,
            "Display Canvas cannot open from state " + std::string(toString(phase)) + "."};
}

// MARK: Canvas

std::string DisplayCanvasUIState::normalized(std::string_view text, std::string_view fallback) {
    std::string trimmed = platform::trimWhitespaceAndNewlines(text);
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

CanvasDisplayMode DisplayCanvasUIState::preferredWaitingMode(ClientPlatform platform,
                                                                 const BridgeHubState& bridgeHub) {
    if (platform != ClientPlatform::iOS && supportsExtendedScreenTarget(platform) &&
        bridgeHub.advertises("display.virtual_display.experimental")) {
        return CanvasDisplayMode::extendedScreen;
    }
    if (bridgeHub.advertises("display.capture")) {
        return CanvasDisplayMode::mirrorCapturePreview;
    }
    return CanvasDisplayMode::previewFrame;
}

DisplayCanvasUIState DisplayCanvasUIState::from(const ClientIdentity& identity,
                                                          const BridgeHubState& bridgeHub) {
    DisplayCanvasUIState state;
    switch (identity.platform) {
    case ClientPlatform::iPadOS:
        state.platformCapabilityCopy = "Primary extended screen target with touch / Pencil input overlay.";
        break;
    case ClientPlatform::iOS:
        state.platformCapabilityCopy =
            "Limited viewer subset for Preview Frame and Mirror / Capture Preview only.";
        break;
    case ClientPlatform::macOS:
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
        state.phase = DisplayCanvasPhase::unavailable;
        state.lifecycleState = "display_unavailable";
        state.summary = *reason;
        state.canvasText = "Display Canvas unavailable";
        state.primaryActionTitle = primary;
        state.secondaryActionTitle = "Troubleshoot";
        state.canTroubleshoot = true;
        state.modeStatus = "Unavailable";
        state.codecStatus = "Unavailable";
        state.qualityStatus = "Unavailable";
        state.cursorFeedback = DisplayCursorFeedback::unavailable(*reason);
        state.failureReason = reason;
        return state;
    }

    const CanvasDisplayMode waitingMode = preferredWaitingMode(identity.platform, bridgeHub);
    state.phase = DisplayCanvasPhase::waiting;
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
    state.cursorFeedback = DisplayCursorFeedback::fromInputOverlayCopy(state.inputOverlayCopy);
    return state;
}

void DisplayCanvasUIState::validateMode(CanvasDisplayMode requested) const {
    const bool limitedViewer = platformCapabilityCopy.find("Limited viewer") != std::string::npos;
    if (limitedViewer && (requested == CanvasDisplayMode::extendedScreen ||
                          requested == CanvasDisplayMode::interactiveDisplay)) {
        throw DisplayCanvasError::unsupportedModeForPlatform(requested);
    }
}

std::string DisplayCanvasUIState::modeLabelOrDisplay() const {
    return mode ? std::string(label(*mode)) : std::string("Display");
}

std::string DisplayCanvasUIState::codecOrKept() const {
    return metadata ? metadata->codec : codecStatus;
}

DisplayCanvasUIState DisplayCanvasUIState::previewReceived(const DisplayFramePreview& preview,
                                                                     CanvasDisplayMode requested,
                                                                     std::optional<std::int64_t> fpsTarget,
                                                                     std::string source) const {
    validateMode(requested);
    DisplayFrameMetadata frameFacts =
        DisplayFrameMetadata::from(preview, requested, fpsTarget, std::move(source));
    DisplayCanvasUIState next = *this;
    next.phase = DisplayCanvasPhase::previewReceived;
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

DisplayCanvasUIState
DisplayCanvasUIState::extendedConnected(std::string_view displaySessionId,
                                             const DisplayFrameMetadata& frameFacts) const {
    validateMode(CanvasDisplayMode::extendedScreen);
    if (frameFacts.mode != CanvasDisplayMode::extendedScreen) {
        throw DisplayCanvasError::invalidMetadataMode(frameFacts.mode);
    }
    DisplayCanvasUIState next = *this;
    next.phase = DisplayCanvasPhase::extendedConnected;
    next.lifecycleState = "display_active";
    next.displaySessionId = normalized(displaySessionId, frameFacts.sessionId);
    next.mode = CanvasDisplayMode::extendedScreen;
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

DisplayCanvasUIState DisplayCanvasUIState::degraded(std::string_view reason,
                                                              std::string quality) const {
    DisplayCanvasUIState next = *this;
    next.phase = DisplayCanvasPhase::degraded;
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

DisplayCanvasUIState DisplayCanvasUIState::stopped(DisplayCanvasStopReason reason,
                                                             const BridgeHubState& bridgeHub) const {
    const bool canReopen = bridgeHub.isOnline() && offersDisplay(bridgeHub);
    const std::string stopText(quandrel::summary(reason));
    DisplayCanvasUIState next = *this;
    next.phase = DisplayCanvasPhase::stopped;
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

DisplayCanvasUIState DisplayCanvasUIState::failed(std::string_view reason) const {
    const std::string failure = normalized(reason, "Unknown failure.");
    DisplayCanvasUIState next = *this;
    next.phase = DisplayCanvasPhase::failed;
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

DisplayCanvasUIState DisplayCanvasUIState::retrying(const BridgeHubState& bridgeHub) const {
    const bool canRun = bridgeHub.isOnline() && offersDisplay(bridgeHub);
    DisplayCanvasUIState next = *this;
    next.bridgeSessionId = bridgeHub.sessionId ? bridgeHub.sessionId : bridgeSessionId;
    next.secondaryActionTitle = "Troubleshoot";
    next.isStopVisible = false;
    next.canRetry = false;
    next.canTroubleshoot = true;
    next.codecStatus = codecOrKept();
    next.targetStatus = selectedName(bridgeHub).value_or(targetStatus);
    if (canRun) {
        const CanvasDisplayMode resulting =
            mode.value_or(bridgeHub.advertises("display.capture") ? CanvasDisplayMode::mirrorCapturePreview
                                                                  : CanvasDisplayMode::previewFrame);
        next.phase = DisplayCanvasPhase::waiting;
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
        next.phase = DisplayCanvasPhase::unavailable;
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

DisplayCanvasUIState
DisplayCanvasUIState::troubleshootingGuidance(const BridgeHubState& bridgeHub) const {
    const std::string guidance = bridgeHub.isOnline() ? "Check that Windows is still paired, Display Host is "
                                                        "available, and the Preview/Mirror route is "
                                                        "selected before retrying."
                                                      : "Pair or reconnect to Windows before opening Display "
                                                        "Canvas. Manual connect remains available when "
                                                        "discovery is unavailable.";
    DisplayCanvasUIState next = *this;
    next.summary = guidance;
    next.canvasText = "Display troubleshooting\n" + guidance;
    next.bridgeSessionId = bridgeHub.sessionId ? bridgeHub.sessionId : bridgeSessionId;
    next.targetStatus = selectedName(bridgeHub).value_or(targetStatus);
    next.canTroubleshoot = true;
    return next;
}

} // namespace quandrel
