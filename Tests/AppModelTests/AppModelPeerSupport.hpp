#pragma once

// A model whose service hosts a real client service over 127.0.0.1, through to
// an active workspace; background jobs wait in a queue until a test runs them.

#include "AppModelClientSupport.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+IdentityResolver.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Workspace/Discovery/Discovery.hpp"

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

class AppModelWithPeer : public AppModelWithClientService {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        dispatchGlobal = [jobs = jobs](platform::QualityOfService, platform::DispatchWork work) {
            jobs->add(std::move(work));
        };
    }
    void TearDown() override {
        jobs->runAll();
        releaseClient(std::chrono::seconds(10));
        AppModelWithClientService::TearDown();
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
        // Everything a client asks for, binary file chunks and large files included.
        makeClient(DiscoveryContract::clientCapabilities());
        const auto desktop = nearbyHost(*host, "127.0.0.1", port);
        ASSERT_TRUE(client->connect(desktop).applied());
        ASSERT_TRUE(modelReaches(DesktopWorkspaceStatus::incoming));
        ASSERT_TRUE(eventually([&] { return clientCoordinator->current().pairingChallenge.has_value(); }));
        ASSERT_TRUE(host->allowIncomingRequest().applied());
        ASSERT_TRUE(eventually([&] {
            return clientCoordinator->current().status ==
                   DesktopWorkspaceStatus::awaitingClientConfirmation;
        }));
        ASSERT_TRUE(client->confirmPairingAsClient().applied());
        ASSERT_TRUE(modelReaches(DesktopWorkspaceStatus::active));
        ASSERT_TRUE(eventually([&] { return clientCoordinator->current().status == DesktopWorkspaceStatus::active; }));
        ASSERT_TRUE(eventually([&] {
            executor->runUntilIdle();
            return on([&] { return model->featureSnapshot().capabilities.canSendFiles; }) &&
                   client->featureCoordinator().snapshot().capabilities.canSendFiles;
        }));
    }

    bool modelReaches(DesktopWorkspaceStatus status) {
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
};

} // namespace quandrel::testing
