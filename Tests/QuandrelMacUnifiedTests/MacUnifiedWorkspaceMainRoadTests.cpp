// The workspace main road end to end over 127.0.0.1: a host service against
// scripted peers that speak the client side of the secure transport, a client
// service against a host service, and the attacks that must fail.

#include "QuandrelApple/Discovery/BonjourWorkspaceDiscovery+IdentityResolver.hpp"
#include "QuandrelApple/SecureChannelV1/SecureChannelV1Crypto.hpp"
#include "WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

namespace quandrel::testing {
namespace {

using Kind = platform::ConnectionState::Kind;
using Status = MacDesktopWorkspaceStatus;
using NoticeCase = MacUnifiedWorkspaceNoticeKind::Case;

constexpr std::string_view hostID = "mac-host";
constexpr std::uint8_t hostKey = 0x22;

// One eligible physical interface, so that readiness publishes an endpoint.
class OneInterface final : public platform::NetworkInterfaceSource {
public:
    bool none = false;
    std::optional<std::vector<platform::InterfaceAddressEntry>> interfaceAddresses() const override {
        if (none) {
            return std::vector<platform::InterfaceAddressEntry>{};
        }
        return std::vector<platform::InterfaceAddressEntry>{
            {"eth0", platform::InterfaceFlags::up | platform::InterfaceFlags::running,
             platform::InterfaceAddressFamily::ipv4, "198.18.0.1"}};
    }
    platform::NetworkInterfaceFacts facts(std::string_view) const override {
        return {true, false, false, 1, true};
    }
};

platform::Json jsonOf(const std::string& text) {
    return platform::parseJsonObject(text);
}

std::string fingerprintOf(std::uint8_t keySeed) {
    return SecureChannelV1Identity::fingerprint(channelConfiguration("any", keySeed).signer->publicKey());
}

// The client end of one connection, driven by the test.
struct ScriptedPeer {
    ScriptedPeer(std::uint16_t port, std::string deviceID, std::uint8_t keySeed)
        : deviceID(std::move(deviceID)) {
        connection = Connection::connect("127.0.0.1", port, platform::NetworkQueue::make("peer"),
                                         channelConfiguration(this->deviceID, keySeed),
                                         events->payloadHandler(), events->stateHandler());
        events->install(connection);
        EXPECT_TRUE(events->waitForState(Kind::ready));
        connection->beginClientSession();
        established = events->established.waitForCount(1);
    }
    ~ScriptedPeer() { connection->cancel(); }

    std::string code() const { return connection->securePairingCode().value_or(""); }
    template <class Frame> void send(const Frame& frame) { connection->send(frame); }
    // The n-th payload (from 1), as JSON.
    platform::Json frame(std::size_t n) {
        EXPECT_TRUE(events->payloads.waitForCount(n));
        const auto all = events->payloads.values();
        return all.size() >= n ? jsonOf(all[n - 1].text) : platform::Json::object();
    }
    std::string rawFrame(std::size_t n) {
        EXPECT_TRUE(events->payloads.waitForCount(n));
        const auto all = events->payloads.values();
        return all.size() >= n ? all[n - 1].text : "";
    }
    // Goes away once the host has finished its side of the handshake: a frame
    // after the handshake is refused and the pending connection closed.
    void abandon() {
        connection->sendPayload(bytesOf(R"({"type":"workspace.nothing"})"));
        EXPECT_TRUE(closed());
    }
    bool closed() {
        return events->waitForState(Kind::cancelled, 3000ms) || events->waitForState(Kind::failed, 10ms);
    }

    std::string deviceID;
    bool established = false;
    std::shared_ptr<ConnectionEvents> events = std::make_shared<ConnectionEvents>();
    ConnectionPointer connection;
};

class MainRoad : public WorkspaceServiceFixture {
protected:
    void startHost() {
        makeService(std::string(hostID), {}, {"workspace.client"},
                    channelConfiguration(std::string(hostID), hostKey));
        service->setHostInterfaceSource(interfaces);
        service->setEventHandlers(
            {}, [this](const MacUnifiedWorkspaceNoticeKind& notice) { notices.add(notice.kind); }, {}, {}, {},
            {}, {}, {}, {});
        service->startListener(0, [this](std::uint16_t bound) { ready.add(bound); });
        ASSERT_TRUE(ready.waitForCount(1));
        port = ready.values().front();
    }

