#pragma once

// A model whose service hosts a real client service over 127.0.0.1, through to
// an active workspace; background jobs wait in a queue until a test runs them.

#include "AppModelTestSupport.hpp"
#include "QuandrelApple/Discovery/BonjourWorkspaceDiscovery+IdentityResolver.hpp"
#include "QuandrelApple/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "QuandrelMacUnified/Discovery/MacUnifiedDiscovery.hpp"

#include <deque>

namespace quandrel::testing {

// Background jobs, kept until the test runs them (on the test's thread).
class QueuedJobs {
public:
    void add(platform::DispatchWork work) {
        std::lock_guard guard(mutex_);
        jobs_.push_back(std::move(work));
    }
    std::size_t count() const {
        std::lock_guard guard(mutex_);
        return jobs_.size();
    }
    // Runs the jobs queued now, oldest first; true when there was one.
    bool runAll() {
        std::deque<platform::DispatchWork> jobs;
        {
            std::lock_guard guard(mutex_);
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) {
            job();
        }
        return !jobs.empty();
    }
    void drop() {
        std::lock_guard guard(mutex_);
        jobs_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::deque<platform::DispatchWork> jobs_;
};

class AppModelWithPeer : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        dispatchGlobal = [jobs = jobs](platform::QualityOfService, platform::DispatchWork work) {
            jobs->add(std::move(work));
        };
    }
    void TearDown() override {
        jobs->runAll();
        releaseClient();
        AppModelFixture::TearDown();
    }

    void releaseClient() {
        if (!client) {
            return;
        }
        client->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
        std::weak_ptr<MacUnifiedWorkspaceService> released = client;
        client.reset();
        EXPECT_TRUE(eventually([&] { return released.expired(); }, std::chrono::seconds(10)));
    }

    // A model (its listener started), a client service asking it for a workspace,
    // allowed and confirmed on both sides.
    void activate() {
        makeModel();
        jobs->runAll(); // the listener start
        executor->runUntilIdle();
        const auto host = service();
        ASSERT_TRUE(eventually([&] { return host->listenerPort().has_value(); }));
        const auto port = *host->listenerPort();
        clientCoordinator = std::make_shared<MacDesktopWorkspaceCoordinator>("mac-client", nullptr);
        MacUnifiedWorkspaceServiceDependencies dependencies;
        dependencies.dnsSd = dnsSd;
        dependencies.diagnostics = clientLog;
        // Everything a client asks for, binary file chunks and large files included.
        auto capabilities = MacUnifiedDiscoveryContract::clientCapabilities();
        client = MacUnifiedWorkspaceService::make(
            MacUnifiedDeviceIdentity{"mac-client", std::string(43, 'c') + "=",
                                     std::chrono::system_clock::now()},
            "Laptop", clientCoordinator, clientTrust, 30, capabilities, {}, nullptr, {},
            channelConfiguration("mac-client", 0x77), nullptr, std::move(dependencies));
        const BonjourWorkspaceService route{
            {platform::NetworkEndpoint::hostPort("127.0.0.1", port), host->discoveryInstanceID()},
            "Studio",
            std::chrono::system_clock::now()};
        const auto resolved = BonjourWorkspaceIdentityResolver().resolve(route, "mac-client", 2.0);
        MacUnifiedNearbyDesktop desktop;
        desktop.id = resolved.identity.hostDeviceID;
        desktop.displayName = "Studio";
        desktop.platform = MacWorkspacePlatform::macOS;
        desktop.host = "127.0.0.1";
        desktop.port = port;
        desktop.sessionTarget = resolved.identity.sessionTarget;
        desktop.endpointKind = "bridge_session";
        desktop.framing = "tcp.length-prefixed-json";
        desktop.capabilities = resolved.identity.capabilities;
        desktop.expiresAt = std::chrono::system_clock::now() + std::chrono::seconds(6);
        desktop.bonjourRoute = route.route;
        desktop.bonjourConnection = resolved.connection;
        desktop.discoveryRequestID = resolved.identity.requestID;
        desktop.discoveryInstanceID = resolved.identity.instanceID;
        ASSERT_TRUE(client->connect(desktop).applied());
        ASSERT_TRUE(modelReaches(MacDesktopWorkspaceStatus::incoming));
        ASSERT_TRUE(eventually([&] { return clientCoordinator->current().pairingChallenge.has_value(); }));
        ASSERT_TRUE(host->allowIncomingRequest().applied());
        ASSERT_TRUE(eventually([&] {
            return clientCoordinator->current().status ==
                   MacDesktopWorkspaceStatus::awaitingClientConfirmation;
        }));
        ASSERT_TRUE(client->confirmPairingAsClient().applied());
        ASSERT_TRUE(modelReaches(MacDesktopWorkspaceStatus::active));
        ASSERT_TRUE(eventually([&] {
            executor->runUntilIdle();
            return on([&] { return model->featureSnapshot().capabilities.canSendFiles; });
        }));
    }

    bool modelReaches(MacDesktopWorkspaceStatus status) {
        return eventually(
            [&] {
                executor->runUntilIdle();
                return on([&] {
                    const auto& snapshot = model->workspaceSnapshot();
                    return snapshot && snapshot->status == status;
                });
            },
            std::chrono::seconds(10));
    }

    std::shared_ptr<QueuedJobs> jobs = std::make_shared<QueuedJobs>();
    std::shared_ptr<MacUnifiedDiagnosticLog> clientLog =
        std::make_shared<MacUnifiedDiagnosticLog>(folder.path() / "client-logs" / "quandrel-apple.jsonl");
    std::shared_ptr<MacUnifiedTrustRegistry> clientTrust =
        std::make_shared<MacUnifiedTrustRegistry>(std::make_shared<MacUnifiedKeychainTrustedDeviceStore>(
            std::make_shared<platform::InMemoryKeychain>()));
    std::shared_ptr<MacDesktopWorkspaceCoordinator> clientCoordinator;
    std::shared_ptr<MacUnifiedWorkspaceService> client;
};

} // namespace quandrel::testing
