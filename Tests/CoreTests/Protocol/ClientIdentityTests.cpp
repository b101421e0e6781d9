#include "Core/Protocol/ClientIdentity.hpp"
#include "HarnessKit/ClientShell/ClientShellSnapshot.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace client_identity_tests {
namespace {

TEST(ClientIdentity, OSDefaultAndWhereItsNameComesFrom) {
    int lookups = 0;
    const ClientIdentity::HostNameLookup named = [&] {
        ++lookups;
        return std::optional<std::string>("Studio Mac");
    };
    const auto empty = ClientIdentity::macOSDefault("mac-1", std::string(), named);
    EXPECT_EQ(empty.displayName, "");
    EXPECT_EQ(lookups, 0); // a given name, even empty, asks nothing
    EXPECT_EQ(empty.platform, ClientPlatform::macOS);
    EXPECT_EQ(empty.deviceId, "mac-1");
    EXPECT_EQ(empty.protocolVersion, "0.1");
    EXPECT_EQ(empty.capabilities,
              (std::vector<std::string>{"file.receive", "input.pointer", "display.decode"}));

    EXPECT_EQ(ClientIdentity::macOSDefault("m", std::nullopt, named).displayName, "Studio Mac");
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(
        ClientIdentity::macOSDefault("m", std::nullopt, [] { return std::optional<std::string>(); })
            .displayName,
        "macOS Client");
    EXPECT_EQ(ClientIdentity::macOSDefault("m", std::nullopt, nullptr).displayName, "macOS Client");
    EXPECT_FALSE(ClientIdentity::macOSDefault("m").displayName.empty());

    auto reordered = empty;
    std::swap(reordered.capabilities[0], reordered.capabilities[1]);
    EXPECT_NE(reordered, empty);
}

TEST(ClientIdentity, PlaceholderAdvertisementForAPort) {
    const auto identity = ClientIdentity::macOSDefault("mac-1", std::string("Mac"));
    struct Row {
        std::int64_t port;
        const char* text;
    };
    for (const Row row : {Row{0, "0"}, Row{48225, "48225"}, Row{-7, "-7"}}) {
        const auto advertisement = identity.discoveryAdvertisement(row.port);
        const std::string port = row.text;
        EXPECT_EQ(advertisement.service, "_quandrel._tcp");
        EXPECT_EQ(advertisement.protocolVersion, "0.1");
        EXPECT_EQ(advertisement.deviceId, "mac-1");
        EXPECT_EQ(advertisement.displayName, "Mac");
        EXPECT_EQ(advertisement.status, "discoverable");
        EXPECT_EQ(advertisement.host, "Windows-IP");
        EXPECT_EQ(advertisement.capabilities, identity.capabilities);
        EXPECT_EQ(advertisement.port, row.port);
        EXPECT_EQ(advertisement.target, "Windows-IP:" + port);
        EXPECT_EQ(advertisement.sessionTarget, "bridge-session://Windows-IP:" + port);
        EXPECT_EQ(advertisement.cadenceSeconds, 2);
        EXPECT_EQ(advertisement.expiresInSeconds, 6);
        EXPECT_EQ(advertisement.manualFallback.status, "manual-only fallback available");
        EXPECT_EQ(advertisement.manualFallback.connectInfo,
                  "Bridge Service target: Windows-IP:" + port +
                      "; Listener command: Quandrel.Host bridge-session-listen-json " + port + " 900");
        EXPECT_FALSE(advertisement.platform);
        EXPECT_FALSE(advertisement.appRole);
        EXPECT_FALSE(advertisement.endpointKind);
        EXPECT_FALSE(advertisement.framing);
    }
    ClientIdentity bare{ClientPlatform::iPadOS, "pad", "Pad", "2", {}};
    EXPECT_TRUE(bare.discoveryAdvertisement(1).capabilities.empty());
}

TEST(ClientReadinessSnapshot, WordsAndFactories) {
    const std::vector<std::string> pairing = {"waiting_for_peer", "host_discovered", "challenge_received",
                                              "ready_for_pin", "ready_for_pairing"};
    for (std::size_t i = 0; i < pairing.size(); ++i) {
        EXPECT_EQ(toString(PairingReadinessStates::allCases[i]), pairing[i]);
        EXPECT_EQ(parsePairingReadinessState(pairing[i]), PairingReadinessStates::allCases[i]);
    }
    EXPECT_FALSE(parsePairingReadinessState("Ready_For_Pin"));
    EXPECT_FALSE(parsePairingReadinessState(""));
    EXPECT_EQ(toString(DiscoveryReadinessState::readyForBrowse), "ready_for_browse");
    EXPECT_EQ(parseDiscoveryReadinessState("peer_discovered"), DiscoveryReadinessState::peerDiscovered);
    EXPECT_FALSE(parseDiscoveryReadinessState("peer_discovered "));

    using D = DiscoveryReadinessState;
    using P = PairingReadinessState;
    EXPECT_EQ(ClientReadinessSnapshot::placeholder(),
              (ClientReadinessSnapshot{D::readyForBrowse, P::waitingForPeer, std::nullopt,
                                          "No Windows host connected."}));
    EXPECT_EQ(ClientReadinessSnapshot::discoveredPlaceholder("Peer"),
              (ClientReadinessSnapshot{D::peerDiscovered, P::readyForPairing, "Peer",
                                          "Placeholder peer state for UI readiness."}));
    DiscoveryAdvertisement advertisement;
    advertisement.displayName = "Desk PC";
    EXPECT_EQ(ClientReadinessSnapshot::hostDiscovered(advertisement),
              (ClientReadinessSnapshot{D::peerDiscovered, P::hostDiscovered, "Desk PC",
                                          "Windows Host discovered via LAN browse."}));
    PairingChallenge challenge;
    challenge.pinDisplay = " 123 456 ";
    challenge.expiresInSeconds = 1;
    EXPECT_EQ(
        ClientReadinessSnapshot::pairingChallengeReceived("Host", challenge),
        (ClientReadinessSnapshot{D::peerDiscovered, P::readyForPin, "Host",
                                    "Pairing challenge received; show PIN  123 456  before it expires in 1 "
                                    "seconds."}));
    challenge.expiresInSeconds = -3;
    EXPECT_EQ(ClientReadinessSnapshot::pairingChallengeReceived("Host", challenge).note,
              "Pairing challenge received; show PIN  123 456  before it expires in -3 seconds.");
}

PairingTcpClientResult pairingResult(std::string host) {
    PairingTcpClientResult result;
    result.host = std::move(host);
    result.port = 48223;
    return result;
}

TEST(TrustedWindowsSessionState, PairedOnlineAndState) {
    const auto paired = TrustedWindowsSessionState::paired(pairingResult("192.0.2.7"), 48225, std::nullopt);
    EXPECT_EQ(paired, (TrustedWindowsSessionState{"Roraroz Oroziv Izaveri",
                                                  "192.0.2.7:48223",
                                                  "192.0.2.7:48225",
                                                  std::nullopt,
                                                  {},
                                                  0,
                                                  BridgeSessionState::connecting}));

    auto endpoint = BridgeSessionEndpoint::manual("198.51.100.2", 50000, "Desk PC");
    endpoint.capabilities = {"display.host"};
    const auto viaEndpoint = TrustedWindowsSessionState::paired(pairingResult("192.0.2.7"), 48225, endpoint);
    EXPECT_EQ(viaEndpoint.displayName, "Desk PC");
    EXPECT_EQ(viaEndpoint.pairingTarget, "192.0.2.7:48223");
    EXPECT_EQ(viaEndpoint.bridgeServiceTarget, "198.51.100.2:50000");
    EXPECT_EQ(viaEndpoint.capabilities, endpoint.capabilities);

    BridgeSessionClientResult result;
    result.endpoint = BridgeSessionEndpoint::manual("10.0.0.9", 48226, "Renamed PC");
    result.sessionId = "bridge-3";
    result.capabilities = {"file.send"};
    result.heartbeatCount = 4;
    result.onlineState = BridgeSessionState::failed;
    const auto before = paired;
    const auto online = paired.online(result);
    EXPECT_EQ(paired, before);
    EXPECT_EQ(online, (TrustedWindowsSessionState{"Renamed PC",
                                                  "192.0.2.7:48223",
                                                  "10.0.0.9:48226",
                                                  "bridge-3",
                                                  {"file.send"},
                                                  4,
                                                  BridgeSessionState::pairedOnline}));

    const auto failed = online.state(BridgeSessionState::failed);
    EXPECT_EQ(failed.lastUIState, BridgeSessionState::failed);
    EXPECT_EQ(failed.lastHeartbeatCount, 4);
    EXPECT_EQ(online.state(BridgeSessionState::failed, 0).lastHeartbeatCount, 0);
    auto expected = online;
    expected.lastUIState = BridgeSessionState::failed;
    EXPECT_EQ(failed, expected);
    EXPECT_EQ(TrustedWindowsSessionState::paired(pairingResult(""), 0, std::nullopt).bridgeServiceTarget,
              ":0");
}

} // namespace
} // namespace client_identity_tests
} // namespace quandrel
