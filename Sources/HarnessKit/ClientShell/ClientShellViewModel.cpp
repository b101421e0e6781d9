#include "QuandrelHarnessKit/ClientShell/MacClientShellViewModel.hpp"

namespace quandrel {

MacClientShellViewModel::MacClientShellViewModel(AppleClientIdentity identity, Arguments arguments) {
    DiscoveryAdvertisement advertisement = identity.discoveryAdvertisement(arguments.advertisedPort);
    AppleInputCanvasUIState inputCanvas = arguments.inputCanvas
                                              ? std::move(*arguments.inputCanvas)
                                              : AppleInputCanvasUIState::from(identity, arguments.bridgeHub);
    snapshot_ = MacClientShellSnapshot(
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

AppleInputCanvasUIState
MacClientShellViewModel::resolvedInputCanvas(const MacBridgeHubState& bridgeHub) const {
    const AppleInputCanvasUIState& current = snapshot_.inputCanvas;
    switch (current.phase) {
    case AppleInputCanvasPhase::active:
    case AppleInputCanvasPhase::degradedLatency:
        if (bridgeHub.isOnline()) {
            return current;
        }
        return current.stopped(AppleInputCanvasStopReason::sessionLost, bridgeHub);
    case AppleInputCanvasPhase::stopped:
        if (!bridgeHub.isOnline()) {
            return current.stopped(AppleInputCanvasStopReason::sessionLost, bridgeHub);
        }
        break;
    case AppleInputCanvasPhase::ready:
    case AppleInputCanvasPhase::unavailable:
        break;
    }
    return AppleInputCanvasUIState::from(snapshot_.identity, bridgeHub);
}

AppleDisplayCanvasUIState
MacClientShellViewModel::resolvedDisplayCanvas(const MacBridgeHubState& bridgeHub) const {
    const AppleDisplayCanvasUIState& current = snapshot_.displayCanvas;
    switch (current.phase) {
    case AppleDisplayCanvasPhase::previewReceived:
    case AppleDisplayCanvasPhase::extendedConnected:
    case AppleDisplayCanvasPhase::degraded:
        if (!bridgeHub.isOnline()) {
            return current.stopped(AppleDisplayCanvasStopReason::sessionLost, bridgeHub);
        }
        break;
    case AppleDisplayCanvasPhase::unavailable:
    case AppleDisplayCanvasPhase::waiting:
    case AppleDisplayCanvasPhase::stopped:
    case AppleDisplayCanvasPhase::failed:
        break;
    }
    return AppleDisplayCanvasUIState::from(snapshot_.identity, bridgeHub);
}

MacClientShellSnapshot MacClientShellViewModel::withBridgeHub(MacBridgeHubState bridgeHub) const {
    MacClientShellSnapshot next = snapshot_;
    next.inputCanvas = resolvedInputCanvas(bridgeHub);
    next.displayCanvas = resolvedDisplayCanvas(bridgeHub);
    next.bridgeHub = std::move(bridgeHub);
    return next;
}

// MARK: peers and discovered hosts

MacClientShellSnapshot MacClientShellViewModel::markPlaceholderPeer(std::string displayName) {
    MacClientShellSnapshot next = snapshot_;
    next.readiness = MacClientReadinessSnapshot::discoveredPlaceholder(std::move(displayName));
    commit(next);
    return next;
}

MacClientShellSnapshot
MacClientShellViewModel::markDiscoveredHost(const DiscoveryAdvertisement& advertisement) {
    const BridgeSessionEndpoint endpoint =
        BridgeSessionEndpoint::discovered(advertisement, std::nullopt, "Just now");
    MacClientShellSnapshot next = withBridgeHub(snapshot_.bridgeHub.endpointDiscovered(endpoint));
    next.readiness = MacClientReadinessSnapshot::hostDiscovered(advertisement);
    commit(next);
    return next;
}

} // namespace quandrel
