#include "HarnessKit/ClientShell/ClientShellSnapshot.hpp"

#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

std::string hostPort(const std::string& host, std::uint16_t port) {
    return host + ":" + platform::decimal(static_cast<std::int64_t>(port));
}

} // namespace

ClientShellSnapshot::ClientShellSnapshot(
    ClientIdentity identity, DiscoveryAdvertisement discoveryAdvertisement,
    ClientReadinessSnapshot readiness, FileReceiveDiagnostics fileReceive, BridgeHubState bridgeHub,
    std::optional<TrustedWindowsSessionState> trustedWindowsSession, ProductPairingUIState productPairing,
    ProductClipboardPreviewUIState productClipboard, FileInboxUIState productInbox,
    InputCanvasUIState inputCanvas, std::optional<DisplayCanvasUIState> displayCanvas,
    ClipboardClientState clipboard, DisplayPreviewState displayPreview,
    DashboardActionsState dashboardActions, std::optional<DemoPairingEndpointState> pairingEndpoint,
    DemoVisibleLanesState mvpVisibleLanes, std::optional<RealDisplayCaptureState> realDisplayCapture,
    std::optional<DashboardRealDisplayLiveState> dashboardRealDisplayLive,
    LiveDisplayDemoState liveDisplayDemo, std::optional<LiveClipboardOperatorState> liveClipboardOperator,
    std::optional<LiveServeOperatorState> liveServeOperator,
    std::optional<GuidedMvpSessionState> guidedMvpSession,
    std::optional<PreLiveReadinessReport> preLiveReadiness)
    : identity(std::move(identity)), discoveryAdvertisement(std::move(discoveryAdvertisement)),
      readiness(std::move(readiness)), fileReceive(std::move(fileReceive)), bridgeHub(std::move(bridgeHub)),
      trustedWindowsSession(std::move(trustedWindowsSession)), productPairing(std::move(productPairing)),
      productClipboard(std::move(productClipboard)), productInbox(std::move(productInbox)),
      inputCanvas(std::move(inputCanvas)),
      // From the stored identity and hub: the arguments have been moved from.
      displayCanvas(displayCanvas ? std::move(*displayCanvas)
                                  : DisplayCanvasUIState::from(this->identity, this->bridgeHub)),
      clipboard(std::move(clipboard)), displayPreview(std::move(displayPreview)),
      dashboardActions(std::move(dashboardActions)), pairingEndpoint(std::move(pairingEndpoint)),
      mvpVisibleLanes(std::move(mvpVisibleLanes)), realDisplayCapture(std::move(realDisplayCapture)),
      dashboardRealDisplayLive(std::move(dashboardRealDisplayLive)),
      liveDisplayDemo(std::move(liveDisplayDemo)), liveClipboardOperator(std::move(liveClipboardOperator)),
      liveServeOperator(std::move(liveServeOperator)), guidedMvpSession(std::move(guidedMvpSession)),
      preLiveReadiness(std::move(preLiveReadiness)) {}

std::string ClientShellSnapshot::capabilitiesSummary() const {
    std::string summary;
    for (std::size_t index = 0; index < identity.capabilities.size(); ++index) {
        if (index > 0) {
            summary += ", ";
        }
        summary += identity.capabilities[index];
    }
    return summary;
}

TrustedWindowsSessionState
TrustedWindowsSessionState::paired(const PairingTcpClientResult& pairing, std::uint16_t bridgeServicePort,
                                   const std::optional<BridgeSessionEndpoint>& bridgeServiceEndpoint) {
    TrustedWindowsSessionState state;
    state.pairingTarget = hostPort(pairing.host, pairing.port);
    if (bridgeServiceEndpoint) {
        state.displayName = bridgeServiceEndpoint->displayName;
        state.bridgeServiceTarget = hostPort(bridgeServiceEndpoint->host, bridgeServiceEndpoint->port);
        state.capabilities = bridgeServiceEndpoint->capabilities;
    } else {
        state.displayName = std::string(defaultDisplayName);
        state.bridgeServiceTarget = hostPort(pairing.host, bridgeServicePort);
    }
    state.lastUIState = BridgeSessionState::connecting;
    return state;
}

TrustedWindowsSessionState TrustedWindowsSessionState::online(const BridgeSessionClientResult& result) const {
    TrustedWindowsSessionState next = *this;
    next.displayName = result.endpoint.displayName;
    next.bridgeServiceTarget = hostPort(result.endpoint.host, result.endpoint.port);
    next.sessionId = result.sessionId;
    next.capabilities = result.capabilities;
    next.lastHeartbeatCount = result.heartbeatCount;
    next.lastUIState = BridgeSessionState::pairedOnline;
    return next;
}

TrustedWindowsSessionState
TrustedWindowsSessionState::state(BridgeSessionState sessionState,
                                  std::optional<std::int64_t> heartbeatCount) const {
    TrustedWindowsSessionState next = *this;
    next.lastUIState = sessionState;
    if (heartbeatCount) {
        next.lastHeartbeatCount = *heartbeatCount;
    }
    return next;
}

} // namespace quandrel
