// The workspace main road end to end over 127.0.0.1: a host service against
// scripted peers that speak the client side of the secure transport, a client
// service against a host service, and the attacks that must fail.

#include "Platform/Text/Unicode.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Crypto.hpp"
#include "Workspace/Features/FeatureWireContracts+Clipboard.hpp"
#include "WorkspaceTests/Connectivity/TwoServicesFixture.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <thread>

namespace quandrel::testing {
namespace workspace_main_road_tests {
namespace {

using Kind = platform::ConnectionState::Kind;
using Status = DesktopWorkspaceStatus;
using NoticeCase = WorkspaceNoticeKind::Case;
using Access = WorkspaceServiceTestAccess;

// The binding key the fixture gives the host, as a client that paired with it remembers it.
const std::string hostBindingKey = std::string(43, 'k') + "=";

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
    // Ended either way; generous, as a loaded machine may take seconds to refuse a large frame.
    bool closed() {
        return events->states.waitUntil(
            [](const std::vector<platform::ConnectionState>& all) {
                return network_testing::contains(all, Kind::cancelled) ||
                       network_testing::contains(all, Kind::failed);
            },
            30'000ms);
    }

    std::string deviceID;
    bool established = false;
    std::shared_ptr<ConnectionEvents> events = std::make_shared<ConnectionEvents>();
    ConnectionPointer connection;
};

class MainRoad : public TwoServicesFixture {
protected:
    // The host service on the test's interfaces, its notices counted; not listening yet.
    void makeHost() override {
        TwoServicesFixture::makeHost();
        service->setEventHandlers(
            {}, [this](const WorkspaceNoticeKind& notice) { notices.add(notice.kind); }, {}, {}, {},
            {}, {}, {}, {});
    }

    WorkspaceRequestFrame request(const std::string& clientID, std::string requestID,
                                            std::string bindingKey = "phone-binding-key",
                                            std::optional<std::string> expectedHostKey = hostBindingKey) const {
        return WorkspaceRequestFrame(
            std::move(requestID), std::string(hostID), clientID, "Phone", "ipados", std::move(bindingKey),
            std::move(expectedHostKey), "bridge_session", "bridge-session://127.0.0.1:" + std::to_string(port),
            "tcp.length-prefixed-json", service->hostCapabilities(), {"workspace.client"}, std::nullopt,
            std::nullopt);
    }

    // phone-1 with its key trusted, as a paired phone is.
    void trustPhone() {
        ASSERT_NO_THROW(trustRegistry->trust(
            WorkspacePeer("phone-1", "Phone", WorkspacePlatform::iPadOS), "phone-binding-key",
            {"workspace.client"}, clock.value, fingerprintOf(0x11)));
    }

    // phone-1 asks on `peer` and the person allows it: true when it was told so.
    bool allowPhone(ScriptedPeer& peer) {
        peer.send(request("phone-1", "request-1"));
        return peer.frame(1)["state"] == "pending" && service->allowIncomingRequest().applied() &&
               peer.frame(2)["state"] == "allowed";
    }

    // The trusted phone asks on `peer` and the person allows it: the workspace it gets.
    DesktopWorkspaceSnapshot activatePhone(ScriptedPeer& peer) {
        peer.send(request("phone-1", "request-1"));
        EXPECT_EQ(peer.frame(1)["state"], "pending");
        EXPECT_TRUE(service->allowIncomingRequest().applied());
        EXPECT_EQ(peer.frame(2)["state"], "active");
        return coordinator->current();
    }

    bool noticed(NoticeCase kind) {
        return notices.waitUntil([kind](const std::vector<NoticeCase>& all) {
            return std::find(all.begin(), all.end(), kind) != all.end();
        });
    }

    Recorder<NoticeCase> notices;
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
        peer.send(WorkspaceConfirmFrame("request-0", std::string(hostID), "phone-1", wrong, true));
        EXPECT_EQ(peer.frame(3)["state"], "invalid");
        EXPECT_TRUE(noticed(NoticeCase::rejectedForeignWorkspaceMessage));
        EXPECT_TRUE(peer.closed());
        EXPECT_EQ(coordinator->current().lastOutcome, WorkspaceOutcome::failed);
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
    const auto lifetimeMS = static_cast<std::int64_t>(workspacePairingCodeLifetime * 1000);
    EXPECT_GE(expiresIn, lifetimeMS - 1'000);
    EXPECT_LE(expiresIn, lifetimeMS + 1'000);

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
        WorkspaceConfirmFrame("request-1", std::string(hostID), "phone-1", peer.code(), true));
    const auto active = peer.frame(3);
    EXPECT_EQ(active["state"], "active");
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::active; }));
    const auto record = trustRegistry->active("phone-1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->identityFingerprint, fingerprintOf(0x11));
    EXPECT_EQ(history->records(clock.value).size(), 1u);

    // Keep-alive: the exact workspace's is echoed byte for byte; a foreign one is not.
    const auto snapshot = coordinator->current();
    peer.send(WorkspaceKeepAliveFrame("request-1", std::string(hostID), "phone-1",
                                                *snapshot.sessionID, *snapshot.connectionInstanceID, 1234));
    const auto sent = stringOf(Connection::encode(
        WorkspaceKeepAliveFrame("request-1", std::string(hostID), "phone-1", *snapshot.sessionID,
                                          *snapshot.connectionInstanceID, 1234)));
    EXPECT_EQ(peer.rawFrame(4), sent);
    const auto rejectedBefore = rows("workspace", "frame").size();
    peer.send(WorkspaceKeepAliveFrame("request-1", std::string(hostID), "phone-1", "other-session",
                                                *snapshot.connectionInstanceID, 1235));
    ASSERT_TRUE(eventually([&] { return rows("workspace", "frame").size() > rejectedBefore; }));
    EXPECT_EQ(peer.events->payloads.values().size(), 4u);
    EXPECT_EQ(service->activeConnection() != nullptr, true);

    // The end is acknowledged, then the connection closes.
    peer.send(WorkspaceEndFrame(*snapshot.sessionID, *snapshot.connectionInstanceID, "phone-1"));
    const auto ended = peer.frame(5);
    EXPECT_EQ(ended["state"], "ended");
    const auto endedAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(peer.closed());
    EXPECT_GE(std::chrono::steady_clock::now() - endedAt, 100ms);
    EXPECT_EQ(coordinator->current().lastOutcome, WorkspaceOutcome::ended);

    // The same device again: approval, but no pairing.
    ScriptedPeer again(port, "phone-1", 0x11);
    again.send(request("phone-1", "request-3"));
    const auto trustedPending = again.frame(1);
    EXPECT_EQ(trustedPending["state"], "pending");
    EXPECT_EQ(trustedPending["requires_pairing"], false);
    EXPECT_FALSE(trustedPending.contains("challenge"));
    EXPECT_EQ(trustedPending["message"], "Host approval is required.");
    EXPECT_TRUE(service->denyIncomingRequest().applied());

    // The same device once it removed this host: the code again, never approval alone.
    ScriptedPeer forgot(port, "phone-1", 0x11);
    forgot.send(request("phone-1", "request-4", "phone-binding-key", std::nullopt));
    const auto repairing = forgot.frame(1);
    EXPECT_EQ(repairing["state"], "pending");
    EXPECT_EQ(repairing["requires_pairing"], true);
    EXPECT_EQ(repairing["challenge"], forgot.code());
}

TEST_F(MainRoad, RequestsThatTheHandshakeDoesNotBackAreRefused) {
    startHost();
    trustPhone();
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
    trustPhone();
    ScriptedPeer peer(port, "phone-1", 0x11);
    const auto snapshot = activatePhone(peer);
    ASSERT_EQ(snapshot.status, Status::active);

    const std::vector<std::function<void(ScriptedPeer&)>> intrusions = {
        [&](ScriptedPeer& intruder) {
            intruder.send(WorkspaceCancelFrame("request-1", std::string(hostID), "phone-1"));
        },
        [&](ScriptedPeer& intruder) {
            intruder.send(
                WorkspaceEndFrame(*snapshot.sessionID, *snapshot.connectionInstanceID, "phone-1"));
        },
        [&](ScriptedPeer& intruder) {
            intruder.send(WorkspaceStateFrame(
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

// The active workspace's own keep-alive and feature frames on another connection:
// refused with their cause, that connection closed, the workspace and its connection kept.
TEST_F(MainRoad, TheWorkspacesFramesOnAnotherConnectionAreRefusedWithTheirCause) {
    startHost();
    trustPhone();
    ScriptedPeer peer(port, "phone-1", 0x11);
    const auto snapshot = activatePhone(peer);
    ASSERT_EQ(snapshot.status, Status::active);

    struct Case {
        std::string frameType;
        std::function<void(ScriptedPeer&)> send;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"workspace.keepalive",
         [&](ScriptedPeer& other) {
             other.send(WorkspaceKeepAliveFrame("request-1", std::string(hostID), "phone-1",
                                                          *snapshot.sessionID, *snapshot.connectionInstanceID,
                                                          7));
         },
         "Workspace heartbeat did not arrive on the current Host connection."},
        {"workspace.clipboard.offer",
         [&](ScriptedPeer& other) {
             other.send(ClipboardOfferFrame(OperationOwner(snapshot, "clip-1"), "phone-1",
                                                      "from an old connection"));
         },
         "Feature arrived on an old connection."},
        // The workspace channel's own frames, each checked by the room that takes it.
        {"workspace.screen.stop",
         [&](ScriptedPeer& other) {
             const ScreenOfferFrame offer(*snapshot.lease(), "screen-op-1", "stream-1",
                                                    ScreenMode::mirror, std::nullopt, 60, std::nullopt,
                                                    "198.18.0.1", 40'001);
             other.send(ScreenStopFrame(offer, "user_stop"));
         },
         "Screen frame arrived on an old connection."},
        {"workspace.camera.request",
         [&](ScriptedPeer& other) {
             WorkspaceCameraRequest request;
             request.type = "workspace.camera.request";
             request.protocolVersion = "0.1";
             request.requestId = *snapshot.requestID;
             request.hostDeviceId = *snapshot.hostDeviceID;
             request.clientDeviceId = *snapshot.clientDeviceID;
             request.sessionId = *snapshot.sessionID;
             request.connectionInstanceId = *snapshot.connectionInstanceID;
             request.cameraOperationId = "camera-op-1";
             request.sourceDeviceId = request.clientDeviceId;
             request.receiverDeviceId = request.hostDeviceId;
             request.requestedWidth = 1280;
             request.requestedHeight = 720;
             request.targetFPS = 30;
             request.videoCodec = "video/h264-annexb";
             request.requestedAtNs = 1;
             other.send(request);
         },
         "Feature arrived on an old connection."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameType);
        clock.advance(2); // past the refusals' row throttle
        const auto before = rows("workspace", "frame").size();
        ScriptedPeer other(port, "phone-1", 0x11);
        c.send(other);
        EXPECT_TRUE(other.closed());
        ASSERT_TRUE(eventually([&] { return rows("workspace", "frame").size() > before; }));
        const auto row = rows("workspace", "frame").back();
        EXPECT_EQ(row.message, "rejected");
        EXPECT_EQ(row.details.at("frame_type"), c.frameType);
        EXPECT_EQ(row.details.at("exception_message"), c.cause);
        EXPECT_EQ(coordinator->current().status, Status::active);
        EXPECT_NE(service->activeConnection(), nullptr);
    }
    // The workspace's own connection still answers its keep-alive.
    peer.send(WorkspaceKeepAliveFrame("request-1", std::string(hostID), "phone-1",
                                                *snapshot.sessionID, *snapshot.connectionInstanceID, 8));
    EXPECT_EQ(peer.frame(3)["type"], "workspace.keepalive");
    EXPECT_EQ(service->featureCoordinator().snapshot().clipboard.operationID, std::nullopt);
}

// A frame of the workspace the peer has just ended, on the same connection, is a late
// one: a row says it was ignored, and the user is told nothing.
TEST_F(MainRoad, AFrameOfTheJustEndedWorkspaceOnItsConnectionIsIgnoredQuietly) {
    startHost();
    trustPhone();
    ScriptedPeer peer(port, "phone-1", 0x11);
    const auto snapshot = activatePhone(peer);
    ASSERT_EQ(snapshot.status, Status::active);

    peer.send(WorkspaceEndFrame(*snapshot.sessionID, *snapshot.connectionInstanceID, "phone-1"));
    peer.send(WorkspaceKeepAliveFrame("request-1", std::string(hostID), "phone-1",
                                                *snapshot.sessionID, *snapshot.connectionInstanceID, 9));
    // The late frame's refusal closes the connection, which may cut the end's
    // acknowledgement short: the peer ended the workspace itself and needs no answer.
    ASSERT_TRUE(eventually([&] {
        const auto all = rows("workspace", "frame");
        return std::any_of(all.begin(), all.end(), [](const DiagnosticLogEvent& row) {
            return row.message == "stale_after_end_ignored";
        });
    }));
    for (const auto& row : rows("workspace", "frame")) {
        if (row.message == "stale_after_end_ignored") {
            EXPECT_EQ(row.level, "INFO");
            EXPECT_EQ(row.correlationId, "request-1");
        }
    }
    EXPECT_TRUE(peer.closed());
    const auto told = notices.values();
    EXPECT_EQ(std::count(told.begin(), told.end(), NoticeCase::rejectedForeignWorkspaceMessage), 0);
    EXPECT_EQ(coordinator->current().lastOutcome, WorkspaceOutcome::ended);
}

// A resolve that names an instance identifier this host no longer advertises: the
// connection closes, a row asks the client to find the same device again, and
// neither a frame refusal nor a notice follows.
TEST_F(MainRoad, AResolveOfAnEarlierInstanceIsExpiredAndAsksToRediscover) {
    startHost();
    ScriptedPeer peer(port, "phone-1", 0x11);
    ASSERT_TRUE(peer.established);
    peer.send(DnsSdWorkspaceIdentityResolve::make("resolve-1", "phone-1", "EarlierInstance0000000000",
                                                    "NoNcEnOnCeNoNcEnOnCeNoNc"));
    EXPECT_TRUE(peer.closed());
    ASSERT_TRUE(eventually([&] { return !rows("discovery", "identity_resolve").empty(); }));
    const auto row = rows("discovery", "identity_resolve").back();
    EXPECT_EQ(row.message, "rejected");
    EXPECT_EQ(row.level, "INFO");
    EXPECT_EQ(row.details.at("reason_code"), "expired_discovery_instance");
    EXPECT_EQ(row.details.at("recovery"), "rediscover_same_stable_device");
    EXPECT_TRUE(rows("workspace", "frame").empty());
    EXPECT_TRUE(notices.values().empty());
    EXPECT_EQ(peer.events->payloads.values().size(), 0u);
}

TEST_F(MainRoad, AReceivedCancelAfterActivationKeepsTheWorkspaceAndItsConnection) {
    startHost();
    trustPhone();
    ScriptedPeer peer(port, "phone-1", 0x11);
    peer.send(request("phone-1", "request-1"));
    EXPECT_EQ(peer.frame(1)["state"], "pending");
    ASSERT_TRUE(service->allowIncomingRequest().applied());
    EXPECT_EQ(peer.frame(2)["state"], "active");
    peer.send(WorkspaceCancelFrame("request-1", std::string(hostID), "phone-1"));
    ASSERT_TRUE(eventually([&] { return !rows("workspace", "cancel").empty(); }));
    EXPECT_EQ(coordinator->current().status, Status::active);
    EXPECT_EQ(service->activeConnection(),
              service->activeConnection() ? service->activeConnection() : nullptr);
    ASSERT_TRUE(service->activeConnection());
    // A local cancel or deny of an active workspace is refused and detaches nothing either:
    // no frame goes out (it would tell the phone its live workspace was cancelled or
    // denied), and the workspace keeps the connection that carries it; the next frame
    // the phone sees is the end's.
    EXPECT_FALSE(service->cancelCurrentRequest().applied());
    EXPECT_FALSE(service->denyIncomingRequest().applied());
    EXPECT_TRUE(service->activeConnection());
    EXPECT_TRUE(service->endWorkspace().applied());
    EXPECT_EQ(peer.frame(3)["state"], "ended");
    EXPECT_TRUE(peer.closed());
}

// ---------------------------------------------------------------------------
// A workspace whose connection is dead

class DeadWorkspace : public MainRoad {
protected:
    void trust(const std::string& deviceID, std::uint8_t keySeed) {
        ASSERT_NO_THROW(trustRegistry->trust(
            WorkspacePeer(deviceID, "Phone", WorkspacePlatform::iPadOS), "phone-binding-key",
            {"workspace.client"}, clock.value, fingerprintOf(keySeed)));
    }
    // A trusted device's request, allowed: the workspace is active on its connection.
    void activate(ScriptedPeer& peer, const std::string& requestID) {
        peer.send(request(peer.deviceID, requestID));
        ASSERT_EQ(peer.frame(1)["state"], "pending");
        ASSERT_TRUE(service->allowIncomingRequest().applied());
        ASSERT_EQ(peer.frame(2)["state"], "active");
        ASSERT_EQ(coordinator->current().status, Status::active);
    }
    bool recovering() {
        return eventually([&] { return coordinator->current().status == Status::recovering; });
    }
};

TEST_F(DeadWorkspace, ALostWorkspaceEndsAsLostOnceItsRecoveryTimeRunsOut) {
    recoveryTimeout = 0.5;
    startHost();
    trust("phone-1", 0x11);
    {
        ScriptedPeer peer(port, "phone-1", 0x11);
        activate(peer, "request-1");
    } // the peer goes
    ASSERT_TRUE(recovering());
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::idle; }, 30'000ms));
    EXPECT_EQ(coordinator->current().lastOutcome, WorkspaceOutcome::ended);
    const auto expired = rows("workspace", "recovery");
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired.front().message, "expired");
    EXPECT_EQ(expired.front().details.at("reason_code"), "connection_lost");
    // The connection is let go just after the state is published.
    EXPECT_TRUE(eventually([&] { return !service->activeConnection(); }));
}

// A lost workspace gives way to its own device only: another device, trusted or
// not, and the device's id with another key are told busy until the recovery time ends it.
TEST_F(DeadWorkspace, ALostWorkspaceGivesWayToItsOwnDeviceAskingAgainOnly) {
    startHost(); // recovery time left at its default: the requests come long before it runs out
    trust("phone-1", 0x11);
    trust("tablet-2", 0x33);
    {
        ScriptedPeer peer(port, "phone-1", 0x11);
        activate(peer, "request-1");
    }
    ASSERT_TRUE(recovering());
    const auto lost = coordinator->current();
    for (const auto& [deviceID, keySeed] : {std::pair{"tablet-2", 0x33}, std::pair{"tablet-3", 0x44},
                                            std::pair{"phone-1", 0x44}}) {
        SCOPED_TRACE(deviceID);
        ScriptedPeer other(port, deviceID, static_cast<std::uint8_t>(keySeed));
        other.send(request(deviceID, std::string("request-") + deviceID));
        EXPECT_EQ(other.frame(1)["state"], "busy");
        EXPECT_EQ(coordinator->current(), lost);
    }
    EXPECT_TRUE(rows("workspace", "dead_workspace").empty());

    ScriptedPeer again(port, "phone-1", 0x11);
    again.send(request("phone-1", "request-2"));
    EXPECT_EQ(again.frame(1)["state"], "pending");
    EXPECT_EQ(coordinator->current().status, Status::incoming);
    EXPECT_EQ(coordinator->current().requestID, "request-2");
    const auto ended = rows("workspace", "dead_workspace");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended.front().details.at("reason_code"), "connection_lost");
}

TEST_F(DeadWorkspace, TheSameDeviceAskingAgainReplacesItsWorkspaceButAnImpostorIsBusy) {
    startHost();
    trust("phone-1", 0x11);
    ScriptedPeer peer(port, "phone-1", 0x11);
    activate(peer, "request-1");
    const auto first = coordinator->current();

    // The device's id with another identity key proves nothing: the workspace stays.
    {
        ScriptedPeer impostor(port, "phone-1", 0x44);
        impostor.send(request("phone-1", "request-x"));
        EXPECT_EQ(impostor.frame(1)["state"], "busy");
        EXPECT_TRUE(impostor.closed());
        EXPECT_EQ(coordinator->current(), first);
    }

    // The device itself, on a new connection, while TCP still carries the old one: it
    // left that workspace, which ends, and the old connection is told and closed.
    ScriptedPeer again(port, "phone-1", 0x11);
    again.send(request("phone-1", "request-2"));
    EXPECT_EQ(again.frame(1)["state"], "pending");
    EXPECT_EQ(peer.frame(3)["state"], "ended");
    EXPECT_TRUE(peer.closed());
    EXPECT_EQ(coordinator->current().status, Status::incoming);
    EXPECT_EQ(coordinator->current().requestID, "request-2");
    ASSERT_TRUE(service->allowIncomingRequest().applied());
    EXPECT_EQ(again.frame(2)["state"], "active");
    EXPECT_NE(coordinator->current().sessionID, first.sessionID);
    const auto ended = rows("workspace", "dead_workspace");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended.front().details.at("reason_code"), "peer_asked_again");
}

TEST_F(MainRoad, DecisionsWithoutWhatTheyDecideAboutAreRefusedAndChangeNothing) {
    startHost();
    const auto before = coordinator->current();
    const auto published = rows("workspace", "idle").size();
    struct Case {
        const char* name;
        std::function<WorkspaceTransition()> decide;
        const char* message;
    };
    const Case cases[] = {
        {"allow", [&] { return service->allowIncomingRequest(); }, "No incoming request."},
        {"deny", [&] { return service->denyIncomingRequest(); }, "No incoming request."},
        {"confirm", [&] { return service->confirmPairingAsClient(); }, "Pairing context is incomplete."},
        {"cancel", [&] { return service->cancelCurrentRequest(); }, "No request to cancel."},
        {"end", [&] { return service->endWorkspace(); }, "No active Workspace."},
    };
    for (const auto& c : cases) {
        const auto transition = c.decide();
        EXPECT_EQ(transition.code, WorkspaceTransitionCode::invalidState) << c.name;
        EXPECT_EQ(transition.message, c.message) << c.name;
        EXPECT_EQ(transition.snapshot, before) << c.name;
    }
    EXPECT_EQ(coordinator->current(), before);
    EXPECT_EQ(rows("workspace", "idle").size(), published);
}

TEST_F(MainRoad, ADeniedOrCancelledRequestIsToldThenItsConnectionCloses) {
    startHost();
    struct Case {
        const char* name;
        std::function<WorkspaceTransition()> decide;
        const char* frameType;
        WorkspaceOutcome outcome;
    };
    const Case cases[] = {
        // The cancel first: a denied stranger's address is held back for a while.
        {"cancel", [&] { return service->cancelCurrentRequest(); }, "workspace.request.cancel",
         WorkspaceOutcome::cancelled},
        {"deny", [&] { return service->denyIncomingRequest(); }, "workspace.request.state",
         WorkspaceOutcome::denied},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string device = "device-" + std::to_string(++index);
        ScriptedPeer peer(port, device, static_cast<std::uint8_t>(0x40 + index));
        const auto requestID = "request-" + std::to_string(index);
        peer.send(request(device, requestID));
        ASSERT_EQ(peer.frame(1)["state"], "pending") << c.name;
        EXPECT_TRUE(c.decide().applied()) << c.name;
        const auto told = peer.frame(2);
        EXPECT_EQ(told["type"], c.frameType) << c.name;
        EXPECT_EQ(told["request_id"], requestID) << c.name;
        EXPECT_TRUE(peer.closed()) << c.name;
        EXPECT_EQ(coordinator->current().lastOutcome, c.outcome) << c.name;
        EXPECT_FALSE(service->activeConnection()) << c.name;
    }
}

TEST_F(MainRoad, AHostThatCannotStoreTheTrustStopsTheRequestAndSaysSo) {
    startHost();
    ScriptedPeer peer(port, "phone-1", 0x11);
    ASSERT_TRUE(allowPhone(peer));
    keychain->setInterceptor([](const platform::InMemoryKeychain::Call& call) -> std::optional<platform::KeychainStatus> {
        if (call.operation == platform::InMemoryKeychain::Operation::add ||
            call.operation == platform::InMemoryKeychain::Operation::update) {
            return platform::KeychainStatusCode::ioError;
        }
        return std::nullopt;
    });
    peer.send(WorkspaceConfirmFrame("request-1", std::string(hostID), "phone-1", peer.code(), true));
    const auto invalid = peer.frame(3);
    EXPECT_EQ(invalid["state"], "invalid");
    EXPECT_EQ(invalid["message"], "Host could not persist pairing trust.");
    EXPECT_TRUE(peer.closed());
    EXPECT_TRUE(noticed(NoticeCase::pairingTrustSaveFailedRequestStopped));
    const auto failed = rows("pairing", "trust_persist");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].message, "failed");
    EXPECT_EQ(failed[0].level, "ERROR");
    EXPECT_EQ(coordinator->current().status, Status::idle);
    EXPECT_EQ(coordinator->current().lastOutcome, WorkspaceOutcome::failed);
    keychain->setInterceptor({});
    EXPECT_FALSE(trustRegistry->active("phone-1"));
}

TEST_F(MainRoad, AnEndWhoseAcknowledgementCannotBeSentStillEndsTheWorkspace) {
    startHost();
    trustPhone();
    ScriptedPeer peer(port, "phone-1", 0x11);
    peer.send(request("phone-1", "request-1"));
    EXPECT_EQ(peer.frame(1)["state"], "pending");
    ASSERT_TRUE(service->allowIncomingRequest().applied());
    EXPECT_EQ(peer.frame(2)["state"], "active");
    const auto snapshot = coordinator->current();
    const auto active = service->activeConnection();
    ASSERT_TRUE(active);
    active->transport()->close(); // nothing can be sent on it any more
    service->receive(Connection::encode(WorkspaceEndFrame(
                         *snapshot.sessionID, *snapshot.connectionInstanceID, "phone-1")),
                     Connection::Protection::sealed, active);
    EXPECT_EQ(coordinator->current().status, Status::idle);
    EXPECT_EQ(coordinator->current().lastOutcome, WorkspaceOutcome::ended);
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

TEST_F(MainRoad, HandshakesBeyondTenAMinuteFromOneAddressGetNoFinish) {
    startHost();
    for (std::size_t i = 0; i < WorkspaceService::maximumIncomingHandshakesPerMinute; ++i) {
        ScriptedPeer peer(port, "probe", 0x61);
        peer.abandon();
    }
    // The eleventh stranger's hello is answered, its reveal is not: no code, no channel.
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
    // The client pairs with the host by code over the connection its discovery kept,
    // both workspaces become active, and the client ends: trusted both ways after.
    void pairOverTheKeptConnectionAndEnd() {
        ASSERT_NO_FATAL_FAILURE(startHost());
        makeClient();
        ASSERT_NO_FATAL_FAILURE(pairOverTheKeptConnection());
        EXPECT_EQ(trustRegistry->active("mac-client")->identityFingerprint, fingerprintOf(0x77));
        EXPECT_EQ(clientTrust->active(std::string(hostID))->identityFingerprint, fingerprintOf(hostKey));

        // The client's end is acknowledged; the acknowledgement is no error.
        ASSERT_TRUE(client->endWorkspace().applied());
        ASSERT_TRUE(eventually([&] { return coordinator->current().lastOutcome == WorkspaceOutcome::ended; }));
        EXPECT_TRUE(eventually([&] {
            for (const auto& row : clientLog->events()) {
                if (row.flow == "workspace" && row.eventName == "end_acknowledgement") {
                    return true;
                }
            }
            return false;
        }));
        EXPECT_EQ(clientCoordinator->current().lastOutcome, WorkspaceOutcome::ended);
    }
};

TEST_F(ClientRoad, AClientServicePairsWithAHostServiceOverTheKeptConnectionAndEnds) {
    ASSERT_NO_FATAL_FAILURE(pairOverTheKeptConnectionAndEnd());

    // Trusted both ways now: approval only, no pairing.
    ASSERT_TRUE(client->connect(desktopAt(port, service->hostCapabilities())).applied());
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::incoming; }));
    EXPECT_FALSE(coordinator->current().requiresPairing);
    ASSERT_TRUE(service->allowIncomingRequest().applied());
    EXPECT_TRUE(eventually([&] { return clientStatus() == Status::active; }));
}

