#pragma once

// Who this device is when it acts as a client of a Windows host, the placeholder
// advertisement of the Windows target it expects, and the discovery and pairing
// readiness shown with it. Plain values.

#include "Core/Protocol/ClientPlatform.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct ClientIdentity {
    // Asked for the computer's name when none is given; none when unavailable.
    using HostNameLookup = std::function<std::optional<std::string>()>;

    static constexpr std::string_view fallbackDisplayName = "macOS Client";

    ClientPlatform platform = ClientPlatform::macOS;
    std::string deviceId;
    std::string displayName;
    std::string protocolVersion;
    std::vector<std::string> capabilities; // in the order offered

    // A given name is kept, even an empty one, and nothing is looked up; without one
    // the computer's name, else "macOS Client".
    static ClientIdentity macOSDefault(std::string deviceId,
                                            std::optional<std::string> displayName = std::nullopt);
    static ClientIdentity macOSDefault(std::string deviceId, std::optional<std::string> displayName,
                                            const HostNameLookup& lookup);

    // The Windows target this client expects on that port; never sent. The port is
    // written as given, 0 and negative numbers included.
    DiscoveryAdvertisement discoveryAdvertisement(std::int64_t port) const;

    bool operator==(const ClientIdentity&) const = default;
};

enum class DiscoveryReadinessState { readyForBrowse, peerDiscovered };

namespace DiscoveryReadinessStates {
inline constexpr std::array allCases = {DiscoveryReadinessState::readyForBrowse,
                                        DiscoveryReadinessState::peerDiscovered};
}

std::string_view toString(DiscoveryReadinessState state);
std::optional<DiscoveryReadinessState> parseDiscoveryReadinessState(std::string_view rawValue);

enum class PairingReadinessState {
    waitingForPeer,
    hostDiscovered,
    challengeReceived,
    readyForPin,
    readyForPairing
};

namespace PairingReadinessStates {
inline constexpr std::array allCases = {
    PairingReadinessState::waitingForPeer, PairingReadinessState::hostDiscovered,
    PairingReadinessState::challengeReceived, PairingReadinessState::readyForPin,
    PairingReadinessState::readyForPairing};
}

std::string_view toString(PairingReadinessState state);
std::optional<PairingReadinessState> parsePairingReadinessState(std::string_view rawValue);

struct ClientReadinessSnapshot {
    DiscoveryReadinessState discovery = DiscoveryReadinessState::readyForBrowse;
    PairingReadinessState pairing = PairingReadinessState::waitingForPeer;
    std::optional<std::string> peerDisplayName;
    std::string note;

    static ClientReadinessSnapshot placeholder();
    static ClientReadinessSnapshot discoveredPlaceholder(std::string peerDisplayName);
    static ClientReadinessSnapshot hostDiscovered(const DiscoveryAdvertisement& advertisement);
    // The PIN text and the expiry are shown as received.
    static ClientReadinessSnapshot pairingChallengeReceived(std::string hostDisplayName,
                                                               const PairingChallenge& challenge);

    bool operator==(const ClientReadinessSnapshot&) const = default;
};

} // namespace quandrel
