#include "Core/Protocol/FrameTransport.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

namespace quandrel::testing {
namespace workspace_service_tests {
namespace {

using Kind = platform::ConnectionState::Kind;
using Lifecycle = ActiveConnectionLifecycle;
using Access = WorkspaceServiceTestAccess;
using Status = DesktopWorkspaceStatus;
using network_testing::RawListener;
using network_testing::readRaw;
using network_testing::writeAllRaw;

const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};
const WorkspacePeer otherMac{"mac-host", "Studio Host", WorkspacePlatform::macOS};

// What this process has open, for a failure message.
std::string openDescriptors() {
    std::string listed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        listed += entry.path().filename().string() + "->" +
                  std::filesystem::read_symlink(entry.path(), error).string() + " ";
    }
    return listed;
}

class WorkspaceServiceCore : public WorkspaceServiceFixture {};

TEST_F(WorkspaceServiceCore, KeepsClientWordsDistinctAndSortedAndAUrlSafeInstanceIdentifier) {
    makeService("mac-local", {}, {"b", "a", "b"});
    EXPECT_EQ(service->clientCapabilities(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(service->availability(), ServiceAvailability::starting);
    EXPECT_FALSE(service->hasListener()); // nothing opened by the initializer

    random.bytes = {0xfb, 0xff, 0xbf}; // base64 "+/+/" in the standard alphabet
    makeService();
    const auto& instance = service->discoveryInstanceID();
    EXPECT_EQ(instance.size(), 22u);
    EXPECT_EQ(instance.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(instance.substr(0, 4), "-_-_");
}

TEST_F(WorkspaceServiceCore, AnAvailabilityChangeWritesOneRowAndThenCallsTheHandler) {
    makeService();
    std::vector<std::pair<ServiceAvailability, std::size_t>> calls;
    service->setEventHandlers({}, {}, {}, {}, {}, {},
                              [&](ServiceAvailability value) {
                                  calls.emplace_back(value, rows("service", "availability").size());
                              },
                              {}, {});
    service->setAvailability(ServiceAvailability::localOnly);
    service->setAvailability(ServiceAvailability::localOnly);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front(), std::make_pair(ServiceAvailability::localOnly, std::size_t{1}));
    ASSERT_EQ(rows("service", "availability").size(), 1u);
    EXPECT_EQ(rows("service", "availability").front().message, "local_only");

    service->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {}); // an empty slot removes the handler
    service->setAvailability(ServiceAvailability::stopped);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(rows("service", "availability").size(), 2u);
}

TEST_F(WorkspaceServiceCore, ListenerReportsAfterTheServiceStoppedChangeNothing) {
    makeService();
    service->stop();
    ASSERT_EQ(service->availability(), ServiceAvailability::stopped);
    const auto rowsBefore = rows("service", "availability").size();
    Access::listenerReady(*service, 45'000);
    platform::DnsSdRegistrationChange added;
    added.kind = platform::DnsSdRegistrationChange::Kind::added;
    Access::listenerRegistration(*service, added);
    EXPECT_EQ(service->availability(), ServiceAvailability::stopped);
    EXPECT_EQ(rows("service", "availability").size(), rowsBefore);
    EXPECT_TRUE(rows("discovery", "listener_ready").empty());
}

TEST_F(WorkspaceServiceCore, TheListenerIsMadeOnceOnFirstUse) {
    makeService();
    const auto first = service->listener();
    EXPECT_EQ(service->listener(), first);
    EXPECT_EQ(first->queue()->label(), "com.vorn.quandrel.mac-unified.listener");
}

TEST_F(WorkspaceServiceCore, ReleasingTheServiceClosesTheActiveAndEveryPendingConnection) {
    makeService();
    service->recordDiagnostic("test", "log_open", "ok", "INFO"); // the log keeps its descriptors
    const auto clientQueue = platform::NetworkQueue::make("client");
    {
        // The network layer opens its own few descriptors on first use, for good.
        RawListener warmUp;
        auto events = std::make_shared<ConnectionEvents>();
        auto connection = Connection::connect("127.0.0.1", warmUp.port(), clientQueue,
                                              channelConfiguration("mac-local", 0x22),
                                              events->payloadHandler(), events->stateHandler());
        auto accepted = warmUp.accept();
        connection->cancel();
        ASSERT_TRUE(events->waitForState(Kind::cancelled));
    }
    const auto descriptorsBefore = platform::openDescriptorCount();
    {
        Recorder<std::uint16_t> ready;
        service->listener()->start(0, std::nullopt, [&](std::uint16_t port) { ready.add(port); }, {}, {});
        ASSERT_TRUE(ready.waitForCount(1));
        auto pendingPeer = network_testing::rawConnect(ready.values().front());
        ASSERT_TRUE(eventually([&] { return service->pendingConnectionCount() == 1; }));

        RawListener activePeer;
        auto active = Connection::connect("127.0.0.1", activePeer.port(), clientQueue,
                                          channelConfiguration("mac-local", 0x22));
        auto activeAccepted = activePeer.accept();
        Access::makeActive(*service, active, Lifecycle::ready);
        active.reset();

        service.reset();
        EXPECT_TRUE(peerSeesEnd(pendingPeer.get()));
        EXPECT_TRUE(peerSeesEnd(activeAccepted.get()));
    }
    // No socket of the service's (listener, pending, active) is left open.
    EXPECT_TRUE(eventually([&] { return platform::openDescriptorCount() <= descriptorsBefore; }))
        << descriptorsBefore << " before; now " << openDescriptors();
}

TEST_F(WorkspaceServiceCore, PendingConnectionsAreCappedInAllAndPerSourceAddress) {
    makeService();
    Recorder<std::uint16_t> ready;
    service->listener()->start(0, std::nullopt, [&](std::uint16_t port) { ready.add(port); }, {}, {});
    ASSERT_TRUE(ready.waitForCount(1));
    const auto port = ready.values().front();

    // A fifth from one address takes the place of that address's oldest silent one.
    std::vector<platform::UniqueFd> peers;
    for (int i = 0; i < 5; ++i) {
        peers.push_back(connectFrom("127.0.0.2", port));
    }
    ASSERT_TRUE(eventually([&] { return rows("workspace", "connection").size() == 1; }));
    // The row is written as the oldest goes, a moment before the newcomer is counted.
    EXPECT_TRUE(eventually([&] {
        return service->pendingConnectionCount() ==
               WorkspaceService::maximumPendingConnectionsPerAddress;
    })) << service->pendingConnectionCount();
    EXPECT_TRUE(peerSeesEnd(peers.front().get()));
    EXPECT_FALSE(peerSeesEnd(peers.back().get(), 50));
    EXPECT_EQ(rows("workspace", "connection").front().details.at("reason_code"),
              "pending_connection_evicted");

    // Full in all: each newcomer is let in, and the total stays at the cap.
    for (const char* address : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
        for (int i = 0; i < 4; ++i) {
            peers.push_back(connectFrom(address, port));
        }
    }
    ASSERT_TRUE(eventually([&] { return peerSeesEnd(peers[1].get(), 50); })); // .2's next oldest went
    EXPECT_TRUE(eventually([&] {
        return service->pendingConnectionCount() == WorkspaceService::maximumPendingConnections;
    })) << service->pendingConnectionCount();
    EXPECT_FALSE(peerSeesEnd(peers.back().get(), 50));
}

TEST_F(WorkspaceServiceCore, ASecureConnectionWithoutARequestIsClosedAfterItsWait) {
    firstRequestTimeout = 0.2;
    makeService();
    Recorder<std::uint16_t> ready;
    service->listener()->start(0, std::nullopt, [&](std::uint16_t port) { ready.add(port); }, {}, {});
    ASSERT_TRUE(ready.waitForCount(1));
    auto events = std::make_shared<ConnectionEvents>();
    auto client = Connection::connect(
        "127.0.0.1", ready.values().front(), platform::NetworkQueue::make("client"),
        channelConfiguration("phone-1", 0x11), events->payloadHandler(), events->stateHandler());
    events->install(client);
    ASSERT_TRUE(events->waitForState(Kind::ready));
    client->beginClientSession();
    ASSERT_TRUE(events->established.waitForCount(1));
    EXPECT_TRUE(events->waitForState(Kind::cancelled));
    EXPECT_EQ(service->pendingConnectionCount(), 0u);
    ASSERT_EQ(rows("workspace", "connection").size(), 1u);
    EXPECT_EQ(rows("workspace", "connection").front().message, "request_timeout");
}

TEST_F(WorkspaceServiceCore, APlaintextFrameOtherThanAResolveFailsTheChannelWithItsReasonCode) {
    makeService();
    Recorder<std::uint16_t> ready;
    service->listener()->start(0, std::nullopt, [&](std::uint16_t port) { ready.add(port); }, {}, {});
    ASSERT_TRUE(ready.waitForCount(1));
    auto peer = network_testing::rawConnect(ready.values().front());
    const auto frame = FrameCodec().encodePayload(bytesOf(R"({"type":"workspace.request"})"));
    writeAllRaw(peer.get(), std::string(frame.begin(), frame.end()));
    EXPECT_TRUE(peerSeesEnd(peer.get()));
    ASSERT_TRUE(eventually([&] { return !rows("workspace", "secure_channel").empty(); }));
    const auto row = rows("workspace", "secure_channel").front();
    EXPECT_EQ(row.message, "closed");
    EXPECT_EQ(row.level, "WARN");
    EXPECT_EQ(row.details.at("reason_code"), "plaintext_refused");
    EXPECT_TRUE(eventually([&] { return service->pendingConnectionCount() == 0; }));
    EXPECT_TRUE(rows("workspace", "connection").empty()); // a pending connection writes no connection row
}

// ---------------------------------------------------------------------------

class WorkspaceServiceConnections : public WorkspaceServiceFixture {
protected:
    // The service's active connection to a raw peer, routed to the service.
    ConnectionPointer
    activeTo(RawListener& peer, platform::UniqueFd& accepted,
             SecureChannelV1ControlConfiguration configuration = channelConfiguration("mac-local", 0x22)) {
        auto queue = platform::NetworkQueue::make("com.vorn.quandrel.mac-unified.client");
        auto connection = Connection::make(
            platform::TcpConnection::make(platform::NetworkEndpoint::hostPort("127.0.0.1", peer.port()),
                                          WorkspaceTransport::parameters(), queue),
            queue, Connection::Role::client, std::move(configuration));
        route(connection);
        Access::makeActive(*service, connection, Lifecycle::starting);
        connection->start();
        accepted = peer.accept();
        return connection;
    }

    void hostActiveWorkspace() {
        ASSERT_TRUE(
            coordinator
                ->receiveIncomingRequest(phone, hostEndpoint("mac-local"), "request-1", false, std::nullopt)
                .applied());
        ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
    }

    void clientAwaitingHostActivation() {
        ASSERT_TRUE(
            coordinator->beginOutgoingRequest(otherMac, hostEndpoint(), true, std::nullopt, "request-9")
                .applied());
        ASSERT_TRUE(
            coordinator
                ->observeHostPending("request-9", true, "123456", clock.value + std::chrono::minutes(2))
                .applied());
        ASSERT_TRUE(coordinator->observeHostApproval("request-9", "workspace-9", "connection-9").applied());
        ASSERT_TRUE(coordinator->confirmPairingAsClient("request-9").applied());
    }
};

TEST_F(WorkspaceServiceConnections, LossOfAnActiveWorkspaceGivesRecoveringAndKeepsTheTerminalConnection) {
    makeService();
    hostActiveWorkspace();
    RawListener peer;
    platform::UniqueFd accepted;
    auto connection = activeTo(peer, accepted);
    ASSERT_TRUE(eventually([&] { return service->activeConnectionLifecycle() == Lifecycle::ready; }));
    const auto generation = service->activeConnectionGeneration();

    accepted.reset(); // the peer goes away
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::recovering; }));
    EXPECT_TRUE(eventually([&] { return rows("workspace", "recovering").size() == 1; }));
    EXPECT_EQ(service->activeConnection(), connection);
    EXPECT_EQ(service->activeConnectionLifecycle(), Lifecycle::terminal);
    EXPECT_EQ(service->activeConnectionGeneration(), generation + 1);
    ASSERT_EQ(rows("workspace", "connection").size(), 1u);
    EXPECT_EQ(rows("workspace", "connection").front().message, "cancelled");