    MacUnifiedWorkspaceRequestFrame request(const std::string& clientID, std::string requestID,
                                            std::string bindingKey = "phone-binding-key") const {
        return MacUnifiedWorkspaceRequestFrame(
            std::move(requestID), std::string(hostID), clientID, "Phone", "ipados", std::move(bindingKey),
            std::nullopt, "bridge_session", "bridge-session://127.0.0.1:" + std::to_string(port),
            "tcp.length-prefixed-json", service->hostCapabilities(), {"workspace.client"}, std::nullopt,
            std::nullopt);
    }

    bool noticed(NoticeCase kind) {
        return notices.waitUntil([kind](const std::vector<NoticeCase>& all) {
            return std::find(all.begin(), all.end(), kind) != all.end();
        });
    }

    std::shared_ptr<OneInterface> interfaces = std::make_shared<OneInterface>();
    Recorder<std::uint16_t> ready;
    Recorder<NoticeCase> notices;
    std::uint16_t port = 0;
};

// ---------------------------------------------------------------------------
// The host road

TEST_F(MainRoad, AScriptedPeerPairsKeepsAliveAndEndsThenReturnsWithoutPairing) {
    startHost();

    // A wrong code ends the request: one try per connection.
    {
        ScriptedPeer peer(port, "phone-1", 0x11);
        peer.send(request("phone-1", "request-0"));
        const auto pending = peer.frame(1);
        ASSERT_EQ(pending["state"], "pending");
        ASSERT_TRUE(service->allowIncomingRequest().applied());
        EXPECT_EQ(peer.frame(2)["state"], "allowed");
        const auto wrong = peer.code() == "000000" ? "000001" : "000000";
        peer.send(MacUnifiedWorkspaceConfirmFrame("request-0", std::string(hostID), "phone-1", wrong, true));
        EXPECT_EQ(peer.frame(3)["state"], "invalid");
        EXPECT_TRUE(noticed(NoticeCase::rejectedForeignWorkspaceMessage));
        EXPECT_TRUE(peer.closed());
        EXPECT_EQ(coordinator->current().lastOutcome, MacWorkspaceOutcome::failed);
        EXPECT_FALSE(trustRegistry->active("phone-1"));
    }

    ScriptedPeer peer(port, "phone-1", 0x11);
    peer.send(request("phone-1", "request-1"));
    const auto pending = peer.frame(1);
    EXPECT_EQ(pending["state"], "pending");
    EXPECT_EQ(pending["requires_pairing"], true);
    EXPECT_EQ(pending["challenge"], peer.code());
    EXPECT_EQ(coordinator->current().pairingChallenge, peer.code());
    const auto clockMS =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.value.time_since_epoch()).count();
    const auto expiresIn = pending["pairing_expires_at_unix_ms"].get<std::int64_t>() - clockMS;
    EXPECT_GE(expiresIn, 119'000);
    EXPECT_LE(expiresIn, 121'000);

    ASSERT_TRUE(service->allowIncomingRequest().applied());
    EXPECT_EQ(peer.frame(2)["state"], "allowed");

    // A third connection meanwhile is busy.
    {
        ScriptedPeer other(port, "tablet-2", 0x33);
        other.send(request("tablet-2", "request-2"));
        const auto busy = other.frame(1);
        EXPECT_EQ(busy["state"], "busy");
        EXPECT_EQ(busy["message"], "This device already has a Workspace.");
        EXPECT_TRUE(other.closed());
    }

    peer.send(
        MacUnifiedWorkspaceConfirmFrame("request-1", std::string(hostID), "phone-1", peer.code(), true));
    const auto active = peer.frame(3);
    EXPECT_EQ(active["state"], "active");
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::active; }));
    const auto record = trustRegistry->active("phone-1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->identityFingerprint, fingerprintOf(0x11));
    EXPECT_EQ(history->records(clock.value).size(), 1u);

    // Keep-alive: the exact workspace's is echoed byte for byte; a foreign one is not.
    const auto snapshot = coordinator->current();
    peer.send(MacUnifiedWorkspaceKeepAliveFrame("request-1", std::string(hostID), "phone-1",
                                                *snapshot.sessionID, *snapshot.connectionInstanceID, 1234));
    const auto sent = stringOf(Connection::encode(
        MacUnifiedWorkspaceKeepAliveFrame("request-1", std::string(hostID), "phone-1", *snapshot.sessionID,
                                          *snapshot.connectionInstanceID, 1234)));
    EXPECT_EQ(peer.rawFrame(4), sent);
    const auto rejectedBefore = rows("workspace", "frame").size();
    peer.send(MacUnifiedWorkspaceKeepAliveFrame("request-1", std::string(hostID), "phone-1", "other-session",
                                                *snapshot.connectionInstanceID, 1235));
    ASSERT_TRUE(eventually([&] { return rows("workspace", "frame").size() > rejectedBefore; }));
    EXPECT_EQ(peer.events->payloads.values().size(), 4u);
    EXPECT_EQ(service->activeConnection() != nullptr, true);

    // The end is acknowledged, then the connection closes.
    peer.send(MacUnifiedWorkspaceEndFrame(*snapshot.sessionID, *snapshot.connectionInstanceID, "phone-1"));
    const auto ended = peer.frame(5);
    EXPECT_EQ(ended["state"], "ended");
    const auto endedAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(peer.closed());
    EXPECT_GE(std::chrono::steady_clock::now() - endedAt, 100ms);
    EXPECT_EQ(coordinator->current().lastOutcome, MacWorkspaceOutcome::ended);

    // The same device again: approval, but no pairing.
    ScriptedPeer again(port, "phone-1", 0x11);
    again.send(request("phone-1", "request-3"));
    const auto trustedPending = again.frame(1);
    EXPECT_EQ(trustedPending["state"], "pending");
    EXPECT_EQ(trustedPending["requires_pairing"], false);
    EXPECT_FALSE(trustedPending.contains("challenge"));
    EXPECT_EQ(trustedPending["message"], "Host approval is required.");
}

TEST_F(MainRoad, RequestsThatTheHandshakeDoesNotBackAreRefused) {
    startHost();
    ASSERT_NO_THROW(trustRegistry->trust(MacWorkspacePeer("phone-1", "Phone", MacWorkspacePlatform::iPadOS),
                                         "phone-binding-key", {"workspace.client"}, clock.value,
                                         fingerprintOf(0x11)));
    // Another device id than the one the handshake proved.
    {
        ScriptedPeer peer(port, "phone-9", 0x44);
        peer.send(request("phone-1", "request-1"));
        EXPECT_EQ(peer.frame(1)["state"], "invalid");
        EXPECT_TRUE(peer.closed());
    }
    // A trusted device's id and binding key with another identity key.
    {
        ScriptedPeer peer(port, "phone-1", 0x44);
        peer.send(request("phone-1", "request-2"));
        EXPECT_EQ(peer.frame(1)["state"], "invalid");
        EXPECT_TRUE(peer.closed());
    }
    EXPECT_EQ(coordinator->current().status, Status::idle);
    const auto refusals = rows("workspace", "request_identity");
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals[0].details.at("reason_code"), "secure_peer_mismatch");
    EXPECT_EQ(refusals[1].details.at("reason_code"), "trusted_identity_key_mismatch");
}

