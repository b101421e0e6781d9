#pragma once

#include "WorkspaceTests/ControlTestSupport.hpp"
#include "Platform/DNSSD/InMemoryDnsSd.hpp"
#include "Platform/Keychain/InMemoryKeychain.hpp"
#include "Platform/Network/Interfaces.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"
#include "TestSupport/TestSupport.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestAccess.hpp"
#include "WorkspaceTests/WorkspaceTransportTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace quandrel {

namespace testing {

// Hands out the bytes it was given, over and over; fails when told to.
class FixedRandom final : public platform::RandomSource {
public:
    void fill(std::span<std::uint8_t> out) override {
        if (failing) {
            throw std::runtime_error("no randomness");
        }
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = bytes.empty() ? 0 : bytes[i % bytes.size()];
        }
    }
    void setValue(std::uint32_t value) {
        bytes.assign(4, 0);
        std::memcpy(bytes.data(), &value, sizeof value);
    }

    Bytes bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    bool failing = false;
};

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

// A clock the test moves by hand. Whatever reads it from another thread holds it
// through a shared_ptr, so it outlives every service and coordinator made on it.
struct ManualClock {
    std::chrono::system_clock::time_point value =
        std::chrono::system_clock::time_point(std::chrono::hours(480'000));
    void advance(double seconds) {
        value += std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds));
    }
};

inline WorkspaceEndpointContract hostEndpoint(std::string hostDeviceID = "mac-host",
                                                 std::vector<std::string> capabilities = {"workspace.host"}) {
    return WorkspaceEndpointContract(hostDeviceID, "desktop_unified", "workspace",
                                        "tcp.length-prefixed-json", capabilities);
}

// True when the peer's end of a raw connection sees the end of the stream.
inline bool peerSeesEnd(int fd, int timeoutMs = 5000) {
    pollfd entry{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&entry, 1, timeoutMs) == 1 && ::recv(fd, &byte, 1, 0) <= 0;
}

// A connection from a given loopback source address to the port (on 127.0.0.1, or
// on another address of this machine).
inline platform::UniqueFd connectFrom(const char* sourceAddress, std::uint16_t port,
                                      const char* targetAddress = "127.0.0.1") {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, sourceAddress, &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, targetAddress, &target.sin_addr);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        throw std::runtime_error("connect from a loopback address");
    }
    return fd;
}

// One service with its own log, trust store, history and DNS-SD, all in memory
// or in a temporary folder. The service and its coordinator hold what they read
// (clock, random source, log, stores) by shared_ptr: a service that a network
// thread keeps a moment longer never reaches into a destroyed fixture.
class WorkspaceServiceFixture : public ::testing::Test {
protected:
    void SetUp() override { folder.pointUserFoldersHere(); }
    // Network threads may still hold the service for a moment; wait until it is gone.
    void TearDown() override {
        if (!service) {
            return;
        }
        service->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
        std::weak_ptr<WorkspaceService> released = service;
        service.reset();
        EXPECT_TRUE(eventually([&] { return released.expired(); }));
    }

    std::shared_ptr<WorkspaceService>
    makeService(std::string localDeviceID = "mac-local",
                WorkspaceService::Environment environment = {},
                std::vector<std::string> clientCapabilities = {"workspace.client"},
                SecureChannelV1ControlConfiguration secureChannel = channelConfiguration("mac-local", 0x22)) {
        coordinator = std::make_shared<DesktopWorkspaceCoordinator>(
            localDeviceID, idFactory, [clock = clockState] { return clock->value; });
        DeviceIdentity identity{localDeviceID, std::string(43, 'k') + "=", clock.value};
        WorkspaceServiceDependencies dependencies;
        dependencies.random = randomState;
        dependencies.dnsSd = systemDnsSd ? systemDnsSd : std::shared_ptr<platform::DnsSdBackend>(dnsSd);
        dependencies.now = [clock = clockState] { return clock->value; };
        dependencies.continuousTime = continuousTime;
        dependencies.diagnostics = log;
        dependencies.controlInput = realControlInput ? realControlInput : controlInput;
        dependencies.controlDisplays = realControlDisplays ? realControlDisplays : controlDisplays;
        dependencies.firstRequestTimeout = firstRequestTimeout;
        dependencies.firstRequestGraceUnderPressure = firstRequestGraceUnderPressure;
        dependencies.incomingRequestTimeout = incomingRequestTimeout;
        dependencies.recoveryTimeout = recoveryTimeout;
        dependencies.fileOfferTimeout = fileOfferTimeout;
        dependencies.fileReceive = fileReceive;
        dependencies.schedule = schedule;
        service = WorkspaceService::make(
            identity, "Studio", coordinator, trustRegistry, 30, clientCapabilities, cameraReadiness,
            cameraSink, std::move(environment), std::move(secureChannel), history, std::move(dependencies));
        return service;
    }