    connection->cancel(); // a second close report changes nothing
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rows("workspace", "connection").size(), 1u);
}

TEST_F(WorkspaceServiceConnections, ASecureChannelFailureOfTheActiveConnectionWritesOneRowOfEach) {
    makeService();
    hostActiveWorkspace();
    RawListener peer;
    platform::UniqueFd accepted;
    activeTo(peer, accepted);
    ASSERT_TRUE(eventually([&] { return service->activeConnectionLifecycle() == Lifecycle::ready; }));
    const auto frame = FrameCodec().encodePayload(bytesOf(R"({"type":"workspace.session.end"})"));
    writeAllRaw(accepted.get(),
                std::string(frame.begin(), frame.end())); // plain, where only a handshake may come

    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::recovering; }));
    EXPECT_TRUE(peerSeesEnd(accepted.get()));
    std::this_thread::sleep_for(50ms); // the cancelled state that follows changes nothing
    ASSERT_EQ(rows("workspace", "secure_channel").size(), 1u);
    EXPECT_FALSE(rows("workspace", "secure_channel").front().details.at("reason_code").empty());
    ASSERT_EQ(rows("workspace", "connection").size(), 1u);
    EXPECT_EQ(rows("workspace", "connection").front().message, "failed");
    EXPECT_EQ(rows("workspace", "connection").front().level, "ERROR");
}