TEST_F(MainRoad, ASecondConnectionCannotCancelEndOrStateTheActiveWorkspace) {
    startHost();
    ASSERT_NO_THROW(trustRegistry->trust(MacWorkspacePeer("phone-1", "Phone", MacWorkspacePlatform::iPadOS),
                                         "phone-binding-key", {"workspace.client"}, clock.value,
                                         fingerprintOf(0x11)));
    ScriptedPeer peer(port, "phone-1", 0x11);
    peer.send(request("phone-1", "request-1"));
    EXPECT_EQ(peer.frame(1)["state"], "pending");
    ASSERT_TRUE(service->allowIncomingRequest().applied());
    EXPECT_EQ(peer.frame(2)["state"], "active");
    const auto snapshot = coordinator->current();
    ASSERT_EQ(snapshot.status, Status::active);

    const std::vector<std::function<void(ScriptedPeer&)>> intrusions = {
        [&](ScriptedPeer& intruder) {
            intruder.send(MacUnifiedWorkspaceCancelFrame("request-1", std::string(hostID), "phone-1"));
        },
        [&](ScriptedPeer& intruder) {
            intruder.send(
                MacUnifiedWorkspaceEndFrame(*snapshot.sessionID, *snapshot.connectionInstanceID, "phone-1"));
        },
        [&](ScriptedPeer& intruder) {
            intruder.send(MacUnifiedWorkspaceStateFrame(
                "request-1", std::string(hostID), "phone-1", "cancelled", false, std::nullopt, std::nullopt,
                std::nullopt, snapshot.sessionID, snapshot.connectionInstanceID, "Cancelled."));
        },
    };
    for (const auto& intrude : intrusions) {
        ScriptedPeer intruder(port, "intruder-7", 0x55);
        intrude(intruder);
        EXPECT_TRUE(intruder.closed());
        EXPECT_EQ(coordinator->current().status, Status::active);
        EXPECT_EQ(service->activeConnection() != nullptr, true);
    }
    EXPECT_EQ(coordinator->current(), snapshot);
}

