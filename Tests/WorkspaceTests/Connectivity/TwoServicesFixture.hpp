#pragma once

// Two real services on loopback: the fixture's host (`service`, `coordinator`)
// listening, and a client service (`client`, `clientCoordinator`) with its own
// trust and log, paired by code over the connection its discovery kept. A
// feature's test across two services derives from it and calls
// `pairOverTheKeptConnection()` once both are made.

#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "Workspace/Discovery/Discovery.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::testing {

class TwoServicesFixture : public WorkspaceServiceFixture {
protected:
    static constexpr std::string_view hostID = "mac-host";
    static constexpr std::uint8_t hostKey = 0x22;
    static constexpr std::uint8_t clientKey = 0x77;

    void TearDown() override {
        if (client) {
            client->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
            std::weak_ptr<WorkspaceService> released = client;
            client.reset();
            EXPECT_TRUE(eventually([&] { return released.expired(); }));
        }
        WorkspaceServiceFixture::TearDown();
    }

    // Either side's secure channel; a test that changes what both offer overrides it.
    virtual SecureChannelV1ControlConfiguration sideConfiguration(std::string deviceID, std::uint8_t key) const {
        return channelConfiguration(std::move(deviceID), key);
    }

    // The host service on the test's interface; not listening yet.
    virtual void makeHost() {
        makeService(std::string(hostID), {}, {"workspace.client"}, sideConfiguration(std::string(hostID), hostKey));
        service->setHostInterfaceSource(interfaces);
    }

    void startHost() {
        makeHost();
        service->startListener(0, [this](std::uint16_t bound) { ready.add(bound); });
        ASSERT_TRUE(ready.waitForCount(1));
        port = ready.values().front();
    }

    void makeClient(std::string name = "Laptop") {
        clientCoordinator = std::make_shared<DesktopWorkspaceCoordinator>(
            "mac-client", nullptr, [clock = clockState] { return clock->value; });
        WorkspaceServiceDependencies dependencies;
        dependencies.random = randomState;
        dependencies.dnsSd = dnsSd;
        dependencies.now = [clock = clockState] { return clock->value; };
        dependencies.diagnostics = clientLog;
        dependencies.recoveryTimeout = recoveryTimeout;
        dependencies.fileReceive = fileReceive;
        dependencies.fileOfferTimeout = clientFileOfferTimeout;
        client = WorkspaceService::make(
            DeviceIdentity{"mac-client", std::string(43, 'c') + "=", clock.value}, std::move(name),
            clientCoordinator, clientTrust, 30, clientCapabilityWords, {}, nullptr, {},
            sideConfiguration("mac-client", clientKey), nullptr, std::move(dependencies));
    }

    // The host as discovery would list it, reached without DNS-SD.
    NearbyDesktop desktopAt(std::uint16_t hostPort, std::vector<std::string> capabilities) const {
        NearbyDesktop desktop;
        desktop.id = std::string(hostID);
        desktop.displayName = "Studio";
        desktop.platform = WorkspacePlatform::macOS;
        desktop.host = "127.0.0.1";
        desktop.port = hostPort;
        desktop.sessionTarget = "bridge-session://127.0.0.1:" + std::to_string(hostPort);
        desktop.endpointKind = "bridge_session";
        desktop.framing = "tcp.length-prefixed-json";
        desktop.capabilities = std::move(capabilities);
        desktop.expiresAt = clock.value + std::chrono::seconds(6);
        return desktop;
    }

    // The listening host and the made client pair by code over the connection the
    // client's resolve kept: both show the same code, both workspaces become active.
    void pairOverTheKeptConnection() {
        const DnsSdWorkspaceService route{
            {platform::NetworkEndpoint::hostPort("127.0.0.1", port), service->discoveryInstanceID()},
            "Studio",
            std::chrono::system_clock::now()};
        const auto resolved = DnsSdWorkspaceIdentityResolver().resolve(route, "mac-client", 2.0);
        auto desktop = desktopAt(port, resolved.identity.capabilities);
        desktop.sessionTarget = resolved.identity.sessionTarget;
        desktop.dnsSdRoute = route.route;
        desktop.dnsSdConnection = resolved.connection;
        desktop.discoveryRequestID = resolved.identity.requestID;
        desktop.discoveryInstanceID = resolved.identity.instanceID;

        ASSERT_TRUE(client->connect(desktop).applied());
        ASSERT_TRUE(eventually([&] { return coordinator->current().status == DesktopWorkspaceStatus::incoming; }));
        EXPECT_EQ(coordinator->current().requestID, resolved.identity.requestID);
        ASSERT_TRUE(eventually([&] { return clientCoordinator->current().pairingChallenge.has_value(); }));
        // Both screens show the same code: the one their shared handshake produced.
        EXPECT_EQ(clientCoordinator->current().pairingChallenge, coordinator->current().pairingChallenge);

        ASSERT_TRUE(service->allowIncomingRequest().applied());
        ASSERT_TRUE(eventually([&] { return clientStatus() == DesktopWorkspaceStatus::awaitingClientConfirmation; }));
        ASSERT_TRUE(client->confirmPairingAsClient().applied());
        ASSERT_TRUE(eventually([&] { return clientStatus() == DesktopWorkspaceStatus::active; }));
        EXPECT_EQ(coordinator->current().status, DesktopWorkspaceStatus::active);
    }

    DesktopWorkspaceStatus clientStatus() const { return clientCoordinator->current().status; }

    std::shared_ptr<OneInterface> interfaces = std::make_shared<OneInterface>();
    Recorder<std::uint16_t> ready;
    std::uint16_t port = 0;
    // What the client asks for; a test may take words away before `makeClient`.
    std::vector<std::string> clientCapabilityWords = DiscoveryContract::clientCapabilities();
    double clientFileOfferTimeout = 120.0;
    std::shared_ptr<DiagnosticLog> clientLog =
        std::make_shared<DiagnosticLog>(folder.path() / "client-logs" / "quandrel-apple.jsonl");
    std::shared_ptr<TrustRegistry> clientTrust =
        std::make_shared<TrustRegistry>(std::make_shared<KeychainTrustedDeviceStore>(
            std::make_shared<platform::InMemoryKeychain>()));
    std::shared_ptr<DesktopWorkspaceCoordinator> clientCoordinator;
    std::shared_ptr<WorkspaceService> client;
};

} // namespace quandrel::testing
