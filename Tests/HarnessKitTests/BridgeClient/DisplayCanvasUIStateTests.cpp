#include "HarnessKit/BridgeClient/DisplayCanvasUIState.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quandrel {
namespace display_canvas_ui_state_tests {
namespace {

using Phase = DisplayCanvasPhase;
using Mode = CanvasDisplayMode;
using FeedbackState = DisplayCursorFeedbackState;
using Platform = ClientPlatform;

ClientIdentity identityFor(Platform platform,
                                std::vector<std::string> capabilities = {"display.decode"}) {
    return {platform, "client-1", "Client", "1", std::move(capabilities)};
}

BridgeHubState hubWith(std::vector<std::string> capabilities, bool online = true) {
    BridgeHubState hub;
    hub.sessionState = online ? BridgeSessionState::pairedOnline : BridgeSessionState::pairedOffline;
    hub.capabilities = std::move(capabilities);
    hub.sessionId = "bridge-1";
    hub.selectedEndpoint = BridgeSessionEndpoint::manual("192.0.2.4", 48225, "Studio PC");
    return hub;
}

DisplayFramePreview previewFrame(std::int64_t width, std::int64_t height,
                                 std::string sessionId = "display-9") {
    DisplayFramePreview preview;
    preview.frame.type = "display.frame";
    preview.frame.sessionId = std::move(sessionId);
    preview.frame.streamId = "stream-1";
    preview.frame.frameIndex = 42;
    preview.frame.width = width;
    preview.frame.height = height;
    preview.frame.codec = "image/png";
    preview.frame.pixelFormat = "rgba8";
    preview.frame.byteLength = 1024;
    preview.frame.sha256 = "abc";
    return preview;
}

DisplayFrameMetadata extendedMetadata(std::optional<std::int64_t> fps) {
    return DisplayFrameMetadata::from(previewFrame(2560, 1440, "meta-session"), Mode::extendedScreen,
                                           fps, "bridge");
}

const std::string unavailableLine =
    "Cursor feedback: state=unavailable; label=Unavailable; last_input_event=none; feedback_age_ms=none; "
    "local_feedback_visible=false; round_trip_confirmed=false; stale=false; protocol_change=false";

template <class E, std::size_t N, class Parse>
void expectWords(const std::array<E, N>& all, const std::vector<std::string>& words, Parse parse) {
    ASSERT_EQ(all.size(), words.size());
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_EQ(toString(all[i]), words[i]);
        EXPECT_EQ(parse(words[i]), all[i]);
        EXPECT_FALSE(parse(words[i] + " "));
    }
    EXPECT_FALSE(parse(""));
    EXPECT_FALSE(parse("Waiting"));
}

TEST(DisplayCanvasUIState, WordsOfEveryEnumeration) {
    expectWords(
        DisplayCanvasPhases::allCases,
        {"unavailable", "waiting", "preview_received", "extended_connected", "stopped", "degraded", "failed"},
        parseDisplayCanvasPhase);
    expectWords(DisplayCanvasStopReasons::allCases, {"user_stop", "peer_stop", "session_lost"},
                parseDisplayCanvasStopReason);
    expectWords(CanvasDisplayModes::allCases,
                {"preview_frame", "mirror_capture_preview", "extended_screen", "interactive_display"},
                parseCanvasDisplayMode);
    expectWords(DisplayCursorFeedbackStates::allCases,
                {"unavailable", "ready", "local_feedback", "waiting_for_windows", "round_trip_confirmed",
                 "stale", "stopped"},
                parseDisplayCursorFeedbackState);
    expectWords(DisplayLiveFrameVisibilityBadgeStates::allCases,
                {"no_live_frame_visible", "waiting_for_live_frame", "visible_preview_frame",
                 "visible_degraded_frame", "stopped_last_frame", "failed_no_frame"},
                parseDisplayLiveFrameVisibilityBadgeState);
    EXPECT_EQ(label(Mode::previewFrame), "Preview Frame");
    EXPECT_EQ(label(Mode::mirrorCapturePreview), "Mirror / Capture Preview");
    EXPECT_EQ(label(Mode::extendedScreen), "Extended Screen");
    EXPECT_EQ(label(Mode::interactiveDisplay), "Interactive Display");
}

TEST(DisplayCanvasUIState, ErrorTexts) {
    EXPECT_STREQ(DisplayCanvasError::unsupportedModeForPlatform(Mode::extendedScreen).what(),
                 "extended_screen is not supported on this Apple display receiver platform.");
    EXPECT_STREQ(DisplayCanvasError::invalidMetadataMode(Mode::previewFrame).what(),
                 "Display metadata mode preview_frame does not match the requested state.");
    EXPECT_STREQ(DisplayCanvasError::cannotOpenFromState(Phase::previewReceived).what(),
                 "Display Canvas cannot open from state preview_received.");
    EXPECT_EQ(DisplayCanvasError::invalidMetadataMode(Mode::previewFrame),
              DisplayCanvasError::invalidMetadataMode(Mode::previewFrame));
    EXPECT_FALSE(DisplayCanvasError::invalidMetadataMode(Mode::previewFrame) ==
                 DisplayCanvasError::unsupportedModeForPlatform(Mode::previewFrame));
}

const std::string iPadCopy = "Primary extended screen target with touch / Pencil input overlay.";
const std::string iOSCopy = "Limited viewer subset for Preview Frame and Mirror / Capture Preview only.";
const std::string hostCopy =
    "Window or full-screen viewer target with pointer input overlay for Windows display frames.";
const std::string overlayCopy = "Display input overlay can attach when Input is active.";

TEST(DisplayCanvasUIState, FirstRecordOverOutcomesAndPlatforms) {
    struct Row {
        const char* name;
        BridgeHubState hub;
        std::vector<std::string> identityCapabilities;
        Platform platform;
        std::string copy;
        std::string reason; // empty in outcome D
        std::string primary;
        std::optional<Mode> mode;
        std::optional<std::string> overlay;
        FeedbackState feedback;
    };
    const std::vector<std::string> all = {"display.host", "display.capture",
                                          "display.virtual_display.experimental"};
    const std::string reasonA = "Reconnect the Bridge Session before opening Display Canvas.";
    const std::string reasonB = "The Windows session is online but has not advertised display.host.";
    const std::string reasonC = "This Apple client has not advertised display decode capability.";
    const std::vector<Row> rows = {
        {"A iPadOS",
         hubWith(all, false),
         {"display.decode"},
         Platform::iPadOS,
         iPadCopy,
         reasonA,
         "Pair or reconnect",
         std::nullopt,
         std::nullopt,
         FeedbackState::unavailable},
        {"A iOS",
         hubWith(all, false),
         {"display.decode"},
         Platform::iOS,
         iOSCopy,
         reasonA,
         "Pair or reconnect",
         std::nullopt,
         std::nullopt,
         FeedbackState::unavailable},
        {"A macOS",
         hubWith(all, false),
         {"display.decode"},
         Platform::macOS,
         hostCopy,
         reasonA,
         "Pair or reconnect",
         std::nullopt,
         std::nullopt,
         FeedbackState::unavailable},
        {"B iPadOS",
         hubWith({"display.capture"}),
         {"display.decode"},
         Platform::iPadOS,
         iPadCopy,
         reasonB,
         "View requirements",
         std::nullopt,
         std::nullopt,
         FeedbackState::unavailable},
        {"B iOS",
         hubWith({}),
         {"display.decode"},
         Platform::iOS,
         iOSCopy,
         reasonB,
         "View requirements",
         std::nullopt,
         std::nullopt,
         FeedbackState::unavailable},
        {"B macOS",
         hubWith({"Display.host"}),
         {"display.decode"},
         Platform::macOS,
         hostCopy,
         reasonB,
         "View requirements",
         std::nullopt,
         std::nullopt,
         FeedbackState::unavailable},
        {"C iPadOS",
         hubWith(all),
         {"display.decoder"},
         Platform::iPadOS,
         iPadCopy,
         reasonC,
         "View requirements",
         std::nullopt,
         std::nullopt,
         FeedbackState::unavailable},
        {"C iOS",
         hubWith(all),
         {},
         Platform::iOS,
         iOSCopy,
         reasonC,
         "View requirements",
         std::nullopt,
         std::nullopt,
         FeedbackState::unavailable},
        {"C macOS",
         hubWith(all),
         {"Display.decode"},
         Platform::macOS,
         hostCopy,
         reasonC,
         "View requirements",
         std::nullopt,
         std::nullopt,
         FeedbackState::unavailable},
        {"D iPadOS",
         hubWith(all),
         {"display.decode"},
         Platform::iPadOS,
         iPadCopy,
         "",
         "Open Display",
         Mode::extendedScreen,
         overlayCopy,
         FeedbackState::ready},
        {"D iOS",
         hubWith(all),
         {"display.decode.limited"},
         Platform::iOS,
         iOSCopy,
         "",
         "Open Display",
         Mode::mirrorCapturePreview,
         std::nullopt,
         FeedbackState::unavailable},
        {"D macOS",
         hubWith(all),
         {"display.decode"},
         Platform::macOS,
         hostCopy,
         "",
         "Open Display",
         Mode::extendedScreen,
         overlayCopy,
         FeedbackState::ready},
        {"D macOS preview frame",
         hubWith({"display.host"}),
         {"display.decode"},
         Platform::macOS,
         hostCopy,
         "",
         "Open Display",
         Mode::previewFrame,
         overlayCopy,
         FeedbackState::ready},
        {"D iPadOS capture",
         hubWith({"display.host", "display.capture"}),
         {"display.decode.limited"},
         Platform::iPadOS,
         iPadCopy,
         "",
         "Open Display",
         Mode::mirrorCapturePreview,
         overlayCopy,
         FeedbackState::ready},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto canvas =
            DisplayCanvasUIState::from(identityFor(row.platform, row.identityCapabilities), row.hub);
        EXPECT_EQ(canvas.platformCapabilityCopy, row.copy);
        EXPECT_EQ(canvas.targetStatus, "Studio PC");
        EXPECT_EQ(canvas.primaryActionTitle, row.primary);
        EXPECT_EQ(canvas.mode, row.mode);
        EXPECT_EQ(canvas.inputOverlayCopy, row.overlay);
        EXPECT_EQ(canvas.cursorFeedback.state, row.feedback);
        EXPECT_FALSE(canvas.displaySessionId);
        EXPECT_FALSE(canvas.metadata);
        EXPECT_FALSE(canvas.isStopVisible);
        EXPECT_FALSE(canvas.canRetry);
        if (row.reason.empty()) {
            EXPECT_EQ(canvas.phase, Phase::waiting);
            EXPECT_EQ(canvas.lifecycleState, "display_preview_ready");
            EXPECT_EQ(canvas.bridgeSessionId, "bridge-1");
            EXPECT_EQ(canvas.summary,
                      "Waiting for Windows to start Extend Screen over the Bridge Session display channel.");
            EXPECT_EQ(canvas.canvasText,
                      "Display Canvas waiting\nPreview / Mirror / Extended states remain separate.");
            EXPECT_EQ(canvas.secondaryActionTitle, "View requirements");
            EXPECT_TRUE(canvas.isOpenEnabled);
            EXPECT_FALSE(canvas.canTroubleshoot);
            EXPECT_EQ(canvas.modeStatus, label(*row.mode));
            EXPECT_EQ(canvas.codecStatus, "Waiting");
            EXPECT_EQ(canvas.qualityStatus, "Waiting");
            EXPECT_FALSE(canvas.failureReason);
            if (!row.overlay) {
                EXPECT_EQ(canvas.cursorFeedback.summary,
                          "Input overlay is unavailable on this Apple receiver.");
            } else {
                EXPECT_EQ(canvas.cursorFeedback.summary,
                          "Local cursor feedback is ready when Control is active.");
            }
        } else {
            EXPECT_EQ(canvas.phase, Phase::unavailable);
            EXPECT_EQ(canvas.lifecycleState, "display_unavailable");
            EXPECT_FALSE(canvas.bridgeSessionId);
            EXPECT_EQ(canvas.summary, row.reason);
            EXPECT_EQ(canvas.canvasText, "Display Canvas unavailable");
            EXPECT_EQ(canvas.secondaryActionTitle, "Troubleshoot");
            EXPECT_FALSE(canvas.isOpenEnabled);
            EXPECT_TRUE(canvas.canTroubleshoot);
            EXPECT_EQ(canvas.modeStatus, "Unavailable");
            EXPECT_EQ(canvas.codecStatus, "Unavailable");
            EXPECT_EQ(canvas.qualityStatus, "Unavailable");
            EXPECT_EQ(canvas.failureReason, row.reason);
            EXPECT_EQ(canvas.cursorFeedback, DisplayCursorFeedback::unavailable(row.reason));
            EXPECT_EQ(canvas.cursorFeedback.summary, row.reason);
        }
    }
}

TEST(DisplayCanvasUIState, FirstRecordWithoutSelectionNamesWindows) {
    auto hub = hubWith({"display.host"}, false);
    hub.selectedEndpoint.reset();
    EXPECT_EQ(DisplayCanvasUIState::from(identityFor(Platform::macOS), hub).targetStatus, "Windows");
}

TEST(DisplayCanvasUIState, CursorFeedbackConstructorsAndTheirEvidenceLines) {
    const auto unavailable = DisplayCursorFeedback::unavailable("  ");
    EXPECT_EQ(unavailable.summary, "Cursor feedback is unavailable.");
    EXPECT_EQ(unavailable.evidenceLine, unavailableLine);
    EXPECT_EQ(DisplayCursorFeedback{}, unavailable);

    // Presence alone decides, not the words.
    const auto ready = DisplayCursorFeedback::fromInputOverlayCopy(std::string(""));
    EXPECT_EQ(ready.state, FeedbackState::ready);
    EXPECT_EQ(ready.label, "Ready");
    EXPECT_EQ(ready.evidenceLine,
              "Cursor feedback: state=ready; label=Ready; last_input_event=none; feedback_age_ms=none; "
              "local_feedback_visible=false; round_trip_confirmed=false; stale=false; protocol_change=false");

    const auto confirmed = ready.updated(9, 30, true);
    const auto stopped = confirmed.stopped("\n");
    EXPECT_EQ(stopped.state, FeedbackState::stopped);
    EXPECT_EQ(stopped.summary, "Cursor feedback stopped with the display session.");
    EXPECT_EQ(stopped.lastInputEventId, 9U);
    EXPECT_EQ(stopped.feedbackAgeMs, 30);
    EXPECT_FALSE(stopped.isLocalFeedbackVisible);
    EXPECT_TRUE(stopped.isRoundTripConfirmed);
    EXPECT_EQ(stopped.evidenceLine,
              "Cursor feedback: state=stopped; label=Stopped; last_input_event=9; feedback_age_ms=30; "
              "local_feedback_visible=false; round_trip_confirmed=true; stale=false; protocol_change=false");
}

TEST(DisplayCanvasUIState, LimitedViewerRefusesExtendedAndInteractiveModes) {
    const auto iOS = DisplayCanvasUIState::from(identityFor(Platform::iOS),
                                                     hubWith({"display.host", "display.capture"}));
    for (const Mode mode : {Mode::extendedScreen, Mode::interactiveDisplay}) {
        try {
            (void)iOS.previewReceived(previewFrame(1, 1), mode, std::nullopt, "s");
            ADD_FAILURE() << "accepted " << toString(mode);
        } catch (const DisplayCanvasError& error) {
            EXPECT_EQ(error, DisplayCanvasError::unsupportedModeForPlatform(mode));
        }
    }
    EXPECT_EQ(iOS.previewReceived(previewFrame(1, 1), Mode::mirrorCapturePreview, std::nullopt, "s").phase,
              Phase::previewReceived);
    // The limited-viewer test reads only the copy, a case-sensitive substring.
    auto marked = DisplayCanvasUIState::from(identityFor(Platform::macOS), hubWith({"display.host"}));
    marked.platformCapabilityCopy = "A Limited viewer here";
    EXPECT_THROW((void)marked.previewReceived(previewFrame(1, 1), Mode::interactiveDisplay, 1, "s"),
                 DisplayCanvasError);
    marked.platformCapabilityCopy = "limited viewer";
    EXPECT_NO_THROW((void)marked.previewReceived(previewFrame(1, 1), Mode::interactiveDisplay, 1, "s"));
}

TEST(DisplayCanvasUIState, PreviewReceived) {
    const auto waiting =
        DisplayCanvasUIState::from(identityFor(Platform::macOS), hubWith({"display.host"}));
    const auto before = waiting;
    const auto shown =
        waiting.previewReceived(previewFrame(1280, 720), Mode::mirrorCapturePreview, 30, "bridge");
    EXPECT_EQ(waiting, before);
    EXPECT_EQ(shown.phase, Phase::previewReceived);
    EXPECT_EQ(shown.lifecycleState, "display_active");
    EXPECT_EQ(shown.displaySessionId, "display-9");
    EXPECT_EQ(shown.mode, Mode::mirrorCapturePreview);
    EXPECT_EQ(shown.canvasText, "Windows Mirror / Capture Preview\n1280x720 - 30 fps target");
    EXPECT_EQ(shown.summary,
              "Windows display preview frame received. This proves renderer and payload handling only.");
    EXPECT_EQ(shown.primaryActionTitle, "Stop Display");
    EXPECT_EQ(shown.secondaryActionTitle, "Troubleshoot");
    EXPECT_FALSE(shown.isOpenEnabled);
    EXPECT_TRUE(shown.isStopVisible);
    EXPECT_FALSE(shown.canRetry);
    EXPECT_TRUE(shown.canTroubleshoot);
    EXPECT_EQ(shown.modeStatus, "Mirror / Capture Preview");
    EXPECT_EQ(shown.codecStatus, "image/png");
    EXPECT_EQ(shown.qualityStatus, "Preview");
    EXPECT_FALSE(shown.failureReason);
    EXPECT_EQ(shown.cursorFeedback, waiting.cursorFeedback);
    EXPECT_EQ(shown.inputOverlayCopy, waiting.inputOverlayCopy);
    EXPECT_EQ(shown.bridgeSessionId, waiting.bridgeSessionId);
    const DisplayFrameMetadata expected{"display-9", "stream-1",  42,
                                             "1280x720",  "image/png", "rgba8",
                                             1024,        "abc",       Mode::mirrorCapturePreview,
                                             30,          "bridge"};
    EXPECT_EQ(shown.metadata, expected);

    // No target: "frame received"; an existing display session id is kept, the metadata carries the frame's.
    const auto next =
        shown.previewReceived(previewFrame(1920, 1080, "other"), Mode::previewFrame, std::nullopt, "x");
    EXPECT_EQ(next.canvasText, "Windows Preview Frame\n1920x1080 - frame received");
    EXPECT_EQ(next.displaySessionId, "display-9");
    EXPECT_EQ(next.metadata->sessionId, "other");
    EXPECT_FALSE(next.metadata->fpsTarget);
}

TEST(DisplayCanvasUIState, ExtendedConnected) {
    const auto waiting =
        DisplayCanvasUIState::from(identityFor(Platform::iPadOS), hubWith({"display.host"}));
    const auto connected = waiting.extendedConnected(" \n", extendedMetadata(std::nullopt));
    EXPECT_EQ(connected.phase, Phase::extendedConnected);
    EXPECT_EQ(connected.displaySessionId, "meta-session");
    EXPECT_EQ(connected.mode, Mode::extendedScreen);
    EXPECT_EQ(connected.canvasText, "Windows Extended Screen\n2560x1440 - active");
    EXPECT_EQ(connected.summary,
              "Windows Extended Screen is connected. Stop Display remains visible while frames are active.");
    EXPECT_EQ(connected.secondaryActionTitle, "Input overlay later");
    EXPECT_EQ(connected.modeStatus, "Extended Screen");
    EXPECT_EQ(connected.qualityStatus, "Stable");
    EXPECT_TRUE(connected.isStopVisible);
    EXPECT_EQ(connected.metadata, extendedMetadata(std::nullopt));

    const auto withTarget = waiting.extendedConnected(" ext-1 ", extendedMetadata(60));
    EXPECT_EQ(withTarget.displaySessionId, "ext-1");
    EXPECT_EQ(withTarget.canvasText, "Windows Extended Screen\n2560x1440 - 60 fps target");

    auto noOverlay = waiting;
    noOverlay.inputOverlayCopy.reset();
    EXPECT_EQ(noOverlay.extendedConnected("e", extendedMetadata(1)).secondaryActionTitle, "Troubleshoot");

    auto wrongMode = extendedMetadata(1);
    wrongMode.mode = Mode::previewFrame;
    try {
        (void)waiting.extendedConnected("e", wrongMode);
        ADD_FAILURE();
    } catch (const DisplayCanvasError& error) {
        EXPECT_EQ(error, DisplayCanvasError::invalidMetadataMode(Mode::previewFrame));
    }
    // The limited viewer check comes first.
    const auto iOS = DisplayCanvasUIState::from(identityFor(Platform::iOS), hubWith({"display.host"}));
    try {
        (void)iOS.extendedConnected("e", wrongMode);
        ADD_FAILURE();
    } catch (const DisplayCanvasError& error) {
        EXPECT_EQ(error, DisplayCanvasError::unsupportedModeForPlatform(Mode::extendedScreen));
    }
}

TEST(DisplayCanvasUIState, DegradedKeepsWhatItHasAndFallsBack) {
    const auto unavailable =
        DisplayCanvasUIState::from(identityFor(Platform::macOS), hubWith({}, false));
    const auto first = unavailable.degraded("", "");
    EXPECT_EQ(first.phase, Phase::degraded);
    EXPECT_EQ(first.lifecycleState, "display_degraded");
    EXPECT_EQ(first.canvasText, "Display degraded\nframe metadata pending");
    EXPECT_EQ(first.codecStatus, "Unavailable");
    EXPECT_EQ(first.modeStatus, "Display");
    EXPECT_EQ(first.qualityStatus, "");
    EXPECT_EQ(
        first.summary,
        "Display quality is reduced. Keep Stop Display visible and troubleshoot network or capture path.");
    EXPECT_EQ(first.failureReason, "Display quality degraded.");

    const auto waiting =
        DisplayCanvasUIState::from(identityFor(Platform::macOS), hubWith({"display.host"}));
    EXPECT_EQ(waiting.degraded("x", "Low").codecStatus, "Waiting");

    const auto shown = waiting.previewReceived(previewFrame(800, 600), Mode::previewFrame, 10, "s");
    const auto degraded = shown.degraded("  slow link ", " Low ");
    EXPECT_EQ(degraded.canvasText, "Display degraded\n800x600");
    EXPECT_EQ(degraded.summary, "slow link");
    EXPECT_EQ(degraded.failureReason, "slow link");
    EXPECT_EQ(degraded.qualityStatus, " Low ");
    EXPECT_EQ(degraded.modeStatus, "Preview Frame");
    EXPECT_EQ(degraded.codecStatus, "image/png");
    EXPECT_EQ(degraded.metadata, shown.metadata);
    EXPECT_TRUE(degraded.isStopVisible);
}

TEST(DisplayCanvasUIState, StoppedByHubAndReason) {
    const auto shown =
        DisplayCanvasUIState::from(identityFor(Platform::macOS), hubWith({"display.host"}))
            .previewReceived(previewFrame(640, 480), Mode::previewFrame, 5, "s");
    struct Row {
        const char* name;
        BridgeHubState hub;
        bool reopen;
    };
    auto bare = hubWith({}, false);
    bare.sessionId.reset();
    bare.selectedEndpoint.reset();
    const std::vector<Row> rows = {
        {"online with display.host", hubWith({"display.host"}), true},
        {"online without display.host", hubWith({"display.capture"}), false},
        {"offline", hubWith({"display.host"}, false), false},
        {"offline without session or selection", bare, false},
    };
    const std::vector<std::pair<DisplayCanvasStopReason, std::string>> reasons = {
        {DisplayCanvasStopReason::userStop, "Display stopped by the user. Pairing remains trusted."},
        {DisplayCanvasStopReason::peerStop,
         "Windows stopped the display session. Pairing remains trusted."},
        {DisplayCanvasStopReason::sessionLost,
         "Bridge Session went offline, so display frames were cleared."},
    };
    for (const auto& row : rows) {
        for (const auto& [reason, text] : reasons) {
            SCOPED_TRACE(std::string(row.name) + " " + std::string(toString(reason)));
            const auto stopped = shown.stopped(reason, row.hub);
            EXPECT_EQ(stopped.phase, Phase::stopped);
            EXPECT_EQ(stopped.lifecycleState, "display_stopped");
            EXPECT_EQ(stopped.summary, text);
            EXPECT_EQ(stopped.canvasText, "Display stopped");
            EXPECT_EQ(stopped.primaryActionTitle, row.reopen ? "Open Display" : "Pair or reconnect");
            EXPECT_EQ(stopped.secondaryActionTitle, row.reopen ? "View requirements" : "Troubleshoot");
            EXPECT_EQ(stopped.isOpenEnabled, row.reopen);
            EXPECT_EQ(stopped.canRetry, row.reopen);
            EXPECT_EQ(stopped.canTroubleshoot, !row.reopen);
            EXPECT_FALSE(stopped.isStopVisible);
            EXPECT_EQ(stopped.modeStatus, "Stopped");
            EXPECT_EQ(stopped.qualityStatus, "Stopped");
            EXPECT_EQ(stopped.codecStatus, "image/png");
            EXPECT_EQ(stopped.metadata, shown.metadata);
            EXPECT_EQ(stopped.displaySessionId, shown.displaySessionId);
            EXPECT_EQ(stopped.bridgeSessionId, "bridge-1");
            EXPECT_EQ(stopped.targetStatus, "Studio PC");
            EXPECT_EQ(stopped.cursorFeedback.state, FeedbackState::stopped);
            EXPECT_EQ(stopped.cursorFeedback.summary, text);
            EXPECT_FALSE(stopped.failureReason);
        }
    }
}

TEST(DisplayCanvasUIState, FailedWithBlankAndPaddedReasons) {
    const auto waiting =
        DisplayCanvasUIState::from(identityFor(Platform::macOS), hubWith({"display.host"}));
    const auto failed = waiting.failed(" \t\n");
    EXPECT_EQ(failed.phase, Phase::failed);
    EXPECT_EQ(failed.lifecycleState, "display_failed");
    EXPECT_EQ(failed.canvasText, "Display failed\nUnknown failure.");
    EXPECT_EQ(failed.failureReason, "Unknown failure.");
    EXPECT_EQ(failed.cursorFeedback.state, FeedbackState::stopped);
    EXPECT_EQ(failed.cursorFeedback.summary, "Unknown failure.");
    EXPECT_EQ(
        failed.summary,
        "Display failed. Retry the same mode or troubleshoot; do not silently downgrade to another mode.");
    EXPECT_EQ(failed.primaryActionTitle, "Retry");
    EXPECT_EQ(failed.modeStatus, "Preview Frame");
    EXPECT_EQ(failed.codecStatus, "Waiting");
    EXPECT_EQ(failed.qualityStatus, "Failed");
    EXPECT_TRUE(failed.canRetry);
    EXPECT_TRUE(failed.canTroubleshoot);
    EXPECT_FALSE(failed.isOpenEnabled);
    EXPECT_FALSE(failed.isStopVisible);
    EXPECT_EQ(waiting.failed(" decoder gone ").failureReason, "decoder gone");
}

TEST(DisplayCanvasUIState, Retrying) {
    auto modeless = DisplayCanvasUIState::from(identityFor(Platform::macOS), hubWith({}, false));
    ASSERT_FALSE(modeless.mode);
    const auto capture = modeless.retrying(hubWith({"display.host", "display.capture"}));
    EXPECT_EQ(capture.phase, Phase::waiting);
    EXPECT_EQ(capture.lifecycleState, "display_preview_ready");
    EXPECT_EQ(capture.mode, Mode::mirrorCapturePreview);
    EXPECT_EQ(capture.modeStatus, "Mirror / Capture Preview");
    EXPECT_EQ(capture.summary,
              "Retry requested. Waiting for Windows to send the next Display Canvas preview frame.");
    EXPECT_EQ(capture.canvasText, "Display retry requested\nWaiting for Windows preview");
    EXPECT_EQ(capture.primaryActionTitle, "Receiving");
    EXPECT_TRUE(capture.isOpenEnabled);
    EXPECT_TRUE(capture.canTroubleshoot);
    EXPECT_FALSE(capture.canRetry);
    EXPECT_EQ(capture.qualityStatus, "Retrying");
    EXPECT_EQ(capture.bridgeSessionId, "bridge-1");
    EXPECT_EQ(capture.cursorFeedback, modeless.cursorFeedback);
    EXPECT_FALSE(capture.failureReason);
    EXPECT_EQ(modeless.retrying(hubWith({"display.host"})).mode, Mode::previewFrame);

    const auto offline = modeless.retrying(hubWith({"display.host"}, false));
    EXPECT_EQ(offline.phase, Phase::unavailable);
    EXPECT_EQ(offline.lifecycleState, "display_unavailable");
    EXPECT_FALSE(offline.mode);
    EXPECT_EQ(offline.modeStatus, "Display");
    EXPECT_EQ(offline.summary, "Reconnect the Bridge Session before retrying Display Canvas.");
    EXPECT_EQ(offline.canvasText, "Display retry unavailable\nPair or reconnect first");
    EXPECT_EQ(offline.primaryActionTitle, "Pair or reconnect");
    EXPECT_EQ(offline.qualityStatus, "Unavailable");
    EXPECT_EQ(offline.failureReason, "Bridge Session is offline.");
    EXPECT_EQ(offline.cursorFeedback.state, FeedbackState::stopped);
    EXPECT_EQ(offline.cursorFeedback.summary, "Bridge Session is offline.");

    // A kept mode survives the retry.
    const auto extended = DisplayCanvasUIState::from(
        identityFor(Platform::macOS), hubWith({"display.host", "display.virtual_display.experimental"}));
    EXPECT_EQ(extended.retrying(hubWith({"display.host", "display.capture"})).mode, Mode::extendedScreen);
}

TEST(DisplayCanvasUIState, TroubleshootingGuidanceOnAFailedRecord) {
    const auto failed =
        DisplayCanvasUIState::from(identityFor(Platform::macOS), hubWith({"display.host"}))
            .failed("gone");
    auto expected = failed;
    const auto guided = failed.troubleshootingGuidance(hubWith({}));
    const std::string online = "Check that Windows is still paired, Display Host is available, and the "
                               "Preview/Mirror route is selected before retrying.";
    expected.summary = online;
    expected.canvasText = "Display troubleshooting\n" + online;
    EXPECT_EQ(guided, expected);

    const auto offline = failed.troubleshootingGuidance(hubWith({"display.host"}, false));
    EXPECT_EQ(offline.summary,
              "Pair or reconnect to Windows before opening Display Canvas. Manual connect remains "
              "available when discovery is unavailable.");
    auto waiting = DisplayCanvasUIState::from(identityFor(Platform::macOS), hubWith({"display.host"}));
    ASSERT_FALSE(waiting.canTroubleshoot);
    EXPECT_TRUE(waiting.troubleshootingGuidance(hubWith({})).canTroubleshoot);
    EXPECT_TRUE(waiting.troubleshootingGuidance(hubWith({})).isOpenEnabled);
}

// MARK: Cursor feedback updates

DisplayCursorFeedback readyFeedback() {
    return DisplayCursorFeedback::fromInputOverlayCopy(std::string("overlay"));
}

TEST(DisplayCursorFeedback, UpdateRuleAtItsBoundaries) {
    struct Row {
        std::int64_t ageMs;
        bool rendered;
        FeedbackState state;
        std::int64_t storedAge;
    };
    const std::vector<Row> rows = {
        {100, false, FeedbackState::localFeedback, 100},
        {101, false, FeedbackState::waitingForWindows, 101},
        {250, false, FeedbackState::waitingForWindows, 250},
        {251, false, FeedbackState::stale, 251},
        {-5, false, FeedbackState::localFeedback, 0},
        {10'000, true, FeedbackState::roundTripConfirmed, 10'000},
        {std::numeric_limits<std::int64_t>::min(), false, FeedbackState::localFeedback, 0},
    };
    const auto ready = readyFeedback();
    for (const auto& row : rows) {
        const auto next = ready.updated(3, row.ageMs, row.rendered);
        EXPECT_EQ(next.state, row.state) << row.ageMs;
        EXPECT_EQ(next.feedbackAgeMs, row.storedAge);
        EXPECT_EQ(next.lastInputEventId, 3U);
        EXPECT_TRUE(next.isLocalFeedbackVisible);
        EXPECT_EQ(next.isRoundTripConfirmed, row.state == FeedbackState::roundTripConfirmed);
        EXPECT_EQ(next.isStale, row.state == FeedbackState::stale);
    }
    EXPECT_EQ(ready.updated(7, 40, false).evidenceLine,
              "Cursor feedback: state=local_feedback; label=Local feedback; last_input_event=7; "
              "feedback_age_ms=40; "
              "local_feedback_visible=true; round_trip_confirmed=false; stale=false; protocol_change=false");
    const auto waiting = ready.updated(8, 200, false);
    EXPECT_EQ(waiting.label, "Waiting for Windows");
    EXPECT_EQ(waiting.summary,
              "Apple local cursor feedback is visible; waiting for Windows/render-after-input confirmation.");
    const auto stale = ready.updated(8, 300, false);
    EXPECT_EQ(stale.label, "Feedback stale");
    EXPECT_EQ(stale.summary, "Apple local cursor feedback is visible, but Windows/render-after-input "
                             "confirmation is taking too long.");
    const auto confirmed = ready.updated(8, 3, true);
    EXPECT_EQ(confirmed.label, "Round-trip confirmed");
    EXPECT_EQ(confirmed.summary,
              "Apple local cursor feedback is visible and the latest input has rendered after "
              "Windows handling.");
    EXPECT_EQ(confirmed.updated(9, 20, false).state, FeedbackState::localFeedback);
    EXPECT_EQ(stale.updated(9, 20, false).state, FeedbackState::localFeedback);
}

TEST(DisplayCursorFeedback, TimedUpdate) {
    const auto ready = readyFeedback();
    const std::int64_t sent = 1'000'000'000;
    EXPECT_EQ(ready.updated(1, sent, 1'250'999'999, false).feedbackAgeMs, 250);
    EXPECT_EQ(ready.updated(1, sent, 1'250'999'999, false).state, FeedbackState::waitingForWindows);
    EXPECT_EQ(ready.updated(1, sent, 1'251'000'000, false).state, FeedbackState::stale);
    EXPECT_EQ(ready.updated(1, sent, 1'251'000'000, false).feedbackAgeMs, 251);
    EXPECT_EQ(ready.updated(1, sent, sent, false).feedbackAgeMs, 0);
    EXPECT_EQ(ready.updated(1, sent, sent - 1, false), ready);
    // A pair further apart than 64 signed bits hold leaves the feedback, neither failing nor wrapping.
    constexpr auto minimum = std::numeric_limits<std::int64_t>::min();
    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(ready.updated(1, minimum, maximum, false), ready);
    EXPECT_FALSE(cursorFeedbackAgeMs(minimum, maximum));
    EXPECT_EQ(cursorFeedbackAgeMs(-1, maximum - 1), maximum / 1'000'000);
    EXPECT_EQ(cursorFeedbackAgeMs(minimum, -1), maximum / 1'000'000);
}

TEST(DisplayCursorFeedback, UnavailableAndStoppedIgnoreUpdatesUntilReset) {
    const auto canvas =
        DisplayCanvasUIState::from(identityFor(Platform::macOS), hubWith({"display.host"}));
    const auto stopped = canvas.stopped(DisplayCanvasStopReason::userStop, hubWith({"display.host"}));
    EXPECT_EQ(stopped.updatingCursorFeedback(1, 10, true), stopped);
    EXPECT_EQ(stopped.updatingCursorFeedbackAge(1, 0, 5'000'000), stopped);
    EXPECT_EQ(stopped.confirmingCursorFeedbackRender(1, 0, 5), stopped);
    const auto reset = stopped.resettingCursorFeedback();
    EXPECT_EQ(reset.cursorFeedback.state, FeedbackState::ready);
    EXPECT_EQ(reset.updatingCursorFeedback(1, 10, false).cursorFeedback.state, FeedbackState::localFeedback);

    const auto iOS = DisplayCanvasUIState::from(identityFor(Platform::iOS), hubWith({"display.host"}));
    ASSERT_EQ(iOS.cursorFeedback.state, FeedbackState::unavailable);
    EXPECT_EQ(iOS.updatingCursorFeedback(1, 10, true), iOS);
    EXPECT_EQ(
        iOS.resettingCursorFeedback().cursorFeedback,
        DisplayCursorFeedback::unavailable("Input overlay is unavailable on this Apple receiver."));
}

TEST(DisplayCursorFeedback, CanvasOperationsChangeOnlyTheFeedback) {
    const auto canvas =
        DisplayCanvasUIState::from(identityFor(Platform::macOS), hubWith({"display.host"}))
            .previewReceived(previewFrame(10, 10), Mode::previewFrame, 1, "s");
    const auto before = canvas;
    const auto aged = canvas.updatingCursorFeedbackAge(5, 1'000'000'000, 1'150'000'000);
    EXPECT_EQ(canvas, before);
    EXPECT_EQ(aged.cursorFeedback.state, FeedbackState::waitingForWindows);
    EXPECT_EQ(aged, canvas.replacing(aged.cursorFeedback));
    EXPECT_EQ(canvas.updatingCursorFeedbackAge(5, 10, 9), canvas);

    const auto confirmed = canvas.confirmingCursorFeedbackRender(6, 1'000'000'000, 1'500'000'000);
    EXPECT_EQ(confirmed.cursorFeedback.state, FeedbackState::roundTripConfirmed);
    EXPECT_EQ(confirmed.cursorFeedback.feedbackAgeMs, 500);
    EXPECT_EQ(canvas.confirmingCursorFeedbackRender(6, 5, 5).cursorFeedback.feedbackAgeMs, 0);
    // Missing id or send time, or a render before the send: nothing changes.
    EXPECT_EQ(canvas.confirmingCursorFeedbackRender(std::nullopt, 1, 5), canvas);
    EXPECT_EQ(canvas.confirmingCursorFeedbackRender(6, std::nullopt, 5), canvas);
    EXPECT_EQ(canvas.confirmingCursorFeedbackRender(6, 1'000, 999), canvas);
}

TEST(DisplayLiveFrameVisibilityBadge, ForEveryPhaseWithAndWithoutMetadata) {
    using Badge = DisplayLiveFrameVisibilityBadgeState;
    struct Row {
        Phase phase;
        bool metadata;
        Badge state;
        const char* label;
        bool operatorVisible;
        bool hasLatest;
        bool requiresCapture;
    };
    const std::vector<Row> rows = {
        {Phase::unavailable, false, Badge::noLiveFrameVisible, "No live frame visible", false, false, true},
        {Phase::unavailable, true, Badge::noLiveFrameVisible, "No live frame visible", false, false, true},
        {Phase::waiting, false, Badge::waitingForLiveFrame, "Waiting for live frame", false, false, true},
        {Phase::waiting, true, Badge::waitingForLiveFrame, "Waiting for live frame", false, false, true},
        {Phase::previewReceived, true, Badge::visiblePreviewFrame, "Live frame visible", true, true, false},
        {Phase::previewReceived, false, Badge::visiblePreviewFrame, "Live frame visible", false, false,
         false},
        {Phase::extendedConnected, true, Badge::visiblePreviewFrame, "Live frame visible", true, true, false},
        {Phase::extendedConnected, false, Badge::visiblePreviewFrame, "Live frame visible", false, false,
         false},
        {Phase::degraded, true, Badge::visibleDegradedFrame, "Live frame visible - degraded", true, true,
         false},
        {Phase::degraded, false, Badge::visibleDegradedFrame, "Live frame visible - degraded", false, false,
         false},
        {Phase::stopped, true, Badge::stoppedLastFrame, "Last frame stopped", false, true, true},
        {Phase::stopped, false, Badge::noLiveFrameVisible, "No live frame visible", false, false, true},
        {Phase::failed, true, Badge::failedNoFrame, "Display frame failed", false, true, true},
        {Phase::failed, false, Badge::failedNoFrame, "Display frame failed", false, false, true},
    };
    const auto shown =
        DisplayCanvasUIState::from(identityFor(Platform::macOS), hubWith({"display.host"}))
            .previewReceived(previewFrame(1920, 1080), Mode::previewFrame, 30, "live-bridge");
    for (const auto& row : rows) {
        auto canvas = shown;
        canvas.phase = row.phase;
        if (!row.metadata) {
            canvas.metadata.reset();
        }
        const auto badge = canvas.liveFrameVisibilityBadge();
        SCOPED_TRACE(std::string(toString(row.phase)) + (row.metadata ? " with" : " without"));
        EXPECT_EQ(badge.state, row.state);
        EXPECT_EQ(badge.label, row.label);
        EXPECT_EQ(badge.isOperatorVisible, row.operatorVisible);
        EXPECT_EQ(badge.hasLatestFrame, row.hasLatest);
        EXPECT_EQ(badge.requiresOperatorCapture, row.requiresCapture);
        EXPECT_TRUE(badge.preservesProductionBoundary);
        const std::string facts =
            row.metadata ? "frame_index=42; dimensions=1920x1080" : "frame_index=none; dimensions=none";
        EXPECT_EQ(badge.evidenceLine,
                  "Live frame visibility badge: state=" + std::string(toString(row.state)) +
                      "; label=" + row.label + "; " + facts +
                      "; mode=preview_frame; stop_visible=true; operator_visible=" +
                      (row.operatorVisible ? "true" : "false") +
                      "; source=" + (row.metadata ? "live-bridge" : "none") +
                      "; production_streaming_claim=false; extended_desktop_claim=false; "
                      "screen_recording_claim=false");
    }
}

TEST(DisplayLiveFrameVisibilityBadge, FirstWaitingRecordEvidenceLine) {
    const auto waiting = DisplayCanvasUIState::from(identityFor(Platform::macOS),
                                                         hubWith({"display.host", "display.capture"}));
    EXPECT_EQ(waiting.liveFrameVisibilityBadge().evidenceLine,
              "Live frame visibility badge: state=waiting_for_live_frame; label=Waiting for live frame; "
              "frame_index=none; dimensions=none; mode=mirror_capture_preview; stop_visible=false; "
              "operator_visible=false; source=none; production_streaming_claim=false; "
              "extended_desktop_claim=false; "
              "screen_recording_claim=false");
    auto modeless = waiting;
    modeless.mode.reset();
    EXPECT_NE(modeless.liveFrameVisibilityBadge().evidenceLine.find("; mode=none; "), std::string::npos);
}

} // namespace
} // namespace display_canvas_ui_state_tests
} // namespace quandrel