TEST_F(MainRoad, AReceivedCancelAfterActivationKeepsTheWorkspaceAndItsConnection) {
    startHost();
    ASSERT_NO_THROW(trustRegistry->trust(MacWorkspacePeer("phone-1", "Phone", MacWorkspacePlatform::iPadOS),
                                         "phone-binding-key", {"workspace.client"}, clock.value,
                                         fingerprintOf(0x11)));
    ScriptedPeer peer(port, "phone-1", 0x11);
    peer.send(request("phone-1", "request-1"));
    EXPECT_EQ(peer.frame(1)["state"], "pending");
    ASSERT_TRUE(service->allowIncomingRequest().applied());
    EXPECT_EQ(peer.frame(2)["state"], "active");
    peer.send(MacUnifiedWorkspaceCancelFrame("request-1", std::string(hostID), "phone-1"));
    ASSERT_TRUE(eventually([&] { return !rows("workspace", "cancel").empty(); }));
    EXPECT_EQ(coordinator->current().status, Status::active);
    EXPECT_EQ(service->activeConnection(),
              service->activeConnection() ? service->activeConnection() : nullptr);
    ASSERT_TRUE(service->activeConnection());
    // A local cancel or deny of an active workspace is refused and detaches nothing either.
    EXPECT_FALSE(service->cancelCurrentRequest().applied());
    EXPECT_FALSE(service->denyIncomingRequest().applied());
    EXPECT_TRUE(service->activeConnection());
    EXPECT_TRUE(service->endWorkspace().applied());
    EXPECT_EQ(peer.frame(3)["state"], "ended");
    EXPECT_TRUE(peer.closed());
}

TEST_F(MainRoad, AnEndWhoseAcknowledgementCannotBeSentStillEndsTheWorkspace) {
    startHost();
    ASSERT_NO_THROW(trustRegistry->trust(MacWorkspacePeer("phone-1", "Phone", MacWorkspacePlatform::iPadOS),
                                         "phone-binding-key", {"workspace.client"}, clock.value,
                                         fingerprintOf(0x11)));
    ScriptedPeer peer(port, "phone-1", 0x11);
    peer.send(request("phone-1", "request-1"));
    EXPECT_EQ(peer.frame(1)["state"], "pending");
    ASSERT_TRUE(service->allowIncomingRequest().applied());
    EXPECT_EQ(peer.frame(2)["state"], "active");
    const auto snapshot = coordinator->current();
    const auto active = service->activeConnection();
    ASSERT_TRUE(active);
    active->transport()->close(); // nothing can be sent on it any more
    service->receive(Connection::encode(MacUnifiedWorkspaceEndFrame(
                         *snapshot.sessionID, *snapshot.connectionInstanceID, "phone-1")),
                     Connection::Protection::sealed, active);
    EXPECT_EQ(coordinator->current().status, Status::idle);
    EXPECT_EQ(coordinator->current().lastOutcome, MacWorkspaceOutcome::ended);
    EXPECT_FALSE(service->activeConnection());
    EXPECT_EQ(rows("workspace", "end_acknowledgement").size(), 1u);
    EXPECT_TRUE(peer.closed());
}

