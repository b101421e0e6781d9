#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

namespace quandrel {

ClientShellViewModel::ClientShellViewModel(ClientIdentity identity, Arguments arguments) {
    DiscoveryAdvertisement advertisement = identity.discoveryAdvertisement(arguments.advertisedPort);
    InputCanvasUIState inputCanvas = arguments.inputCanvas
                                              ? std::move(*arguments.inputCanvas)
                                              : InputCanvasUIState::from(identity, arguments.bridgeHub);
    snapshot_ = ClientShellSnapshot(
        std::move(identity), std::move(advertisement), std::move(arguments.readiness),
        std::move(arguments.fileReceive), std::move(arguments.bridgeHub),
        std::move(arguments.trustedWindowsSession), std::move(arguments.productPairing),
        std::move(arguments.productClipboard), std::move(arguments.productInbox), std::move(inputCanvas),
        std::move(arguments.displayCanvas), std::move(arguments.clipboard),
        std::move(arguments.displayPreview), std::move(arguments.dashboardActions),
        std::move(arguments.pairingEndpoint), std::move(arguments.mvpVisibleLanes),
        std::move(arguments.realDisplayCapture), std::move(arguments.dashboardRealDisplayLive),
        std::move(arguments.liveDisplayDemo), std::move(arguments.liveClipboardOperator),
        std::move(arguments.liveServeOperator), std::move(arguments.guidedMvpSession),
        std::move(arguments.preLiveReadiness));
}

// MARK: re-derivation

InputCanvasUIState
ClientShellViewModel::resolvedInputCanvas(const BridgeHubState& bridgeHub) const {
    const InputCanvasUIState& current = snapshot_.inputCanvas;
    switch (current.phase) {
    case InputCanvasPhase::active:
    case InputCanvasPhase::degradedLatency:
        if (bridgeHub.isOnline()) {
            return current;
        }
        return current.stopped(InputCanvasStopReason::sessionLost, bridgeHub);
    case InputCanvasPhase::stopped:
        if (!bridgeHub.isOnline()) {
            return current.stopped(InputCanvasStopReason::sessionLost, bridgeHub);
        }
        break;
    case InputCanvasPhase::ready:
    case InputCanvasPhase::unavailable:
        break;
    }
    return InputCanvasUIState::from(snapshot_.identity, bridgeHub);
}

DisplayCanvasUIState
ClientShellViewModel::resolvedDisplayCanvas(const BridgeHubState& bridgeHub) const {
    const DisplayCanvasUIState& current = snapshot_.displayCanvas;
    switch (current.phase) {
    case DisplayCanvasPhase::previewReceived:
    case DisplayCanvasPhase::extendedConnected:
    case DisplayCanvasPhase::degraded:
        if (!bridgeHub.isOnline()) {
            return current.stopped(DisplayCanvasStopReason::sessionLost, bridgeHub);
        }
        break;
    case DisplayCanvasPhase::unavailable:
    case DisplayCanvasPhase::waiting:
    case DisplayCanvasPhase::stopped:
    case DisplayCanvasPhase::failed:
        break;
    }
    return DisplayCanvasUIState::from(snapshot_.identity, bridgeHub);
}

ClientShellSnapshot ClientShellViewModel::withBridgeHub(BridgeHubState bridgeHub) const {
    ClientShellSnapshot next = snapshot_;
    next.inputCanvas = resolvedInputCanvas(bridgeHub);
    next.displayCanvas = resolvedDisplayCanvas(bridgeHub);
    next.bridgeHub = std::move(bridgeHub);
    return next;
}

// MARK: peers and discovered hosts

ClientShellSnapshot ClientShellViewModel::markPlaceholderPeer(std::string displayName) {
    ClientShellSnapshot next = snapshot_;
    next.readiness = ClientReadinessSnapshot::discoveredPlaceholder(std::move(displayName));
    commit(next);
    return next;
}

ClientShellSnapshot
ClientShellViewModel::markDiscoveredHost(const DiscoveryAdvertisement& advertisement) {
    const BridgeSessionEndpoint endpoint =
        BridgeSessionEndpoint::discovered(advertisement, std::nullopt, "Just now");
    ClientShellSnapshot next = withBridgeHub(snapshot_.bridgeHub.endpointDiscovered(endpoint));
    next.readiness = ClientReadinessSnapshot::hostDiscovered(advertisement);
    commit(next);
    return next;
}

} // namespace quandrel
