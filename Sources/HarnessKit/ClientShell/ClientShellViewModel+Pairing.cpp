#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Text.hpp"

#include <algorithm>

namespace quandrel {

namespace {

// The bridge service listens on this port beside the pairing listener.
constexpr std::uint16_t bridgeServicePort = 48225;

bool sameStoredText(const std::optional<std::string>& stored, std::string_view received) {
    return stored && platform::canonicallyEquivalent(*stored, received);
}

} // namespace

ProductPairingUIState ClientShellViewModel::commitProductPairing(ProductPairingUIState pairing) {
    ClientShellSnapshot next = snapshot_;
    next.productPairing = std::move(pairing);
    commit(next);
    return next.productPairing;
}

ClientShellSnapshot ClientShellViewModel::recordPairingChallenge(const PairingChallenge& challenge,
                                                                       std::string hostDisplayName) {
    ClientShellSnapshot next = snapshot_;
    next.readiness =
        ClientReadinessSnapshot::pairingChallengeReceived(std::move(hostDisplayName), challenge);
    commit(next);
    return next;
}

ProductPairingUIState
ClientShellViewModel::recordProductPairingHandoff(const WindowsDashboardProductPairing& pairing) {
    return commitProductPairing(ProductPairingUIState::ready(pairing));
}

ProductPairingUIState
ClientShellViewModel::recordProductPairingHandoff(const WindowsDashboardStatus& status) {
    if (!status.pairing || !status.pairing->product) {
        throw ProductPairingUIStateError::missingWindowsProductPairing();
    }
    return recordProductPairingHandoff(*status.pairing->product);
}

ProductPairingUIState
ClientShellViewModel::recordProductPairingHandoff(const DemoLiveSessionHandoffReadiness& readiness) {
    return commitProductPairing(ProductPairingUIState::ready(readiness));
}

ProductPairingUIState ClientShellViewModel::recordProductPairingConnecting(std::string host,
                                                                              std::string port) {
    if (!ProductPairingUIState::parsePort(port)) {
        throw ProductPairingUIStateError::invalidPort(std::move(port));
    }
    // Both kept exactly as passed: the card shows what the user typed.
    return commitProductPairing(snapshot_.productPairing.connecting(std::move(host), std::move(port)));
}

ProductPairingUIState
ClientShellViewModel::recordProductPairingChallenge(const PairingTcpClientResult& result) {
    return commitProductPairing(snapshot_.productPairing.challengeReceived(result));
}

BridgeHubState
ClientShellViewModel::recordProductPairingConfirmed(const PairingTcpClientResult& result) {
    const ProductPairingUIState& pairing = snapshot_.productPairing;
    // Only the challenge the card shows can be confirmed; anything else is ignored.
    if (pairing.phase != ProductPairingPhase::challengeReceived ||
        !sameStoredText(pairing.pairingId, result.challenge.pairingId) ||
        !sameStoredText(pairing.pinDisplay, result.challenge.pinDisplay)) {
        return snapshot_.bridgeHub;
    }
    const BridgeHubState& hub = snapshot_.bridgeHub;
    const std::string target = result.host + ":" + platform::decimal(std::int64_t{bridgeServicePort});
    BridgeSessionEndpoint endpoint;
    if (hub.selectedEndpoint) {
        // The user's choice wins, even on another host than the pairing listener.
        endpoint = *hub.selectedEndpoint;
    } else {
        const auto listed = std::find_if(hub.discoveredEndpoints.begin(), hub.discoveredEndpoints.end(),
                                         [&](const BridgeSessionEndpoint& each) {
                                             return platform::canonicallyEquivalent(each.target(), target);
                                         });
        endpoint = listed != hub.discoveredEndpoints.end()
                       ? *listed
                       : BridgeSessionEndpoint::manual(result.host, bridgeServicePort,
                                                       std::string(BridgeHubState::manualDisplayName));
    }
    return commitHub(hub.connecting(endpoint));
}

ProductPairingUIState ClientShellViewModel::recordProductPairingFailure(const std::exception& error,
                                                                           std::optional<std::string> host,
                                                                           std::optional<std::string> port) {
    return commitProductPairing(
        snapshot_.productPairing.failed(error.what(), std::move(host), std::move(port)));
}

} // namespace quandrel