TEST_F(WorkspaceServiceConnections, LossBeforeActivationFailsTheRequestAndDetachesTheConnection) {
    makeService();
    ASSERT_TRUE(coordinator->beginOutgoingRequest(otherMac, hostEndpoint(), false, std::nullopt, "request-2")
                    .applied());
    RawListener peer;
    platform::UniqueFd accepted;
    activeTo(peer, accepted, channelConfiguration("mac-local", 0x22, SecureChannelV1Mode::off));
    accepted.reset();
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::idle; }));
    EXPECT_EQ(coordinator->current().lastOutcome, WorkspaceOutcome::failed);
    EXPECT_TRUE(eventually([&] { return service->activeConnection() == nullptr; }));
    EXPECT_EQ(service->activeConnectionLifecycle(), std::nullopt);
}

TEST_F(WorkspaceServiceConnections, LossWhileAwaitingHostActivationRevokesTheTrustJustStored) {
    makeService();
    clientAwaitingHostActivation();
    trustRegistry->trust(otherMac, "host-binding", {"workspace.host"}, clock.value, std::string(43, 'F'));
    RawListener peer;
    platform::UniqueFd accepted;
    activeTo(peer, accepted, channelConfiguration("mac-local", 0x22, SecureChannelV1Mode::off));
    accepted.reset();
    ASSERT_TRUE(eventually([&] { return coordinator->current().status == Status::idle; }));
    EXPECT_EQ(coordinator->current().lastOutcome, WorkspaceOutcome::failed);
    EXPECT_EQ(trustRegistry->active("mac-host"), std::nullopt);
}