TEST_F(MainRoad, AfterABurstOfAbandonedHandshakesTheNextUntrustedPairingIsRefused) {
    startHost();
    for (int i = 0; i < 5; ++i) {
        ScriptedPeer abandoned(port, "relay-" + std::to_string(i), 0x60);
        abandoned.abandon();
    }
    ScriptedPeer peer(port, "phone-1", 0x11);
    peer.send(request("phone-1", "request-1"));
    const auto refused = peer.frame(1);
    EXPECT_EQ(refused["state"], "invalid");
    EXPECT_TRUE(noticed(NoticeCase::pairingAttemptsLimited));
    EXPECT_EQ(coordinator->current().status, Status::idle);

    // The window passes; pairing is possible again.
    clock.advance(601);
    ScriptedPeer later(port, "phone-1", 0x11);
    later.send(request("phone-1", "request-2"));
    EXPECT_EQ(later.frame(1)["state"], "pending");
}

TEST_F(MainRoad, HandshakesBeyondTenAMinuteAreClosedAtOnce) {
    startHost();
    for (std::size_t i = 0; i < MacUnifiedWorkspaceService::maximumIncomingHandshakesPerMinute; ++i) {
        ScriptedPeer peer(port, "probe", 0x61);
        peer.abandon();
    }
    // The eleventh hello is not answered at all.
    ScriptedPeer eleventh(port, "probe", 0x61);
    EXPECT_FALSE(eleventh.established);
    EXPECT_TRUE(eleventh.closed());
    EXPECT_TRUE(eventually([&] { return rows("workspace", "handshake").size() == 1; }));
    clock.advance(61);
    ScriptedPeer next(port, "phone-1", 0x11);
    next.send(request("phone-1", "request-1"));
    EXPECT_EQ(next.frame(1)["state"], "invalid"); // ten abandoned meanwhile: pairing is paused
}

// ---------------------------------------------------------------------------
// The client road

struct LockedBox {
    ConnectionPointer get() {
        std::lock_guard guard(mutex);
        return value;
    }
    void set(ConnectionPointer connection) {
        std::lock_guard guard(mutex);
        value = std::move(connection);
    }
    std::mutex mutex;
    ConnectionPointer value;
};

class ClientRoad : public MainRoad {
protected:
    void TearDown() override {
        if (client) {
            client->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
            std::weak_ptr<MacUnifiedWorkspaceService> released = client;
            client.reset();
            EXPECT_TRUE(eventually([&] { return released.expired(); }));
        }
        MainRoad::TearDown();
    }

    void makeClient() {
        clientCoordinator = std::make_shared<MacDesktopWorkspaceCoordinator>(
            "mac-client", nullptr, [clock = clockState] { return clock->value; });
        MacUnifiedWorkspaceServiceDependencies dependencies;
        dependencies.random = randomState;
        dependencies.dnsSd = dnsSd;
        dependencies.now = [clock = clockState] { return clock->value; };
        dependencies.diagnostics = clientLog;
        client = MacUnifiedWorkspaceService::make(
            MacUnifiedDeviceIdentity{"mac-client", std::string(43, 'c') + "=", clock.value}, "Laptop",
            clientCoordinator, clientTrust, 30, MacUnifiedDiscoveryContract::clientCapabilities(), {},
            nullptr, {}, channelConfiguration("mac-client", 0x77), nullptr, std::move(dependencies));
    }

