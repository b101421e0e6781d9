#include "HarnessKitTests/ClientShell/ClientShellTestSupport.hpp"

#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quandrel {
namespace client_shell_canvases_tests {
namespace {

using testing::changedFields;
using testing::onlineResult;
using testing::shellIdentity;
using Fields = std::set<std::string>;

ClientShellViewModel onlineShell(ClientIdentity identity = shellIdentity()) {
    ClientShellViewModel model(std::move(identity));
    model.recordBridgeSessionOnline(onlineResult());
    return model;
}

DisplayFramePreview samplePreview() {
    DisplayFrame frame;
    frame.type = "display.frame";
    frame.sessionId = "display-session-001";
    frame.streamId = "stream-1";
    frame.width = 2;
    frame.height = 1;
    frame.codec = "raw";
    frame.pixelFormat = "bgra8";
    frame.byteLength = 8;
    return {frame, Bytes(8, 0x7f)};
}

TEST(ClientShellInputCanvas, StartAndDiagnosticsCheckThePhaseFirst) {
    ClientShellViewModel idle(shellIdentity());
    ASSERT_EQ(idle.snapshot().inputCanvas.phase, InputCanvasPhase::unavailable);
    const auto before = idle.snapshot();
    EXPECT_THROW(idle.startInputCanvas("input-1", 1), InputCanvasError);
    EXPECT_EQ(idle.snapshot(), before);

    ClientShellViewModel model = onlineShell();
    const auto ready = model.snapshot();
    for (const char* name : {"ready", "stopped", "unavailable"}) {
        SCOPED_TRACE(name);
        ClientShellViewModel copy = model;
        if (std::string(name) == "stopped") {
            copy.stopInputCanvas(InputCanvasStopReason::userStop);
        } else if (std::string(name) == "unavailable") {
            copy = idle;
        }
        const auto phase = copy.snapshot().inputCanvas.phase;
        const auto snapshot = copy.snapshot();
        try {
            copy.recordInputCanvasDiagnostics(InputEventDiagnosticsSnapshot{}, 50);
            ADD_FAILURE() << "diagnostics accepted";
        } catch (const InputCanvasError& error) {
            EXPECT_EQ(error, InputCanvasError::notCapturing(phase));
        }
        EXPECT_EQ(copy.snapshot(), snapshot);
    }

    const auto active = model.startInputCanvas("input-session-001", 1'000);
    EXPECT_EQ(active, ready.inputCanvas.active("input-session-001", 1'000));
    EXPECT_EQ(changedFields(ready, model.snapshot()), Fields{"inputCanvas"});
    try {
        model.startInputCanvas("again", 2);
        ADD_FAILURE() << "started twice";
    } catch (const InputCanvasError& error) {
        EXPECT_EQ(error, InputCanvasError::cannotStartFromState(InputCanvasPhase::active));
    }

    InputEventDiagnosticsSnapshot slow;
    slow.sessionId = "input-session-001";
    slow.eventCount = 3;
    slow.p95LatencyUs = 90'000;
    const auto degraded = model.recordInputCanvasDiagnostics(slow, -1); // passed on as given
    EXPECT_EQ(degraded, active.updating(slow, -1));
    EXPECT_EQ(degraded.phase, InputCanvasPhase::degradedLatency);
    slow.p95LatencyUs = 1'000;
    EXPECT_EQ(model.recordInputCanvasDiagnostics(slow, 50), degraded.updating(slow, 50));
    EXPECT_EQ(model.snapshot().inputCanvas.phase, InputCanvasPhase::active);
}

TEST(ClientShellInputCanvas, StopsAreAcceptedInEveryPhase) {
    ClientShellViewModel model = onlineShell();
    ClientShellViewModel twin = model;
    EXPECT_EQ(model.recordInputCanvasExit(), twin.stopInputCanvas(InputCanvasStopReason::canvasExit));
    EXPECT_EQ(model.recordInputCanvasBackgrounded(),
              twin.stopInputCanvas(InputCanvasStopReason::appBackgrounded));
    EXPECT_EQ(model, twin);

    ClientShellViewModel idle(shellIdentity());
    const auto stopped = idle.stopInputCanvas(InputCanvasStopReason::userStop);
    EXPECT_EQ(stopped.phase, InputCanvasPhase::stopped);
    const auto guidance = idle.recordInputCanvasTroubleshooting();
    EXPECT_EQ(guidance, stopped.troubleshootingGuidance(idle.snapshot().bridgeHub));
    EXPECT_EQ(idle.recordInputCanvasReadiness(),
              InputCanvasUIState::from(shellIdentity(), BridgeHubState::idle()));
}

TEST(ClientShellDisplayCanvas, PreviewsBuildOnAFreshCanvasWhenUnavailable) {
    const auto preview = samplePreview();
    ClientShellViewModel idle(shellIdentity());
    ASSERT_EQ(idle.snapshot().displayCanvas.phase, DisplayCanvasPhase::unavailable);
    auto unavailable = idle.snapshot().displayCanvas;
    unavailable.canvasText = "dropped with the unavailable canvas";
    ClientShellViewModel::Arguments arguments;
    arguments.displayCanvas = unavailable;
    ClientShellViewModel model(shellIdentity(), arguments);
    const auto shown = model.recordDisplayCanvasPreview(preview, CanvasDisplayMode::previewFrame, 30, "test");
    EXPECT_EQ(shown, DisplayCanvasUIState::from(shellIdentity(), BridgeHubState::idle())
                         .previewReceived(preview, CanvasDisplayMode::previewFrame, 30, "test"));
    const auto again =
        model.recordDisplayCanvasPreview(preview, CanvasDisplayMode::mirrorCapturePreview, std::nullopt, "x");
    EXPECT_EQ(again,
              shown.previewReceived(preview, CanvasDisplayMode::mirrorCapturePreview, std::nullopt, "x"));

    // A limited viewer cannot show an extended screen, whatever the phase.
    auto phone = shellIdentity();
    phone.platform = ClientPlatform::iOS;
    for (const bool fromUnavailable : {true, false}) {
        ClientShellViewModel limited(phone);
        if (!fromUnavailable) {
            limited.recordBridgeSessionOnline(onlineResult());
        }
        const auto before = limited.snapshot();
        try {
            limited.recordDisplayCanvasPreview(preview, CanvasDisplayMode::extendedScreen, std::nullopt,
                                               "test");
            ADD_FAILURE() << "shown";
        } catch (const DisplayCanvasError& error) {
            EXPECT_EQ(error,
                      DisplayCanvasError::unsupportedModeForPlatform(CanvasDisplayMode::extendedScreen));
        }
        EXPECT_EQ(limited.snapshot(), before);
    }
}

TEST(ClientShellDisplayCanvas, TransitionsTakeTheCurrentHub) {
    ClientShellViewModel model = onlineShell();
    const auto before = model.snapshot();
    const auto hub = before.bridgeHub;
    const auto degraded = model.recordDisplayCanvasDegraded("slow", "12 fps");
    EXPECT_EQ(degraded, before.displayCanvas.degraded("slow", "12 fps"));
    EXPECT_EQ(changedFields(before, model.snapshot()), Fields{"displayCanvas"});
    EXPECT_EQ(model.stopDisplayCanvas(DisplayCanvasStopReason::peerStop),
              degraded.stopped(DisplayCanvasStopReason::peerStop, hub));
    const auto stopped = model.snapshot().displayCanvas;
    EXPECT_EQ(model.retryDisplayCanvas(), stopped.retrying(hub));
    const auto retried = model.snapshot().displayCanvas;
    EXPECT_EQ(model.recordDisplayCanvasTroubleshooting(), retried.troubleshootingGuidance(hub));
    const auto troubled = model.snapshot().displayCanvas;
    EXPECT_EQ(model.recordDisplayCanvasFailure(" decoder "), troubled.failed(" decoder "));
    EXPECT_EQ(model.recordDisplayCanvasReadiness(), DisplayCanvasUIState::from(shellIdentity(), hub));
    EXPECT_EQ(model.snapshot().inputCanvas, before.inputCanvas);
    EXPECT_EQ(model.snapshot().bridgeHub, hub);
}

TEST(ClientShellCursorFeedback, AgesFromStampsNeverOverflow) {
    ClientShellViewModel::Arguments arguments;
    arguments.displayCanvas = DisplayCanvasUIState::from(shellIdentity(), BridgeHubState::idle());
    arguments.displayCanvas->cursorFeedback =
        DisplayCursorFeedback::fromInputOverlayCopy("Pointer overlay");
    const ClientShellViewModel model(shellIdentity(), arguments);
    const auto base = model.snapshot().displayCanvas;
    ASSERT_EQ(base.cursorFeedback.state, DisplayCursorFeedbackState::ready);

    using S = DisplayCursorFeedbackState;
    constexpr auto low = std::numeric_limits<std::int64_t>::min();
    constexpr auto high = std::numeric_limits<std::int64_t>::max();
    struct Row {
        std::int64_t sentNs;
        std::int64_t observedNs;
        std::int64_t ageMs;
        S state;
    };
    for (const Row& row :
         {Row{0, 100'999'999, 100, S::localFeedback}, Row{0, 250'999'999, 250, S::waitingForWindows},
          Row{0, 251'000'000, 251, S::stale}, Row{5, 5, 0, S::localFeedback},
          Row{-1'000'000, 0, 1, S::localFeedback}, Row{low, high, 18'446'744'073'709, S::stale}}) {
        SCOPED_TRACE(row.observedNs);
        ClientShellViewModel copy = model;
        const auto canvas = copy.recordDisplayCursorFeedbackAge(7, row.sentNs, row.observedNs);
        EXPECT_EQ(canvas, copy.snapshot().displayCanvas);
        EXPECT_EQ(canvas.cursorFeedback.state, row.state);
        EXPECT_EQ(canvas.cursorFeedback.feedbackAgeMs, row.ageMs);
        EXPECT_EQ(canvas.cursorFeedback.lastInputEventId, 7u);
        EXPECT_EQ(canvas, base.replacing(base.cursorFeedback.updated(7, row.ageMs, false)));
    }
    ClientShellViewModel reversed = model;
    EXPECT_EQ(reversed.recordDisplayCursorFeedbackAge(7, 10, 9), base);
    EXPECT_EQ(reversed.recordDisplayCursorFeedbackAge(7, high, low), base);
}

TEST(ClientShellCursorFeedback, RenderConfirmationNeedsAnIdAndASentTime) {
    ClientShellViewModel::Arguments arguments;
    arguments.displayCanvas = DisplayCanvasUIState::from(shellIdentity(), BridgeHubState::idle());
    arguments.displayCanvas->cursorFeedback =
        DisplayCursorFeedback::fromInputOverlayCopy("Pointer overlay");
    ClientShellViewModel model(shellIdentity(), arguments);
    const auto base = model.snapshot().displayCanvas;
    EXPECT_EQ(model.recordDisplayCursorRenderConfirmation(std::nullopt, 1, 5), base);
    EXPECT_EQ(model.recordDisplayCursorRenderConfirmation(3, std::nullopt, 5), base);
    EXPECT_EQ(model.recordDisplayCursorRenderConfirmation(3, 6, 5), base);
    const auto confirmed = model.recordDisplayCursorRenderConfirmation(3, 5, 5);
    EXPECT_EQ(confirmed.cursorFeedback.state, DisplayCursorFeedbackState::roundTripConfirmed);
    EXPECT_EQ(confirmed.cursorFeedback.feedbackAgeMs, 0);
    const auto late = model.recordDisplayCursorRenderConfirmation(4, std::numeric_limits<std::int64_t>::min(),
                                                                  std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(late.cursorFeedback.state, DisplayCursorFeedbackState::roundTripConfirmed);

    const auto negative = model.recordDisplayCursorFeedback(5, -20, false);
    EXPECT_EQ(negative.cursorFeedback, late.cursorFeedback.updated(5, -20, false));
    EXPECT_EQ(negative.cursorFeedback.state, DisplayCursorFeedbackState::localFeedback);

    auto expectedOthers = base;
    expectedOthers.cursorFeedback = negative.cursorFeedback;
    EXPECT_EQ(negative, expectedOthers); // only the feedback moved

    const auto reset = model.resetDisplayCursorFeedback();
    EXPECT_EQ(reset.cursorFeedback, DisplayCursorFeedback::fromInputOverlayCopy(base.inputOverlayCopy));

    // Feedback that is unavailable stays as it is.
    ClientShellViewModel idle(shellIdentity());
    const auto unavailable = idle.snapshot().displayCanvas;
    ASSERT_FALSE(unavailable.inputOverlayCopy);
    EXPECT_EQ(idle.recordDisplayCursorFeedbackAge(1, 0, 500'000'000), unavailable);
    EXPECT_EQ(idle.recordDisplayCursorRenderConfirmation(1, 0, 1), unavailable);
    EXPECT_EQ(idle.resetDisplayCursorFeedback().cursorFeedback.state,
              DisplayCursorFeedbackState::unavailable);
}

// One input from send to the frame that shows it, as the shell records it.
TEST(ClientShellCursorFeedback, AnInputRoundTripMovesTheFeedbackBesideTheLiveFrameBadge) {
    using S = DisplayCursorFeedbackState;
    using Badge = DisplayLiveFrameVisibilityBadgeState;
    ClientShellViewModel model = onlineShell();
    const auto waiting = model.recordDisplayCanvasReadiness();
    ASSERT_TRUE(waiting.inputOverlayCopy);
    ASSERT_EQ(waiting.cursorFeedback.state, S::ready);
    EXPECT_EQ(waiting.liveFrameVisibilityBadge().label, "Waiting for live frame");

    constexpr std::int64_t sentNs = 1'000'000'000;
    EXPECT_EQ(model.recordDisplayCursorFeedbackAge(7, sentNs, sentNs).cursorFeedback.state, S::localFeedback);
    EXPECT_EQ(model.recordDisplayCursorFeedbackAge(7, sentNs, sentNs + 180'000'000).cursorFeedback.state,
              S::waitingForWindows);
    const auto shown = model.recordDisplayCanvasPreview(samplePreview(), CanvasDisplayMode::mirrorCapturePreview,
                                                        30, "persistent_bridge_session");
    EXPECT_EQ(shown.liveFrameVisibilityBadge().state, Badge::visiblePreviewFrame);
    EXPECT_TRUE(shown.liveFrameVisibilityBadge().isOperatorVisible);

    const auto confirmed = model.recordDisplayCursorRenderConfirmation(7, sentNs, sentNs + 200'000'000);
    EXPECT_EQ(confirmed.cursorFeedback.state, S::roundTripConfirmed);
    EXPECT_EQ(confirmed.cursorFeedback.feedbackAgeMs, 200);
    EXPECT_EQ(confirmed.cursorFeedback.evidenceLine,
              "Cursor feedback: state=round_trip_confirmed; label=Round-trip confirmed; last_input_event=7; "
              "feedback_age_ms=200; local_feedback_visible=true; round_trip_confirmed=true; stale=false; "
              "protocol_change=false");
    EXPECT_EQ(model.snapshot().displayCanvas, confirmed);
    EXPECT_EQ(confirmed.liveFrameVisibilityBadge().label, "Live frame visible");

    // A stop holds the feedback until it is reset; the badge keeps the last frame.
    const auto stopped = model.stopDisplayCanvas(DisplayCanvasStopReason::userStop);
    EXPECT_EQ(stopped.liveFrameVisibilityBadge().label, "Last frame stopped");
    EXPECT_TRUE(stopped.liveFrameVisibilityBadge().hasLatestFrame);
    EXPECT_EQ(model.recordDisplayCursorRenderConfirmation(8, sentNs, sentNs).cursorFeedback,
              stopped.cursorFeedback);
    const auto reset = model.resetDisplayCursorFeedback();
    EXPECT_EQ(reset.cursorFeedback.state, S::ready);
    EXPECT_EQ(reset.cursorFeedback.lastInputEventId, std::nullopt);
    EXPECT_EQ(model.recordDisplayCursorFeedback(9, 300, false).cursorFeedback.state, S::stale);
}

} // namespace
} // namespace client_shell_canvases_tests
} // namespace quandrel