TEST_F(WorkspaceServiceConnections, TheRequestGoesOutOncePerConnectionWithTheServicesOwnValues) {
    makeService("mac-local", {}, {"workspace.client", "clipboard.send", "workspace.client"});
    ASSERT_TRUE(coordinator
                    ->beginOutgoingRequest(otherMac, hostEndpoint(), false,
                                           WorkspaceEntryIntent::fileTransfer, "request-3")
                    .applied());
    trustRegistry->trust(otherMac, "host-binding", {"workspace.host"}, clock.value, std::string(43, 'F'));
    RawListener peer;
    platform::UniqueFd accepted;
    auto connection =
        activeTo(peer, accepted, channelConfiguration("mac-local", 0x22, SecureChannelV1Mode::off));

    ASSERT_TRUE(eventually([&] { return service->activeConnectionLifecycle() == Lifecycle::ready; }));
    service->beginOutgoingSession(connection); // ready already began it: runs once
    service->sendOutgoingRequest(connection);

    const auto header = readRaw(accepted.get(), 4);
    ASSERT_EQ(header.size(), 4u);
    const auto length = FrameCodec().payloadLength(bytesOf(header));
    const auto request = platform::parseJsonObject(readRaw(accepted.get(), length));
    EXPECT_EQ(request.at("type"), "workspace.request");
    EXPECT_EQ(request.at("request_id"), "request-3");
    EXPECT_EQ(request.at("client_platform"), "macos");
    EXPECT_EQ(request.at("client_display_name"), "Studio");
    EXPECT_EQ(request.at("expected_host_binding_key"), "host-binding");
    EXPECT_EQ(request.at("client_capabilities"),
              platform::Json::parse(R"(["clipboard.send","workspace.client"])"));
    EXPECT_EQ(request.at("journey_hint"), "file_transfer");
    EXPECT_EQ(readRaw(accepted.get(), 1, 200), ""); // nothing more
}

