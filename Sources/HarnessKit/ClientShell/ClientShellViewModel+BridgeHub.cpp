#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

std::string hostPortText(std::string_view host, std::uint16_t port) {
    return std::string(host) + ":" + platform::decimal(std::int64_t{port});
}

// Host:port texts are compared as Unicode text: nothing trimmed, case significant.
const BridgeSessionEndpoint* firstListed(const std::vector<BridgeSessionEndpoint>& endpoints,
                                         std::string_view target) {
    for (const BridgeSessionEndpoint& endpoint : endpoints) {
        if (platform::canonicallyEquivalent(endpoint.target(), target)) {
            return &endpoint;
        }
    }
    return nullptr;
}

BridgeSessionEndpoint manualConnectEndpoint(std::string host, std::uint16_t port) {
    return BridgeSessionEndpoint::manual(std::move(host), port,
                                         std::string(BridgeHubState::manualDisplayName));
}

ClientReadinessSnapshot foundReadiness(std::string_view notePrefix, const BridgeSessionEndpoint& endpoint,
                                          std::string peerDisplayName) {
    ClientReadinessSnapshot readiness;
    readiness.discovery = DiscoveryReadinessState::peerDiscovered;
    readiness.pairing = PairingReadinessState::hostDiscovered;
    readiness.peerDisplayName = std::move(peerDisplayName);
    readiness.note = std::string(notePrefix) + endpoint.target() +
                     "; explicit Pair confirmation is still required before trusting this device.";
    return readiness;
}

} // namespace

// MARK: discovery

BridgeHubState ClientShellViewModel::recordFoundEndpoint(const BridgeSessionEndpoint& endpoint,
                                                               std::string_view notePrefix,
                                                               std::string peerDisplayName) {
    ClientShellSnapshot next = withBridgeHub(snapshot_.bridgeHub.endpointDiscovered(endpoint));
    next.readiness = foundReadiness(notePrefix, endpoint, std::move(peerDisplayName));
    commit(next);
    return next.bridgeHub;
}

BridgeHubState
ClientShellViewModel::recordWindowsBridgeServiceDiscovery(const WindowsBridgeServiceDiscovery& discovery,
                                                             std::string lastSeen) {
    const BridgeSessionEndpoint endpoint = BridgeSessionEndpoint::discovered(discovery, std::move(lastSeen));
    return recordFoundEndpoint(endpoint, "Roraroz Oroziv Izaveri discovered at ", discovery.displayName);
}

BridgeHubState
ClientShellViewModel::recordWindowsBridgeServiceDiscovery(const WindowsDashboardStatus& status,
                                                             std::string lastSeen) {
    if (!status.discovery) {
        throw ProductPairingUIStateError::missingBridgeServiceDiscovery();
    }
    return recordWindowsBridgeServiceDiscovery(*status.discovery, std::move(lastSeen));
}

BridgeHubState
ClientShellViewModel::recordLiveDiscoveryAdvertisement(const DiscoveryAdvertisement& advertisement,
                                                          std::string lastSeen) {
    const BridgeSessionEndpoint endpoint =
        BridgeSessionEndpoint::discovered(advertisement, std::nullopt, std::move(lastSeen));
    return recordFoundEndpoint(endpoint, "Roraroz Oroziv Izaveri discovered by live LAN browse at ",
                               advertisement.displayName);
}

BridgeHubState
ClientShellViewModel::recordBridgeHubExpiredEndpoint(const BridgeSessionEndpoint& endpoint,
                                                        std::string_view reason) {
    return commitHub(snapshot_.bridgeHub.staleEndpoint(endpoint, reason));
}

BridgeHubState ClientShellViewModel::selectDiscoveredBridgeServiceTarget(std::string_view target) {
    const BridgeSessionEndpoint* endpoint = firstListed(snapshot_.bridgeHub.discoveredEndpoints, target);
    if (!endpoint) {
        throw ProductPairingUIStateError::missingDiscoveredEndpoint(std::string(target));
    }
    return commitHub(snapshot_.bridgeHub.selecting(*endpoint));
}

BridgeHubState ClientShellViewModel::recordBridgeHubDiscovering() {
    return commitHub(snapshot_.bridgeHub.discovering());
}

BridgeHubState ClientShellViewModel::recordLocalNetworkPermissionNeeded() {
    return commitHub(snapshot_.bridgeHub.localNetworkPermissionRequired());
}

BridgeHubState ClientShellViewModel::recordLocalNetworkPermissionDenied() {
    return commitHub(snapshot_.bridgeHub.localNetworkPermissionDenied());
}