// Each way one side ends an established workspace reaches the other as its own cause:
// the other device's end, its quit (told before its connection closes) and its close
// without an end (the workspace then waits to recover, as after a lost connection).
TEST_F(ClientRoad, EachWayTheOtherSideEndsReachesThisSideAsItsOwnCause) {
    using Cause = WorkspaceOutcomeCause;
    ASSERT_NO_FATAL_FAILURE(pairOverTheKeptConnectionAndEnd());
    const auto reconnect = [&] {
        EXPECT_TRUE(client->connect(desktopAt(port, service->hostCapabilities())).applied());
        EXPECT_TRUE(eventually([&] { return coordinator->current().status == Status::incoming; }));
        EXPECT_TRUE(service->allowIncomingRequest().applied());
        EXPECT_TRUE(eventually([&] {
            return clientStatus() == Status::active && coordinator->current().status == Status::active;
        }));
        return coordinator->current().requestID.value_or("");
    };
    const auto causeOn = [](const std::shared_ptr<WorkspaceService>& side,
                            const std::string& request) {
        const auto reason = side->outcomeReason(request);
        return reason ? reason->cause : Cause::unspecified;
    };
    const auto endedOn = [](const std::shared_ptr<DesktopWorkspaceCoordinator>& side) {
        return eventually([&] {
            const auto now = side->current();
            return now.status == Status::idle && now.lastOutcome == WorkspaceOutcome::ended;
        });
    };

    auto request = reconnect();
    ASSERT_TRUE(service->endWorkspace().applied());
    ASSERT_TRUE(endedOn(clientCoordinator));
    EXPECT_EQ(causeOn(client, request), Cause::endedByPeer);

    request = reconnect();
    ASSERT_TRUE(client->endWorkspace().applied());
    ASSERT_TRUE(endedOn(coordinator));
    EXPECT_EQ(causeOn(service, request), Cause::endedByPeer);

    request = reconnect();
    const auto clientConnection = client->activeConnection();
    ASSERT_TRUE(clientConnection);
    clientConnection->cancel(); // a close with no end frame before it
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::recovering; }));
    EXPECT_EQ(causeOn(service, request), Cause::peerClosed);
    ASSERT_TRUE(service->endWorkspace().applied());
    ASSERT_TRUE(eventually([&] { return clientStatus() != Status::active; }));
    if (clientStatus() == Status::recovering) {
        ASSERT_TRUE(client->endWorkspace().applied());
    }

    // The client quits: the host hears the quit, not a lost connection.
    request = reconnect();
    client->prepareForApplicationTermination();
    ASSERT_TRUE(endedOn(coordinator));
    EXPECT_EQ(causeOn(service, request), Cause::peerQuit);

    // A fresh client; the host quits: the client hears the quit.
    client->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
    client.reset();
    makeClient();
    request = reconnect();
    service->prepareForApplicationTermination();
    ASSERT_TRUE(endedOn(clientCoordinator));
    EXPECT_EQ(causeOn(client, request), Cause::peerQuit);
}

// A link between the client and the host that the test cuts: both ends are reset
// (SO_LINGER 0), so each side learns of the loss as a network error, as it does
// once the keep-alive gives up on a dead link.
class CuttableLink {
public:
    explicit CuttableLink(std::uint16_t target) : target_(target) {
        listener_ = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 4) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cuttable link listener");
        }
        port_ = ntohs(address.sin_port);
        pump_ = std::thread([this] { run(); });
    }
    ~CuttableLink() {
        stop_ = true;
        pump_.join();
    }
    std::uint16_t port() const { return port_; }
    void cut() { cutRequested_ = true; }

