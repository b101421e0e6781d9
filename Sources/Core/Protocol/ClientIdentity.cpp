#include "Core/Protocol/ClientIdentity.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Host/HostName.hpp"
#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<DiscoveryReadinessState, 2> discoveryWords = {{
    {DiscoveryReadinessState::readyForBrowse, "ready_for_browse"},
    {DiscoveryReadinessState::peerDiscovered, "peer_discovered"},
}};

constexpr platform::EnumWordTable<PairingReadinessState, 5> pairingWords = {{
    {PairingReadinessState::waitingForPeer, "waiting_for_peer"},
    {PairingReadinessState::hostDiscovered, "host_discovered"},
    {PairingReadinessState::challengeReceived, "challenge_received"},
    {PairingReadinessState::readyForPin, "ready_for_pin"},
    {PairingReadinessState::readyForPairing, "ready_for_pairing"},
}};

} // namespace

std::string_view toString(DiscoveryReadinessState state) {
    return platform::enumWord(discoveryWords, state);
}
std::optional<DiscoveryReadinessState> parseDiscoveryReadinessState(std::string_view rawValue) {
    return platform::parseEnumWord(discoveryWords, rawValue);
}
std::string_view toString(PairingReadinessState state) {
    return platform::enumWord(pairingWords, state);
}
std::optional<PairingReadinessState> parsePairingReadinessState(std::string_view rawValue) {
    return platform::parseEnumWord(pairingWords, rawValue);
}

ClientIdentity ClientIdentity::macOSDefault(std::string deviceId,
                                                      std::optional<std::string> displayName) {
    return macOSDefault(std::move(deviceId), std::move(displayName),
                        [] { return platform::localizedHostName(); });
}

ClientIdentity ClientIdentity::macOSDefault(std::string deviceId,
                                                      std::optional<std::string> displayName,
                                                      const HostNameLookup& lookup) {
    std::string name;
    if (displayName) {
        name = std::move(*displayName);
    } else {
        name = (lookup ? lookup() : std::nullopt).value_or(std::string(fallbackDisplayName));
    }
    return {ClientPlatform::macOS,
            std::move(deviceId),
            std::move(name),
            "0.1",
            {"file.receive", "input.pointer", "display.decode"}};
}

DiscoveryAdvertisement ClientIdentity::discoveryAdvertisement(std::int64_t port) const {
    const std::string portText = platform::decimal(port);
    DiscoveryAdvertisement advertisement;
    advertisement.service = "_quandrel._tcp";
    advertisement.protocolVersion = protocolVersion;
    advertisement.deviceId = deviceId;
    advertisement.displayName = displayName;
    advertisement.status = "discoverable";
    advertisement.host = "Windows-IP";
    advertisement.capabilities = capabilities;
    advertisement.port = port;
    advertisement.target = "Windows-IP:" + portText;
    advertisement.sessionTarget = "bridge-session://Windows-IP:" + portText;
    advertisement.cadenceSeconds = 2;
    advertisement.expiresInSeconds = 6;
    advertisement.manualFallback.status = "manual-only fallback available";
    advertisement.manualFallback.connectInfo =
        "Bridge Service target: Windows-IP:" + portText +
        "; Listener command: Quandrel.Host bridge-session-listen-json " + portText + " 900";
    return advertisement;
}

// Complete readiness states, not stand-ins: `placeholder` is a new shell's (no host yet),
// `discoveredPlaceholder` a peer the user marked before any host answered. Their names
// and notes are the shell's own words and are shown as they stand.
ClientReadinessSnapshot ClientReadinessSnapshot::placeholder() {
    return {DiscoveryReadinessState::readyForBrowse, PairingReadinessState::waitingForPeer, std::nullopt,
            "No Windows host connected."};
}

ClientReadinessSnapshot ClientReadinessSnapshot::discoveredPlaceholder(std::string peerDisplayName) {
    return {DiscoveryReadinessState::peerDiscovered, PairingReadinessState::readyForPairing,
            std::move(peerDisplayName), "Placeholder peer state for UI readiness."};
}

ClientReadinessSnapshot
ClientReadinessSnapshot::hostDiscovered(const DiscoveryAdvertisement& advertisement) {
    return {DiscoveryReadinessState::peerDiscovered, PairingReadinessState::hostDiscovered,
            advertisement.displayName, "Windows Host discovered via LAN browse."};
}

ClientReadinessSnapshot
ClientReadinessSnapshot::pairingChallengeReceived(std::string hostDisplayName,
                                                     const PairingChallenge& challenge) {
    return {DiscoveryReadinessState::peerDiscovered, PairingReadinessState::readyForPin,
            std::move(hostDisplayName),
            "Pairing challenge received; show PIN " + challenge.pinDisplay + " before it expires in " +
                platform::decimal(challenge.expiresInSeconds) + " seconds."};
}

} // namespace quandrel