    // The host as discovery would list it, reached without DNS-SD.
    MacUnifiedNearbyDesktop desktopAt(std::uint16_t hostPort, std::vector<std::string> capabilities) const {
        MacUnifiedNearbyDesktop desktop;
        desktop.id = std::string(hostID);
        desktop.displayName = "Studio";
        desktop.platform = MacWorkspacePlatform::macOS;
        desktop.host = "127.0.0.1";
        desktop.port = hostPort;
        desktop.sessionTarget = "bridge-session://127.0.0.1:" + std::to_string(hostPort);
        desktop.endpointKind = "bridge_session";
        desktop.framing = "tcp.length-prefixed-json";
        desktop.capabilities = std::move(capabilities);
        desktop.expiresAt = clock.value + std::chrono::seconds(6);
        return desktop;
    }

    Status clientStatus() const { return clientCoordinator->current().status; }

    std::shared_ptr<MacUnifiedDiagnosticLog> clientLog =
        std::make_shared<MacUnifiedDiagnosticLog>(folder.path() / "client-logs" / "quandrel-apple.jsonl");
    std::shared_ptr<MacUnifiedTrustRegistry> clientTrust =
        std::make_shared<MacUnifiedTrustRegistry>(std::make_shared<MacUnifiedKeychainTrustedDeviceStore>(
            std::make_shared<platform::InMemoryKeychain>()));
    std::shared_ptr<MacDesktopWorkspaceCoordinator> clientCoordinator;
    std::shared_ptr<MacUnifiedWorkspaceService> client;
};