private:
    void run() {
        pollfd waiting{listener_.get(), POLLIN, 0};
        while (!stop_ && ::poll(&waiting, 1, 50) == 0) {
        }
        if (stop_) {
            return;
        }
        platform::UniqueFd near(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        platform::UniqueFd far(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(target_);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(far.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            return;
        }
        const int ends[2] = {near.get(), far.get()};
        std::vector<char> buffer(64 * 1024);
        while (!stop_ && !cutRequested_) {
            pollfd ready[2] = {{ends[0], POLLIN, 0}, {ends[1], POLLIN, 0}};
            if (::poll(ready, 2, 50) <= 0) {
                continue;
            }
            bool open = true;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(ready[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    continue;
                }
                const auto n = ::recv(ends[i], buffer.data(), buffer.size(), 0);
                open = n > 0 && ::send(ends[1 - i], buffer.data(), static_cast<std::size_t>(n),
                                       MSG_NOSIGNAL) == n;
            }
            if (!open) {
                break;
            }
        }
        const linger reset{1, 0};
        for (const int end : ends) {
            ::setsockopt(end, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
    }

    std::uint16_t target_;
    std::uint16_t port_ = 0;
    platform::UniqueFd listener_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> cutRequested_{false};
    std::thread pump_;
};

class LostLink : public ClientRoad {
protected:
    // Trusted both ways, a workspace over a link the test then cuts: both sides are
    // left recovering. Returns the lost workspace's request.
    std::string loseTheLinkUnderAWorkspace() {
        recoveryTimeout = 600; // nobody waits for the recovery time here
        pairOverTheKeptConnectionAndEnd();
        link = std::make_unique<CuttableLink>(port);
        auto desktop = desktopAt(port, service->hostCapabilities());
        desktop.port = link->port(); // the request still names the host's own endpoint
        EXPECT_TRUE(client->connect(desktop).applied());
        EXPECT_TRUE(eventually([&] { return coordinator->current().status == Status::incoming; }));
        EXPECT_TRUE(service->allowIncomingRequest().applied());
        EXPECT_TRUE(eventually([&] {
            return clientStatus() == Status::active && coordinator->current().status == Status::active;
        }));
        const auto request = coordinator->current().requestID.value_or("");
        link->cut();
        EXPECT_TRUE(eventually([&] {
            return clientStatus() == Status::recovering && coordinator->current().status == Status::recovering;
        }));
        return request;
    }
    static std::size_t deadWorkspaceRows(const std::shared_ptr<DiagnosticLog>& log,
                                         std::string_view askedBy) {
        std::size_t count = 0;
        for (const auto& row : log->events()) {
            if (row.flow == "workspace" && row.eventName == "dead_workspace" && row.message == "ended" &&
                row.details.count("reason_code") && row.details.at("reason_code") == "connection_lost" &&
                (askedBy.empty() || (row.details.count("asked_by") && row.details.at("asked_by") == askedBy))) {
                ++count;
            }
        }
        return count;
    }

    std::unique_ptr<CuttableLink> link;
};

TEST_F(LostLink, ACutLinkIsALostConnectionOnBothSides) {
    const auto request = loseTheLinkUnderAWorkspace();
    ASSERT_FALSE(request.empty());
    for (const auto& side : {service, client}) {
        const auto reason = side->outcomeReason(request);
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(reason->cause, WorkspaceOutcomeCause::connectionLost);
    }
}

// Nothing resumes a lost workspace: once the link is back the pair connects at once,
// the lost workspaces giving way on both sides, while another host stays busy for
// the client until it asks the host it lost.
TEST_F(LostLink, ThePairConnectsAgainAtOnceAndALostWorkspaceGivesWayToItsOwnPeerOnly) {
    const auto lost = loseTheLinkUnderAWorkspace();
    ASSERT_NO_THROW(clientTrust->trust(WorkspacePeer("mac-other", "Other", WorkspacePlatform::macOS),
                                       "other-binding-key", {"workspace.host"}, clock.value,
                                       fingerprintOf(0x55)));
    auto other = desktopAt(port, service->hostCapabilities());
    other.id = "mac-other";
    EXPECT_EQ(client->connect(other).code, WorkspaceTransitionCode::busy);
    EXPECT_EQ(clientStatus(), Status::recovering);

    // Well inside the recovery time (600 s here): the request is the host's at once.
    ASSERT_TRUE(client->connect(desktopAt(port, service->hostCapabilities())).applied());
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::incoming; }, 15'000ms));
    EXPECT_NE(coordinator->current().requestID, lost);
    EXPECT_FALSE(coordinator->current().requiresPairing);
    ASSERT_TRUE(service->allowIncomingRequest().applied());
    EXPECT_TRUE(eventually([&] {
        return clientStatus() == Status::active && coordinator->current().status == Status::active;
    }));
    EXPECT_EQ(deadWorkspaceRows(clientLog, "this_device"), 1u);
    EXPECT_EQ(deadWorkspaceRows(log, ""), 1u);
}

// The host's Allow can come while the request it answers is still being admitted:
// the coordinator shows it, its connection is not yet adopted. The Allow waits for
// the admission, so the client hears "active" after "pending" and both are active.
TEST_F(ClientRoad, AnAllowDuringTheRequestsAdmissionWaitsForItAndReachesTheClient) {
    ASSERT_NO_FATAL_FAILURE(pairOverTheKeptConnectionAndEnd());

    std::mutex lock;
    std::condition_variable changed;
    bool allowWaits = false;
    bool allowReturned = false;
    std::thread allowing;
    struct JoinAndClear {
        std::thread& thread;
        WorkspaceService& service;
        ~JoinAndClear() {
            if (thread.joinable()) {
                thread.join();
            }
            Access::setRequestAdmissionAfterReceive(service, {});
            Access::setRequestDecisionWaitsForAdmission(service, {});
        }
    } const joinAndClear{allowing, *service};
    Access::setRequestDecisionWaitsForAdmission(*service, [&] {
        std::lock_guard guard(lock);
        allowWaits = true;
        changed.notify_all();
    });
    // The admission stops right after the coordinator took the request, until the
    // Allow has either run or found the admission in its way.
    Access::setRequestAdmissionAfterReceive(*service, [&] {
        allowing = std::thread([&] {
            EXPECT_TRUE(service->allowIncomingRequest().applied());
            std::lock_guard guard(lock);
            allowReturned = true;
            changed.notify_all();
        });
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return allowWaits || allowReturned; });
    });
    ASSERT_TRUE(client->connect(desktopAt(port, service->hostCapabilities())).applied());
    EXPECT_TRUE(eventually([&] { return clientStatus() == Status::active; }));
    EXPECT_EQ(coordinator->current().status, Status::active);
}

// A pairing removed on one side (or both) is restored by pairing again: the code
// shows on both screens, and once both allow, each trusts the other again.
struct OneSidedRemoval {
    const char* name;
    bool onHost;
    bool onClient;
};

class PairingAfterRemoval : public ClientRoad, public ::testing::WithParamInterface<OneSidedRemoval> {};

TEST_P(PairingAfterRemoval, ShowsTheCodeOnBothSidesAndTrustsBothWaysAgain) {
    ASSERT_NO_FATAL_FAILURE(pairOverTheKeptConnectionAndEnd());
    if (GetParam().onHost) {
        ASSERT_NO_THROW(trustRegistry->revoke("mac-client", clock.value));
    }
    if (GetParam().onClient) {
        ASSERT_NO_THROW(clientTrust->revoke(std::string(hostID), clock.value));
    }
    ASSERT_TRUE(client->connect(desktopAt(port, service->hostCapabilities())).applied());
    ASSERT_TRUE(eventually([&] {
        return coordinator->current().status == Status::incoming &&
               coordinator->current().pairingChallenge.has_value() &&
               clientCoordinator->current().pairingChallenge.has_value();
    }));
    EXPECT_TRUE(coordinator->current().requiresPairing);
    EXPECT_TRUE(clientCoordinator->current().requiresPairing);
    EXPECT_EQ(clientCoordinator->current().pairingChallenge, coordinator->current().pairingChallenge);

    ASSERT_TRUE(service->allowIncomingRequest().applied());
    ASSERT_TRUE(eventually([&] { return clientStatus() == Status::awaitingClientConfirmation; }));
    ASSERT_TRUE(client->confirmPairingAsClient().applied());
    ASSERT_TRUE(eventually([&] { return clientStatus() == Status::active; }));
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::active; }));
    ASSERT_TRUE(trustRegistry->active("mac-client"));
    EXPECT_EQ(trustRegistry->active("mac-client")->identityFingerprint, fingerprintOf(0x77));
    ASSERT_TRUE(clientTrust->active(std::string(hostID)));
    EXPECT_EQ(clientTrust->active(std::string(hostID))->identityFingerprint, fingerprintOf(hostKey));
    for (const auto& row : clientLog->events()) {
        EXPECT_NE(row.eventName, "host_identity") << "the client refused the host";
    }
}

INSTANTIATE_TEST_SUITE_P(ClientRoad, PairingAfterRemoval,
                         ::testing::Values(OneSidedRemoval{"OnTheHost", true, false},
                                           OneSidedRemoval{"OnTheClient", false, true},
                                           OneSidedRemoval{"OnBoth", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientRoad, AConnectWithoutACurrentRouteOrAPortIsRefusedWithItsReason) {
    startHost();
    makeClient();
    auto clientNotices = std::make_shared<Recorder<NoticeCase>>();
    client->setEventHandlers(
        {}, [clientNotices](const WorkspaceNoticeKind& notice) { clientNotices->add(notice.kind); },
        {}, {}, {}, {}, {}, {}, {});
    const DnsSdWorkspaceService route{
        {platform::NetworkEndpoint::hostPort("127.0.0.1", port), service->discoveryInstanceID()},
        "Studio",
        std::chrono::system_clock::now()};
    const auto resolved = DnsSdWorkspaceIdentityResolver().resolve(route, "mac-client", 2.0);
    const auto routed = [&] {
        auto desktop = desktopAt(port, resolved.identity.capabilities);
        desktop.sessionTarget = resolved.identity.sessionTarget;
        desktop.dnsSdRoute = route.route;
        desktop.dnsSdConnection = resolved.connection;
        desktop.discoveryRequestID = resolved.identity.requestID;
        desktop.discoveryInstanceID = resolved.identity.instanceID;
        return desktop;
    };
    struct Case {
        const char* name;
        std::function<void(NearbyDesktop&)> spoil;
    };
    const Case cases[] = {
        {"expired", [&](NearbyDesktop& d) { d.expiresAt = clock.value; }},
        {"another instance", [](NearbyDesktop& d) { d.discoveryInstanceID = "Other-AbCdEfGh"; }},
        {"no instance", [](NearbyDesktop& d) { d.discoveryInstanceID.reset(); }},
        {"no request", [](NearbyDesktop& d) { d.discoveryRequestID.reset(); }},
        {"an empty request", [](NearbyDesktop& d) { d.discoveryRequestID = ""; }},
    };
    for (const auto& c : cases) {
        auto desktop = routed();
        c.spoil(desktop);
        const auto transition = client->connect(desktop);
        EXPECT_EQ(transition.code, WorkspaceTransitionCode::invalidRoute) << c.name;
        EXPECT_EQ(transition.message, "The resolved Bonjour identity is incomplete or expired.") << c.name;
        EXPECT_EQ(clientStatus(), Status::idle) << c.name;
    }
    // The kept connection serves one connect; a second for the same desktop has none.
    ASSERT_TRUE(client->connect(routed()).applied());
    const auto underWay = clientCoordinator->current();
    const auto again = client->connect(routed());
    EXPECT_EQ(again.code, WorkspaceTransitionCode::invalidRoute);
    EXPECT_EQ(again.message, "The resolved Bonjour connection is no longer current.");
    EXPECT_EQ(clientCoordinator->current().requestID, underWay.requestID);
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::incoming; }));
    EXPECT_TRUE(client->cancelCurrentRequest().applied());
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::idle; }));

    // Without a port nothing is dialled: the request fails and the user is told.
    auto portless = desktopAt(port, service->hostCapabilities());
    portless.port = 0;
    const auto unreachable = client->connect(portless);
    EXPECT_TRUE(unreachable.applied());
    EXPECT_EQ(clientStatus(), Status::idle);
    EXPECT_EQ(clientCoordinator->current().lastOutcome, WorkspaceOutcome::failed);
    EXPECT_TRUE(clientNotices->waitUntil([](const std::vector<NoticeCase>& all) {
        return std::find(all.begin(), all.end(), NoticeCase::connectFailed) != all.end();
    }));
    bool connectFailedRow = false;
    for (const auto& row : clientLog->events()) {
        connectFailedRow = connectFailedRow ||
                           (row.flow == "workspace" && row.eventName == "connect" && row.message == "failed");
    }
    EXPECT_TRUE(connectFailedRow);
}

// Only a host echoes keep-alives: one that reaches the client of the exact workspace
// is refused and costs that frame only.
TEST_F(ClientRoad, AKeepAliveThatReachesTheClientIsRefusedAndTheWorkspaceGoesOn) {
    ASSERT_NO_FATAL_FAILURE(pairOverTheKeptConnectionAndEnd());
    auto clientNotices = std::make_shared<Recorder<NoticeCase>>();
    client->setEventHandlers(
        {}, [clientNotices](const WorkspaceNoticeKind& notice) { clientNotices->add(notice.kind); },
        {}, {}, {}, {}, {}, {}, {});
    ASSERT_TRUE(client->connect(desktopAt(port, service->hostCapabilities())).applied());
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::incoming; }));
    ASSERT_TRUE(service->allowIncomingRequest().applied());
    ASSERT_TRUE(eventually(
        [&] { return clientStatus() == Status::active && coordinator->current().status == Status::active; }));
    const auto snapshot = clientCoordinator->current();
    const auto clientConnection = client->activeConnection();
    ASSERT_TRUE(clientConnection);

    service->activeConnection()->send(
        WorkspaceKeepAliveFrame(*snapshot.requestID, std::string(hostID), "mac-client",
                                          *snapshot.sessionID, *snapshot.connectionInstanceID, 5));
    const auto rejected = [&] {
        for (const auto& row : clientLog->events()) {
            if (row.flow == "workspace" && row.eventName == "frame" && row.message == "rejected") {
                return std::optional<DiagnosticLogEvent>(row);
            }
        }
        return std::optional<DiagnosticLogEvent>();
    };
    ASSERT_TRUE(eventually([&] { return rejected().has_value(); }));
    EXPECT_EQ(rejected()->details.at("frame_type"), "workspace.keepalive");
    EXPECT_EQ(rejected()->details.at("exception_message"),
              "Workspace heartbeat did not arrive on the current Host connection.");
    EXPECT_TRUE(clientNotices->waitUntil([](const std::vector<NoticeCase>& all) {
        return std::find(all.begin(), all.end(), NoticeCase::rejectedForeignWorkspaceMessage) != all.end();
    }));
    // The workspace's own connection stays: the end still travels on it.
    EXPECT_EQ(client->activeConnection(), clientConnection);
    EXPECT_EQ(clientStatus(), Status::active);
    ASSERT_TRUE(client->endWorkspace().applied());
    EXPECT_TRUE(eventually([&] { return coordinator->current().lastOutcome == WorkspaceOutcome::ended; }));
}

// The client's trust store refuses the host's record, or the confirmation cannot
// leave: the record is taken back, the user is told, and the request is cancelled
// with the host.
TEST_F(ClientRoad, AConfirmationThatCannotBeKeptOrSentCancelsTheRequest) {
    startHost();
    auto clientNotices = std::make_shared<Recorder<NoticeCase>>();
    auto clientKeychain = std::make_shared<platform::InMemoryKeychain>();
    clientTrust = std::make_shared<TrustRegistry>(
        std::make_shared<KeychainTrustedDeviceStore>(clientKeychain));
    makeClient();
    client->setEventHandlers(
        {}, [clientNotices](const WorkspaceNoticeKind& notice) { clientNotices->add(notice.kind); },
        {}, {}, {}, {}, {}, {}, {});
    clientKeychain->setInterceptor(
        [](const platform::InMemoryKeychain::Call& call) -> std::optional<platform::KeychainStatus> {
            if (call.operation == platform::InMemoryKeychain::Operation::add ||
                call.operation == platform::InMemoryKeychain::Operation::update) {
                return platform::KeychainStatusCode::ioError;
            }
            return std::nullopt;
        });
    ASSERT_TRUE(client->connect(desktopAt(port, service->hostCapabilities())).applied());
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::incoming; }));
    ASSERT_TRUE(service->allowIncomingRequest().applied());
    ASSERT_TRUE(eventually([&] { return clientStatus() == Status::awaitingClientConfirmation; }));

    const auto transition = client->confirmPairingAsClient();
    EXPECT_TRUE(transition.applied());
    EXPECT_EQ(transition.snapshot.lastOutcome, WorkspaceOutcome::cancelled);
    EXPECT_EQ(clientStatus(), Status::idle);
    // The host hears the cancel, not a confirmation.
    EXPECT_TRUE(eventually([&] { return coordinator->current().lastOutcome == WorkspaceOutcome::cancelled; }));
    EXPECT_TRUE(clientNotices->waitUntil([](const std::vector<NoticeCase>& all) {
        return std::find(all.begin(), all.end(), NoticeCase::pairingTrustSaveFailedWorkspaceStopped) != all.end();
    }));
    clientKeychain->setInterceptor({});
    EXPECT_FALSE(clientTrust->active(std::string(hostID)));
    EXPECT_FALSE(trustRegistry->active("mac-client"));
}

