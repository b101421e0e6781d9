#include "HarnessKitTests/ClientShell/ClientShellTestSupport.hpp"

#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace client_shell_dashboard_tests {
namespace {

using testing::changedFields;
using testing::shellIdentity;
using Fields = std::set<std::string>;

const std::string root = ".tmp\\windows-mvp-direct-live-serve-live";

WindowsDemoPackage demoPackage(std::string laneName) {
    WindowsDemoPackage package;
    package.pairingEndpoint = {"Pairing endpoint", "_quandrel._tcp", "desk-pc", "48223", "win-1", "0.1"};
    package.mvpVisibleLanes = {{std::move(laneName), "Ready", "Dashboard", "run lane"}};
    package.dashboardActions = {{"Pair Mac", "Ready", "Pair this Mac.", {"pair"}}};
    return package;
}

WindowsDashboardLiveClipboardOperator clipboardOperator() {
    return {"Ready to share",
            "Clipboard operator",
            "Quandrel.Host clipboard-offer-current-json",
            root + "\\clipboard-offer-current.json",
            "192.0.2.1:48223",
            "Press connect on the Mac."};
}

WindowsDashboardLiveServeOperator serveOperator() {
    return {"Ready to start",
            "Live serve operator",
            "pwsh scripts/smoke/windows-mvp-direct-live-serve.ps1 -OutputRoot " + root,
            "192.0.2.1:48223",
            "192.0.2.1:48224",
            "Wait for the READY marker, then connect."};
}

TEST(ClientShellDashboard, LaneRecordsReplaceWholeAndTouchNothingElse) {
    ClientShellViewModel model(shellIdentity());
    const auto before = model.snapshot();
    const auto package = demoPackage("Pair");
    EXPECT_EQ(model.recordDashboardActions(package), DashboardActionsState::ready(package));
    EXPECT_EQ(model.recordMvpVisibleLanes(package), DemoVisibleLanesState::ready(package));
    EXPECT_EQ(model.recordPairingEndpoint(package), DemoPairingEndpointState::from(package.pairingEndpoint));
    auto second = package.pairingEndpoint;
    second.hostName = "lab-pc";
    EXPECT_EQ(model.recordPairingEndpoint(second).hostName, "lab-pc");

    WindowsDashboardStatus status;
    status.mvpVisibleLanes.summary = "not recorded";
    status.mvpVisibleLanes.lanes = {{"Real display live", "Ready", "Dashboard", "live"}};
    EXPECT_EQ(model.recordMvpVisibleLanes(status), DemoVisibleLanesState::ready(status.mvpVisibleLanes.lanes));
    const auto live = model.recordDashboardRealDisplayLive(status);
    EXPECT_EQ(live, DashboardRealDisplayLiveState::from(status));

    WindowsDemoLaunchpad launchpad;
    launchpad.realDisplayCapture.marker = "CAPTURE_OK";
    launchpad.realDisplayCapture.frame.width = 1;
    launchpad.realDisplayCapture.frame.height = 1;
    EXPECT_EQ(model.recordRealDisplayCapture(launchpad),
              RealDisplayCaptureState::from(launchpad.realDisplayCapture));

    WindowsDemoPackage bare;
    EXPECT_EQ(model.recordDashboardActions(bare), DashboardActionsState::idle());
    EXPECT_EQ(
        changedFields(before, model.snapshot()),
        (Fields{"pairingEndpoint", "mvpVisibleLanes", "dashboardRealDisplayLive", "realDisplayCapture"}));

    // A status without the lane leaves the earlier value.
    const auto kept = model.snapshot();
    status.mvpVisibleLanes.lanes = {{"Real display live ", "Ready", "Dashboard", "live"}};
    try {
        model.recordDashboardRealDisplayLive(status);
        ADD_FAILURE() << "recorded a status without the lane";
    } catch (const WindowsDashboardLiveRealDisplayConsumerError& error) {
        EXPECT_STREQ(error.what(), "Missing Windows Dashboard Real display live lane");
    }
    EXPECT_EQ(model.snapshot(), kept);
}

TEST(ClientShellDashboard, ClipboardOperatorChecksInOrder) {
    struct Row {
        const char* name;
        std::function<void(WindowsDashboardLiveClipboardOperator&)> change;
        std::optional<std::string> field;
    };
    const std::vector<Row> rows = {
        {"as written", [](auto&) {}, std::nullopt},
        {"serve command", [](auto& r) { r.command = "Quandrel.Host clipboard-offer-serve-current-json"; },
         std::nullopt},
        {"longer port", [](auto& r) { r.pairingTarget = "h:482230"; }, std::nullopt},
        {"composed artifact", [](auto& r) { r.summary = "caf\u00e9"; }, std::nullopt},
        {"trailing blank", [](auto& r) { r.status = "Ready to share "; }, "status"},
        {"status and artifact",
         [](auto& r) {
             r.status = "ready to share";
             r.outputArtifact = "x";
         },
         "status"},
        {"command", [](auto& r) { r.command = "Quandrel.Host clipboard-offer"; }, "command"},
        {"artifact with slashes",
         [](auto& r) {
             r.outputArtifact = ".tmp/windows-mvp-direct-live-serve-live/clipboard-offer-current.json";
         },
         "outputArtifact"},
        {"pairing port", [](auto& r) { r.pairingTarget = "h:48224"; }, "pairingTarget"},
        {"instruction", [](auto& r) { r.macInstruction = "Press Connect."; }, "macInstruction"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClientShellViewModel model(shellIdentity());
        WindowsDashboardStatus status;
        status.liveClipboardOperator = clipboardOperator();
        row.change(*status.liveClipboardOperator);
        const auto before = model.snapshot();
        if (!row.field) {
            EXPECT_EQ(model.recordLiveClipboardOperator(status),
                      LiveClipboardOperatorState::from(*status.liveClipboardOperator));
            EXPECT_EQ(changedFields(before, model.snapshot()), Fields{"liveClipboardOperator"});
            continue;
        }
        try {
            model.recordLiveClipboardOperator(status);
            ADD_FAILURE() << "recorded";
        } catch (const LiveClipboardOperatorStateError& error) {
            EXPECT_EQ(error, LiveClipboardOperatorStateError::invalidDashboardOperator(*row.field));
        }
        EXPECT_EQ(model.snapshot(), before);
    }
    ClientShellViewModel model(shellIdentity());
    WindowsDashboardStatus status;
    status.liveClipboardOperator = clipboardOperator();
    model.recordLiveClipboardOperator(status);
    const auto kept = model.snapshot();
    EXPECT_THROW(model.recordLiveClipboardOperator(WindowsDashboardStatus{}),
                 LiveClipboardOperatorStateError);
    EXPECT_EQ(model.snapshot(), kept);
}

TEST(ClientShellDashboard, LiveServeOperatorChecksInOrder) {
    struct Row {
        const char* name;
        std::function<void(WindowsDashboardLiveServeOperator&)> change;
        std::optional<std::string> field;
    };
    const std::vector<Row> rows = {
        {"as written", [](auto&) {}, std::nullopt},
        {"trailing blank", [](auto& r) { r.status = "Ready to start "; }, "status"},
        {"no root", [](auto& r) { r.command = "pwsh scripts/smoke/windows-mvp-direct-live-serve.ps1"; },
         "command"},
        {"no script", [](auto& r) { r.command = "pwsh run.ps1 " + root; }, "command"},
        {"pairing", [](auto& r) { r.pairingTarget = "h:48225"; }, "pairingTarget"},
        {"display on the pairing port", [](auto& r) { r.displayTarget = "h:48223"; }, "displayTarget"},
        {"lower-case marker", [](auto& r) { r.macInstruction = "Wait for the ready marker."; },
         "macInstruction"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClientShellViewModel model(shellIdentity());
        WindowsDashboardStatus status;
        status.liveServeOperator = serveOperator();
        row.change(*status.liveServeOperator);
        const auto before = model.snapshot();
        if (!row.field) {
            EXPECT_EQ(model.recordLiveServeOperator(status),
                      LiveServeOperatorState::from(*status.liveServeOperator));
            continue;
        }
        try {
            model.recordLiveServeOperator(status);
            ADD_FAILURE() << "recorded";
        } catch (const LiveServeOperatorStateError& error) {
            EXPECT_EQ(error, LiveServeOperatorStateError::invalidDashboardOperator(*row.field));
            EXPECT_EQ(std::string(error.what()),
                      "Invalid Windows Dashboard liveServeOperator field: " + *row.field);
        }
        EXPECT_EQ(model.snapshot(), before);
    }
    ClientShellViewModel model(shellIdentity());
    try {
        model.recordLiveServeOperator(WindowsDashboardStatus{});
        ADD_FAILURE() << "recorded";
    } catch (const LiveServeOperatorStateError& error) {
        EXPECT_EQ(error, LiveServeOperatorStateError::missingDashboardOperator());
    }
}

TEST(ClientShellDashboard, LiveDemoGuidedSessionAndReadiness) {
    ClientShellViewModel model(shellIdentity());
    const auto before = model.snapshot();
    PairingTcpClientResult pairing;
    pairing.host = "192.0.2.1";
    pairing.port = 48223;
    pairing.challenge.pairingId = "pair-1";
    pairing.challenge.pinDisplay = "123 456";
    const auto paired = model.recordLiveDisplayDemoPairing(pairing);
    EXPECT_EQ(paired, LiveDisplayDemoState::idle().pairingConnected(pairing));
    EXPECT_EQ(paired.phase, LiveDisplayDemoPhase::pairingConnected);
    EXPECT_FALSE(paired.expectedDisplaySessionId);

    const auto failed = model.recordLiveDisplayDemoFailure(std::runtime_error(""));
    EXPECT_EQ(failed.failureReason, "Unknown failure.");
    DemoLiveSessionHandoffReadiness readiness;
    readiness.pairingTarget = {"192.0.2.1", 48223};
    const auto handoff = model.recordLiveDisplayDemoHandoff(readiness);
    EXPECT_EQ(handoff, LiveDisplayDemoState::ready(readiness));
    EXPECT_FALSE(handoff.failureReason);
    DisplayFrameTcpClientResult frame;
    EXPECT_EQ(model.recordLiveDisplayDemoFrame(frame), handoff.frameReady(frame));

    DemoRealMachineMacEvidencePacket packet;
    packet.windowsLiveServeCommand = "pwsh scripts/smoke/windows-mvp-direct-live-serve.ps1 " + root;
    const auto guided =
        model.recordGuidedMvpSession(packet, {"192.0.2.1", 48223}, {"192.0.2.1", 48224}, "connected",
                                     "offer_received", "frame_ready", std::nullopt, "no frame yet");
    EXPECT_EQ(guided,
              GuidedMvpSessionState::from(packet, {"192.0.2.1", 48223}, {"192.0.2.1", 48224}, "connected",
                                          "offer_received", "frame_ready", std::nullopt, "no frame yet"));

    const PreLiveReadinessReport report(
        "MARKER", "0.1", "mac", "Mac",
        {PreLiveReadinessDomain("network", PreLiveReadinessStatus::attention, "Check", {})});
    EXPECT_EQ(model.recordPreLiveReadiness(report), report);
    EXPECT_EQ(changedFields(before, model.snapshot()),
              (Fields{"liveDisplayDemo", "guidedMvpSession", "preLiveReadiness"}));
}

} // namespace
} // namespace client_shell_dashboard_tests
} // namespace quandrel
