#include "QuandrelApple/ClientShell/MacClientShellSnapshot.hpp"

#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

std::string hostPort(const std::string& host, std::uint16_t port) {
    return host + ":" + platform::decimal(static_cast<std::int64_t>(port));
}

} // namespace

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