TEST_F(ClientRoad, AHostWhoseIdentityChangedAnswersIdentityChanged) {
    startHost();
    makeClient();
    ASSERT_NO_THROW(
        clientTrust->trust(WorkspacePeer(std::string(hostID), "Studio", WorkspacePlatform::macOS),
                           "an-older-installation", {"workspace.host"}, clock.value, fingerprintOf(hostKey)));
    ASSERT_TRUE(client->connect(desktopAt(port, service->hostCapabilities())).applied());
    ASSERT_TRUE(eventually(
        [&] { return clientCoordinator->current().lastOutcome == WorkspaceOutcome::identityChanged; }));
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
    connection->send(WorkspaceStateFrame(
        request["request_id"], std::string(hostID), "mac-client", "active", false, std::nullopt, std::nullopt,
        std::nullopt, std::string("session-1"), std::string("connection-1"), "Workspace active."));
    EXPECT_TRUE(events->waitForState(Kind::cancelled) || events->waitForState(Kind::failed, 10ms));
    EXPECT_EQ(clientStatus(), Status::idle);
    EXPECT_EQ(clientCoordinator->current().lastOutcome, WorkspaceOutcome::failed);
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
    connection->send(WorkspaceStateFrame(request["request_id"], std::string(hostID), "mac-client",
                                                   "pending", true, connection->securePairingCode(),
                                                   anHourAhead, std::nullopt, std::nullopt, std::nullopt,
                                                   "Compare the same challenge."));
    ASSERT_TRUE(eventually([&] { return clientCoordinator->current().pairingChallenge.has_value(); }));
    EXPECT_EQ(clientCoordinator->current().pairingChallenge, connection->securePairingCode());
    EXPECT_EQ(clientCoordinator->current().pairingExpiresAt,
              clock.value + std::chrono::seconds(static_cast<int>(workspacePairingCodeLifetime)));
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

    // The coordinator takes the request first and its challenge a step later.
    ASSERT_TRUE(eventually([&] {
        const auto current = coordinator->current();
        return current.status == Status::incoming && current.pairingChallenge.has_value();
    }));
    const auto hostCode = coordinator->current().pairingChallenge;
    EXPECT_EQ(hostCode, hostLeg->securePairingCode());
    EXPECT_NE(hostCode, accepted->securePairingCode());
    // Our client believes its own handshake, not the relayed code, and leaves.
    // Either end may be the one that notices first: wait for the leg to end either way.
    EXPECT_TRUE(clientLegEvents->states.waitUntil(
        [](const std::vector<platform::ConnectionState>& all) {
            return network_testing::contains(all, Kind::cancelled) ||
                   network_testing::contains(all, Kind::failed);
        },
        20'000ms));
    EXPECT_TRUE(eventually([&] { return clientStatus() == Status::idle; }));
    EXPECT_NE(coordinator->current().status, Status::active);
    hostLeg->cancel();
}

// ---------------------------------------------------------------------------
// Readiness

TEST_F(MainRoad, ReadinessWithoutAnEligibleInterfaceIsLocalOnlyAndCallsNoReady) {
    interfaces->none = true;
    makeHost();
    service->startListener(0, [this](std::uint16_t bound) { ready.add(bound); });
    EXPECT_TRUE(noticed(NoticeCase::discoveryNoUsableLocalAddress));
    EXPECT_EQ(service->availability(), ServiceAvailability::localOnly);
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
    } catch (const WorkspaceTransportError& error) {
        EXPECT_STREQ(error.what(), "Workspace listener is already running.");
    }
}

TEST_F(MainRoad, ACollisionOrFailureOfTheAdvertisementIsALossUnderItsOwnRow) {
    startHost();
    const auto invitation = service->makeWorkspaceQRInvitation(std::nullopt);
    ASSERT_TRUE(invitation);
    using Change = platform::DnsSdRegistrationChange;
    using Availability = ServiceAvailability;
    const auto report = [&](Change::Kind kind) {
        Change change;
        change.kind = kind;
        change.name = "Desk";
        if (kind == Change::Kind::other) {
            change.error = platform::NetworkError::dns(-8, "Local name collision");
        }
        Access::listenerRegistration(*service, change);
    };
    // The in-memory advertisement reports its own placement first.
    ASSERT_TRUE(eventually([&] { return rows("discovery", "bonjour").size() == 1; }));
    EXPECT_EQ(service->availability(), Availability::discoverable);
    report(Change::Kind::other);
    EXPECT_EQ(service->availability(), Availability::localOnly);
    const auto unknown = rows("discovery", "bonjour");
    ASSERT_FALSE(unknown.empty());
    EXPECT_EQ(unknown.back().message, "unknown_registration_change");
    EXPECT_EQ(unknown.back().level, "WARN");
    EXPECT_EQ(unknown.back().details.at("reason_code"), "service_registration_change_unknown");
    // The registration counts as lost: the next placement is announced again.
    report(Change::Kind::added);
    EXPECT_EQ(service->availability(), Availability::discoverable);
    report(Change::Kind::removed);
    EXPECT_EQ(service->availability(), Availability::localOnly);
    // Withdrawn (no DNS-SD service answers): the notice names it; the collision before said nothing.
    EXPECT_TRUE(noticed(NoticeCase::discoveryServiceUnavailable));
    const auto all = notices.values();
    EXPECT_EQ(std::count(all.begin(), all.end(), NoticeCase::discoveryServiceUnavailable), 1);
    std::vector<std::string> results;
    for (const auto& row : rows("discovery", "bonjour")) {
        results.push_back(row.message);
    }
    EXPECT_EQ(results, (std::vector<std::string>{"registered", "unknown_registration_change", "registered",
                                                 "unregistered"}));
    // Registration changes leave the invitation alone.
    EXPECT_EQ(service->makeWorkspaceQRInvitation(std::nullopt)->invitationID(), invitation->invitationID());

    // Not discoverable: a change is noted, nothing is written and the choice holds.
    service->setDiscoverable(false);
    report(Change::Kind::other);
    EXPECT_EQ(service->availability(), Availability::notDiscoverable);
    EXPECT_EQ(rows("discovery", "bonjour").size(), 4u);
}

TEST_F(MainRoad, ATrustStoreThatCannotLoadStopsTheStartUnderItsRow) {
    keychain->setLocked(true); // loading without a prompt fails
    makeService(std::string(hostID), {}, {"workspace.client"},
                channelConfiguration(std::string(hostID), hostKey));
    service->setHostInterfaceSource(interfaces);
    EXPECT_ANY_THROW(service->startListener(0));
    ASSERT_EQ(rows("trust", "preload").size(), 2u);
    const auto failed = rows("trust", "preload").back();
    EXPECT_EQ(failed.message, "failed");
    EXPECT_EQ(failed.level, "ERROR");
    EXPECT_EQ(failed.details.count("elapsed_ms"), 1u);
    EXPECT_FALSE(service->hasListener());
    EXPECT_TRUE(rows("discovery", "listener_ready").empty());
    EXPECT_EQ(service->availability(), ServiceAvailability::starting);
}

TEST_F(MainRoad, HiddenReadinessStillPublishesAndTheChoiceMovesAvailabilityUnderItsRows) {
    using Availability = ServiceAvailability;
    makeService(std::string(hostID), {}, {"workspace.client"},
                channelConfiguration(std::string(hostID), hostKey));
    service->setHostInterfaceSource(interfaces);
    service->setDiscoverable(false);
    service->startListener(0, [this](std::uint16_t bound) { ready.add(bound); });
    ASSERT_TRUE(ready.waitForCount(1));
    port = ready.values().front();

    EXPECT_EQ(service->availability(), Availability::notDiscoverable);
    ASSERT_EQ(rows("discovery", "listener_ready").size(), 1u);
    const auto readiness = rows("discovery", "listener_ready").front();
    EXPECT_EQ(readiness.message, "not_discoverable");
    EXPECT_EQ(readiness.level, "INFO");
    EXPECT_EQ(readiness.details.at("reason_code"), "discoverability_disabled");
    EXPECT_EQ(readiness.details.at("listener_port"), std::to_string(port));
    EXPECT_EQ(readiness.details.at("eligible_interface_count"), "1");
    EXPECT_EQ(readiness.details.at("selected_readiness_address"), "198.18.0.1");
    ASSERT_TRUE(service->listenerEndpoint());
    ASSERT_TRUE(service->makeWorkspaceQRInvitation(std::nullopt));
    EXPECT_TRUE(rows("discovery", "bonjour").empty()); // nothing advertised

    service->setDiscoverable(true);
    ASSERT_EQ(rows("discovery", "visibility").size(), 2u);
    EXPECT_EQ(rows("discovery", "visibility").back().message, "enabled");
    EXPECT_EQ(rows("discovery", "visibility").back().level, "INFO");
    // The advertisement goes out now and its placement makes the service discoverable.
    ASSERT_TRUE(eventually([&] { return rows("discovery", "bonjour").size() == 1; }));
    EXPECT_EQ(rows("discovery", "bonjour").front().message, "registered");
    EXPECT_EQ(rows("discovery", "bonjour").front().details.at("listener_port"), std::to_string(port));
    EXPECT_TRUE(eventually([&] { return service->availability() == Availability::discoverable; }));
    EXPECT_TRUE(service->isDiscoverable());

    // Off again: the invitation is withdrawn, so the next one is issued afresh.
    const auto issuedBefore = rows("qr", "invitation_issued").size();
    service->setDiscoverable(false);
    EXPECT_EQ(rows("discovery", "visibility").back().message, "disabled");
    EXPECT_EQ(service->availability(), Availability::notDiscoverable);
    ASSERT_TRUE(service->makeWorkspaceQRInvitation(std::nullopt));
    EXPECT_EQ(rows("qr", "invitation_issued").size(), issuedBefore + 1);
}

TEST_F(MainRoad, SwitchingOnBeforeAnyEndpointIsLocalOnlyWithoutARow) {
    interfaces->none = true;
    makeHost();
    // Still starting: the choice alone does not claim local-only.
    service->setDiscoverable(true);
    EXPECT_EQ(service->availability(), ServiceAvailability::starting);
    service->startListener(0);
    ASSERT_TRUE(noticed(NoticeCase::discoveryNoUsableLocalAddress));
    service->setDiscoverable(false);
    service->setDiscoverable(true);
    EXPECT_EQ(service->availability(), ServiceAvailability::localOnly);
    std::vector<std::string> results;
    for (const auto& row : rows("discovery", "visibility")) {
        results.push_back(row.message);
    }
    EXPECT_EQ(results, (std::vector<std::string>{"disabled"}));
}

TEST_F(MainRoad, AnEndpointThatCannotBeDescribedIsToldAndCallsNoReady) {
    makeService(std::string(hostID), {}, {"workspace.client"},
                channelConfiguration(std::string(hostID), hostKey));
    service->setHostInterfaceSource(interfaces);
    Access::setHostCapabilities(*service, {});
    Recorder<std::string> told;
    service->setEventHandlers(
        {},
        [&](const WorkspaceNoticeKind& notice) {
            if (notice.kind == NoticeCase::discoveryInfoBuildFailed) {
                told.add(notice.text);
            }
        },
        {}, {}, {}, {}, {}, {}, {});
    const auto before = service->availability();
    Access::listenerReady(*service, 48225);
    ASSERT_TRUE(told.waitForCount(1));
    EXPECT_FALSE(told.values().front().empty());
    ASSERT_EQ(rows("discovery", "listener_ready").size(), 1u);
    EXPECT_EQ(rows("discovery", "listener_ready").front().message, "failed");
    EXPECT_EQ(rows("discovery", "listener_ready").front().level, "ERROR");
    EXPECT_FALSE(service->listenerEndpoint());
    EXPECT_FALSE(service->listenerPort());
    EXPECT_EQ(service->availability(), before);
    EXPECT_FALSE(service->makeWorkspaceQRInvitation(std::nullopt));
    service->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
}

TEST_F(MainRoad, AnInvitationForAnotherJourneyIsIssuedAfresh) {
    startHost();
    const auto first = service->makeWorkspaceQRInvitation(std::nullopt);
    ASSERT_TRUE(first);
    ASSERT_TRUE(service->makeWorkspaceQRInvitation(std::nullopt));
    EXPECT_EQ(rows("qr", "invitation_issued").size(), 1u);

    random.setValue(0x5eed); // a different token for the next issue
    const auto files = service->makeWorkspaceQRInvitation(WorkspaceEntryIntent::fileTransfer);
    ASSERT_TRUE(files);
    EXPECT_EQ(rows("qr", "invitation_issued").size(), 2u);
    EXPECT_NE(files->invitationID(), first->invitationID());
    EXPECT_EQ(files->journeyHint(), wireJourneyHint(WorkspaceEntryIntent::fileTransfer));
    // Asking without a journey again is not the file invitation either.
    random.setValue(0xbeef);
    const auto plain = service->makeWorkspaceQRInvitation(std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_EQ(rows("qr", "invitation_issued").size(), 3u);
    EXPECT_EQ(plain->journeyHint(), std::nullopt);
    EXPECT_NE(plain->invitationID(), files->invitationID());

    service->revokeWorkspaceQRInvitation();
    service->revokeWorkspaceQRInvitation(); // written even with nothing current
    EXPECT_EQ(rows("qr", "invitation_revoked").size(), 2u);
    EXPECT_EQ(rows("qr", "invitation_revoked").back().message, "revoked");
}

TEST_F(MainRoad, AnInvitationIsReusedForItsFiveMinutesAndThenIssuedAfresh) {
    continuousTime = std::make_shared<platform::ManualContinuousTime>();
    startHost();
    const auto first = service->makeWorkspaceQRInvitation(std::nullopt);
    ASSERT_TRUE(first);
    random.setValue(0x5eed); // a new issue would draw another token
    continuousTime->advance(std::chrono::seconds(299));
    clock.advance(299);
    EXPECT_EQ(service->makeWorkspaceQRInvitation(std::nullopt)->invitationID(), first->invitationID());
    EXPECT_EQ(rows("qr", "invitation_issued").size(), 1u);

    continuousTime->advance(std::chrono::seconds(1));
    clock.advance(1);
    const auto renewed = service->makeWorkspaceQRInvitation(std::nullopt);
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed->invitationID(), first->invitationID());
    EXPECT_EQ(rows("qr", "invitation_issued").size(), 2u);
    EXPECT_FALSE(renewed->isExpired(*continuousTime));
    EXPECT_EQ(renewed->expiresAt(), clock.value + std::chrono::seconds(300));
}

TEST_F(MainRoad, AListenerFailureIsWrittenAndToldWithThePortTried) {
    startHost();
    std::vector<WorkspaceNoticeKind> told;
    service->setEventHandlers(
        {}, [&](const WorkspaceNoticeKind& notice) { told.push_back(notice); }, {}, {}, {}, {}, {},
        {}, {});
    // The in-memory advertisement's placement comes first, so nothing moves afterwards.
    ASSERT_TRUE(eventually([&] { return rows("discovery", "bonjour").size() == 1; }));
    const auto before = service->availability();
    Access::listenerFailure(*service, platform::NetworkError::posix(EADDRINUSE), 48225);
    ASSERT_EQ(rows("service", "listener").size(), 1u);
    const auto row = rows("service", "listener").front();
    EXPECT_EQ(row.message, "failed");
    EXPECT_EQ(row.level, "ERROR");
    EXPECT_EQ(row.details.at("reason_code"), "listener_failed");
    EXPECT_EQ(row.details.at("listener_port"), "48225");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front().kind, NoticeCase::connectionServiceStartFailed);
    EXPECT_EQ(service->availability(), before);
}

// Each refusal closes the connection it came on, and only the first resolve is answered.
TEST_F(MainRoad, AResolveIsAnsweredOncePerPendingConnectionOnTheListenersPortOnly) {
    startHost();
    const auto resolve = [&](const std::string& requestID) {
        return DnsSdWorkspaceIdentityResolve::make(requestID, "phone-1", service->discoveryInstanceID(),
                                                     "NoNcEnOnCeNoNcEnOnCeNoNc");
    };
    {
        SCOPED_TRACE("a second resolve on the same connection");
        ScriptedPeer peer(port, "phone-1", 0x11);
        ASSERT_TRUE(peer.established);
        peer.send(resolve("resolve-1"));
        EXPECT_EQ(peer.frame(1)["request_id"], "resolve-1");
        ASSERT_TRUE(eventually([&] { return rows("discovery", "identity_resolve").size() == 1; }));
        const auto answered = rows("discovery", "identity_resolve").front();
        EXPECT_EQ(answered.message, "answered");
        EXPECT_EQ(answered.details.at("listener_port"), std::to_string(port));
        EXPECT_EQ(answered.details.at("reason_code"), "accepted_connection_route_bound");
        peer.send(resolve("resolve-2"));
        EXPECT_TRUE(peer.closed());
        EXPECT_EQ(peer.events->payloads.values().size(), 1u);
    }
    {
        SCOPED_TRACE("a connection that is no longer pending");
        trustPhone();
        ScriptedPeer peer(port, "phone-1", 0x11);
        ASSERT_EQ(activatePhone(peer).status, Status::active);
        clock.advance(2); // past the refusals' row throttle
        const auto before = rows("workspace", "frame").size();
        peer.send(resolve("resolve-3"));
        // Refused like any other frame on the workspace's connection, which it keeps.
        ASSERT_TRUE(eventually([&] { return rows("workspace", "frame").size() > before; }));
        EXPECT_EQ(rows("workspace", "frame").back().details.at("frame_type"), "workspace.discovery.resolve");
        EXPECT_EQ(coordinator->current().status, Status::active);
        EXPECT_EQ(peer.events->payloads.values().size(), 2u);
        ASSERT_TRUE(service->endWorkspace().applied());
    }
    {
        SCOPED_TRACE("a connection on another port than the listener's");
        ScriptedPeer peer(port, "phone-1", 0x11);
        ASSERT_TRUE(peer.established);
        Access::setListenerPort(*service, static_cast<std::uint16_t>(port + 1));
        peer.send(resolve("resolve-4"));
        EXPECT_TRUE(peer.closed());
        EXPECT_EQ(peer.events->payloads.values().size(), 0u);
    }
    std::size_t answered = 0;
    for (const auto& row : rows("discovery", "identity_resolve")) {
        answered += row.message == "answered" ? 1 : 0;
    }
    EXPECT_EQ(answered, 1u);
}

// The request always brings the key; should it be gone, the right code still trusts nobody.
TEST_F(MainRoad, AConfirmationWithoutThePeersBindingKeyIsRefusedAndTrustsNobody) {
    startHost();
    ScriptedPeer peer(port, "phone-1", 0x11);
    ASSERT_TRUE(allowPhone(peer));
    Access::forgetPendingPeerBindingKey(*service);
    peer.send(
        WorkspaceConfirmFrame("request-1", std::string(hostID), "phone-1", peer.code(), true));
    ASSERT_TRUE(eventually([&] { return !rows("workspace", "frame").empty(); }));
    const auto row = rows("workspace", "frame").back();
    EXPECT_EQ(row.message, "rejected");
    EXPECT_EQ(row.details.at("frame_type"), "workspace.request.confirm");
    EXPECT_EQ(row.details.at("exception_message"), "Client confirmation is incomplete.");
    EXPECT_NE(coordinator->current().status, Status::active);
    EXPECT_FALSE(trustRegistry->active("phone-1"));
}

