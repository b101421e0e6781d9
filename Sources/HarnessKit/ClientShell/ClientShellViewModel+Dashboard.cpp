#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Normalization.hpp"

namespace quandrel {

namespace {

// Operator texts are compared as Unicode text: case counts, nothing is trimmed,
// and canonically equivalent spellings are the same text.
bool sameText(std::string_view text, std::string_view expected) {
    return platform::canonicallyEquivalent(text, expected);
}

bool containsText(std::string_view text, std::string_view part) {
    return platform::canonicalComposition(text).find(platform::canonicalComposition(part)) !=
           std::string::npos;
}

namespace Consumer = WindowsDashboardLiveRealDisplayConsumer;

} // namespace

// MARK: dashboard lanes

DashboardActionsState ClientShellViewModel::recordDashboardActions(const WindowsDemoPackage& package) {
    ClientShellSnapshot next = snapshot_;
    next.dashboardActions = DashboardActionsState::ready(package);
    commit(next);
    return next.dashboardActions;
}

DemoPairingEndpointState
ClientShellViewModel::recordPairingEndpoint(const WindowsDemoPairingEndpoint& endpoint) {
    ClientShellSnapshot next = snapshot_;
    next.pairingEndpoint = DemoPairingEndpointState::from(endpoint);
    commit(next);
    return *next.pairingEndpoint;
}

DemoPairingEndpointState ClientShellViewModel::recordPairingEndpoint(const WindowsDemoPackage& package) {
    return recordPairingEndpoint(package.pairingEndpoint);
}

DemoVisibleLanesState ClientShellViewModel::recordMvpVisibleLanes(const WindowsDemoPackage& package) {
    ClientShellSnapshot next = snapshot_;
    next.mvpVisibleLanes = DemoVisibleLanesState::ready(package);
    commit(next);
    return next.mvpVisibleLanes;
}

DemoVisibleLanesState ClientShellViewModel::recordMvpVisibleLanes(const WindowsDashboardStatus& status) {
    ClientShellSnapshot next = snapshot_;
    next.mvpVisibleLanes = DemoVisibleLanesState::ready(status.mvpVisibleLanes.lanes);
    commit(next);
    return next.mvpVisibleLanes;
}

RealDisplayCaptureState
ClientShellViewModel::recordRealDisplayCapture(const WindowsDemoLaunchpad& launchpad) {
    ClientShellSnapshot next = snapshot_;
    next.realDisplayCapture = RealDisplayCaptureState::from(launchpad.realDisplayCapture);
    commit(next);
    return *next.realDisplayCapture;
}

DashboardRealDisplayLiveState
ClientShellViewModel::recordDashboardRealDisplayLive(const WindowsDashboardStatus& status) {
    DashboardRealDisplayLiveState live = DashboardRealDisplayLiveState::from(status);
    ClientShellSnapshot next = snapshot_;
    next.dashboardRealDisplayLive = std::move(live);
    commit(next);
    return *next.dashboardRealDisplayLive;
}

// MARK: live display demo

LiveDisplayDemoState ClientShellViewModel::commitLiveDisplayDemo(LiveDisplayDemoState demo) {
    ClientShellSnapshot next = snapshot_;
    next.liveDisplayDemo = std::move(demo);
    commit(next);
    return next.liveDisplayDemo;
}

LiveDisplayDemoState
ClientShellViewModel::recordLiveDisplayDemoHandoff(const DemoLiveSessionHandoffReadiness& readiness) {
    return commitLiveDisplayDemo(LiveDisplayDemoState::ready(readiness));
}

LiveDisplayDemoState
ClientShellViewModel::recordLiveDisplayDemoPairing(const PairingTcpClientResult& result) {
    return commitLiveDisplayDemo(snapshot_.liveDisplayDemo.pairingConnected(result));
}

LiveDisplayDemoState
ClientShellViewModel::recordLiveDisplayDemoFrame(const DisplayFrameTcpClientResult& result) {
    return commitLiveDisplayDemo(snapshot_.liveDisplayDemo.frameReady(result));
}

LiveDisplayDemoState ClientShellViewModel::recordLiveDisplayDemoFailure(const std::exception& error) {
    return commitLiveDisplayDemo(snapshot_.liveDisplayDemo.failed(error.what()));
}

// MARK: operators, guided session and readiness

LiveClipboardOperatorState
ClientShellViewModel::recordLiveClipboardOperator(const WindowsDashboardStatus& status) {
    using Error = LiveClipboardOperatorStateError;
    if (!status.liveClipboardOperator) {
        throw Error::missingDashboardOperator();
    }
    const WindowsDashboardLiveClipboardOperator& record = *status.liveClipboardOperator;
    if (!sameText(record.status, "Ready to share")) {
        throw Error::invalidDashboardOperator("status");
    }
    if (!containsText(record.command, "clipboard-offer-current-json") &&
        !containsText(record.command, "clipboard-offer-serve-current-json")) {
        throw Error::invalidDashboardOperator("command");
    }
    if (!sameText(record.outputArtifact, Consumer::expectedClipboardArtifact)) {
        throw Error::invalidDashboardOperator("outputArtifact");
    }
    if (!containsText(record.pairingTarget, ":48223")) {
        throw Error::invalidDashboardOperator("pairingTarget");
    }
    if (!containsText(record.macInstruction, "connect")) {
        throw Error::invalidDashboardOperator("macInstruction");
    }
    ClientShellSnapshot next = snapshot_;
    next.liveClipboardOperator = LiveClipboardOperatorState::from(record);
    commit(next);
    return *next.liveClipboardOperator;
}

LiveServeOperatorState
ClientShellViewModel::recordLiveServeOperator(const WindowsDashboardStatus& status) {
    using Error = LiveServeOperatorStateError;
    if (!status.liveServeOperator) {
        throw Error::missingDashboardOperator();
    }
    const WindowsDashboardLiveServeOperator& record = *status.liveServeOperator;
    if (!sameText(record.status, "Ready to start")) {
        throw Error::invalidDashboardOperator("status");
    }
    if (!containsText(record.command, Consumer::expectedDirectLiveServeScript) ||
        !containsText(record.command, Consumer::expectedDirectLiveServeOutputRoot)) {
        throw Error::invalidDashboardOperator("command");
    }
    if (!containsText(record.pairingTarget, ":48223")) {
        throw Error::invalidDashboardOperator("pairingTarget");
    }
    if (!containsText(record.displayTarget, ":48224")) {
        throw Error::invalidDashboardOperator("displayTarget");
    }
    if (!containsText(record.macInstruction, "READY marker")) {
        throw Error::invalidDashboardOperator("macInstruction");
    }
    ClientShellSnapshot next = snapshot_;
    next.liveServeOperator = LiveServeOperatorState::from(record);
    commit(next);
    return *next.liveServeOperator;
}

GuidedMvpSessionState ClientShellViewModel::recordGuidedMvpSession(
    const DemoRealMachineMacEvidencePacket& packet, const DemoLiveSessionEndpoint& pairingTarget,
    const DemoLiveSessionEndpoint& displayTarget, std::string pairingPhase, std::string clipboardPhase,
    std::string displayPhase, std::optional<std::string> pairingBlocker,
    std::optional<std::string> displayBlocker) {
    ClientShellSnapshot next = snapshot_;
    next.guidedMvpSession = GuidedMvpSessionState::from(
        packet, pairingTarget, displayTarget, std::move(pairingPhase), std::move(clipboardPhase),
        std::move(displayPhase), std::move(pairingBlocker), std::move(displayBlocker));
    commit(next);
    return *next.guidedMvpSession;
}

PreLiveReadinessReport ClientShellViewModel::recordPreLiveReadiness(const PreLiveReadinessReport& report) {
    ClientShellSnapshot next = snapshot_;
    next.preLiveReadiness = report;
    commit(next);
    return *next.preLiveReadiness;
}

} // namespace quandrel
