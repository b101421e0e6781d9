#include "HarnessKit/BridgeClient/InputCanvasUIState.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quandrel {
namespace input_canvas_ui_state_tests {
namespace {

using Phase = InputCanvasPhase;
using Reason = InputCanvasStopReason;
using Platform = ClientPlatform;

ClientIdentity identityFor(Platform platform, std::vector<std::string> capabilities) {
    return {platform, "client-1", "Client", "1", std::move(capabilities)};
}

BridgeHubState hubWith(std::vector<std::string> capabilities, bool online = true, bool selected = true) {
    BridgeHubState hub;
    hub.sessionState = online ? BridgeSessionState::pairedOnline : BridgeSessionState::reconnecting;
    hub.capabilities = std::move(capabilities);
    hub.sessionId = "bridge-1";
    if (selected) {
        hub.selectedEndpoint = BridgeSessionEndpoint::manual("192.0.2.4", 48225, "Studio PC");
    }
    return hub;
}

InputEventDiagnosticsSnapshot diagnostics(std::int64_t p95Us, std::int64_t outOfOrder = 0,
                                          std::map<InputEventSource, std::int64_t> counts = {}) {
    InputEventDiagnosticsSnapshot snapshot;
    snapshot.sessionId = "input-1";
    snapshot.p95LatencyUs = p95Us;
    snapshot.outOfOrderCount = outOfOrder;
    snapshot.countBySource = std::move(counts);
    snapshot.eventCount = 0;
    for (const auto& [source, count] : snapshot.countBySource) {
        snapshot.eventCount += count;
    }
    return snapshot;
}

InputCanvasUIState readyMac(std::vector<std::string> capabilities = {"input.pointer"}) {
    return InputCanvasUIState::from(identityFor(Platform::macOS, std::move(capabilities)),
                                         hubWith({"input.receive"}));
}

TEST(InputCanvasUIState, WordsAndErrors) {
    const std::vector<std::string> phases = {"ready", "active", "degraded_latency", "stopped", "unavailable"};
    for (std::size_t i = 0; i < phases.size(); ++i) {
        EXPECT_EQ(toString(InputCanvasPhases::allCases[i]), phases[i]);
        EXPECT_EQ(parseInputCanvasPhase(phases[i]), InputCanvasPhases::allCases[i]);
    }
    EXPECT_FALSE(parseInputCanvasPhase("Ready"));
    const std::vector<std::string> reasons = {"user_stop", "canvas_exit", "app_backgrounded", "session_lost",
                                              "receiver_stop_request"};
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        EXPECT_EQ(toString(InputCanvasStopReasons::allCases[i]), reasons[i]);
        EXPECT_EQ(parseInputCanvasStopReason(reasons[i]), InputCanvasStopReasons::allCases[i]);
    }
    EXPECT_FALSE(parseInputCanvasStopReason("user_stop "));
    EXPECT_STREQ(InputCanvasError::cannotStartFromState(Phase::active).what(),
                 "Input Canvas cannot start from state active.");
    EXPECT_STREQ(InputCanvasError::notCapturing(Phase::ready).what(),
                 "Input Canvas is not currently capturing events: ready.");
    EXPECT_FALSE(InputCanvasError::notCapturing(Phase::ready) ==
                 InputCanvasError::cannotStartFromState(Phase::ready));
}

TEST(InputCanvasUIState, FromRulesInOrder) {
    struct Row {
        const char* name;
        Platform platform;
        std::vector<std::string> identityCapabilities;
        BridgeHubState hub;
        std::string reason; // empty when ready
        std::string primary;
        std::string touch;
        std::string pencil;
    };
    const std::string rule1 = "Input telemetry is available on iPad and Mac beta surfaces.";
    const std::string rule2 = "Reconnect the Bridge Session before starting Input Canvas.";
    const std::string rule3 = "The Windows session is online but has not advertised input.receive.";
    const std::string rule4 = "This Apple client has not advertised input capability.";
    const std::vector<Row> rows = {
        {"iOS even online with input.receive",
         Platform::iOS,
         {"input.touch", "input.pencil"},
         hubWith({"input.receive"}),
         rule1,
         "View requirements",
         "Available",
         "Available"},
        {"offline before capabilities",
         Platform::iPadOS,
         {},
         hubWith({}, false),
         rule2,
         "Pair or reconnect",
         "Unavailable",
         "Unavailable"},
        {"no input.receive",
         Platform::macOS,
         {"input.pointer"},
         hubWith({"Input.receive", "input.receive2"}),
         rule3,
         "View requirements",
         "Pointer available",
         "Unavailable"},
        {"no input words",
         Platform::iPadOS,
         {"input.mouse"},
         hubWith({"input.receive"}),
         rule4,
         "View requirements",
         "Unavailable",
         "Unavailable"},
        {"ready iPad touch",
         Platform::iPadOS,
         {"input.touch"},
         hubWith({"input.receive"}),
         "",
         "Start Input",
         "Ready",
         "No Pencil detected"},
        {"ready iPad pencil",
         Platform::iPadOS,
         {"input.pencil"},
         hubWith({"input.receive"}),
         "",
         "Start Input",
         "Unavailable",
         "Available"},
        {"ready pointer wins",
         Platform::macOS,
         {"input.touch", "input.pointer"},
         hubWith({"input.receive"}),
         "",
         "Start Input",
         "Pointer ready",
         "No Pencil detected"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto identity = identityFor(row.platform, row.identityCapabilities);
        const auto canvas = InputCanvasUIState::from(identity, row.hub);
        EXPECT_EQ(canvas.primaryActionTitle, row.primary);
        EXPECT_EQ(canvas.touchStatus, row.touch);
        EXPECT_EQ(canvas.pencilStatus, row.pencil);
        EXPECT_EQ(canvas.sourceCapabilities, row.identityCapabilities);
        EXPECT_EQ(canvas.receiverCapabilities, row.hub.capabilities);
        EXPECT_EQ(canvas.targetStatus, "Studio PC");
        EXPECT_FALSE(canvas.inputSessionId);
        EXPECT_FALSE(canvas.p95LatencyMs);
        EXPECT_EQ(canvas.eventCount, 0);
        EXPECT_FALSE(canvas.lastAckEventId);
        EXPECT_FALSE(canvas.startedAtNs);
        EXPECT_FALSE(canvas.isStopVisible);
        if (row.reason.empty()) {
            EXPECT_EQ(canvas.phase, Phase::ready);
            EXPECT_EQ(canvas.sessionId, "bridge-1");
            EXPECT_FALSE(canvas.stoppedReason);
            EXPECT_EQ(canvas.summary,
                      row.platform == Platform::macOS
                          ? "Use the Mac pointer surface with an explicit Input telemetry session."
                          : "Use touch or Apple Pencil with an explicit Input telemetry session.");
            EXPECT_EQ(canvas.canvasText, "Input telemetry ready");
            EXPECT_FALSE(canvas.secondaryActionTitle);
            EXPECT_TRUE(canvas.isStartEnabled);
            EXPECT_FALSE(canvas.canTroubleshoot);
        } else {
            EXPECT_EQ(canvas.phase, Phase::unavailable);
            EXPECT_FALSE(canvas.sessionId);
            EXPECT_EQ(canvas.stoppedReason, row.reason);
            EXPECT_EQ(canvas.summary, row.reason);
            EXPECT_EQ(canvas.canvasText, "Input telemetry unavailable");
            EXPECT_EQ(canvas.secondaryActionTitle, "Troubleshoot");
            EXPECT_FALSE(canvas.isStartEnabled);
            EXPECT_TRUE(canvas.canTroubleshoot);
        }
    }
    const auto unselected = InputCanvasUIState::from(identityFor(Platform::macOS, {"input.pointer"}),
                                                          hubWith({"input.receive"}, true, false));
    EXPECT_EQ(unselected.targetStatus, "Windows");
    EXPECT_EQ(unselected.touchStatus, "Pointer ready");
    EXPECT_EQ(unselected.pencilStatus, "No Pencil detected");
}

TEST(InputCanvasUIState, UnavailableOnNonIPad) {
    InputCanvasUIState expected;
    expected.phase = Phase::unavailable;
    expected.stoppedReason = "Input telemetry is available on iPad and Mac beta surfaces.";
    expected.summary = "Input telemetry is available on iPad and Mac beta surfaces.";
    expected.canvasText = "Input telemetry unavailable";
    expected.primaryActionTitle = "View requirements";
    expected.secondaryActionTitle = "Troubleshoot";
    expected.canTroubleshoot = true;
    expected.touchStatus = "Unavailable";
    expected.pencilStatus = "Unavailable";
    expected.targetStatus = "Windows";
    EXPECT_EQ(InputCanvasUIState::unavailableOnNonIPad(), expected);
    EXPECT_EQ(InputCanvasUIState::unavailableOnNonIPad().isStartEnabled, false);
}

TEST(InputCanvasUIState, ActiveNormalisesTheIdentifierAndGuardsThePhase) {
    const auto ready = readyMac({"input.pointer", "input.touch"});
    const auto before = ready;
    const auto active = ready.active("   ", 77);
    EXPECT_EQ(ready, before);
    EXPECT_EQ(active.phase, Phase::active);
    EXPECT_EQ(active.inputSessionId, "input-session-001");
    EXPECT_EQ(active.startedAtNs, 77);
    EXPECT_EQ(active.summary, "Input telemetry is active over the Bridge Session input channel.");
    EXPECT_EQ(active.canvasText, "Input telemetry active\nP95 pending - 0 events");
    EXPECT_EQ(active.primaryActionTitle, "Stop");
    EXPECT_FALSE(active.secondaryActionTitle);
    EXPECT_FALSE(active.isStartEnabled);
    EXPECT_TRUE(active.isStopVisible);
    EXPECT_FALSE(active.canTroubleshoot);
    EXPECT_EQ(active.touchStatus, "Pointer active");
    EXPECT_EQ(active.pencilStatus, "No Pencil detected");
    EXPECT_EQ(active.sessionId, ready.sessionId);
    EXPECT_EQ(ready.active("\u00a0 pen-7 \n", 1).inputSessionId, "pen-7");

    const auto iPad = InputCanvasUIState::from(
        identityFor(Platform::iPadOS, {"input.touch", "input.pencil"}), hubWith({"input.receive"}));
    EXPECT_EQ(iPad.active("a", 1).touchStatus, "Active");
    EXPECT_EQ(iPad.active("a", 1).pencilStatus, "Available");

    // Restarting from stopped clears the last figures.
    const auto stopped = active.updating(diagnostics(5'000, 0, {{InputEventSource::mouse, 4}}), 100)
                             .stopped(Reason::userStop, hubWith({"input.receive"}));
    const auto restarted = stopped.active("b", 2);
    EXPECT_FALSE(restarted.p95LatencyMs);
    EXPECT_EQ(restarted.eventCount, 0);
    EXPECT_FALSE(restarted.lastAckEventId);
    EXPECT_FALSE(restarted.stoppedReason);

    const std::vector<InputCanvasUIState> refusing = {active, active.updating(diagnostics(500'000), 100),
                                                           InputCanvasUIState::unavailableOnNonIPad()};
    for (const auto& canvas : refusing) {
        const auto kept = canvas;
        try {
            (void)canvas.active("c", 3);
            ADD_FAILURE() << toString(canvas.phase);
        } catch (const InputCanvasError& error) {
            EXPECT_EQ(error, InputCanvasError::cannotStartFromState(canvas.phase));
        }
        EXPECT_EQ(canvas, kept);
    }
    EXPECT_STREQ(InputCanvasError::cannotStartFromState(Phase::degradedLatency).what(),
                 "Input Canvas cannot start from state degraded_latency.");
}

TEST(InputCanvasUIState, UpdatingDecidesDegradedAfresh) {
    const auto active = readyMac().active("s", 1);
    struct Row {
        const char* name;
        std::int64_t p95Us;
        std::int64_t outOfOrder;
        Phase phase;
        std::int64_t p95Ms;
    };
    const std::vector<Row> rows = {
        {"at the threshold", 50'000, 0, Phase::degradedLatency, 50},
        {"one below with an out-of-order event", 49'000, 1, Phase::degradedLatency, 49},
        {"one below alone", 49'000, 0, Phase::active, 49},
        {"just over a millisecond below rounds up to it", 49'001, 0, Phase::degradedLatency, 50},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto next = active.updating(diagnostics(row.p95Us, row.outOfOrder), 50);
        EXPECT_EQ(next.phase, row.phase);
        EXPECT_EQ(next.p95LatencyMs, row.p95Ms);
        const bool degraded = row.phase == Phase::degradedLatency;
        EXPECT_EQ(next.summary, degraded
                                    ? "Input latency is high. Keep Stop visible and troubleshoot Wi-Fi, "
                                      "distance, or bandwidth."
                                    : "Input telemetry is active over the Bridge Session input channel.");
        EXPECT_EQ(next.secondaryActionTitle,
                  degraded ? std::optional<std::string>("Troubleshoot") : std::nullopt);
        EXPECT_EQ(next.canTroubleshoot, degraded);
        EXPECT_EQ(next.primaryActionTitle, "Stop");
        EXPECT_TRUE(next.isStopVisible);
        EXPECT_FALSE(next.isStartEnabled);
    }
    // No hysteresis: a degraded canvas returns to active with the next good snapshot.
    EXPECT_EQ(active.updating(diagnostics(90'000), 50).updating(diagnostics(1'000), 50).phase, Phase::active);

    auto snapshot = diagnostics(12'000, 0, {{InputEventSource::mouse, 40}});
    snapshot.highestEventId = 39;
    const auto shown = active.updating(snapshot, 100);
    EXPECT_EQ(shown.canvasText, "Input telemetry active\nP95 12 ms - 40 events");
    EXPECT_EQ(shown.eventCount, 40);
    EXPECT_EQ(shown.lastAckEventId, 39U);
    EXPECT_EQ(shown.inputSessionId, "s");
    EXPECT_EQ(shown.startedAtNs, 1);
    EXPECT_EQ(active.updating(diagnostics(0), 100).canvasText, "Input telemetry active\nP95 0 ms - 0 events");
}

TEST(InputCanvasUIState, P95RoundsUpWithoutOverflow) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> rows = {
        {0, 0},
        {1, 1},
        {1'000, 1},
        {1'001, 2},
        {-1, 0},
        {-1'000, 0},
        {-1'999, -1},
        {std::numeric_limits<std::int64_t>::max(), 9'223'372'036'854'776},
        {std::numeric_limits<std::int64_t>::max() - 999, 9'223'372'036'854'775},
        {std::numeric_limits<std::int64_t>::max() - 998, 9'223'372'036'854'775},
        {std::numeric_limits<std::int64_t>::max() - 807, 9'223'372'036'854'775},
        {std::numeric_limits<std::int64_t>::max() - 806, 9'223'372'036'854'776},
        {std::numeric_limits<std::int64_t>::min(), -9'223'372'036'854'774},
    };
    for (const auto& [us, ms] : rows) {
        EXPECT_EQ(p95Milliseconds(us), ms) << us;
    }
    EXPECT_EQ(readyMac().active("s", 1).updating(diagnostics(1), 100).p95LatencyMs, 1);
}

TEST(InputCanvasUIState, UpdatingStatusWords) {
    struct Row {
        std::vector<std::string> capabilities;
        std::map<InputEventSource, std::int64_t> counts;
        const char* touch;
        const char* pencil;
    };
    const std::vector<Row> rows = {
        {{"input.touch"}, {{InputEventSource::mouse, 1}}, "Pointer verified", "No Pencil detected"},
        {{"input.pointer"}, {}, "Pointer ready", "No Pencil detected"},
        {{"input.pointer"}, {{InputEventSource::touch, 3}}, "Pointer ready", "No Pencil detected"},
        {{"input.touch"}, {{InputEventSource::touch, 3}}, "Active", "No Pencil detected"},
        {{"input.touch"}, {{InputEventSource::touch, 0}}, "Ready", "No Pencil detected"},
        {{"input.pencil"}, {{InputEventSource::pencil, 2}}, "Ready", "Verified"},
        {{"input.pencil"}, {}, "Ready", "Available"},
        {{"input.touch"}, {{InputEventSource::pencil, 2}}, "Ready", "No Pencil detected"},
    };
    for (const auto& row : rows) {
        const auto canvas = InputCanvasUIState::from(identityFor(Platform::iPadOS, row.capabilities),
                                                          hubWith({"input.receive"}))
                                .active("s", 1)
                                .updating(diagnostics(1'000, 0, row.counts), 100);
        EXPECT_EQ(canvas.touchStatus, row.touch) << row.capabilities[0];
        EXPECT_EQ(canvas.pencilStatus, row.pencil) << row.capabilities[0];
    }
}

TEST(InputCanvasUIState, StoppedForEveryReasonAndHub) {
    const std::vector<std::pair<Reason, std::string>> reasons = {
        {Reason::userStop, "Input capture stopped by the visible Stop action."},
        {Reason::canvasExit, "Input capture stopped because the canvas was left."},
        {Reason::appBackgrounded, "Input capture stopped because the app moved to the background."},
        {Reason::sessionLost, "Input capture stopped because the Bridge Session went offline."},
        {Reason::receiverStopRequest, "Input capture stopped because Windows requested a stop."},
    };
    struct HubRow {
        const char* name;
        BridgeHubState hub;
        bool restart;
    };
    auto renamed = hubWith({"input.receive"}, false);
    renamed.selectedEndpoint->displayName = "Other PC";
    const std::vector<HubRow> hubs = {
        {"online with input.receive", hubWith({"input.receive", "display.host"}), true},
        {"online without input.receive", hubWith({"display.host"}), false},
        {"offline", renamed, false},
    };
    auto figures = diagnostics(3'000, 0, {{InputEventSource::pencil, 5}});
    figures.highestEventId = 4;
    const auto running =
        InputCanvasUIState::from(identityFor(Platform::iPadOS, {"input.pointer", "input.pencil"}),
                                      hubWith({"input.receive"}))
            .active("s", 9)
            .updating(figures, 100);
    for (const auto& hub : hubs) {
        for (const auto& [reason, text] : reasons) {
            SCOPED_TRACE(std::string(hub.name) + " " + std::string(toString(reason)));
            const auto stopped = running.stopped(reason, hub.hub);
            EXPECT_EQ(stopped.phase, Phase::stopped);
            EXPECT_EQ(stopped.stoppedReason, std::string(toString(reason)));
            EXPECT_EQ(stopped.summary, text);
            EXPECT_EQ(stopped.canvasText, "Input telemetry stopped");
            EXPECT_EQ(stopped.primaryActionTitle, hub.restart ? "Start Input" : "Pair or reconnect");
            EXPECT_EQ(stopped.secondaryActionTitle,
                      hub.restart ? std::nullopt : std::optional<std::string>("Troubleshoot"));
            EXPECT_EQ(stopped.isStartEnabled, hub.restart);
            EXPECT_EQ(stopped.canTroubleshoot, !hub.restart);
            EXPECT_FALSE(stopped.isStopVisible);
            EXPECT_EQ(stopped.receiverCapabilities, hub.hub.capabilities);
            EXPECT_EQ(stopped.touchStatus, "Pointer stopped");
            EXPECT_EQ(stopped.pencilStatus, "Stopped");
            EXPECT_EQ(stopped.targetStatus, hub.hub.selectedEndpoint->displayName);
            // The last figures stay visible.
            EXPECT_EQ(stopped.inputSessionId, "s");
            EXPECT_EQ(stopped.p95LatencyMs, 3);
            EXPECT_EQ(stopped.eventCount, 5);
            EXPECT_EQ(stopped.lastAckEventId, 4U);
            EXPECT_EQ(stopped.startedAtNs, 9);
        }
    }
    const auto touchOnly = InputCanvasUIState::from(identityFor(Platform::iPadOS, {"input.touch"}),
                                                         hubWith({"input.receive"}));
    const auto unselected = hubWith({}, false, false);
    const auto stopped = touchOnly.stopped(Reason::userStop, unselected);
    EXPECT_EQ(stopped.touchStatus, "Stopped");
    EXPECT_EQ(stopped.pencilStatus, "No Pencil detected");
    EXPECT_EQ(stopped.targetStatus, "Studio PC");
}

TEST(InputCanvasUIState, TroubleshootingGuidanceOnAReadyCanvas) {
    const auto ready = readyMac();
    auto hub = hubWith({"input.receive", "display.host"}, true, false);
    hub.sessionId = "bridge-2";
    const auto guided = ready.troubleshootingGuidance(hub);
    auto expected = ready;
    const std::string online =
        "Check that Windows advertises input.receive, keep the Apple client awake, and "
        "retry only from the visible Start Input action.";
    expected.summary = online;
    expected.canvasText = "Input troubleshooting\n" + online;
    expected.sessionId = "bridge-2";
    expected.receiverCapabilities = hub.capabilities;
    expected.canTroubleshoot = true;
    EXPECT_EQ(guided, expected);
    EXPECT_TRUE(guided.isStartEnabled);
    EXPECT_EQ(guided.phase, Phase::ready);

    auto offline = hubWith({}, false);
    offline.sessionId.reset();
    offline.selectedEndpoint->displayName = "Other PC";
    const auto offlineGuided = ready.troubleshootingGuidance(offline);
    EXPECT_EQ(offlineGuided.summary,
              "Pair or reconnect to Windows before starting Input Canvas. Background capture "
              "and Windows input injection are not claimed.");
    EXPECT_EQ(offlineGuided.sessionId, "bridge-1");
    EXPECT_EQ(offlineGuided.targetStatus, "Other PC");
}

} // namespace
} // namespace input_canvas_ui_state_tests
} // namespace quandrel