// The end frame's validator refuses these first; the end itself still checks whose it is.
TEST_F(MainRoad, AnEndForAnotherSessionOrConnectionLeavesTheWorkspaceActive) {
    startHost();
    trustPhone();
    ScriptedPeer peer(port, "phone-1", 0x11);
    const auto snapshot = activatePhone(peer);
    ASSERT_EQ(snapshot.status, Status::active);
    const std::vector<std::pair<std::string, std::string>> owners = {
        {"session-other", *snapshot.connectionInstanceID},
        {*snapshot.sessionID, "connection-other"},
    };
    for (const auto& [sessionID, connectionID] : owners) {
        SCOPED_TRACE(sessionID + " / " + connectionID);
        try {
            Access::remoteWorkspaceEnd(*service, sessionID, connectionID);
            ADD_FAILURE() << "an end of another owner must be refused";
        } catch (const WorkspaceWireError& error) {
            EXPECT_STREQ(error.what(), "Workspace End belongs to another owner.");
        }
        EXPECT_EQ(coordinator->current().status, Status::active);
        EXPECT_NE(service->activeConnection(), nullptr);
    }
}

// ---------------------------------------------------------------------------
// The host under attack from its own network: other devices stand on
// 127.0.0.2 and up, the trusted phone on 127.0.0.1.

// The client end of a control connection over a raw socket from a chosen source
// address, speaking the secure channel's own client transport. It reads only when
// told to: an attacker that never reads is one call away.
class RawClient {
public:
    RawClient(const char* source, std::uint16_t port, std::string deviceID, std::uint8_t keySeed,
              const char* target = "127.0.0.1")
        : fd_(connectFrom(source, port, target)), state_(std::make_shared<State>()) {
        const int fd = fd_.get();
        transport_ = SecureChannelV1ControlTransport::make(
            SecureChannelV1ControlTransport::Role::client, channelConfiguration(std::move(deviceID), keySeed),
            platform::NetworkQueue::make("raw-client"),
            [fd](Bytes bytes, const SecureChannelV1ControlTransport::WriteCompletion& completion) {
                writeAll(fd, bytes);
                if (completion) {
                    completion(nullptr);
                }
            },
            [state = state_](Bytes payload, SecureChannelV1ControlTransport::Protection) {
                std::lock_guard guard(state->mutex);
                state->frames.push_back(stringOf(payload));
            },
            [state = state_] {
                std::lock_guard guard(state->mutex);
                state->established = true;
            },
            [state = state_](const SecureChannelV1TransportFailure&) {
                std::lock_guard guard(state->mutex);
                state->failed = true;
            });
    }
    ~RawClient() { transport_->close(); }

    void hello() { transport_->startClientHandshake(); }
    // Hello, then reads until the channel is up or the host gave up on it.
    bool handshake() {
        hello();
        return readUntil([&] { return established() || ended_; });
    }
    bool established() const {
        std::lock_guard guard(state_->mutex);
        return state_->established;
    }
    template <class Frame> void send(const Frame& frame) { transport_->send(Connection::encode(frame)); }
    void sendText(const std::string& text) { transport_->send(bytesOf(text)); }
    // A length-prefixed frame as it is, outside the channel.
    void sendRawFrame(const std::string& text) {
        writeAll(fd_.get(), FrameCodec{}.encodePayload(bytesOf(text)));
    }
    // The n-th payload (from 1), reading as long as it takes.
    platform::Json frame(std::size_t n) {
        readUntil([&] { return frameCount() >= n; });
        std::lock_guard guard(state_->mutex);
        return state_->frames.size() >= n ? jsonOf(state_->frames[n - 1]) : platform::Json::object();
    }
    std::size_t frameCount() const {
        std::lock_guard guard(state_->mutex);
        return state_->frames.size();
    }
    // Reads until the host ends the stream.
    bool ended(std::chrono::milliseconds timeout = 5000ms) {
        return readUntil([&] { return ended_; }, timeout);
    }
    // Something arrived from the host (read nothing of it).
    bool answered() const {
        pollfd entry{fd_.get(), POLLIN, 0};
        return ::poll(&entry, 1, 5000) == 1;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> frames;
        bool established = false;
        bool failed = false;
    };

    static void writeAll(int fd, ByteView bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                return; // the host closed it: what it did is what the test looks at
            }
            done += static_cast<std::size_t>(sent);
        }
    }

    bool readUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd entry{fd_.get(), POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) != 1) {
                continue;
            }
            std::uint8_t buffer[65'536];
            const auto got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
            if (got <= 0) {
                ended_ = true;
                continue;
            }
            transport_->receive(ByteView(buffer, static_cast<std::size_t>(got)));
        }
        return true;
    }

    platform::UniqueFd fd_;
    std::shared_ptr<State> state_;
    std::shared_ptr<SecureChannelV1ControlTransport> transport_;
    bool ended_ = false;
};

class HostUnderAttack : public MainRoad {
protected:
    // The trusted phone asks from 127.0.0.1 and is answered "pending", approval only.
    void expectTrustedPhoneAdmitted(const std::string& requestID) {
        ScriptedPeer phone(port, "phone-1", 0x11);
        ASSERT_TRUE(phone.established);
        phone.send(request("phone-1", requestID));
        const auto answer = phone.frame(1);
        EXPECT_EQ(answer["state"], "pending");
        EXPECT_EQ(answer["requires_pairing"], false);
        EXPECT_TRUE(service->denyIncomingRequest().applied()); // frees the one slot again
    }
    std::size_t noticeCount(NoticeCase kind) {
        const auto all = notices.values();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), kind));
    }
};

TEST_F(HostUnderAttack, StrangersHellosSpendOnlyTheirOwnBudgetAndNeverRefuseATrustedDevice) {
    startHost();
    trustPhone();
    // Hellos that do not parse cost the budget nothing.
    for (int i = 0; i < 12; ++i) {
        RawClient junk("127.0.0.3", port, "junk", 0x60);
        junk.sendRawFrame(R"({"type":"secure.channel.v1.hello"})");
        EXPECT_TRUE(junk.ended());
    }
    // Ten hellos from one address, answered and left: its budget is spent.
    for (std::size_t i = 0; i < WorkspaceService::maximumIncomingHandshakesPerMinute; ++i) {
        {
            RawClient stranger("127.0.0.2", port, "stranger", 0x60);
            stranger.hello();
            EXPECT_TRUE(stranger.answered()); // the host has charged it
        }
        ASSERT_TRUE(eventually([&] { return service->pendingConnectionCount() == 0; }));
    }
    // Beyond it a stranger gets no finish, so no pairing code...
    RawClient eleventh("127.0.0.2", port, "stranger", 0x60);
    EXPECT_FALSE(eleventh.handshake() && eleventh.established());
    EXPECT_TRUE(eleventh.ended());
    // ...but a trusted device on that very address still gets in,
    RawClient trustedThere("127.0.0.2", port, "phone-1", 0x11);
    ASSERT_TRUE(trustedThere.handshake());
    ASSERT_TRUE(trustedThere.established());
    trustedThere.send(request("phone-1", "request-t"));
    EXPECT_EQ(trustedThere.frame(1)["state"], "pending");
    EXPECT_TRUE(service->denyIncomingRequest().applied());
    // and another address pairs as if nothing happened: the abandoned hellos were not its own.
    ScriptedPeer newcomer(port, "phone-7", 0x17);
    ASSERT_TRUE(newcomer.established);
    newcomer.send(request("phone-7", "request-n"));
    const auto pending = newcomer.frame(1);
    EXPECT_EQ(pending["state"], "pending");
    EXPECT_EQ(pending["requires_pairing"], true);
    EXPECT_TRUE(service->denyIncomingRequest().applied());
    EXPECT_EQ(noticeCount(NoticeCase::pairingAttemptsLimited), 0u);
    // One row stands for the whole flood.
    EXPECT_EQ(rows("workspace", "handshake").size(), 1u);

    // The ceiling over all addresses: beyond it an address that was heard this minute
    // is trusted-only, one that was not still gets its first hello, up to the reserve.
    clock.advance(61);
    using Admission = SecureChannelV1HandshakeAdmission;
    for (std::size_t i = 0; i < WorkspaceService::maximumIncomingHandshakesPerMinuteInAll; ++i) {
        ASSERT_EQ(service->admitIncomingHandshakeHello("198.18.0." + std::to_string(i % 3)), Admission::admitted);
    }
    EXPECT_EQ(service->admitIncomingHandshakeHello("198.18.0.1"), Admission::trustedPeersOnly);
    std::size_t reserved = 0;
    for (int i = 0; i < 1'000; ++i) {
        const auto address = "198.19." + std::to_string(i / 200) + "." + std::to_string(i % 200);
        reserved += service->admitIncomingHandshakeHello(address) == Admission::admitted ? 1 : 0;
        EXPECT_EQ(service->admitIncomingHandshakeHello(address), Admission::trustedPeersOnly);
    }
    // Work stays bounded: the burst at once, down to its floor (the rest go one a pace).
    EXPECT_EQ(reserved, WorkspaceService::reservedHandshakeBurst -
                            WorkspaceService::reservedHandshakeFloor);
    clock.advance(61);
    EXPECT_EQ(service->admitIncomingHandshakeHello("198.18.0.1"), Admission::admitted);
    // A later row counts and names what was refused since the one before: the trusted
    // phone's hello above (it got in on its key), and the first of this minute.
    const auto refusedRows = rows("workspace", "handshake");
    ASSERT_EQ(refusedRows.size(), 2u);
    EXPECT_EQ(refusedRows[1].details.at("remote_addresses"), "127.0.0.2,198.18.0.1");
    EXPECT_EQ(refusedRows[1].details.at("refused_hellos"), "2");
}

// A stranger's visit: its request denied, then at once a second one; what it was told
// each time and the rows the host wrote of it (their flow, event, level and message).
struct StrangerVisit {
    std::vector<std::string> answers;
    std::vector<std::string> rows;
};

TEST_F(HostUnderAttack, AServiceStoppedAndResetMeetsTheNextSessionAsAFreshOneDoes) {
    startHost();
    const auto visit = [&] {
        StrangerVisit seen;
        const auto before = log->events().size();
        for (const auto* requestID : {"request-7", "request-8"}) {
            ScriptedPeer peer(port, "phone-7", 0x17);
            peer.send(request("phone-7", requestID));
            const auto answer = peer.frame(1);
            seen.answers.push_back(answer.value("state", "") + "|" + answer.value("message", "") + "|" +
                                   (answer.value("requires_pairing", false) ? "pairing" : ""));
            if (answer["state"] == "pending") {
                EXPECT_TRUE(service->denyIncomingRequest().applied());
            }
            EXPECT_TRUE(peer.closed());
        }
        EXPECT_TRUE(eventually([&] { return service->pendingConnectionCount() == 0; }));
        const auto all = log->events();
        for (auto row = all.begin() + std::ptrdiff_t(before); row != all.end(); ++row) {
            // The listener's readiness rows may land late, in either visit.
            if (row->flow != "service" && row->flow != "discovery") {
                seen.rows.push_back(row->flow + "/" + row->eventName + "/" + row->level + "/" + row->message);
            }
        }
        return seen;
    };
    const auto fresh = visit();
    ASSERT_EQ(fresh.answers.size(), 2u);
    EXPECT_TRUE(fresh.answers[0].starts_with("pending|") && fresh.answers[0].ends_with("|pairing"));
    EXPECT_NE(fresh.answers[1], fresh.answers[0]); // held back: the denied stranger waits
    clock.advance(WorkspaceService::strangerCoolDownLimit + 1); // no cool-down, a fresh budget
    // The trusted phone's wrong code fails its request (and holds its address back).
    trustPhone();
    {
        ScriptedPeer phone(port, "phone-1", 0x11);
        phone.send(request("phone-1", "request-1", "phone-binding-key", std::nullopt));
        ASSERT_EQ(phone.frame(1)["state"], "pending");
        ASSERT_TRUE(service->allowIncomingRequest().applied());
        phone.send(WorkspaceConfirmFrame("request-1", std::string(hostID), "phone-1",
                                                   phone.code() == "000000" ? "000001" : "000000", true));
        EXPECT_EQ(phone.frame(3)["state"], "invalid");
        EXPECT_TRUE(phone.closed());
    }
    ASSERT_EQ(coordinator->current().lastOutcome, WorkspaceOutcome::failed);
    ASSERT_TRUE(eventually([&] { return service->pendingConnectionCount() == 0; }));

    service->stop();
    service->reset();
    EXPECT_EQ(service->availability(), ServiceAvailability::starting);
    EXPECT_EQ(coordinator->current().status, Status::idle);
    EXPECT_EQ(coordinator->current().lastOutcome, WorkspaceOutcome::none);
    EXPECT_EQ(service->featureCoordinator().snapshot(), FeatureCoordinator().snapshot());
    EXPECT_TRUE(trustRegistry->active("phone-1")); // the trust store is the application's and stays

    // The same stranger at once, on the listener started again: as on a fresh service,
    // its cool-down and its address's handshake budget forgotten.
    Recorder<std::uint16_t> readyAgain;
    service->startListener(0, [&readyAgain](std::uint16_t bound) { readyAgain.add(bound); });
    ASSERT_TRUE(readyAgain.waitForCount(1));
    port = readyAgain.values().front();
    const auto again = visit();
    EXPECT_EQ(again.answers, fresh.answers);
    EXPECT_EQ(again.rows, fresh.rows);
}

TEST_F(HostUnderAttack, AbandonedHandshakesPauseOnlyTheAddressThatAbandonedThem) {
    startHost();
    trustPhone();
    for (std::size_t i = 0; i < WorkspaceService::abandonedHandshakeLimit; ++i) {
        RawClient relay("127.0.0.2", port, "relay-" + std::to_string(i), 0x60);
        ASSERT_TRUE(relay.handshake());
    } // each learnt its code and went away
    ASSERT_TRUE(eventually([&] { return service->pendingConnectionCount() == 0; }));
    {
        RawClient again("127.0.0.2", port, "relay-9", 0x61);
        ASSERT_TRUE(again.handshake());
        again.send(request("relay-9", "request-r"));
        EXPECT_EQ(again.frame(1)["state"], "invalid");
    }
    EXPECT_TRUE(noticed(NoticeCase::pairingAttemptsLimited));
    ScriptedPeer newcomer(port, "phone-7", 0x17);
    newcomer.send(request("phone-7", "request-n"));
    EXPECT_EQ(newcomer.frame(1)["requires_pairing"], true);
    EXPECT_TRUE(service->denyIncomingRequest().applied());
    clock.advance(WorkspaceService::strangerCoolDown); // the denied newcomer may ask again

    // A trusted device told "busy" has settled its handshake, it did not abandon it.
    // (Busy: another trusted device's request waits, which a trusted device never takes over.)
    ASSERT_NO_THROW(trustRegistry->trust(WorkspacePeer("tablet-9", "Tablet", WorkspacePlatform::iPadOS),
                                         "phone-binding-key", {"workspace.client"}, clock.value,
                                         fingerprintOf(0x19)));
    ScriptedPeer holder(port, "tablet-9", 0x19);
    holder.send(request("tablet-9", "request-h"));
    ASSERT_EQ(holder.frame(1)["state"], "pending");
    for (int i = 0; i < 6; ++i) {
        ScriptedPeer busy(port, "phone-1", 0x11);
        busy.send(request("phone-1", "request-b" + std::to_string(i)));
        EXPECT_EQ(busy.frame(1)["state"], "busy");
        EXPECT_TRUE(busy.closed());
    }
    EXPECT_TRUE(service->denyIncomingRequest().applied());
    ScriptedPeer later(port, "phone-8", 0x18);
    later.send(request("phone-8", "request-l"));
    EXPECT_EQ(later.frame(1)["requires_pairing"], true);
}

TEST_F(HostUnderAttack, IdleConnectionsFromOtherAddressesGiveWayToATrustedPhone) {
    startHost();
    trustPhone();
    std::vector<platform::UniqueFd> idle;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        for (std::size_t i = 0; i < WorkspaceService::maximumPendingConnectionsPerAddress; ++i) {
            idle.push_back(connectFrom(address, port));
        }
    }
    ASSERT_TRUE(eventually([&] {
        return service->pendingConnectionCount() == WorkspaceService::maximumPendingConnections;
    }));
    expectTrustedPhoneAdmitted("request-1");
    // Under that pressure a connection that says nothing is closed within seconds, not ten.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(peerSeesEnd(idle.back().get(), 4000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