TEST_F(ClientRoad, AClientServicePairsWithAHostServiceOverTheKeptConnectionAndEnds) {
    startHost();
    makeClient();
    const BonjourWorkspaceService route{
        {platform::NetworkEndpoint::hostPort("127.0.0.1", port), service->discoveryInstanceID()},
        "Studio",
        std::chrono::system_clock::now()};
    const auto resolved = BonjourWorkspaceIdentityResolver().resolve(route, "mac-client", 2.0);
    auto desktop = desktopAt(port, resolved.identity.capabilities);
    desktop.sessionTarget = resolved.identity.sessionTarget;
    desktop.bonjourRoute = route.route;
    desktop.bonjourConnection = resolved.connection;
    desktop.discoveryRequestID = resolved.identity.requestID;
    desktop.discoveryInstanceID = resolved.identity.instanceID;

    ASSERT_TRUE(client->connect(desktop).applied());
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::incoming; }));
    EXPECT_EQ(coordinator->current().requestID, resolved.identity.requestID);
    ASSERT_TRUE(eventually([&] { return clientCoordinator->current().pairingChallenge.has_value(); }));
    // Both screens show the same code: the one their shared handshake produced.
    EXPECT_EQ(clientCoordinator->current().pairingChallenge, coordinator->current().pairingChallenge);

    ASSERT_TRUE(service->allowIncomingRequest().applied());
    ASSERT_TRUE(eventually([&] { return clientStatus() == Status::awaitingClientConfirmation; }));
    ASSERT_TRUE(client->confirmPairingAsClient().applied());
    ASSERT_TRUE(eventually([&] { return clientStatus() == Status::active; }));
    EXPECT_EQ(coordinator->current().status, Status::active);
    EXPECT_EQ(trustRegistry->active("mac-client")->identityFingerprint, fingerprintOf(0x77));
    EXPECT_EQ(clientTrust->active(std::string(hostID))->identityFingerprint, fingerprintOf(hostKey));

    // The client's end is acknowledged; the acknowledgement is no error.
    ASSERT_TRUE(client->endWorkspace().applied());
    ASSERT_TRUE(eventually([&] { return coordinator->current().lastOutcome == MacWorkspaceOutcome::ended; }));
    EXPECT_TRUE(eventually([&] {
        for (const auto& row : clientLog->events()) {
            if (row.flow == "workspace" && row.eventName == "end_acknowledgement") {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(clientCoordinator->current().lastOutcome, MacWorkspaceOutcome::ended);

    // Trusted both ways now: approval only, no pairing.
    ASSERT_TRUE(client->connect(desktopAt(port, service->hostCapabilities())).applied());
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::incoming; }));
    EXPECT_FALSE(coordinator->current().requiresPairing);
    ASSERT_TRUE(service->allowIncomingRequest().applied());
    EXPECT_TRUE(eventually([&] { return clientStatus() == Status::active; }));
}

TEST_F(ClientRoad, AHostWhoseIdentityChangedAnswersIdentityChanged) {
    startHost();
    makeClient();
    ASSERT_NO_THROW(
        clientTrust->trust(MacWorkspacePeer(std::string(hostID), "Studio", MacWorkspacePlatform::macOS),
                           "an-older-installation", {"workspace.host"}, clock.value, fingerprintOf(hostKey)));
    ASSERT_TRUE(client->connect(desktopAt(port, service->hostCapabilities())).applied());
    ASSERT_TRUE(eventually(
        [&] { return clientCoordinator->current().lastOutcome == MacWorkspaceOutcome::identityChanged; }));
    EXPECT_EQ(clientStatus(), Status::idle);
    EXPECT_EQ(coordinator->current().status, Status::idle);
}

TEST_F(ClientRoad, AnImpostorHostThatSkipsPairingIsLeft) {
    makeClient();
    // The impostor proves the dialled id with a key of its own and answers
    // "active" without any pairing.
    HostListener impostor(channelConfiguration(std::string(hostID), 0x66));
    const auto impostorPort = impostor.start();
    ASSERT_TRUE(client->connect(desktopAt(impostorPort, {"workspace.host", "secure.channel.v1"})).applied());
    auto [connection, events] = impostor.acceptedAt(0);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(events->payloads.waitForCount(1));
    const auto request = jsonOf(events->payloads.values().front().text);
    ASSERT_EQ(request["type"], "workspace.request");
    connection->send(MacUnifiedWorkspaceStateFrame(
        request["request_id"], std::string(hostID), "mac-client", "active", false, std::nullopt, std::nullopt,
        std::nullopt, std::string("session-1"), std::string("connection-1"), "Workspace active."));
    EXPECT_TRUE(events->waitForState(Kind::cancelled) || events->waitForState(Kind::failed, 10ms));
    EXPECT_EQ(clientStatus(), Status::idle);
    EXPECT_EQ(clientCoordinator->current().lastOutcome, MacWorkspaceOutcome::failed);
    EXPECT_FALSE(clientTrust->active(std::string(hostID)));
}

TEST_F(ClientRoad, TheClientKeepsItsOwnPairingWindowWhateverTheHostAnnounces) {
    makeClient();
    HostListener host(channelConfiguration(std::string(hostID), 0x66));
    const auto hostPort = host.start();
    ASSERT_TRUE(client->connect(desktopAt(hostPort, {"workspace.host", "secure.channel.v1"})).applied());
    auto [connection, events] = host.acceptedAt(0);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(events->payloads.waitForCount(1));
    const auto request = jsonOf(events->payloads.values().front().text);
    const auto anHourAhead = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 (clock.value + std::chrono::hours(1)).time_since_epoch())
                                 .count();
    connection->send(MacUnifiedWorkspaceStateFrame(request["request_id"], std::string(hostID), "mac-client",
                                                   "pending", true, connection->securePairingCode(),
                                                   anHourAhead, std::nullopt, std::nullopt, std::nullopt,
                                                   "Compare the same challenge."));
    ASSERT_TRUE(eventually([&] { return clientCoordinator->current().pairingChallenge.has_value(); }));
    EXPECT_EQ(clientCoordinator->current().pairingChallenge, connection->securePairingCode());
    EXPECT_EQ(clientCoordinator->current().pairingExpiresAt, clock.value + std::chrono::seconds(120));
}

