#pragma once

// A client service "mac-client" beside the model under test, which asks the
// model's service for a workspace over the loopback address, as a second
// computer would after finding it nearby.

#include "AppModelTestSupport.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Workspace/Discovery/Discovery.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::testing {

class AppModelWithClientService : public AppModelFixture {
protected:
    void TearDown() override {
        releaseClient();
        AppModelFixture::TearDown();
    }

    // Every capability a client asks for but `left out`.
    static std::vector<std::string> clientCapabilitiesWithout(const std::vector<std::string_view>& leftOut) {
        auto capabilities = DiscoveryContract::clientCapabilities();
        std::erase_if(capabilities, [&](const std::string& word) {
            return std::find(leftOut.begin(), leftOut.end(), word) != leftOut.end();
        });
        return capabilities;
    }
    // What a client asks for when the host's channel offers no binary file chunks.
    static std::vector<std::string>
    clientCapabilitiesWithoutBinaryChunks(std::vector<std::string_view> leftOut = {}) {
        leftOut.push_back(WorkspaceFileBinaryCodec::capability);
        leftOut.push_back(WorkspaceFileBinaryCodec::largeFilesCapability);
        return clientCapabilitiesWithout(leftOut);
    }

    // A fresh client coordinator and service asking for `capabilities`.
    void makeClient(const std::vector<std::string>& capabilities) {
        clientCoordinator = std::make_shared<DesktopWorkspaceCoordinator>("mac-client", nullptr);
        WorkspaceServiceDependencies dependencies;
        dependencies.dnsSd = dnsSd;
        dependencies.diagnostics = clientLog;
        client = WorkspaceService::make(
            DeviceIdentity{"mac-client", std::string(43, 'c') + "=", std::chrono::system_clock::now()},
            "Laptop", clientCoordinator, clientTrust, 30, capabilities, {}, nullptr, {},
            channelConfiguration("mac-client", 0x77), nullptr, std::move(dependencies));
    }

    // The host listening at address:port as the nearby list would hold it, its
    // identity resolved over a real connection (kept for the request).
    static NearbyDesktop nearbyHost(const WorkspaceService& host, const std::string& address,
                                              std::uint16_t port) {
        const DnsSdWorkspaceService route{
            {platform::NetworkEndpoint::hostPort(address, port), host.discoveryInstanceID()},
            "Studio",
            std::chrono::system_clock::now()};
        const auto resolved = DnsSdWorkspaceIdentityResolver().resolve(route, "mac-client", 2.0);
        NearbyDesktop desktop;
        desktop.id = resolved.identity.hostDeviceID;
        desktop.displayName = "Studio";
        desktop.platform = WorkspacePlatform::macOS;
        desktop.host = address;
        desktop.port = port;
        desktop.sessionTarget = resolved.identity.sessionTarget;
        desktop.endpointKind = "bridge_session";
        desktop.framing = "tcp.length-prefixed-json";
        desktop.capabilities = resolved.identity.capabilities;
        desktop.expiresAt = std::chrono::system_clock::now() + std::chrono::seconds(6);
        desktop.dnsSdRoute = route.route;
        desktop.dnsSdConnection = resolved.connection;
        desktop.discoveryRequestID = resolved.identity.requestID;
        desktop.discoveryInstanceID = resolved.identity.instanceID;
        return desktop;
    }

    // Lets the client service go and waits until it is gone.
    void releaseClient(std::chrono::seconds wait = std::chrono::seconds(5)) {
        if (!client) {
            return;
        }
        client->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
        std::weak_ptr<WorkspaceService> released = client;
        client.reset();
        EXPECT_TRUE(eventually([&] { return released.expired(); }, wait));
    }

    std::shared_ptr<DiagnosticLog> clientLog =
        std::make_shared<DiagnosticLog>(folder.path() / "client-logs" / "quandrel-apple.jsonl");
    std::shared_ptr<TrustRegistry> clientTrust =
        std::make_shared<TrustRegistry>(std::make_shared<KeychainTrustedDeviceStore>(
            std::make_shared<platform::InMemoryKeychain>()));
    std::shared_ptr<DesktopWorkspaceCoordinator> clientCoordinator;
    std::shared_ptr<WorkspaceService> client;
};

} // namespace quandrel::testing
