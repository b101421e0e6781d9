// Taking the whole service down: off the network (availability stopped, listener
// stopped, QR invitation revoked, every connection cancelled) with every feature
// stopped. Neither operation changes the workspace coordinator. stop() does not end
// the workspace on the wire: the peer learns of it from the closed connection;
// termination first tells the peer of an established workspace that this
// application quits.

#include "Workspace/Connectivity/WorkspaceService.hpp"

#include <future>
#include <string_view>
#include <vector>

namespace quandrel {

void WorkspaceService::tearDownService() {
    setAvailability(ServiceAvailability::stopped);
    forEachRoom([](WorkspaceRoom& room) { room.serviceStopping(); });
    forEachRoom([](WorkspaceRoom& room) { room.connectionDetached(); });
    stopFeatureOperations(true, false);
    connectionListener_->stopListener();

    std::vector<ConnectionPointer> toClose;
    {
        // No screen start, connection registration, workspace end or connection
        // event interleaves with the collection.
        std::lock_guard lifecycle(screenStartLifecycleLock_);
        const auto invalidated = invalidateActiveConnectionAssumingScreenStartLifecycleLock();
        forEachRoom([&](WorkspaceRoom& room) {
            room.serviceStoppingAssumingScreenStartLifecycleLock(invalidated);
        });
        screenCoordinator_->reset();
        emitScreen();
        const auto detached = detachActiveConnectionAssumingScreenStartLifecycleLock();
        {
            std::lock_guard guard(lock_);
            connectionListener_->clearLocked();
            pendingQRInvitationToken_.reset();
            for (const auto& [id, connection] : pendingConnections_) {
                toClose.push_back(connection);
            }
            recentlyEndedWorkspaceLease_.reset();
            recentlyEndedWorkspaceConnectionID_.reset();
            pendingConnections_.clear();
            pendingDiscoveryResolves_.clear();
            outgoing_->clearLocked();
            pendingPeerBindingKey_.reset();
            pendingPeerCapabilities_.clear();
        }
        if (detached) {
            toClose.push_back(detached);
        }
    }
    // Immediate, after every lock is released: nothing is waited for.
    for (const auto& connection : toClose) {
        connection->cancel();
    }
}

void WorkspaceService::stop() {
    tearDownService();
}

void WorkspaceService::tellPeerOfTermination() {
    const auto snapshot = coordinator_->current();
    const auto connection = activeConnection();
    if (snapshot.status != DesktopWorkspaceStatus::active || !snapshot.sessionID ||
        !snapshot.connectionInstanceID || !connection) {
        return;
    }
    namespace Contract = WorkspaceWireContract;
    auto written = std::make_shared<std::promise<void>>();
    auto done = written->get_future();
    const auto completion = [written](std::exception_ptr) {
        try {
            written->set_value(); // written or failed: either way nothing is left to wait for
        } catch (const std::future_error&) {
        }
    };
    try {
        std::optional<WorkspaceStateFrame> ended;
        if (snapshot.localRole == DesktopWorkspaceRole::host) {
            ended = stateFrame(snapshot, "ended", Contract::applicationQuitEndReason);
        }
        if (ended) {
            connection->sendAndWait(*ended, completion);
        } else {
            WorkspaceEndFrame end(*snapshot.sessionID, *snapshot.connectionInstanceID,
                                            identity_.deviceID);
            end.endReason = std::string(Contract::applicationQuitEndReason);
            connection->sendAndWait(end, completion);
        }
    } catch (const std::exception&) {
        return; // a closed connection: the peer learns of the quit from it
    }
    (void)done.wait_for(std::chrono::seconds(2));
}

void WorkspaceService::prepareForApplicationTermination() {
    tellPeerOfTermination();
    tearDownService();
    // Every owner is attempted, whatever the others do; each failure is remembered by its owner's name.
    const auto attempt = [this](std::string_view owner, const auto& release) {
        try {
            release();
            return false;
        } catch (const std::exception& error) {
            recordDiagnostic("lifecycle", "termination_cleanup_failed", "owner_retained", "ERROR",
                             std::nullopt, {{"reason_code", std::string(owner) + "_teardown_failed"}},
                             &error);
        } catch (...) {
            recordDiagnostic("lifecycle", "termination_cleanup_failed", "owner_retained", "ERROR",
                             std::nullopt, {{"reason_code", std::string(owner) + "_teardown_failed"}});
        }
        return true;
    };
    TerminationFailures failures;
    forEachRoom([&](WorkspaceRoom& room) {
        const auto owner = room.terminationOwner();
        if (!owner.empty() && attempt(owner, [&room] { room.releaseForTermination(); })) {
            room.markTerminationFailed(failures);
        }
    });
    if (failures.any()) {
        throw TerminationCleanupFailure(failures.screen, failures.signature);
    }
}

} // namespace quandrel
