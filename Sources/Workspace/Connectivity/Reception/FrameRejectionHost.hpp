#pragma once

// What the rejection of received frames needs of the workspace service beyond the
// room host's basics: the shared connection state it judges a refused frame by
// (the active connection's lifecycle, the pending connections, the workspace
// that just ended), the row throttle, the files' retired frames, and the steps
// that close a request.
//
// The service implements it and outlives the rejection.

#include "Workspace/Connectivity/Basics/WorkspaceServiceTypes.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceTransport.hpp"
#include "Workspace/Connectivity/Reception/WorkspaceWireContracts+Validator.hpp"
#include "Workspace/Features/FeatureWireContracts.hpp"
#include "Workspace/Workspace/DesktopWorkspaceCoordinator.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class FrameRejectionHost {
public:
    using ConnectionPointer = WorkspaceConnection::Pointer;
    using ConnectionID = std::uint64_t;

    // Under serviceLock(): the active connection's lifecycle; whether the connection
    // is pending, and its end as a pending one (with its identity exchange).
    virtual std::optional<ActiveConnectionLifecycle> activeConnectionLifecycleLocked() const = 0;
    virtual bool isPendingConnectionLocked(ConnectionID connection) const = 0;
    virtual void forgetPendingConnectionLocked(ConnectionID connection) = 0;
    // True when a row of this kind may be written now; `suppressed` gets how many were held back.
    virtual bool passFrameRowThrottle(const std::string& kind, std::size_t& suppressed) = 0;
    // A late frame of a file operation that just finished: absorbed (true).
    virtual bool absorbRetiredFileFrame(const FeatureFrame& frame) = 0;
    // A refused frame of the workspace that just ended, on its connection, is absorbed
    // with a row (true). Takes serviceLock() itself.
    virtual bool absorbFrameAfterRecentEnd(const std::exception& error,
                                           const ConnectionPointer& connection) = 0;

    // None unless the snapshot names request, host and client.
    virtual std::optional<WorkspaceStateFrame>
    stateFrame(const DesktopWorkspaceSnapshot& snapshot, std::string_view state,
               std::string_view message) const = 0;
    virtual void clearActiveConnection(bool cancel) = 0;
    // Cancels the connection shortly, so that a last frame can leave.
    virtual void gracefullyClose(const ConnectionPointer& connection) = 0;
    // Publishes the coordinator's newest state; call it with no lock of the service held.
    virtual void emitSnapshot() = 0;

protected:
    ~FrameRejectionHost() = default;
};

} // namespace quandrel