// Handshakes the budget admitted, finished and then silent, hold every pending place
// from as many addresses: past a short grace each has proven nothing, and the trusted
// phone and a new device take the places of the oldest.
TEST_F(HostUnderAttack, SilentFinishedHandshakesFromManyAddressesGiveWayToATrustedPhone) {
    firstRequestTimeout = 600; // nothing ends by a timer here: only the places given way count
    firstRequestGraceUnderPressure = 600;
    startHost();
    trustPhone();
    std::vector<std::unique_ptr<RawClient>> silent;
    for (std::size_t i = 0; i < WorkspaceService::maximumPendingConnections; ++i) {
        const auto address = "127.0.1." + std::to_string(i + 2);
        silent.push_back(std::make_unique<RawClient>(address.c_str(), port, "squatter-" + std::to_string(i), 0x60));
        ASSERT_TRUE(silent.back()->handshake());
        ASSERT_TRUE(silent.back()->established()) << i;
    }
    ASSERT_EQ(service->pendingConnectionCount(), WorkspaceService::maximumPendingConnections);

    clock.advance(WorkspaceService::pendingConnectionGrace);
    expectTrustedPhoneAdmitted("request-1");
    EXPECT_TRUE(silent.front()->ended()); // the oldest gave way
    // The phone's place is taken again by one more, and a new device finds all full.
    silent.push_back(std::make_unique<RawClient>("127.0.1.100", port, "squatter-x", 0x60));
    ASSERT_TRUE(silent.back()->handshake());
    ASSERT_EQ(service->pendingConnectionCount(), WorkspaceService::maximumPendingConnections);
    clock.advance(WorkspaceService::pendingConnectionGrace);
    ScriptedPeer newcomer(port, "phone-7", 0x17);
    ASSERT_TRUE(newcomer.established);
    newcomer.send(request("phone-7", "request-n"));
    const auto pending = newcomer.frame(1);
    EXPECT_EQ(pending["state"], "pending");
    EXPECT_EQ(pending["requires_pairing"], true);
    EXPECT_TRUE(silent[1]->ended());
    EXPECT_LE(service->pendingConnectionCount(), WorkspaceService::maximumPendingConnections);
}

// Within their grace, handshakes the budget admitted keep only so many places: the
// budget admits its minute at once, and a burst of silent handshakes must not hold
// every place for the grace. Beyond that many the oldest in its grace gives way; a
// trusted device's finished handshake never does.
struct PlacesInGrace {
    std::size_t trustedSilent; // of the 16 places, held by the trusted phone's silent handshakes
    bool newcomerGetsIn;
};

class PendingPlacesInGrace : public HostUnderAttack, public ::testing::WithParamInterface<PlacesInGrace> {};

TEST_P(PendingPlacesInGrace, HandshakesWithinTheirGraceHoldOnlyPartOfThePlaces) {
    using Service = WorkspaceService;
    firstRequestTimeout = 600; // the fake clock stands still: every squatter is within its grace
    firstRequestGraceUnderPressure = 600;
    startHost();
    trustPhone();
    const auto [trustedSilent, newcomerGetsIn] = GetParam();
    std::vector<std::unique_ptr<RawClient>> held;
    for (std::size_t i = 0; i < Service::maximumPendingConnections; ++i) {
        const bool trusted = i < trustedSilent;
        const auto address = std::string(trusted ? "127.0.5." : "127.0.1.") + std::to_string(i + 2);
        held.push_back(std::make_unique<RawClient>(address.c_str(), port, trusted ? "phone-1" : "squatter",
                                                   trusted ? 0x11 : 0x60));
        ASSERT_TRUE(held.back()->handshake() && held.back()->established()) << i;
    }
    ASSERT_EQ(service->pendingConnectionCount(), Service::maximumPendingConnections);

    RawClient newcomer("127.0.2.1", port, "phone-7", 0x17);
    const bool established = newcomer.handshake() && newcomer.established();
    EXPECT_EQ(established, newcomerGetsIn);
    if (established) {
        newcomer.send(request("phone-7", "request-n"));
        const auto pending = newcomer.frame(1);
        EXPECT_EQ(pending["state"], "pending");
        EXPECT_EQ(pending["requires_pairing"], true);
        EXPECT_TRUE(held[trustedSilent]->ended()); // the oldest squatter gave way
    }
    for (std::size_t i = 0; i < trustedSilent; ++i) {
        EXPECT_FALSE(held[i]->ended(50ms)) << "a trusted device's place was taken";
    }
}

INSTANTIATE_TEST_SUITE_P(HostUnderAttack, PendingPlacesInGrace,
                         ::testing::Values(PlacesInGrace{0, true}, PlacesInGrace{7, true}, // 16 and 9 in their grace
                                           PlacesInGrace{8, false}));               // 8: as many as are kept

// Under pressure a finished handshake that sends no request is let go after a short
// grace, whatever the first-request deadline.
TEST_F(HostUnderAttack, AFinishedHandshakeThatSaysNothingUnderPressureIsLetGoAfterAShortGrace) {
    firstRequestTimeout = 600;
    firstRequestGraceUnderPressure = 0.2;
    startHost();
    std::vector<platform::UniqueFd> idle;
    for (std::size_t i = 0; i < WorkspaceService::pendingConnectionPressure; ++i) {
        idle.push_back(connectFrom(("127.0.3." + std::to_string(i + 2)).c_str(), port));
    }
    ASSERT_TRUE(eventually([&] {
        return service->pendingConnectionCount() == WorkspaceService::pendingConnectionPressure;
    }));
    RawClient quiet("127.0.4.2", port, "quiet", 0x60);
    ASSERT_TRUE(quiet.handshake());
    ASSERT_TRUE(quiet.established());
    EXPECT_TRUE(quiet.ended(20'000ms));
    EXPECT_EQ(rows("workspace", "connection").back().message, "request_timeout");
}

TEST_F(HostUnderAttack, ARequestNobodyAnswersExpiresAndFreesTheSlot) {
    incomingRequestTimeout = 0.3;
    startHost();
    trustPhone();
    ScriptedPeer stranger(port, "tablet-3", 0x33);
    stranger.send(request("tablet-3", "request-s"));
    EXPECT_EQ(stranger.frame(1)["state"], "pending");
    const auto expired = stranger.frame(2);
    EXPECT_EQ(expired["state"], "expired");
    EXPECT_EQ(expired["request_id"], "request-s");
    EXPECT_TRUE(stranger.closed());
    EXPECT_EQ(coordinator->current().status, Status::idle);
    ASSERT_EQ(rows("workspace", "request").size(), 1u);
    EXPECT_EQ(rows("workspace", "request").front().eventName, "request");
    EXPECT_EQ(rows("workspace", "request").front().message, "expired");
    expectTrustedPhoneAdmitted("request-1");
}

TEST_F(HostUnderAttack, ATrustedPhoneTakesTheSlotOfAStrangersUnansweredRequest) {
    startHost();
    trustPhone();
    RawClient stranger("127.0.0.2", port, "tablet-3", 0x33);
    ASSERT_TRUE(stranger.handshake());
    stranger.send(request("tablet-3", "request-s"));
    const auto pending = stranger.frame(1);
    ASSERT_EQ(pending["state"], "pending");
    ASSERT_EQ(pending["requires_pairing"], true);

    ScriptedPeer phone(port, "phone-1", 0x11);
    phone.send(request("phone-1", "request-p"));
    const auto admitted = phone.frame(1);
    EXPECT_EQ(admitted["state"], "pending");
    EXPECT_EQ(admitted["requires_pairing"], false);
    EXPECT_EQ(coordinator->current().requestID, "request-p");

    // The stranger's request ends as if the host had cancelled it.
    const auto cancelled = stranger.frame(2);
    EXPECT_EQ(cancelled["state"], "cancelled");
    EXPECT_EQ(cancelled["request_id"], "request-s");
    EXPECT_TRUE(stranger.ended());
    const auto withdrawn = rows("workspace", "request");
    ASSERT_EQ(withdrawn.size(), 1u);
    EXPECT_EQ(withdrawn.front().message, "cancelled");
    EXPECT_EQ(withdrawn.front().correlationId, "request-s");
    EXPECT_EQ(withdrawn.front().details.at("reason_code"), "trusted_request_precedence");

    ASSERT_TRUE(service->allowIncomingRequest().applied());
    EXPECT_EQ(phone.frame(2)["state"], "active");
    EXPECT_EQ(coordinator->current().status, Status::active);
}

// One request at a time: a new device that finds a stranger's request waiting is
// told so, not that a workspace exists; the waiting request keeps its place.
TEST_F(HostUnderAttack, ANewDeviceFindingAStrangersRequestWaitingIsToldTheHostIsAnsweringOne) {
    startHost();
    RawClient stranger("127.0.0.2", port, "tablet-3", 0x33);
    ASSERT_TRUE(stranger.handshake());
    stranger.send(request("tablet-3", "request-s"));
    ASSERT_EQ(stranger.frame(1)["state"], "pending");

    RawClient newcomer("127.0.0.3", port, "phone-7", 0x17);
    ASSERT_TRUE(newcomer.handshake());
    newcomer.send(request("phone-7", "request-n", "phone-binding-key", std::nullopt));
    const auto busy = newcomer.frame(1);
    EXPECT_EQ(busy["state"], "busy");
    EXPECT_EQ(busy["message"], "This device is answering another Workspace request. Try again later.");
    EXPECT_TRUE(newcomer.ended());
    EXPECT_EQ(coordinator->current().requestID, "request-s");

    // Once a workspace exists, that is what a newcomer hears.
    ASSERT_TRUE(service->allowIncomingRequest().applied());
    ASSERT_EQ(stranger.frame(2)["state"], "allowed");
    RawClient later("127.0.0.4", port, "phone-8", 0x18);
    ASSERT_TRUE(later.handshake());
    later.send(request("phone-8", "request-l", "phone-binding-key", std::nullopt));
    EXPECT_EQ(later.frame(1)["message"], "This device already has a Workspace.");
}

// This product's own client, finding the host answering another request, names that
// cause: no workspace exists for it to name, and the host's "This device" is not this one.
TEST_F(ClientRoad, AHostAnsweringAnotherRequestIsBusyWithThatRequest) {
    startHost();
    makeClient();
    RawClient stranger("127.0.0.2", port, "tablet-3", 0x33);
    ASSERT_TRUE(stranger.handshake());
    stranger.send(request("tablet-3", "request-s"));
    ASSERT_EQ(stranger.frame(1)["state"], "pending");

    ASSERT_TRUE(client->connect(desktopAt(port, service->hostCapabilities())).applied());
    const auto requestID = clientCoordinator->current().requestID;
    ASSERT_TRUE(requestID);
    ASSERT_TRUE(eventually([&] {
        const auto now = clientCoordinator->current();
        return now.status == Status::idle && now.lastOutcome == WorkspaceOutcome::busy;
    }));
    const auto reason = client->outcomeReason(*requestID);
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->cause, WorkspaceOutcomeCause::hostAnsweringRequest);
    EXPECT_EQ(coordinator->current().requestID, "request-s");
}

// A host that takes the connection and closes it before answering is under load: the
// client says busy, not "check the network"; and a cool-down the host told it before
// still shows its wait, since a host under load says nothing more.
TEST_F(ClientRoad, AHostClosingBeforeAnsweringUnderLoadIsBusyAndACoolDownKeepsItsWait) {
    startHost();
    makeClient();
    const auto spendTheBudget = [&] {
        for (int i = 0; i < 120; ++i) {
            (void)service->admitIncomingHandshakeHello("198.18.7." + std::to_string(i));
        }
    };
    const auto outcomeOfATry = [&]() -> std::optional<WorkspaceOutcomeReason> {
        EXPECT_TRUE(client->connect(desktopAt(port, service->hostCapabilities())).applied());
        const auto requestID = clientCoordinator->current().requestID;
        EXPECT_TRUE(requestID);
        EXPECT_TRUE(eventually([&] { return clientStatus() == Status::idle; }));
        return requestID ? client->outcomeReason(*requestID) : std::nullopt;
    };
    spendTheBudget();
    const auto underLoad = outcomeOfATry();
    EXPECT_EQ(clientCoordinator->current().lastOutcome, WorkspaceOutcome::failed);
    ASSERT_TRUE(underLoad);
    EXPECT_EQ(underLoad->cause, WorkspaceOutcomeCause::hostUnderLoad);

    // The budget back, a request the host's user denies: the client is held back.
    clock.advance(61);
    ASSERT_TRUE(client->connect(desktopAt(port, service->hostCapabilities())).applied());
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::incoming; }));
    ASSERT_TRUE(service->denyIncomingRequest().applied());
    ASSERT_TRUE(eventually([&] { return clientStatus() == Status::idle; }));
    const auto told = outcomeOfATry();
    ASSERT_TRUE(told);
    ASSERT_EQ(told->cause, WorkspaceOutcomeCause::heldBack);
    ASSERT_TRUE(told->retryAfterSeconds);
    // Under load again, 20 s later: the wait it was told, less what has passed.
    clock.advance(20);
    spendTheBudget();
    const auto stillHeldBack = outcomeOfATry();
    ASSERT_TRUE(stillHeldBack);
    EXPECT_EQ(stillHeldBack->cause, WorkspaceOutcomeCause::heldBack);
    EXPECT_EQ(stillHeldBack->retryAfterSeconds, *told->retryAfterSeconds - 20);
    // Once the wait is over, under load is under load.
    clock.advance(*told->retryAfterSeconds);
    spendTheBudget();
    const auto later = outcomeOfATry();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->cause, WorkspaceOutcomeCause::hostUnderLoad);
}

// Something that takes the connection and closes it without a word is no host that
// said it is busy: the client says it did not answer.
TEST_F(ClientRoad, AServerThatClosesWithoutAWordDidNotAnswerAndIsNotBusy) {
    startHost(); // its capabilities are what the client expects of a host
    makeClient();
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::thread closer([listening] {
        const int accepted = ::accept(listening, nullptr, nullptr);
        if (accepted >= 0) {
            ::close(accepted);
        }
    });
    ASSERT_TRUE(client->connect(desktopAt(ntohs(address.sin_port), service->hostCapabilities())).applied());
    const auto requestID = clientCoordinator->current().requestID;
    ASSERT_TRUE(requestID);
    EXPECT_TRUE(eventually([&] { return clientStatus() == Status::idle; }));
    closer.join();
    ::close(listening);
    EXPECT_EQ(clientCoordinator->current().lastOutcome, WorkspaceOutcome::failed);
    const auto reason = client->outcomeReason(*requestID);
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->cause, WorkspaceOutcomeCause::hostDidNotAnswer);
}

// A port that refuses is retried for the first seconds only (a host starting up would
// take it soon): within 10 s the request ends as out of reach.
TEST_F(ClientRoad, APortThatRefusesEndsTheRequestAsOutOfReachWithinTenSeconds) {
    startHost(); // its capabilities are what the client expects of a host
    makeClient();
    // Held for the whole test: a port let go may be taken by another test's host,
    // whose client has this one's identity and so would be let in.
    const RefusingLoopbackPort refusing;
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->connect(desktopAt(refusing.port(), service->hostCapabilities())).applied());
    const auto requestID = clientCoordinator->current().requestID;
    ASSERT_TRUE(requestID);
    ASSERT_TRUE(eventually([&] { return clientStatus() == Status::idle; }, std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    EXPECT_EQ(clientCoordinator->current().lastOutcome, WorkspaceOutcome::failed);
    const auto reason = client->outcomeReason(*requestID);
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->cause, WorkspaceOutcomeCause::hostUnreachable);
    // The refusals were seen and retried, and the end says why.
    bool waited = false;
    bool unreachable = false;
    for (const auto& row : clientLog->events()) {
        waited =
            waited || (row.flow == "workspace" && row.eventName == "connect" && row.message == "waiting");
        unreachable = unreachable ||
                      (row.flow == "workspace" && row.eventName == "connect" && row.message == "unreachable");
    }
    EXPECT_TRUE(waited);
    EXPECT_TRUE(unreachable);
}

// An address with no route (nothing leaves the namespace) and one nobody answers on the
// link (no ARP reply) end as out of reach within 10 s too, as a refused port does.
TEST_F(ClientRoad, AnUnroutedAndASilentAddressEndAsOutOfReachWithinTenSecondsInVethNamespace) {
    startHost(); // its capabilities are what the client expects of a host
    makeClient();
    for (const std::string address : {"203.0.113.7", "198.18.0.99"}) {
        SCOPED_TRACE(address);
        auto desktop = desktopAt(40000, service->hostCapabilities());
        desktop.host = address;
        desktop.sessionTarget = "bridge-session://" + address + ":40000";
        desktop.expiresAt = clock.value + std::chrono::seconds(60);
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(client->connect(desktop).applied());
        const auto requestID = clientCoordinator->current().requestID;
        ASSERT_TRUE(requestID);
        ASSERT_TRUE(eventually([&] { return clientStatus() == Status::idle; }, std::chrono::seconds(30)));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
        const auto reason = client->outcomeReason(*requestID);
        ASSERT_TRUE(reason);
        EXPECT_EQ(reason->cause, WorkspaceOutcomeCause::hostUnreachable);
    }
}

