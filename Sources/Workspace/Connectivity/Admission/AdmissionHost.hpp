#pragma once

// What request admission and the pending connections ask of the workspace
// service beyond the room basics: the connection table the service keeps (other
// parts read it too), the listener's route and discovery exchanges, trust, the
// request decision lock, and the few connection-lifecycle and workspace steps that
// stay with the service. Methods named `...Locked` want the service's lock held;
// the others take what they need themselves.
//
// The service implements it and outlives both users.

#include "Core/SecureChannelV1/SecureChannelV1ControlConfiguration.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceTransport.hpp"
#include "Workspace/Trust/TrustRegistry.hpp"
#include "Workspace/Workspace/DesktopWorkspaceCoordinator.hpp"
#include "Workspace/Connectivity/Reception/WorkspaceWireContracts+Validator.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class AdmissionHost {
public:
    using ConnectionPointer = WorkspaceConnection::Pointer;
    using ConnectionID = std::uint64_t;

    // ---- The pending connections ----

    // Accepted connections that have not become the active one, by identity (oldest first).
    virtual const std::map<ConnectionID, ConnectionPointer>& pendingConnectionsLocked() const = 0;
    virtual void addPendingConnectionLocked(const ConnectionPointer& connection) = 0;
    // Forgets the connection and its discovery exchange.
    virtual void forgetPendingConnectionLocked(ConnectionID connection) = 0;
    // Routes an accepted connection's frames, states and finished handshake to the service.
    virtual void routeIncomingConnectionEvents(const ConnectionPointer& connection) = 0;
    // Takes the service's lock: its request is being answered, so no newcomer takes its place.
    virtual void notePendingConnectionAsked(ConnectionID connection) = 0;

    // ---- The listener and discovery ----

    virtual std::optional<std::uint16_t> listenerPortLocked() const = 0;
    virtual std::vector<std::string> advertisedHostCapabilities() const = 0;
    // False when this connection's discovery exchange names another request, device or
    // instance; a matching one is used up.
    virtual bool claimDiscoveryResolveLocked(ConnectionID connection,
                                             const WorkspaceRequestFrame& request) = 0;
    virtual std::string qrInvitationAdmission(const std::string& token,
                                              const std::optional<std::string>& journey) = 0;
    // The secure-channel settings of this machine.
    virtual SecureChannelV1ControlConfiguration secureChannelConfiguration() const = 0;
    virtual TrustRegistry& trustRegistry() const = 0;

    // ---- The request and its connection ----

    // Taken before every other lock; nothing under it emits.
    virtual std::mutex& requestDecisionLock() const = 0;
    // Runs after the coordinator took a request (tests only).
    virtual void requestReceivedByCoordinator() = 0;
    // Under the screen-start lifecycle lock and the service's lock: the connection
    // becomes the active one for `request`, unless the coordinator's current request
    // is another (a trusted device's took its place). False then.
    virtual bool adoptIncomingRequestConnection(const ConnectionPointer& connection,
                                                const WorkspaceRequestFrame& request) = 0;
    // Under the screen-start lifecycle lock: detaches the connection if it is still the active one.
    virtual void detachActiveConnectionIfStill(const ConnectionPointer& connection) = 0;
    virtual void clearActiveConnectionWithoutCancel() = 0;
    virtual void closeGracefully(const ConnectionPointer& connection) = 0;
    virtual std::optional<WorkspaceStateFrame>
    requestStateFrame(const DesktopWorkspaceSnapshot& snapshot, std::string_view state,
                      std::string_view message) const = 0;
    virtual void publishSnapshot() = 0;

    // ---- Workspaces in the way ----

    virtual WorkspaceTransition endWorkspaceInTheWay() = 0;
    // True when the machine is free now.
    virtual bool endLostWorkspaceFor(const std::string& peerDeviceID,
                                     const std::optional<std::string>& identityFingerprint,
                                     std::string_view askedBy,
                                     const std::optional<std::string>& newRequestID) = 0;

protected:
    ~AdmissionHost() = default;
};

} // namespace quandrel