    // The rows of one category and event, oldest first.
    std::vector<DiagnosticLogEvent> rows(std::string_view category, std::string_view event) const {
        std::vector<DiagnosticLogEvent> found;
        for (const auto& row : log->events()) {
            if (row.flow == category && row.eventName == event) {
                found.push_back(row);
            }
        }
        return found;
    }

    // Routes a connection's events to the service, as the outgoing request does.
    void route(const ConnectionPointer& connection) {
        std::weak_ptr<WorkspaceService> weak = service;
        connection->setHandlers(
            [weak](Bytes payload, Connection::Protection protection, const ConnectionPointer& from) {
                if (auto strong = weak.lock()) {
                    strong->receive(std::move(payload), protection, from);
                }
            },
            [weak](const platform::ConnectionState& state, const ConnectionPointer& from) {
                if (auto strong = weak.lock()) {
                    strong->connectionStateChanged(state, from);
                }
            },
            [weak](const ConnectionPointer& from) {
                if (auto strong = weak.lock()) {
                    strong->secureChannelEstablished(from);
                }
            });
    }

    TemporaryFolder folder;
    std::shared_ptr<ManualClock> clockState = std::make_shared<ManualClock>();
    ManualClock& clock = *clockState;
    // The QR invitation's clock; none: the system's.
    std::shared_ptr<platform::ManualContinuousTime> continuousTime;
    std::shared_ptr<FixedRandom> randomState = std::make_shared<FixedRandom>();
    FixedRandom& random = *randomState;
    double firstRequestTimeout = 10.0;
    double firstRequestGraceUnderPressure = 3.0;
    double incomingRequestTimeout = 120.0;
    double recoveryTimeout = 30.0;
    double fileOfferTimeout = 120.0;
    FileReceiveEnvironment fileReceive; // its volume provider must outlive the service
    // The coordinator's workspace identifiers; none: random ones.
    std::shared_ptr<WorkspaceIDFactory> idFactory;
    // Deferred jobs of the service; none: real timers.
    std::function<ScheduledJob(double, std::function<void()>)> schedule;
    std::shared_ptr<platform::InMemoryDnsSdBackend> dnsSd =
        std::make_shared<platform::InMemoryDnsSdBackend>();
    // When set, the service advertises through it instead (a real daemon's).
    std::shared_ptr<platform::DnsSdBackend> systemDnsSd;
    std::shared_ptr<DiagnosticLog> log =
        std::make_shared<DiagnosticLog>(folder.path() / "logs" / "quandrel-apple.jsonl");
    std::shared_ptr<platform::InMemoryKeychain> keychain = std::make_shared<platform::InMemoryKeychain>();
    std::shared_ptr<TrustRegistry> trustRegistry = std::make_shared<TrustRegistry>(
        std::make_shared<KeychainTrustedDeviceStore>(keychain));
    std::shared_ptr<WorkspaceSessionHistory> history = std::make_shared<WorkspaceSessionHistory>();
    // Control input goes nowhere: untrusted until a test says otherwise.
    std::shared_ptr<RecordingInputBackend> controlInput = std::make_shared<RecordingInputBackend>(false);
    std::shared_ptr<FixedDisplays> controlDisplays = std::make_shared<FixedDisplays>();
    // When set, in their place (XTest and RandR under Xvfb).
    std::shared_ptr<platform::InputBackend> realControlInput;
    std::shared_ptr<platform::CaptureDisplaySource> realControlDisplays;
    // The camera receiver: not ready and without an output unless a test says otherwise.
    CameraReceiverReadiness cameraReadiness;
    std::shared_ptr<CameraFramePublishing> cameraSink;
    std::shared_ptr<DesktopWorkspaceCoordinator> coordinator;
    std::shared_ptr<WorkspaceService> service;
};

// A connection of the service with its peer over the real secure channel: what
// the service sends on it arrives, opened, at the peer.
struct PeerLink {
    explicit PeerLink(HostListener& peer, const std::string& peerHost = "127.0.0.1") {
        const auto port = peer.start();
        connection = Connection::connect(
            peerHost, port, platform::NetworkQueue::make("com.vorn.quandrel.mac-unified.client"),
            channelConfiguration("mac-local", 0x11), events->payloadHandler(), events->stateHandler());
        events->install(connection);
        EXPECT_TRUE(events->waitForState(platform::ConnectionState::Kind::ready));
        connection->beginClientSession();
        std::tie(peerConnection, peerEvents) = peer.acceptedAt(0);
        EXPECT_TRUE(peerEvents && peerEvents->established.waitForCount(1));
    }
    ~PeerLink() { connection->cancel(); }

    ConnectionPointer connection;
    std::shared_ptr<ConnectionEvents> events = std::make_shared<ConnectionEvents>();
    ConnectionPointer peerConnection;
    std::shared_ptr<ConnectionEvents> peerEvents;
};

} // namespace testing
} // namespace quandrel
