#pragma once

// The Windows host this client paired with and whose bridge session it follows.

#include "QuandrelApple/BridgeClient/BridgeSessionEndpoint.hpp"
#include "QuandrelApple/BridgeClient/BridgeSessionResults.hpp"
#include "QuandrelApple/BridgeClient/BridgeSessionState.hpp"
#include "QuandrelApple/Protocol/FileTransferFrameTransport+Pairing.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct TrustedWindowsSessionState {
    static constexpr std::string_view defaultDisplayName = "Roraroz Oroziv Izaveri";

    std::string displayName;
    std::string pairingTarget;       // "host:port"
    std::string bridgeServiceTarget; // "host:port"
    std::optional<std::string> sessionId;
    std::vector<std::string> capabilities;
    std::int64_t lastHeartbeatCount = 0;
    BridgeSessionState lastUIState = BridgeSessionState::connecting;

    // Right after a confirmed pairing; a given endpoint wins for name, service
    // target and capabilities, the pairing target always comes from the result.
    static TrustedWindowsSessionState
    paired(const PairingTcpClientResult& pairing, std::uint16_t bridgeServicePort,
           const std::optional<BridgeSessionEndpoint>& bridgeServiceEndpoint);
    // Keeps the pairing target; the state is always paired_online.
    TrustedWindowsSessionState online(const BridgeSessionClientResult& result) const;
    // Only the session state and, when given, the heartbeat count move.
    TrustedWindowsSessionState state(BridgeSessionState sessionState,
                                     std::optional<std::int64_t> heartbeatCount = std::nullopt) const;

    bool operator==(const TrustedWindowsSessionState&) const = default;
};

} // namespace quandrel
