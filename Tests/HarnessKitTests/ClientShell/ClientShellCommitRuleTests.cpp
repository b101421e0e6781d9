// Every operation of the shell model through one checker: a refused one leaves the
// snapshot as it was; a successful one changes only the sub-states it replaces and
// returns what now stands in the snapshot.

#include "HarnessKitTests/ClientShell/ClientShellTestSupport.hpp"

#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/Clipboard/ClipboardOfferTcpClient+LoopbackServing.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace client_shell_commit_rule_tests {
namespace {

using testing::changedFields;
using testing::listedEndpoint;
using testing::onlineResult;
using testing::shellIdentity;
using Fields = std::set<std::string>;
using Model = ClientShellViewModel;

const Fields hubAndCanvases = {"bridgeHub", "inputCanvas", "displayCanvas"};

PairingTcpClientResult challenge() {
    PairingTcpClientResult result;
    result.host = "192.0.2.10";
    result.port = 48223;
    result.challenge.pairingId = "pair-1";
    result.challenge.pinDisplay = "123 456";
    return result;
}

// An online shell with a pairing at its challenge and a listed host.
Model busyShell() {
    Model model(shellIdentity());
    model.recordLiveDiscoveryAdvertisement(
        [] {
            auto advertisement = shellIdentity().discoveryAdvertisement(48225);
            advertisement.host = "192.0.2.10";
            return advertisement;
        }(),
        "now");
    model.recordProductPairingConnecting("192.0.2.10", "48223");
    model.recordProductPairingChallenge(challenge());
    return model;
}

Model idleShell() {
    return Model(shellIdentity());
}

TEST(ClientShellCommitRule, ARefusedOperationLeavesTheSnapshotAsItWas) {
    struct Row {
        const char* name;
        std::function<Model()> start;
        std::function<void(Model&)> operation;
    };
    auto unparsable = clipboardOfferFixture();
    unparsable.payloadBase64 = "not base64!";
    auto phone = shellIdentity();
    phone.platform = ClientPlatform::iOS;
    WindowsDashboardStatus noSections;
    FileTransferInit noItems = FileTransferTcpLoopback::makeOffer(bytesOf("x"));
    noItems.items.clear();
    DisplayFramePreview preview;
    preview.frame.width = 1;
    preview.frame.height = 1;

    const std::vector<Row> rows = {
        {"missed selection", idleShell,
         [](Model& m) { m.selectDiscoveredBridgeServiceTarget("192.0.2.99:1"); }},
        {"discovery without a record", idleShell,
         [&](Model& m) { m.recordWindowsBridgeServiceDiscovery(noSections, "now"); }},
        {"refused discovery record", idleShell,
         [](Model& m) { m.recordWindowsBridgeServiceDiscovery(WindowsBridgeServiceDiscovery{}, "now"); }},
        {"start from unavailable", idleShell, [](Model& m) { m.startInputCanvas("input-1", 1); }},
        {"diagnostics while not capturing", busyShell,
         [](Model& m) { m.recordInputCanvasDiagnostics(InputEventDiagnosticsSnapshot{}, 50); }},
        {"limited viewer preview from unavailable", [&] { return Model(phone); },
         [&](Model& m) {
             m.recordDisplayCanvasPreview(preview, CanvasDisplayMode::extendedScreen, std::nullopt, "t");
         }},
        {"extended screen with other metadata", busyShell,
         [](Model& m) { m.recordDisplayCanvasExtendedConnected("d", DisplayFrameMetadata{}); }},
        {"invalid handoff target", idleShell,
         [](Model& m) {
             m.recordProductPairingHandoff(WindowsDashboardProductPairing{"", "", "", "h", ""});
         }},
        {"handoff without product", idleShell, [&](Model& m) { m.recordProductPairingHandoff(noSections); }},
        {"invalid port", busyShell, [](Model& m) { m.recordProductPairingConnecting("h", "0"); }},
        {"refused file offer", idleShell, [&](Model& m) { m.recordFileTransferOffer(noItems); }},
        {"decline on an empty inbox", idleShell,
         [](Model& m) { m.declineCurrentProductInboxTransfer("no"); }},
        {"retry on an empty inbox", idleShell, [](Model& m) { m.retryCurrentProductInboxTransfer(); }},
        {"refused self-test", idleShell,
         [](Model& m) {
             m.runLocalFileTransferDiagnostics(
                 []() -> FileTransferTcpLoopbackResult { throw FrameError::truncatedHeader(); });
         }},
        {"share state without product", idleShell,
         [&](Model& m) { m.recordProductClipboardShareState(noSections); }},
        {"invalid share state", idleShell,
         [](Model& m) { m.recordProductClipboardShareState(WindowsDashboardProductClipboard{}); }},
        {"accept without preview", idleShell, [](Model& m) { m.acceptProductClipboardOffer("req", 1); }},
        {"copy without preview", idleShell, [](Model& m) { m.copyProductClipboardOffer("req", 1); }},
        {"prepare without offer", idleShell, [](Model& m) { m.prepareClipboardRequest("req", 1); }},
        {"clipboard offer", idleShell, [&](Model& m) { m.recordClipboardOffer(unparsable); }},
        {"display frame", idleShell, [](Model& m) { m.recordDisplayFrame(DisplayFrame{}); }},
        {"missing real-display live lane", idleShell,
         [&](Model& m) { m.recordDashboardRealDisplayLive(noSections); }},
        {"missing clipboard operator", idleShell,
         [&](Model& m) { m.recordLiveClipboardOperator(noSections); }},
        {"invalid clipboard operator", idleShell,
         [](Model& m) {
             WindowsDashboardStatus status;
             status.liveClipboardOperator = WindowsDashboardLiveClipboardOperator{};
             m.recordLiveClipboardOperator(status);
         }},
        {"missing serve operator", idleShell, [&](Model& m) { m.recordLiveServeOperator(noSections); }},
        {"invalid serve operator", idleShell,
         [](Model& m) {
             WindowsDashboardStatus status;
             status.liveServeOperator = WindowsDashboardLiveServeOperator{};
             m.recordLiveServeOperator(status);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Model model = row.start();
        const auto before = model.snapshot();
        EXPECT_ANY_THROW(row.operation(model));
        EXPECT_EQ(model.snapshot(), before);
    }

    // The one exception: a refused product clipboard offer is recorded, then thrown.
    Model model = idleShell();
    const auto before = model.snapshot();
    EXPECT_THROW(model.recordProductClipboardOffer(unparsable, "Desk PC"), ClipboardClientError);
    EXPECT_EQ(changedFields(before, model.snapshot()), (Fields{"productClipboard", "clipboard"}));
}

TEST(ClientShellCommitRule, ASuccessfulOperationReplacesOnlyItsSubStates) {
    struct Row {
        const char* name;
        std::function<Model()> start;
        Fields replaces;
        // Runs the operation; true when what it returned stands in the snapshot.
        std::function<bool(Model&)> operation;
    };
    WindowsDashboardStatus status;
    status.discovery = WindowsBridgeServiceDiscovery{
        "discoverable", "_quandrel._tcp", "w", "Desk", "192.0.2.12", 48225, "192.0.2.12:48225", "s", {}, {}};
    status.pairing =
        WindowsDashboardPairing{WindowsDashboardProductPairing{"s", "s", "c", "192.0.2.10:48223", "m"}};
    status.clipboardSharing = WindowsDashboardClipboardSharing{
        "s", "s", "c", "c",
        WindowsDashboardProductClipboard{"Ready for Mac preview", "Windows is sharing.",
                                         "Quandrel.Host bridge-session-listen-clipboard-current-json 48225",
                                         " ", "Review on the Mac, then Accept / Copy."}};
    status.mvpVisibleLanes.lanes = {{"Real display live", "Ready", "Dashboard", "live"}};
    status.liveClipboardOperator = WindowsDashboardLiveClipboardOperator{
        "Ready to share",
        "s",
        "clipboard-offer-current-json",
        std::string(WindowsDashboardLiveRealDisplayConsumer::expectedClipboardArtifact),
        "h:48223",
        "connect"};
    status.liveServeOperator = WindowsDashboardLiveServeOperator{
        "Ready to start",
        "s",
        std::string(WindowsDashboardLiveRealDisplayConsumer::expectedDirectLiveServeScript) + " " +
            std::string(WindowsDashboardLiveRealDisplayConsumer::expectedDirectLiveServeOutputRoot),
        "h:48223",
        "h:48224",
        "READY marker"};
    const auto offer = clipboardOfferFixture();
    DisplayFramePreview preview;
    preview.frame.width = 1;
    preview.frame.height = 1;
    const auto withOffer = [&] {
        Model model = busyShell();
        model.recordProductClipboardOffer(offer, "Desk PC");
        return model;
    };
    const auto online = [&] {
        Model model = busyShell();
        model.recordBridgeSessionOnline(onlineResult());
        return model;
    };
    const auto capturing = [&] {
        Model model = online();
        model.startInputCanvas("input-1", 1);
        return model;
    };
    const auto S = [](Model& m) -> const ClientShellSnapshot& { return m.snapshot(); };
    const DemoLiveSessionHandoffReadiness readiness;

    const std::vector<Row> rows = {
        {"markPlaceholderPeer",
         idleShell,
         {"readiness"},
         [&](Model& m) { return m.markPlaceholderPeer("P") == S(m); }},
        {"markDiscoveredHost",
         idleShell,
         {"bridgeHub", "inputCanvas", "displayCanvas", "readiness"},
         [&](Model& m) { return m.markDiscoveredHost(shellIdentity().discoveryAdvertisement(1)) == S(m); }},
        {"recordWindowsBridgeServiceDiscovery",
         idleShell,
         {"bridgeHub", "inputCanvas", "displayCanvas", "readiness"},
         [&](Model& m) { return m.recordWindowsBridgeServiceDiscovery(status, "now") == S(m).bridgeHub; }},
        {"recordLiveDiscoveryAdvertisement",
         idleShell,
         {"bridgeHub", "inputCanvas", "displayCanvas", "readiness"},
         [&](Model& m) {
             return m.recordLiveDiscoveryAdvertisement(shellIdentity().discoveryAdvertisement(2), "n") ==
                    S(m).bridgeHub;
         }},
        {"recordBridgeHubExpiredEndpoint", busyShell, hubAndCanvases,
         [&](Model& m) {
             return m.recordBridgeHubExpiredEndpoint(listedEndpoint("h", 1, "n"), "old") == S(m).bridgeHub;
         }},
        {"selectDiscoveredBridgeServiceTarget", busyShell, hubAndCanvases,
         [&](Model& m) {
             return m.selectDiscoveredBridgeServiceTarget("192.0.2.10:48225") == S(m).bridgeHub;
         }},
        {"recordBridgeHubDiscovering", idleShell, hubAndCanvases,
         [&](Model& m) { return m.recordBridgeHubDiscovering() == S(m).bridgeHub; }},
        {"recordLocalNetworkPermissionNeeded", idleShell, hubAndCanvases,
         [&](Model& m) { return m.recordLocalNetworkPermissionNeeded() == S(m).bridgeHub; }},
        {"recordLocalNetworkPermissionDenied", idleShell, hubAndCanvases,
         [&](Model& m) { return m.recordLocalNetworkPermissionDenied() == S(m).bridgeHub; }},
        {"recordBridgeHubNoHostsFound", idleShell, hubAndCanvases,
         [&](Model& m) { return m.recordBridgeHubNoHostsFound("none") == S(m).bridgeHub; }},
        {"recordBridgeHubManualEndpoint", idleShell, hubAndCanvases,
         [&](Model& m) { return m.recordBridgeHubManualEndpoint("h", 1, std::nullopt) == S(m).bridgeHub; }},
        {"recordBridgeSessionConnecting",
         online,
         {"bridgeHub", "inputCanvas", "displayCanvas", "trustedWindowsSession"},
         [&](Model& m) { return m.recordBridgeSessionConnecting("h", 1) == S(m).bridgeHub; }},
        {"recordBridgeSessionOnline",
         busyShell,
         {"bridgeHub", "inputCanvas", "displayCanvas", "trustedWindowsSession", "productPairing"},
         [&](Model& m) { return m.recordBridgeSessionOnline(onlineResult()) == S(m).bridgeHub; }},
        {"recordBridgeSessionOffline",
         online,
         {"bridgeHub", "inputCanvas", "displayCanvas", "trustedWindowsSession"},
         [&](Model& m) { return m.recordBridgeSessionOffline("r") == S(m).bridgeHub; }},
        {"recordBridgeSessionReconnecting",
         online,
         {"bridgeHub", "inputCanvas", "displayCanvas", "trustedWindowsSession"},
         [&](Model& m) { return m.recordBridgeSessionReconnecting() == S(m).bridgeHub; }},
        {"recordBridgeSessionFailure",
         online,
         {"bridgeHub", "inputCanvas", "displayCanvas", "trustedWindowsSession"},
         [&](Model& m) { return m.recordBridgeSessionFailure(std::runtime_error("x")) == S(m).bridgeHub; }},
        {"recordBridgeSessionDisconnected",
         online,
         {"bridgeHub", "inputCanvas", "displayCanvas", "trustedWindowsSession"},
         [&](Model& m) { return m.recordBridgeSessionDisconnected("r") == S(m).bridgeHub; }},
        {"recordInputCanvasReadiness",
         online,
         {"inputCanvas"},
         [&](Model& m) { return m.recordInputCanvasReadiness() == S(m).inputCanvas; }},
        {"startInputCanvas",
         online,
         {"inputCanvas"},
         [&](Model& m) { return m.startInputCanvas("i", 1) == S(m).inputCanvas; }},
        {"recordInputCanvasDiagnostics",
         capturing,
         {"inputCanvas"},
         [&](Model& m) {
             return m.recordInputCanvasDiagnostics(InputEventDiagnosticsSnapshot{}, 50) == S(m).inputCanvas;
         }},
        {"stopInputCanvas",
         capturing,
         {"inputCanvas"},
         [&](Model& m) {
             return m.stopInputCanvas(InputCanvasStopReason::userStop) == S(m).inputCanvas;
         }},
        {"recordInputCanvasExit",
         capturing,
         {"inputCanvas"},
         [&](Model& m) { return m.recordInputCanvasExit() == S(m).inputCanvas; }},
        {"recordInputCanvasBackgrounded",
         capturing,
         {"inputCanvas"},
         [&](Model& m) { return m.recordInputCanvasBackgrounded() == S(m).inputCanvas; }},
        {"recordInputCanvasTroubleshooting",
         capturing,
         {"inputCanvas"},
         [&](Model& m) { return m.recordInputCanvasTroubleshooting() == S(m).inputCanvas; }},
        {"recordDisplayCanvasReadiness",
         idleShell,
         {"displayCanvas"},
         [&](Model& m) { return m.recordDisplayCanvasReadiness() == S(m).displayCanvas; }},
        {"recordDisplayCanvasPreview",
         online,
         {"displayCanvas"},
         [&](Model& m) {
             return m.recordDisplayCanvasPreview(preview, CanvasDisplayMode::previewFrame, 30, "s") ==
                    S(m).displayCanvas;
         }},
        {"recordDisplayCanvasExtendedConnected",
         online,
         {"displayCanvas"},
         [&](Model& m) {
             DisplayFrameMetadata metadata;
             metadata.mode = CanvasDisplayMode::extendedScreen;
             return m.recordDisplayCanvasExtendedConnected("d", metadata) == S(m).displayCanvas;
         }},
        {"recordDisplayCanvasDegraded",
         online,
         {"displayCanvas"},
         [&](Model& m) { return m.recordDisplayCanvasDegraded("r", "q") == S(m).displayCanvas; }},
        {"recordDisplayCanvasFailure",
         online,
         {"displayCanvas"},
         [&](Model& m) { return m.recordDisplayCanvasFailure("r") == S(m).displayCanvas; }},
        {"stopDisplayCanvas",
         online,
         {"displayCanvas"},
         [&](Model& m) {
             return m.stopDisplayCanvas(DisplayCanvasStopReason::userStop) == S(m).displayCanvas;
         }},
        {"retryDisplayCanvas",
         online,
         {"displayCanvas"},
         [&](Model& m) { return m.retryDisplayCanvas() == S(m).displayCanvas; }},
        {"recordDisplayCanvasTroubleshooting",
         online,
         {"displayCanvas"},
         [&](Model& m) { return m.recordDisplayCanvasTroubleshooting() == S(m).displayCanvas; }},
        {"recordDisplayCursorFeedback",
         online,
         {"displayCanvas"},
         [&](Model& m) { return m.recordDisplayCursorFeedback(1, 5, false) == S(m).displayCanvas; }},
        {"recordDisplayCursorFeedbackAge",
         online,
         {"displayCanvas"},
         [&](Model& m) { return m.recordDisplayCursorFeedbackAge(1, 0, 5) == S(m).displayCanvas; }},
        {"recordDisplayCursorRenderConfirmation",
         online,
         {"displayCanvas"},
         [&](Model& m) { return m.recordDisplayCursorRenderConfirmation(1, 0, 5) == S(m).displayCanvas; }},
        {"resetDisplayCursorFeedback",
         online,
         {"displayCanvas"},
         [&](Model& m) { return m.resetDisplayCursorFeedback() == S(m).displayCanvas; }},
        {"recordPairingChallenge",
         idleShell,
         {"readiness"},
         [&](Model& m) { return m.recordPairingChallenge(challenge().challenge, "Desk") == S(m); }},
        {"recordProductPairingHandoff",
         idleShell,
         {"productPairing"},
         [&](Model& m) { return m.recordProductPairingHandoff(status) == S(m).productPairing; }},
        {"recordProductPairingHandoff readiness",
         idleShell,
         {"productPairing"},
         [&](Model& m) { return m.recordProductPairingHandoff(readiness) == S(m).productPairing; }},
        {"recordProductPairingConnecting",
         idleShell,
         {"productPairing"},
         [&](Model& m) { return m.recordProductPairingConnecting("h", "1") == S(m).productPairing; }},
        {"recordProductPairingChallenge",
         idleShell,
         {"productPairing"},
         [&](Model& m) { return m.recordProductPairingChallenge(challenge()) == S(m).productPairing; }},
        {"recordProductPairingConfirmed", busyShell, hubAndCanvases,
         [&](Model& m) { return m.recordProductPairingConfirmed(challenge()) == S(m).bridgeHub; }},
        {"recordProductPairingFailure",
         idleShell,
         {"productPairing"},
         [&](Model& m) {
             return m.recordProductPairingFailure(std::runtime_error("x")) == S(m).productPairing;
         }},
        {"recordProductInboxState",
         idleShell,
         {"productInbox"},
         [&](Model& m) {
             return m.recordProductInboxState(FileTransferReceiverState{}, "D",
                                              InboxSourceContext::sendFiles()) == S(m).productInbox;
         }},
        {"recordFileTransferOffer",
         idleShell,
         {"fileReceive", "productInbox"},
         [&](Model& m) {
             return m.recordFileTransferOffer(FileTransferTcpLoopback::makeOffer(bytesOf("x"))) ==
                    S(m).fileReceive;
         }},
        {"declineCurrentProductInboxTransfer",
         [&] {
             Model model = idleShell();
             model.recordFileTransferOffer(FileTransferTcpLoopback::makeOffer(bytesOf("x")));
             return model;
         },
         {"productInbox"},
         [&](Model& m) { return m.declineCurrentProductInboxTransfer("no") == S(m).productInbox; }},
        {"retryCurrentProductInboxTransfer",
         [&] {
             FileTransferReceiver receiver;
             receiver.offer(FileTransferTcpLoopback::makeOffer(bytesOf("x")));
             const auto failed = receiver.fail("connection lost", true, std::nullopt);
             Model model = idleShell();
             model.recordProductInboxState(failed, "D", InboxSourceContext::sendFiles());
             return model;
         },
         {"productInbox"},
         [&](Model& m) { return m.retryCurrentProductInboxTransfer() == S(m).productInbox; }},
        {"recordLoopbackResult",
         idleShell,
         {"fileReceive"},
         [&](Model& m) { return m.recordLoopbackResult({}) == S(m).fileReceive; }},
        {"runLocalFileTransferDiagnostics",
         idleShell,
         {"fileReceive"},
         [&](Model& m) {
             return m.runLocalFileTransferDiagnostics([] {
                 return FileTransferTcpLoopbackResult{1, 1, "a", {}};
             }) == S(m).fileReceive;
         }},
        {"recordFileTransferFailure",
         idleShell,
         {"fileReceive"},
         [&](Model& m) { return m.recordFileTransferFailure(std::runtime_error("x")) == S(m).fileReceive; }},
        {"recordProductClipboardShareState",
         idleShell,
         {"productClipboard"},
         [&](Model& m) { return m.recordProductClipboardShareState(status) == S(m).productClipboard; }},
        {"recordProductClipboardOffer",
         idleShell,
         {"productClipboard", "clipboard"},
         [&](Model& m) { return m.recordProductClipboardOffer(offer, "D") == S(m).productClipboard; }},
        {"acceptProductClipboardOffer",
         withOffer,
         {"productClipboard", "clipboard"},
         [&](Model& m) { return m.acceptProductClipboardOffer("r", 1).state == S(m).productClipboard; }},
        {"copyProductClipboardOffer",
         withOffer,
         {"productClipboard", "clipboard"},
         [&](Model& m) { return m.copyProductClipboardOffer("r", 1).state == S(m).productClipboard; }},
        {"rejectProductClipboardOffer",
         withOffer,
         {"productClipboard", "clipboard"},
         [&](Model& m) { return m.rejectProductClipboardOffer() == S(m).productClipboard; }},
        {"prepareClipboardRequest",
         withOffer,
         {"clipboard"},
         [&](Model& m) { return m.prepareClipboardRequest("r", 1) == S(m).clipboard.request; }},
        {"recordProductClipboardFailure",
         withOffer,
         {"productClipboard"},
         [&](Model& m) {
             return m.recordProductClipboardFailure(std::runtime_error("x")) == S(m).productClipboard;
         }},
        {"recordClipboardOffer",
         idleShell,
         {"clipboard"},
         [&](Model& m) { return m.recordClipboardOffer(offer) == S(m).clipboard; }},
        {"recordClipboardFailure",
         idleShell,
         {"clipboard"},
         [&](Model& m) { return m.recordClipboardFailure(std::runtime_error("x")) == S(m).clipboard; }},
        {"recordDisplayPreviewFailure",
         idleShell,
         {"displayPreview"},
         [&](Model& m) {
             return m.recordDisplayPreviewFailure(std::runtime_error("x")) == S(m).displayPreview;
         }},
        {"clearDisplayPreview",
         idleShell,
         {"displayPreview"},
         [&](Model& m) { return m.clearDisplayPreview() == S(m).displayPreview; }},
        {"recordDashboardActions",
         idleShell,
         {"dashboardActions"},
         [&](Model& m) {
             WindowsDemoPackage package;
             package.dashboardActions = {{"a", "s", "s", {}}};
             return m.recordDashboardActions(package) == S(m).dashboardActions;
         }},
        {"recordPairingEndpoint",
         idleShell,
         {"pairingEndpoint"},
         [&](Model& m) {
             return m.recordPairingEndpoint(WindowsDemoPairingEndpoint{}) == S(m).pairingEndpoint;
         }},
        {"recordMvpVisibleLanes",
         idleShell,
         {"mvpVisibleLanes"},
         [&](Model& m) { return m.recordMvpVisibleLanes(status) == S(m).mvpVisibleLanes; }},
        {"recordRealDisplayCapture",
         idleShell,
         {"realDisplayCapture"},
         [&](Model& m) {
             return m.recordRealDisplayCapture(WindowsDemoLaunchpad{}) == S(m).realDisplayCapture;
         }},
        {"recordDashboardRealDisplayLive",
         idleShell,
         {"dashboardRealDisplayLive"},
         [&](Model& m) { return m.recordDashboardRealDisplayLive(status) == S(m).dashboardRealDisplayLive; }},
        {"recordLiveDisplayDemoHandoff",
         idleShell,
         {"liveDisplayDemo"},
         [&](Model& m) { return m.recordLiveDisplayDemoHandoff(readiness) == S(m).liveDisplayDemo; }},
        {"recordLiveDisplayDemoPairing",
         idleShell,
         {"liveDisplayDemo"},
         [&](Model& m) { return m.recordLiveDisplayDemoPairing(challenge()) == S(m).liveDisplayDemo; }},
        {"recordLiveDisplayDemoFrame",
         idleShell,
         {"liveDisplayDemo"},
         [&](Model& m) {
             return m.recordLiveDisplayDemoFrame(DisplayFrameTcpClientResult{}) == S(m).liveDisplayDemo;
         }},
        {"recordLiveDisplayDemoFailure",
         idleShell,
         {"liveDisplayDemo"},
         [&](Model& m) {
             return m.recordLiveDisplayDemoFailure(std::runtime_error("x")) == S(m).liveDisplayDemo;
         }},
        {"recordLiveClipboardOperator",
         idleShell,
         {"liveClipboardOperator"},
         [&](Model& m) { return m.recordLiveClipboardOperator(status) == S(m).liveClipboardOperator; }},
        {"recordLiveServeOperator",
         idleShell,
         {"liveServeOperator"},
         [&](Model& m) { return m.recordLiveServeOperator(status) == S(m).liveServeOperator; }},
        {"recordGuidedMvpSession",
         idleShell,
         {"guidedMvpSession"},
         [&](Model& m) {
             return m.recordGuidedMvpSession({}, {"h", 1}, {"h", 2}, "a", "b", "c", std::nullopt,
                                             std::nullopt) == S(m).guidedMvpSession;
         }},
        {"recordPreLiveReadiness",
         idleShell,
         {"preLiveReadiness"},
         [&](Model& m) {
             const PreLiveReadinessReport report("M", "0.1", "d", "n", {});
             return m.recordPreLiveReadiness(report) == S(m).preLiveReadiness;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Model model = row.start();
        const auto before = model.snapshot();
        EXPECT_TRUE(row.operation(model)) << "the returned value is not what the snapshot holds";
        const auto changed = changedFields(before, model.snapshot());
        for (const auto& field : changed) {
            EXPECT_TRUE(row.replaces.count(field)) << field << " changed";
        }
    }
}

} // namespace
} // namespace client_shell_commit_rule_tests
} // namespace quandrel