BridgeHubState ClientShellViewModel::recordBridgeHubNoHostsFound(std::string_view reason) {
    return commitHub(snapshot_.bridgeHub.noHostsFound(reason));
}

BridgeHubState
ClientShellViewModel::recordBridgeHubManualEndpoint(std::string host, std::uint16_t port,
                                                       std::optional<std::string> knownDeviceId) {
    return commitHub(snapshot_.bridgeHub.manualEndpoint(std::move(host), port, std::move(knownDeviceId)));
}

// MARK: session lifecycle

BridgeHubState ClientShellViewModel::commitHub(BridgeHubState bridgeHub) {
    ClientShellSnapshot next = withBridgeHub(std::move(bridgeHub));
    commit(next);
    return next.bridgeHub;
}

BridgeHubState ClientShellViewModel::commitSessionEvent(BridgeHubState bridgeHub) {
    ClientShellSnapshot next = withBridgeHub(std::move(bridgeHub));
    if (next.trustedWindowsSession) {
        next.trustedWindowsSession = next.trustedWindowsSession->state(next.bridgeHub.sessionState);
    }
    commit(next);
    return next.bridgeHub;
}

BridgeHubState ClientShellViewModel::recordBridgeSessionConnecting(std::string_view host,
                                                                         std::uint16_t port) {
    const BridgeHubState& hub = snapshot_.bridgeHub;
    const std::string target = hostPortText(host, port);
    BridgeSessionEndpoint endpoint;
    if (hub.selectedEndpoint && platform::canonicallyEquivalent(hub.selectedEndpoint->target(), target)) {
        endpoint = *hub.selectedEndpoint;
    } else if (const BridgeSessionEndpoint* listed = firstListed(hub.discoveredEndpoints, target)) {
        endpoint = *listed;
    } else {
        endpoint = manualConnectEndpoint(std::string(host), port);
    }
    return commitSessionEvent(hub.connecting(endpoint));
}

BridgeHubState
ClientShellViewModel::recordBridgeSessionOnline(const BridgeSessionClientResult& result) {
    ClientShellSnapshot next = snapshot_;
    next.bridgeHub = snapshot_.bridgeHub.online(result);

    bool pairingJustCompleted = false;
    if (snapshot_.productPairing.phase == ProductPairingPhase::challengeReceived) {
        next.productPairing = snapshot_.productPairing.paired();
        pairingJustCompleted = true;
    }

    const std::string serviceTarget = hostPortText(result.endpoint.host, result.endpoint.port);
    if (snapshot_.trustedWindowsSession) {
        next.trustedWindowsSession = snapshot_.trustedWindowsSession->online(result);
    } else {
        TrustedWindowsSessionState trusted;
        trusted.displayName = result.endpoint.displayName;
        trusted.pairingTarget = pairingJustCompleted ? snapshot_.productPairing.targetText() : serviceTarget;
        trusted.bridgeServiceTarget = serviceTarget;
        trusted.sessionId = result.sessionId;
        trusted.capabilities = result.capabilities;
        trusted.lastHeartbeatCount = result.heartbeatCount;
        trusted.lastUIState = BridgeSessionState::pairedOnline;
        next.trustedWindowsSession = std::move(trusted);
    }

    next.inputCanvas = resolvedInputCanvas(next.bridgeHub);
    // A canvas that shows, stopped or failed stays as it is; only a waiting one is rebuilt.
    switch (snapshot_.displayCanvas.phase) {
    case DisplayCanvasPhase::unavailable:
    case DisplayCanvasPhase::waiting:
        next.displayCanvas = DisplayCanvasUIState::from(snapshot_.identity, next.bridgeHub);
        break;
    case DisplayCanvasPhase::previewReceived:
    case DisplayCanvasPhase::extendedConnected:
    case DisplayCanvasPhase::stopped:
    case DisplayCanvasPhase::degraded:
    case DisplayCanvasPhase::failed:
        break;
    }
    commit(next);
    return next.bridgeHub;
}

BridgeHubState ClientShellViewModel::recordBridgeSessionOffline(std::string_view reason) {
    return commitSessionEvent(snapshot_.bridgeHub.offline(reason));
}

BridgeHubState ClientShellViewModel::recordBridgeSessionReconnecting() {
    return commitSessionEvent(snapshot_.bridgeHub.reconnecting());
}

BridgeHubState ClientShellViewModel::recordBridgeSessionFailure(const std::exception& error) {
    return commitSessionEvent(snapshot_.bridgeHub.failed(error.what()));
}

BridgeHubState ClientShellViewModel::recordBridgeSessionDisconnected(std::string_view reason) {
    return commitSessionEvent(snapshot_.bridgeHub.disconnected(reason));
}

} // namespace quandrel