// A computer whose name is longer than a host accepts still pairs: the request carries
// the name cut at a character boundary, never inside one.
TEST_F(ClientRoad, AComputerNameLongerThanTheFieldIsCutAtACharacterBoundaryAndPairs) {
    const struct {
        const char* name;
        std::string computerName;
    } rows[] = {
        {"65 Cyrillic letters",
         [] {
             std::string name;
             for (int i = 0; i < 65; ++i) {
                 name += "\u0416"; // two bytes each: 130
             }
             return name;
         }()},
        {"43 CJK characters",
         [] {
             std::string name;
             for (int i = 0; i < 43; ++i) {
                 name += "\u6F22"; // three bytes each: 129
             }
             return name;
         }()},
    };
    startHost();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (client) {
            client->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
            client.reset();
        }
        makeClient(row.computerName);
        ASSERT_TRUE(client->connect(desktopAt(port, service->hostCapabilities())).applied());
        ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::incoming; }));
        const auto shown = coordinator->current().peer->displayName();
        EXPECT_LE(shown.size(), WorkspaceWireValidator::maximumDisplayNameBytes);
        EXPECT_TRUE(platform::isValidUtf8(shown));
        EXPECT_TRUE(row.computerName.starts_with(shown));
        EXPECT_GT(shown.size(), WorkspaceWireValidator::maximumDisplayNameBytes - 3);
        ASSERT_TRUE(eventually([&] { return clientCoordinator->current().pairingChallenge.has_value(); }));
        ASSERT_TRUE(service->allowIncomingRequest().applied());
        ASSERT_TRUE(eventually([&] { return clientStatus() == Status::awaitingClientConfirmation; }));
        ASSERT_TRUE(client->confirmPairingAsClient().applied());
        ASSERT_TRUE(eventually([&] { return clientStatus() == Status::active; }));
        EXPECT_EQ(trustRegistry->active("mac-client")->displayName, shown);
        ASSERT_TRUE(client->endWorkspace().applied());
        ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::idle; }));
        ASSERT_TRUE(eventually([&] { return clientStatus() == Status::idle; }));
        ASSERT_NO_THROW(trustRegistry->revoke("mac-client", clock.value));
        ASSERT_NO_THROW(clientTrust->revoke(std::string(hostID), clock.value));
    }
}

TEST(DisplayNameForTheWire, FitsTheFieldAtACharacterBoundary) {
    using WorkspaceWireValidator::displayNameForTheWire;
    const std::string cyrillic65 = [] {
        std::string name;
        for (int i = 0; i < 65; ++i) {
            name += "\u0416";
        }
        return name;
    }();
    const struct {
        std::string name;
        std::size_t bytes;
    } rows[] = {
        {"Studio", 6},
        {std::string(128, 'a'), 128},
        {std::string(129, 'a'), 128},
        {cyrillic65, 128},                           // 64 letters
        {std::string(127, 'a') + "\u0416", 127},     // the letter would end at byte 129
        {std::string(126, 'a') + "\U0001F600", 126}, // four bytes, none of them kept
        {std::string(125, 'a') + "\U0001F600", 125}, // it would end at byte 129
    };
    for (const auto& row : rows) {
        const auto wire = displayNameForTheWire(row.name);
        EXPECT_EQ(wire.size(), row.bytes) << row.name;
        EXPECT_TRUE(platform::isValidUtf8(wire)) << row.name;
        EXPECT_TRUE(row.name.starts_with(wire)) << row.name;
    }
    EXPECT_TRUE(platform::isValidUtf8(displayNameForTheWire("bad \xff name")));
}

// A closed connection gives back its thread and descriptors at once, not when its
// request's deadline would have come: a stranger with many addresses holds none.
TEST_F(HostUnderAttack, AClosedConnectionReleasesItsThreadAndDescriptorsAtOnce) {
    startHost();
    const auto count = [](const char* folder) {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& each : std::filesystem::directory_iterator(folder)) {
            ++n;
        }
        return n;
    };
    // Settled first: the listener, the pools and the log have their threads and files.
    {
        ScriptedPeer warm(port, "tablet-0", 0x30);
        warm.send(request("tablet-0", "request-w"));
        ASSERT_EQ(warm.frame(1)["state"], "pending");
        ASSERT_TRUE(service->denyIncomingRequest().applied());
        EXPECT_TRUE(warm.closed());
    }
    std::this_thread::sleep_for(500ms);
    const auto threadsBefore = count("/proc/self/task");
    const auto fdsBefore = count("/proc/self/fd");
    std::size_t threadsPeak = 0;
    std::size_t fdsPeak = 0;
    for (int i = 0; i < 12; ++i) {
        clock.advance(WorkspaceService::strangerCoolDownLimit + 1); // no cool-down, a fresh budget
        std::vector<std::unique_ptr<ScriptedPeer>> peers;
        {
            const auto id = "tablet-" + std::to_string(i + 1);
            auto asking = std::make_unique<ScriptedPeer>(port, id, static_cast<std::uint8_t>(0x40 + i));
            asking->send(request(id, "request-" + std::to_string(i)));
            ASSERT_EQ(asking->frame(1)["state"], "pending");
            // A second one, told busy.
            const auto other = "phone-" + std::to_string(i + 20);
            auto busy = std::make_unique<ScriptedPeer>(port, other, static_cast<std::uint8_t>(0x60 + i));
            busy->send(request(other, "request-b" + std::to_string(i)));
            ASSERT_EQ(busy->frame(1)["state"], "busy");
            threadsPeak = std::max(threadsPeak, count("/proc/self/task"));
            fdsPeak = std::max(fdsPeak, count("/proc/self/fd"));
            peers.push_back(std::move(asking));
            peers.push_back(std::move(busy));
        }
        peers.clear(); // they go away; the pending request's connection ends under it
        ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::idle; }));
    }
    std::size_t threadsAfter = 0;
    std::size_t fdsAfter = 0;
    const bool back = eventually(
        [&] {
            threadsAfter = count("/proc/self/task");
            fdsAfter = count("/proc/self/fd");
            return threadsAfter <= threadsBefore + 2 && fdsAfter <= fdsBefore + 2;
        },
        20'000ms);
    EXPECT_TRUE(back) << "threads " << threadsBefore << " -> peak " << threadsPeak << " -> " << threadsAfter
                      << ", descriptors " << fdsBefore << " -> peak " << fdsPeak << " -> " << fdsAfter;
    std::cout << "threads " << threadsBefore << " -> peak " << threadsPeak << " -> " << threadsAfter
              << ", descriptors " << fdsBefore << " -> peak " << fdsPeak << " -> " << fdsAfter << "\n";
}

// While squatters from addresses that abandoned their handshakes fill every place, a
// connection from an address that owes nothing (the trusted phone, its hello waiting
// for the budget or its key) is not the one given way as unproven.
TEST_F(HostUnderAttack, AConnectionFromAnAddressThatOwesNothingIsNotEvictedAsUnproven) {
    firstRequestTimeout = 600;
    startHost();
    trustPhone();
    const char* squatters[] = {"127.0.6.2", "127.0.6.3", "127.0.6.4", "127.0.6.5", "127.0.6.6"};
    for (const char* address : squatters) {
        RawClient relay(address, port, "relay", 0x60);
        ASSERT_TRUE(relay.handshake()); // learnt its code and left: that address owes one
    }
    ASSERT_TRUE(eventually([&] { return service->pendingConnectionCount() == 0; }));
    std::vector<platform::UniqueFd> held;
    for (std::size_t i = 0; i < WorkspaceService::maximumPendingConnections; ++i) {
        held.push_back(connectFrom(squatters[i % 4], port));
    }
    ASSERT_TRUE(eventually([&] {
        return service->pendingConnectionCount() == WorkspaceService::maximumPendingConnections;
    }));
    // The phone's connection, before its hello: unproven, but from an address that owes nothing.
    auto phone = connectFrom("127.0.0.1", port);
    ASSERT_TRUE(eventually([&] { return peerSeesEnd(held.front().get(), 0); }));
    // Squatters keep coming from an address with room: each takes another squatter's place.
    const auto ended = [&] {
        std::size_t n = 0;
        for (const auto& fd : held) {
            n += peerSeesEnd(fd.get(), 0) ? 1 : 0;
        }
        return n;
    };
    for (std::size_t i = 0; i < 6; ++i) {
        held.push_back(connectFrom(squatters[4], port));
        // Each newcomer has taken its place once another squatter's connection ended.
        ASSERT_TRUE(eventually([&] { return ended() >= i + 2; })) << "squatter " << i << " took no place";
    }
    EXPECT_FALSE(peerSeesEnd(phone.get(), 50)) << "the phone's connection gave way";
    EXPECT_LE(service->pendingConnectionCount(), WorkspaceService::maximumPendingConnections);
}

TEST_F(HostUnderAttack, ATrustedPhoneNeverTakesTheSlotOfATrustedRequestAnApprovalOrAWorkspace) {
    startHost();
    trustPhone();
    ASSERT_NO_THROW(trustRegistry->trust(WorkspacePeer("tablet-9", "Tablet", WorkspacePlatform::iPadOS),
                                         "phone-binding-key", {"workspace.client"}, clock.value,
                                         fingerprintOf(0x19)));
    const auto phoneIsBusy = [&](const std::string& requestID) {
        ScriptedPeer phone(port, "phone-1", 0x11);
        phone.send(request("phone-1", requestID));
        EXPECT_EQ(phone.frame(1)["state"], "busy") << requestID;
        EXPECT_TRUE(phone.closed()) << requestID;
    };

    // Another trusted device's request waits.
    {
        ScriptedPeer tablet(port, "tablet-9", 0x19);
        tablet.send(request("tablet-9", "request-t"));
        ASSERT_EQ(tablet.frame(1)["state"], "pending");
        phoneIsBusy("request-1");
        EXPECT_EQ(coordinator->current().requestID, "request-t");
        EXPECT_TRUE(service->denyIncomingRequest().applied());
    }
    // A stranger the user already allowed is comparing codes.
    {
        RawClient stranger("127.0.0.2", port, "tablet-3", 0x33);
        ASSERT_TRUE(stranger.handshake());
        stranger.send(request("tablet-3", "request-s"));
        ASSERT_EQ(stranger.frame(1)["state"], "pending");
        ASSERT_TRUE(service->allowIncomingRequest().applied());
        ASSERT_EQ(stranger.frame(2)["state"], "allowed");
        phoneIsBusy("request-2");
        EXPECT_EQ(coordinator->current().requestID, "request-s");
        EXPECT_TRUE(service->denyIncomingRequest().applied());
    }
    // An active workspace.
    ScriptedPeer tablet(port, "tablet-9", 0x19);
    tablet.send(request("tablet-9", "request-a"));
    ASSERT_EQ(tablet.frame(1)["state"], "pending");
    ASSERT_TRUE(service->allowIncomingRequest().applied());
    ASSERT_EQ(tablet.frame(2)["state"], "active");
    phoneIsBusy("request-3");
    EXPECT_EQ(coordinator->current().status, Status::active);
    EXPECT_EQ(coordinator->current().requestID, "request-a");
    EXPECT_TRUE(rows("workspace", "request").empty()); // nothing was withdrawn
}

// Each way a stranger's request ends without the user taking it: unanswered or denied.
struct StrangerEnding {
    const char* name;
    bool denied;
};

class StrangerCoolDown : public HostUnderAttack, public ::testing::WithParamInterface<StrangerEnding> {};

TEST_P(StrangerCoolDown, HoldsBackItsDeviceAndAddressButNeverATrustedPhone) {
    incomingRequestTimeout = GetParam().denied ? 120.0 : 2.0;
    startHost();
    trustPhone();
    const auto endUnanswered = [&](RawClient& stranger) {
        if (GetParam().denied) {
            ASSERT_TRUE(service->denyIncomingRequest().applied());
            EXPECT_EQ(stranger.frame(2)["state"], "denied");
        } else {
            EXPECT_EQ(stranger.frame(2)["state"], "expired");
        }
        EXPECT_TRUE(stranger.ended());
        ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::idle; }));
    };
    const auto strangerAnswer = [&](const char* address, const std::string& deviceID, std::uint8_t key,
                                    const std::string& requestID) {
        RawClient stranger(address, port, deviceID, key);
        EXPECT_TRUE(stranger.handshake());
        stranger.send(request(deviceID, requestID));
        const auto answer = stranger.frame(1);
        return answer["state"].get<std::string>() + " " + answer["message"].get<std::string>();
    };
    const std::string heldForAMinute = "invalid Wait 60 seconds before asking again.";
    {
        RawClient stranger("127.0.0.2", port, "tablet-3", 0x33);
        ASSERT_TRUE(stranger.handshake());
        stranger.send(request("tablet-3", "request-s1"));
        ASSERT_EQ(stranger.frame(1)["state"], "pending");
        ASSERT_NO_FATAL_FAILURE(endUnanswered(stranger));
    }
    // The same device from another address, and another device from the same address.
    EXPECT_EQ(strangerAnswer("127.0.0.3", "tablet-3", 0x33, "request-s2"), heldForAMinute);
    EXPECT_EQ(strangerAnswer("127.0.0.2", "tablet-4", 0x34, "request-s3"), heldForAMinute);
    EXPECT_EQ(coordinator->current().status, Status::idle); // no prompt came back
    EXPECT_EQ(rows("pairing", "cool_down").size(), 1u);     // the clock stood still: one row
    // The trusted phone, from the stranger's own address too.
    {
        RawClient phone("127.0.0.2", port, "phone-1", 0x11);
        ASSERT_TRUE(phone.handshake());
        phone.send(request("phone-1", "request-p"));
        EXPECT_EQ(phone.frame(1)["state"], "pending");
        ASSERT_TRUE(service->denyIncomingRequest().applied()); // denying a trusted device holds nothing back
    }
    expectTrustedPhoneAdmitted("request-p2");

    // The cool-down passes; the second time within the hour doubles it.
    clock.advance(WorkspaceService::strangerCoolDown);
    {
        RawClient stranger("127.0.0.3", port, "tablet-3", 0x33);
        ASSERT_TRUE(stranger.handshake());
        stranger.send(request("tablet-3", "request-s4"));
        ASSERT_EQ(stranger.frame(1)["state"], "pending");
        ASSERT_NO_FATAL_FAILURE(endUnanswered(stranger));
    }
    clock.advance(WorkspaceService::strangerCoolDown);
    EXPECT_EQ(strangerAnswer("127.0.0.4", "tablet-3", 0x33, "request-s5"),
              "invalid Wait 60 seconds before asking again.");
    const auto held = rows("pairing", "cool_down");
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held.back().details.at("retry_after_s"), "60");
    EXPECT_EQ(held.back().details.at("suppressed_rows"), "1");
    clock.advance(WorkspaceService::strangerCoolDown);
    RawClient stranger("127.0.0.4", port, "tablet-3", 0x33); // kept open while the prompt is answered
    ASSERT_TRUE(stranger.handshake());
    stranger.send(request("tablet-3", "request-s7"));
    EXPECT_EQ(stranger.frame(1)["state"], "pending");
    EXPECT_TRUE(service->denyIncomingRequest().applied());
}

// A stranger on the network that claims the id of a device about to pair, and lets
// its request be denied, holds back its own key and address only.
TEST_F(HostUnderAttack, AStrangerClaimingANewDevicesIdDoesNotHoldTheRealDeviceBack) {
    startHost();
    {
        RawClient impostor("127.0.0.2", port, "ipad-new", 0x40);
        ASSERT_TRUE(impostor.handshake());
        impostor.send(request("ipad-new", "request-i", "phone-binding-key", std::nullopt));
        ASSERT_EQ(impostor.frame(1)["state"], "pending");
        ASSERT_TRUE(service->denyIncomingRequest().applied());
        EXPECT_EQ(impostor.frame(2)["state"], "denied");
    }
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::idle; }));
    RawClient real("127.0.0.3", port, "ipad-new", 0x41);
    ASSERT_TRUE(real.handshake());
    real.send(request("ipad-new", "request-r", "another-binding-key", std::nullopt));
    const auto pending = real.frame(1);
    EXPECT_EQ(pending["state"], "pending");
    EXPECT_EQ(pending["requires_pairing"], true);
    EXPECT_TRUE(service->denyIncomingRequest().applied());
}

// Asking again and again while held back is answered with the wait each time, and
// never turns into the longer pause for abandoned pairings.
TEST_F(HostUnderAttack, TryingAgainDuringTheCoolDownIsToldTheWaitAndPausesNothing) {
    startHost();
    {
        RawClient stranger("127.0.0.2", port, "tablet-3", 0x33);
        ASSERT_TRUE(stranger.handshake());
        stranger.send(request("tablet-3", "request-s0", "phone-binding-key", std::nullopt));
        ASSERT_EQ(stranger.frame(1)["state"], "pending");
        ASSERT_TRUE(service->denyIncomingRequest().applied());
    }
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::idle; }));
    for (std::size_t i = 0; i <= WorkspaceService::abandonedHandshakeLimit; ++i) {
        clock.advance(5);
        RawClient again("127.0.0.2", port, "tablet-3", 0x33);
        ASSERT_TRUE(again.handshake());
        again.send(request("tablet-3", "request-a" + std::to_string(i), "phone-binding-key", std::nullopt));
        const auto answer = again.frame(1);
        EXPECT_EQ(answer["state"], "invalid");
        const auto left = WorkspaceService::parseCoolDownRefusal(answer["message"].get<std::string>());
        ASSERT_TRUE(left) << answer["message"];
        EXPECT_EQ(*left, 60 - 5 * static_cast<int>(i + 1));
    }
    clock.advance(WorkspaceService::strangerCoolDown);
    RawClient later("127.0.0.2", port, "tablet-3", 0x33);
    ASSERT_TRUE(later.handshake());
    later.send(request("tablet-3", "request-l", "phone-binding-key", std::nullopt));
    EXPECT_EQ(later.frame(1)["state"], "pending");
    EXPECT_EQ(noticeCount(NoticeCase::pairingAttemptsLimited), 0u);
    EXPECT_TRUE(service->denyIncomingRequest().applied());
}