TEST_F(WorkspaceServiceConnections, ARefusedClientPlanFailsTheRequestWithItsReasonCode) {
    makeService();
    ASSERT_TRUE(coordinator->beginOutgoingRequest(otherMac, hostEndpoint(), false, std::nullopt, "request-4")
                    .applied());
    RawListener peer;
    platform::UniqueFd accepted;
    activeTo(peer, accepted, SecureChannelV1ControlConfiguration::unconfigured());
    ASSERT_TRUE(eventually([&] { return !rows("workspace", "secure_channel").empty(); }));
    const auto row = rows("workspace", "secure_channel").front();
    EXPECT_EQ(row.message, "refused");
    EXPECT_EQ(row.level, "ERROR");
    EXPECT_EQ(row.details.at("reason_code"), "identity_unavailable");
    EXPECT_TRUE(
        eventually([&] { return coordinator->current().lastOutcome == WorkspaceOutcome::failed; }));
    EXPECT_TRUE(peerSeesEnd(accepted.get()));
}

TEST_F(WorkspaceServiceConnections, RepeatedEmissionsWriteOneRowPerVersionAndOneSessionRecord) {
    makeService();
    Access::setPendingPeerCapabilities(*service, {"file.send"});
    hostActiveWorkspace();
    service->emitSnapshot();
    service->emitSnapshot();
    EXPECT_EQ(rows("workspace", "active").size(), 1u);
    EXPECT_EQ(rows("workspace", "active").front().message, "host");
    ASSERT_EQ(history->records(clock.value).size(), 1u);
    EXPECT_EQ(history->records(clock.value).front().sessionID, coordinator->current().sessionID);
    EXPECT_TRUE(service->featureCoordinator().snapshot().capabilities.canReceiveFiles);
}

// One emitter stalls between its read of a state and its action while another
// changes the state and publishes: the stalled one must neither act on its stale
// state after the newer one nor hand it to the snapshot handler.
TEST_F(WorkspaceServiceConnections, AnEmitterStalledAfterItsReadNeverActsOnItsStaleState) {
    struct Case {
        std::string name;
        std::function<void()> before; // the state the stalled emitter reads
        std::function<void()> change; // the newer state the second emitter publishes
        Status last;
        bool features;
    };
    const std::vector<Case> cases = {
        {"a late pairing state cannot stop the features of the active one",
         [&] {
             ASSERT_TRUE(coordinator
                             ->receiveIncomingRequest(phone, hostEndpoint("mac-local"), "request-1", false,
                                                      std::nullopt)
                             .applied());
         },
         [&] { ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied()); }, Status::active,
         true},
        {"a late active state cannot begin the features of an ended workspace",
         [&] { hostActiveWorkspace(); },
         [&] {
             const auto active = coordinator->current();
             ASSERT_TRUE(
                 coordinator->endWorkspace(*active.sessionID, *active.connectionInstanceID).applied());
         },
         Status::idle, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        makeService();
        Access::setPendingPeerCapabilities(*service, {"file.send"});
        std::mutex mutex;
        std::vector<DesktopWorkspaceSnapshot> delivered;
        service->setEventHandlers(
            [&](const DesktopWorkspaceSnapshot& snapshot) {
                std::lock_guard guard(mutex);
                delivered.push_back(snapshot);
            },
            {}, {}, {}, {}, {}, {}, {}, {});
        std::promise<void> read;
        std::promise<void> release;
        auto released = release.get_future().share();
        std::atomic<int> reads{0};
        Access::setPublicationReadHook(*service, [&](const DesktopWorkspaceSnapshot&) {
            if (reads++ == 0) {
                read.set_value();
                released.wait();
            }
        });
        each.before();
        std::thread stalled([&] { service->emitSnapshot(); });
        read.get_future().wait();
        each.change();
        service->emitSnapshot(); // returns at once: the stalled thread publishes it
        release.set_value();
        stalled.join();

        EXPECT_EQ(coordinator->current().status, each.last);
        EXPECT_EQ(service->featureCoordinator().snapshot().capabilities.canReceiveFiles, each.features);
        std::lock_guard guard(mutex);
        ASSERT_FALSE(delivered.empty());
        EXPECT_EQ(delivered.back().status, each.last);
        for (std::size_t index = 1; index < delivered.size(); ++index) {
            EXPECT_LT(delivered[index - 1].stateVersion, delivered[index].stateVersion);
        }
        EXPECT_EQ(delivered.back().stateVersion, coordinator->current().stateVersion);
        Access::setPublicationReadHook(*service, {});
        TearDown();
    }
}

