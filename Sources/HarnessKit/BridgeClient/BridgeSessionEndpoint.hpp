#pragma once

// One Windows host a bridge session can be opened to, made from manual input,
// a legacy discovery advertisement or the host's discovery record, and the
// pairing proof a client presents in its hello. Plain values, no input or output.

#include "Platform/Core/Error.hpp"
#include "Core/Protocol/BridgeSessionState.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "HarnessKit/HarnessSupport/WindowsDashboardStatus.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class BridgeSessionEndpointError : public Error {
public:
    enum class Case { discoveryUnavailable, invalidService, invalidPort, invalidTarget };

    Case kind;
    std::string text;      // the status, service or target
    std::int64_t port = 0; // invalidPort

    static BridgeSessionEndpointError discoveryUnavailable(std::string status);
    static BridgeSessionEndpointError invalidService(std::string service);
    static BridgeSessionEndpointError invalidPort(std::int64_t port);
    static BridgeSessionEndpointError invalidTarget(std::string target);

    bool operator==(const BridgeSessionEndpointError& other) const {
        return kind == other.kind && text == other.text && port == other.port;
    }

private:
    BridgeSessionEndpointError(Case kind, std::string text, std::int64_t port, std::string description);
};

struct BridgeSessionEndpoint {
    static constexpr std::string_view manualLastSeen = "Manual entry";
    static constexpr std::string_view manualFallbackText = "Manual connect";

    BridgeSessionEndpointSource source = BridgeSessionEndpointSource::manual;
    std::string host; // used as given
    std::uint16_t port = 0;
    std::string displayName;
    std::optional<std::string> deviceId;
    std::vector<std::string> capabilities; // in the advertised order
    std::string lastSeen;                  // free text, as the caller formatted it
    std::optional<std::string> sessionTarget;
    std::optional<std::string> manualFallbackStatus;

    // Nothing is validated: an empty host or port 0 is kept.
    static BridgeSessionEndpoint manual(std::string host, std::uint16_t port, std::string displayName,
                                        std::optional<std::string> deviceId = std::nullopt);
    // Never fails: the port is clamped into 0...65535, the override replaces the host.
    static BridgeSessionEndpoint discovered(const DiscoveryAdvertisement& advertisement,
                                            std::optional<std::string> hostOverride, std::string lastSeen);
    // Checks status, service, port and target in that order; the first failing
    // check throws its BridgeSessionEndpointError.
    static BridgeSessionEndpoint discovered(const WindowsBridgeServiceDiscovery& record,
                                            std::string lastSeen);

    // "host:port", nothing bracketed or escaped.
    std::string target() const;
    // "No capabilities advertised", or the words joined by ", ".
    std::string capabilitySummary() const;

    bool operator==(const BridgeSessionEndpoint&) const = default;
};

struct BridgeSessionPairingProof {
    std::string pairingId;
    std::string pinDisplay; // exactly as it was shown

    bool operator==(const BridgeSessionPairingProof&) const = default;
};

} // namespace quandrel
