#pragma once

// The lifecycle every room (Rooms/<Feature>/) shares with the service: one set of
// steps, each empty unless the room has something to do in it. The service runs
// each step over its registered rooms in their one order (WorkspaceRooms),
// so the loss, stop, clear and teardown paths are the registry's, not hand-kept
// lists, and a room hears of another's change through a step here rather than
// asking the service for the other room. The screen's events and queries are not
// steps every room has: they are Rooms/ScreenEvents.hpp, which the rooms
// with a part in the screen implement and hand out through screenEvents().
//
// Locks: each step says what is held when it runs; a step takes serviceLock()
// itself where it needs it, and calls no handler unless it says so.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct DesktopWorkspaceSnapshot;
class ScreenEvents;
class WorkspaceConnection;

// Why a feature stop runs.
struct RoomStop {
    // The camera keeps a screen broadcast the peer watches while the workspace recovers.
    bool preserveScreenBroadcast = false;
};

// The active connection ended (failed, or the peer closed it).
struct ConnectionLoss {
    const DesktopWorkspaceSnapshot& workspace; // as it was when the loss was learned
    bool channelFailed = false;                   // the secure channel itself failed
};

// What the termination could not release, one flag per owner the interface words
// (Workspace/TerminationCleanupFailure.hpp).
struct TerminationFailures {
    bool screen = false;
    bool signature = false;
    bool any() const { return screen || signature; }
};

class WorkspaceRoom {
public:
    // ---- Connection ----

    // No lock held: the active connection is let go (closed, cleared or the service
    // stopping); whatever waits on the peer's answer over it gives up.
    virtual void connectionDetached() {}
    // No lock held, the loss's rows written: the room ends what cannot outlive the connection.
    virtual void connectionLost(const ConnectionLoss&) {}
    // No lock held: the lost workspace was marked recovering.
    virtual void workspaceRecovering() {}

    // ---- Feature stop: the workspace is no longer active, the service stops ----

    // The lock a room's own stop takes, held by the service across the whole
    // feature stop so that no such stop interleaves; none by default.
    virtual std::unique_lock<std::mutex> holdStopLifecycle() { return {}; }
    // Under those locks, no service lock: ends the room's media, telling the peer nothing.
    virtual void endOperations(const RoomStop&) {}
    // Under serviceLock(): forgets the room's operation state.
    virtual void clearLocked() {}
    // Under the stop locks, serviceLock() released: lets go of what the clear left held.
    virtual void release() {}
    // Every lock released: publishes what the stop changed (handlers may run).
    virtual void publishStopped(const RoomStop&) {}

    // The service withdraws from the network, before its connections are collected.
    virtual void serviceStopping() {}
    // As the service collects its connections, with the screen start lifecycle lock
    // held and the active connection invalidated (`invalidated`, the one to tell, may
    // be null): the room ends what it hosts, errors ignored.
    virtual void serviceStoppingAssumingScreenStartLifecycleLock(
        const std::shared_ptr<WorkspaceConnection>& /*invalidated*/) {}
    // At termination, after the service stop: lets go once more of what must not
    // outlive the application, throwing when it could not. terminationOwner() names it
    // in the failure's row (empty: the room holds nothing such), and the room sets its
    // own flag of the failure when its release threw.
    virtual std::string_view terminationOwner() const { return {}; }
    virtual void releaseForTermination() {}
    virtual void markTerminationFailed(TerminationFailures&) const {}

    // After the stop, when the service is reset for another session: what the room
    // remembers of the last one goes, its settings stay. No lock held; takes its
    // locks itself (a lifecycle lock before the service lock).
    virtual void forgetSession() {}

    // ---- The screen's events and queries ----

    // The room's part in the screen's events and queries (Rooms/ScreenEvents.hpp),
    // or none: a room with no part in the screen does not hear them.
    virtual ScreenEvents* screenEvents() { return nullptr; }
    virtual const ScreenEvents* screenEvents() const { return nullptr; }

    // ---- Teardown, as the service goes (no handler is called, nothing is sent) ----

    // First pass: deferred jobs will not run.
    virtual void cancelJobsForTeardown() {}
    // Second pass: stops the room's runtimes and media, errors ignored.
    virtual void shutDown() {}

protected:
    ~WorkspaceRoom() = default;
};

} // namespace quandrel