// A snapshot handler that changes the state and publishes from inside the
// publication neither deadlocks nor loses the newer state.
TEST_F(WorkspaceServiceConnections, AHandlerThatPublishesAgainIsServedAfterItReturns) {
    makeService();
    Access::setPendingPeerCapabilities(*service, {"file.send"});
    std::vector<Status> delivered;
    std::vector<bool> featuresWhenDelivered;
    service->setEventHandlers(
        [&](const DesktopWorkspaceSnapshot& snapshot) {
            delivered.push_back(snapshot.status);
            featuresWhenDelivered.push_back(
                service->featureCoordinator().snapshot().capabilities.canReceiveFiles);
            if (snapshot.status == Status::active) {
                ASSERT_TRUE(
                    coordinator->endWorkspace(*snapshot.sessionID, *snapshot.connectionInstanceID).applied());
                service->emitSnapshot();
            }
        },
        {}, {}, {}, {}, {}, {}, {}, {});
    hostActiveWorkspace();
    service->emitSnapshot();
    EXPECT_EQ(delivered, (std::vector<Status>{Status::active, Status::idle}));
    EXPECT_EQ(featuresWhenDelivered, (std::vector<bool>{true, false}));
    EXPECT_EQ(rows("workspace", "active").size(), 1u);
    EXPECT_EQ(rows("workspace", "idle").size(), 1u);
}

TEST_F(WorkspaceServiceConnections, StateFramesNeedTheThreeIdentifiers) {
    makeService();
    auto snapshot = DesktopWorkspaceSnapshot::idle("mac-local", 3, WorkspaceOutcome::none);
    snapshot.requestID = "request-5";
    snapshot.hostDeviceID = "mac-local";
    EXPECT_EQ(service->stateFrame(snapshot, "pending", "Waiting."), std::nullopt);

    snapshot.clientDeviceID = "phone-1";
    snapshot.requiresPairing = true;
    snapshot.pairingChallenge = "004211";
    snapshot.pairingExpiresAt =
        std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'123'999));
    const auto frame = service->stateFrame(snapshot, "pending", "Waiting.");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pairingExpiresAtUnixMS, 1'700'000'000'123);
    EXPECT_EQ(frame->hostBindingKey, service->identity().bindingKey);
    EXPECT_EQ(frame->challenge, "004211");
    EXPECT_EQ(frame->state, "pending");
    EXPECT_EQ(frame->sessionID, std::nullopt);
}

TEST_F(WorkspaceServiceConnections, PairingChallengesAreSixDigitsWithLeadingZeros) {
    makeService();
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {42, "000042"}, {1'000'000, "000000"}, {123'456'789, "456789"}, {4'294'967'295u, "967295"}};
    for (const auto& [value, expected] : cases) {
        random.setValue(value);
        EXPECT_EQ(service->makePairingChallenge(), expected) << value;
    }
    random.failing = true;
    EXPECT_THROW(service->makePairingChallenge(), DeviceIdentityStoreError);
}

TEST_F(WorkspaceServiceConnections, GracefulCloseLetsTheLastFrameLeaveThenCloses) {
    makeService();
    RawListener peer;
    auto connection = Connection::connect("127.0.0.1", peer.port(), platform::NetworkQueue::make("client"),
                                          channelConfiguration("mac-local", 0x22, SecureChannelV1Mode::off));
    auto accepted = peer.accept();
    connection->send(WorkspaceCancelFrame("request-6", "mac-host", "mac-local"));
    service->gracefullyClose(connection);
    connection.reset(); // the close holds it
    const auto header = readRaw(accepted.get(), 4);
    ASSERT_EQ(header.size(), 4u);
    EXPECT_NE(
        readRaw(accepted.get(), FrameCodec().payloadLength(bytesOf(header))).find("request-6"),
        std::string::npos);
    EXPECT_TRUE(peerSeesEnd(accepted.get()));
    service->gracefullyClose(nullptr);
}

} // namespace
} // namespace workspace_service_tests
} // namespace quandrel::testing