TEST(CoolDownRefusal, ReadsBackOnlyItsOwnWording) {
    EXPECT_EQ(WorkspaceService::parseCoolDownRefusal(WorkspaceService::coolDownRefusalText(42)),
              42);
    EXPECT_EQ(WorkspaceService::parseCoolDownRefusal(WorkspaceService::coolDownRefusalText(0)),
              1); // never "wait 0"
    EXPECT_EQ(WorkspaceService::coolDownRefusalText(1), "Wait 1 second before asking again.");
    EXPECT_EQ(WorkspaceService::coolDownRefusalText(2), "Wait 2 seconds before asking again.");
    EXPECT_EQ(WorkspaceService::parseCoolDownRefusal("Wait 1 second before asking again."), 1);
    EXPECT_EQ(WorkspaceService::parseCoolDownRefusal("Wait 1 seconds before asking again."), 1);
    for (const char* other :
         {"This device already has a Workspace.", "Wait  seconds before asking again.",
          "Wait 5 second before asking again.", "Wait  second before asking again.",
          "Wait -5 seconds before asking again.", "Wait 0 seconds before asking again.",
          "Wait 999999 seconds before asking again.", "Wait 5 seconds before asking again"}) {
        EXPECT_FALSE(WorkspaceService::parseCoolDownRefusal(other)) << other;
    }
}

// The client reads the cause of a host's ending answer from the host's own words;
// anything else stays unexplained rather than guessed.
TEST(HostAnswerCause, EachRefusalTheHostWordsNamesItsCause) {
    using C = WorkspaceOutcomeCause;
    const struct {
        const char* state;
        std::string message;
        WorkspaceOutcomeReason reason;
    } rows[] = {
        {"invalid", WorkspaceService::coolDownRefusalText(42), {C::heldBack, 42}},
        {"invalid", "pairing_temporarily_unavailable", {C::pairingPaused, std::nullopt}},
        {"invalid", "Pairing code did not match.", {C::pairingCodeMismatch, std::nullopt}},
        {"invalid", "qr_invitation_unavailable", {C::invitationUnavailable, std::nullopt}},
        {"cancelled", "The host withdrew this request.", {C::requestWithdrawn, std::nullopt}},
        {"expired", "The Workspace request expired.", {C::requestExpired, std::nullopt}},
        {"invalid", "client_identity_unproven", {}},
        {"invalid", "QR_INVITATION_UNAVAILABLE", {}},
        // The wording of one refusal under another state says nothing.
        {"denied", "Pairing code did not match.", {}},
        // Busy: a workspace reads as the outcome says; anything else in the host's words,
        // when they are plain text of a sentence's length.
        {"busy", "This device already has a Workspace.", {}},
        {"busy", "", {}},
        {"busy", "This device is answering another Workspace request. Try again later.",
         {C::hostAnsweringRequest, std::nullopt}},
        {"busy", "qr_invitation_unavailable", {C::hostReason, std::nullopt, "qr_invitation_unavailable"}},
        {"busy", "Busy\u202e.exe", {}},
        {"busy", "Busy\nnow", {}},
        {"busy", std::string(241, 'b'), {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WorkspaceService::outcomeReasonOfHostAnswer(row.state, row.message), row.reason)
            << row.state << " " << row.message;
    }
}

INSTANTIATE_TEST_SUITE_P(HostUnderAttack, StrangerCoolDown,
                         ::testing::Values(StrangerEnding{"Unanswered", false},
                                           StrangerEnding{"Denied", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostUnderAttack, RequestIdentifiersOutOfBoundsAreRefusedAndNeverReachTheRows) {
    startHost();
    {
        ScriptedPeer huge(port, "tablet-3", 0x33);
        huge.send(request("tablet-3", std::string(1'000'000, 'r')));
        EXPECT_TRUE(huge.closed());
    }
    EXPECT_EQ(coordinator->current().status, Status::idle);
    for (const auto& row : log->events()) {
        EXPECT_LE(row.correlationId.size(), 128u);
    }
    // Each answered with its reason, never a silent close.
    const std::vector<std::tuple<std::string, std::string, std::string_view>> fields = {
        {std::string(129, 'n'), "phone-binding-key", WorkspaceWireValidator::displayNameText},
        {"", "phone-binding-key", WorkspaceWireValidator::displayNameText},
        {"Phone", std::string(65, 'k'), WorkspaceWireValidator::requestFieldsText},
    };
    for (const auto& [name, key, reason] : fields) {
        ScriptedPeer peer(port, "tablet-3", 0x33);
        auto frame = request("tablet-3", "request-f", key);
        frame.clientDisplayName = name;
        peer.send(frame);
        const auto refusal = peer.frame(1);
        EXPECT_EQ(refusal["state"], "invalid") << name;
        EXPECT_EQ(refusal["message"], reason) << name;
        EXPECT_TRUE(peer.closed());
    }
    EXPECT_EQ(coordinator->current().status, Status::idle);
}

// A name is what its owner typed, hidden characters and all: the request is asked
// with the name as it is drawn (nothing hidden, nothing turned round), or with the
// device's short id where that draws nothing.
TEST_F(MainRoad, NamesWithHiddenDirectionOrBlankCharactersAreAskedWithWhatTheyShow) {
    startHost();
    trustPhone();
    const std::pair<std::string, std::string> names[] = {
        {"Wohn\u00ADzimmer", "Wohnzimmer"},             // soft hyphen
        {"\uFEFFPhone", "Phone"},                       // byte order mark
        {"Pho\u200Bne", "Phone"},                       // zero-width space
        {"Pho\u2060ne", "Phone"},                       // word joiner
        {"Pho\u034Fne", "Phone"},                       // combining grapheme joiner
        {"Phone\U000E0041\U000E007F", "Phone"},         // tag characters
        {"Phone\u202Egpj.exe", "Phonegpj.exe"},         // right-to-left override
        {"\u2067Phone\u2069\u200E", "Phone"},           // isolate and mark
        {"Phone\nHost approved", "Phone Host approved"}, // control
        {"  Anna\u00A0\u00A0tablet ", "Anna tablet"},   // white space
        {"\u2800", "phone-1"},                          // blank Braille pattern
        {"\u3164\u115F\u1160\uFFA0", "phone-1"},        // Hangul fillers
        {"   ", "phone-1"},                             // spaces
        {"\u00A0\u3000", "phone-1"},                    // NBSP and ideographic space
        {"\u200B\u202E\uFEFF", "phone-1"},              // only hidden characters
        {std::string(128, 'n'), std::string(128, 'n')}, // the longest a name may be
    };
    int n = 0;
    for (const auto& [name, shown] : names) {
        ScriptedPeer phone(port, "phone-1", 0x11);
        auto frame = request("phone-1", "request-" + std::to_string(++n));
        frame.clientDisplayName = name;
        phone.send(frame);
        EXPECT_EQ(phone.frame(1)["state"], "pending") << name;
        const auto asked = coordinator->current();
        ASSERT_TRUE(asked.peer) << name;
        EXPECT_EQ(asked.peer->displayName(), shown) << name;
        EXPECT_TRUE(service->denyIncomingRequest().applied()) << name;
        EXPECT_EQ(phone.frame(2)["state"], "denied") << name;
    }
}

TEST_F(HostUnderAttack, AnAdmittedPeerThatNeverReadsCannotGrowTheHostsSendQueue) {
    startHost();
    trustPhone();
    RawClient phone("127.0.0.2", port, "phone-1", 0x11);
    ASSERT_TRUE(phone.handshake());
    phone.send(request("phone-1", "request-1"));
    ASSERT_EQ(phone.frame(1)["state"], "pending");
    ASSERT_TRUE(service->allowIncomingRequest().applied());
    ASSERT_EQ(phone.frame(2)["state"], "active");
    const auto snapshot = coordinator->current();
    const auto active = service->activeConnection();
    ASSERT_TRUE(active);
    auto keepAlive = WorkspaceKeepAliveFrame("request-1", std::string(hostID), "phone-1",
                                                       *snapshot.sessionID, *snapshot.connectionInstanceID, 1)
                         .toJson();
    keepAlive["padding"] = std::string(60'000, 'p'); // unknown keys are read past, and echoed
    const auto padded = platform::writeJson(keepAlive, platform::JsonWriteOptions::wire());
    std::size_t mostQueued = 0;
    for (int i = 0; i < 400; ++i) { // 24 MB offered, nothing read
        phone.sendText(padded);
        mostQueued = std::max(mostQueued, active->connection()->queuedSendBytes());
    }
    ASSERT_TRUE(eventually([&] { return !rows("workspace", "keepalive").empty(); }));
    EXPECT_LE(mostQueued, WorkspaceService::keepAliveEchoBacklogLimit + 2 * padded.size());
    EXPECT_EQ(coordinator->current().status, Status::active);
    std::cout << "most bytes queued for the peer: " << mostQueued << "\n";
}

TEST_F(HostUnderAttack, RefusedFramesGiveOneRowAndOneNoticeAndEndAnUnapprovedRequest) {
    startHost();
    // Invalid plaintext resolves, one per connection.
    for (int i = 0; i < 20; ++i) {
        RawClient prober("127.0.0.3", port, "prober", 0x60);
        prober.sendRawFrame(R"({"type":"workspace.discovery.resolve","request_id":""})");
        EXPECT_TRUE(prober.ended());
    }
    EXPECT_EQ(rows("workspace", "frame").size(), 1u);
    EXPECT_EQ(noticeCount(NoticeCase::rejectedForeignWorkspaceMessage), 1u);

    // A stranger whose request awaits approval and then sends junk is shown the door.
    ScriptedPeer stranger(port, "tablet-3", 0x33);
    stranger.send(request("tablet-3", "request-s"));
    ASSERT_EQ(stranger.frame(1)["state"], "pending");
    for (int i = 0; i < 50; ++i) {
        try {
            stranger.connection->sendPayload(bytesOf(R"({"type":"workspace.nothing"})"));
        } catch (const std::exception&) {
            break; // closed under it
        }
    }
    const auto closing = stranger.frame(2);
    EXPECT_EQ(closing["state"], "invalid");
    EXPECT_TRUE(stranger.closed());
    EXPECT_EQ(coordinator->current().status, Status::idle);
    EXPECT_EQ(rows("workspace", "frame").size(), 1u); // the clock stood still
    EXPECT_EQ(noticeCount(NoticeCase::rejectedForeignWorkspaceMessage), 1u);
    ASSERT_EQ(rows("workspace", "request").size(), 1u);
    EXPECT_EQ(rows("workspace", "request").front().details.at("reason_code"), "rejected_frame_limit");

    // Time passes: the next refusal is written and told again.
    clock.advance(WorkspaceService::rejectionNoticeInterval);
    RawClient prober("127.0.0.3", port, "prober", 0x60);
    prober.sendRawFrame(R"({"type":"workspace.discovery.resolve","request_id":""})");
    EXPECT_TRUE(prober.ended());
    EXPECT_EQ(rows("workspace", "frame").size(), 2u);
    EXPECT_GE(std::stoul(rows("workspace", "frame").back().details.at("suppressed_rows")), 1u);
    EXPECT_TRUE(eventually([&] { return noticeCount(NoticeCase::rejectedForeignWorkspaceMessage) == 2; }));
}

// Source addresses of this machine's own, on the veth of the test's namespace
// (scripts/run-in-veth-netns), removed again with the fixture.
class VethSourceAddresses {
public:
    explicit VethSourceAddresses(std::vector<std::string> addresses) : addresses_(std::move(addresses)) {
        for (const auto& address : addresses_) {
            run("ip addr add " + address + "/32 dev qveth1");
        }
    }
    ~VethSourceAddresses() {
        for (const auto& address : addresses_) {
            run("ip addr del " + address + "/32 dev qveth1", false);
        }
    }
    VethSourceAddresses(const VethSourceAddresses&) = delete;
    VethSourceAddresses& operator=(const VethSourceAddresses&) = delete;

private:
    static void run(const std::string& command, bool required = true) {
        if (std::system((command + " 2>/dev/null").c_str()) != 0 && required) {
            throw std::runtime_error(command);
        }
    }
    std::vector<std::string> addresses_;
};

class HostUnderAttackInVethNamespace : public HostUnderAttack {
protected:
    void SetUp() override {
        const char* netns = std::getenv("QUANDREL_TEST_NETNS");
        ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth") << "run through scripts/run-in-veth-netns";
        HostUnderAttack::SetUp();
    }
};

// Thirty-two addresses that keep sending hellos spend the ceiling in all, and go on
// while a new device from another address pairs: it is admitted, completes its
// handshake and reaches the host's approval; a trusted phone on an attacker's
// address gets in too; the host's log names the flood's addresses in one row.
TEST_F(HostUnderAttackInVethNamespace, ThirtyTwoFloodingAddressesCannotKeepANewDeviceFromPairing) {
    std::vector<std::string> attackers;
    for (int i = 0; i < 32; ++i) {
        attackers.push_back("198.18.0." + std::to_string(100 + i));
    }
    const std::string newcomerAddress = "198.18.0.200";
    auto all = attackers;
    all.push_back(newcomerAddress);
    const VethSourceAddresses sources(all);
    startHost();
    trustPhone();

    // Every attacker address sends hellos until the host stops answering them with a finish.
    const auto floodOnce = [&](const std::string& address) {
        try {
            RawClient attacker(address.c_str(), port, "flood", 0x60, "198.18.0.1");
            return attacker.handshake() && attacker.established();
        } catch (const std::exception&) {
            return false; // not connected: the host owes it nothing
        }
    };
    std::size_t admitted = 0;
    for (const auto& address : attackers) {
        for (std::size_t i = 0; i < WorkspaceService::maximumIncomingHandshakesPerMinute; ++i) {
            admitted += floodOnce(address) ? 1 : 0;
        }
    }
    // The ceiling in all, and the first hello of each address it left out.
    EXPECT_LE(admitted, WorkspaceService::maximumIncomingHandshakesPerMinuteInAll + attackers.size());
    ASSERT_TRUE(eventually([&] { return service->pendingConnectionCount() == 0; }));

    // The flood goes on while the new device pairs, a second on: the reserve's last
    // places go one a pace, and the fake clock stands still otherwise.
    clock.advance(1);
    std::atomic<bool> flooding = true;
    std::thread flood([&] {
        for (std::size_t i = 0; flooding; ++i) {
            floodOnce(attackers[i % attackers.size()]);
        }
    });
    RawClient newcomer(newcomerAddress.c_str(), port, "phone-7", 0x17, "198.18.0.1");
    const bool established = newcomer.handshake() && newcomer.established();
    std::optional<platform::Json> pending;
    if (established) {
        auto asked = request("phone-7", "request-n", "phone-binding-key", std::nullopt);
        asked.sessionTarget = "bridge-session://198.18.0.1:" + std::to_string(port); // the route it came by
        newcomer.send(asked);
        pending = newcomer.frame(1);
    }
    RawClient trusted(attackers.front().c_str(), port, "phone-1", 0x11, "198.18.0.1");
    const bool trustedEstablished = trusted.handshake() && trusted.established();
    flooding = false;
    flood.join();

    ASSERT_TRUE(established) << "the new device got no finish";
    EXPECT_EQ((*pending)["state"], "pending");
    EXPECT_EQ((*pending)["requires_pairing"], true);
    EXPECT_EQ(coordinator->current().status, Status::incoming);
    EXPECT_EQ(coordinator->current().pairingChallenge.value_or(""), (*pending)["challenge"].get<std::string>());
    EXPECT_TRUE(trustedEstablished) << "a trusted device was held back";

    // The fake clock stood still: one row so far. The next, ten seconds on, names
    // every address refused meanwhile, and not the new device's.
    ASSERT_EQ(rows("workspace", "handshake").size(), 1u);
    clock.advance(10);
    floodOnce(attackers.front()); // it abandoned what it had: refused
    const auto refused = rows("workspace", "handshake");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[1].message, "trusted_only");
    EXPECT_EQ(refused[1].details.at("reason_code"), "handshake_rate_limit");
    const auto named = refused[1].details.at("remote_addresses");
    EXPECT_EQ(named.find(newcomerAddress), std::string::npos) << named;
    EXPECT_GE(std::count(named.begin(), named.end(), ',') + 1, 29) << named;
    EXPECT_GT(std::stoul(refused[1].details.at("refused_hellos")), attackers.size());
}

TEST_F(HostUnderAttack, DeeplyNestedFramesAreRefusedByTheReader) {
    startHost();
    trustPhone();
    RawClient phone("127.0.0.2", port, "phone-1", 0x11);
    ASSERT_TRUE(phone.handshake());
    phone.send(request("phone-1", "request-1"));
    ASSERT_EQ(phone.frame(1)["state"], "pending");
    const std::string nested =
        R"({"type":"workspace.keepalive","x":)" + std::string(400'000, '[') + std::string(400'000, ']') + "}";
    for (int i = 0; i < 4; ++i) {
        phone.sendText(nested);
    }
    ASSERT_TRUE(eventually([&] { return !rows("workspace", "frame").empty(); }));
    EXPECT_NE(rows("workspace", "frame").front().details.at("exception_message").find("nested"),
              std::string::npos);
}

} // namespace
} // namespace workspace_main_road_tests
} // namespace quandrel::testing