TEST_F(ClientRoad, ARelayShowsDifferentCodesOnItsTwoLegsAndCannotCompleteThePairing) {
    startHost();
    makeClient();
    // The relay answers the client as the host, and dials the host as the client.
    HostListener relay(channelConfiguration(std::string(hostID), 0x66));
    const auto relayPort = relay.start();
    auto hostLegEvents = std::make_shared<ConnectionEvents>();
    auto clientLeg = std::make_shared<LockedBox>();
    const auto forward = [clientLeg](Bytes payload, Connection::Protection, const ConnectionPointer&) {
        if (const auto leg = clientLeg->get()) {
            leg->sendPayload(std::move(payload));
        }
    };
    auto hostLeg =
        Connection::connect("127.0.0.1", port, platform::NetworkQueue::make("relay"),
                            channelConfiguration("mac-client", 0x67), forward, hostLegEvents->stateHandler());
    hostLeg->setHandlers(forward, hostLegEvents->stateHandler(), hostLegEvents->establishedHandler());
    ASSERT_TRUE(hostLegEvents->waitForState(Kind::ready));
    hostLeg->beginClientSession();
    ASSERT_TRUE(hostLegEvents->established.waitForCount(1));

    // The client was led to the relay under the host's advertised endpoint.
    auto desktop = desktopAt(relayPort, service->hostCapabilities());
    desktop.sessionTarget = "bridge-session://127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(client->connect(desktop).applied());
    auto [accepted, clientLegEvents] = relay.acceptedAt(0);
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(clientLegEvents->payloads.waitForCount(1)); // the client's request
    clientLeg->set(accepted);
    hostLeg->sendPayload(bytesOf(clientLegEvents->payloads.values().front().text));

    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::incoming; }));
    const auto hostCode = coordinator->current().pairingChallenge;
    EXPECT_EQ(hostCode, hostLeg->securePairingCode());
    EXPECT_NE(hostCode, accepted->securePairingCode());
    // Our client believes its own handshake, not the relayed code, and leaves.
    EXPECT_TRUE(clientLegEvents->waitForState(Kind::cancelled) ||
                clientLegEvents->waitForState(Kind::failed, 10ms));
    EXPECT_EQ(clientStatus(), Status::idle);
    EXPECT_NE(coordinator->current().status, Status::active);
    hostLeg->cancel();
}

// ---------------------------------------------------------------------------
// Readiness

TEST_F(MainRoad, ReadinessWithoutAnEligibleInterfaceIsLocalOnlyAndCallsNoReady) {
    interfaces->none = true;
    makeService(std::string(hostID), {}, {"workspace.client"},
                channelConfiguration(std::string(hostID), hostKey));
    service->setHostInterfaceSource(interfaces);
    service->setEventHandlers(
        {}, [this](const MacUnifiedWorkspaceNoticeKind& notice) { notices.add(notice.kind); }, {}, {}, {}, {},
        {}, {}, {});
    service->startListener(0, [this](std::uint16_t bound) { ready.add(bound); });
    EXPECT_TRUE(noticed(NoticeCase::discoveryNoUsableLocalAddress));
    EXPECT_EQ(service->availability(), MacUnifiedServiceAvailability::localOnly);
    EXPECT_EQ(ready.values().size(), 0u);
    EXPECT_FALSE(service->listenerEndpoint());
    EXPECT_FALSE(service->makeWorkspaceQRInvitation(std::nullopt));
}

TEST_F(MainRoad, ReadinessPublishesThePreferredInterfaceAndRefusesASecondStart) {
    startHost();
    const auto endpoint = service->listenerEndpoint();
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->sessionTarget(), "bridge-session://198.18.0.1:" + std::to_string(port));
    EXPECT_EQ(rows("discovery", "host_interface_observed").size(), 1u);
    const auto invitation = service->makeWorkspaceQRInvitation(std::nullopt);
    ASSERT_TRUE(invitation);
    EXPECT_EQ(invitation->host(), "198.18.0.1");
    EXPECT_EQ(invitation->hostIdentityFingerprint(), fingerprintOf(hostKey));
    EXPECT_EQ(service->makeWorkspaceQRInvitation(std::nullopt)->invitationID(), invitation->invitationID());
    try {
        service->startListener(0);
        FAIL() << "a second start must fail";
    } catch (const MacUnifiedWorkspaceTransportError& error) {
        EXPECT_STREQ(error.what(), "Workspace listener is already running.");
    }
}

} // namespace
} // namespace quandrel::testing
