#pragma once

// What the outgoing request needs of the workspace service beyond the room host's
// basics: the trust records and this machine's own words, the shared active
// connection it becomes, the steps of the recovery, the rules and the files that
// the client's path runs, and the way back into reception for its connection's events.
//
// The service implements it and outlives the request.

#include "Core/SecureChannelV1/SecureChannelV1ControlConfiguration.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceServiceTypes.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceTransport.hpp"
#include "Workspace/Trust/TrustRegistry.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class OutgoingHost {
public:
    using ConnectionPointer = WorkspaceConnection::Pointer;

    // ---- Who this machine is to a host ----

    virtual TrustRegistry& trustRegistry() const = 0;
    virtual const SecureChannelV1ControlConfiguration& secureChannel() const = 0;
    virtual const std::string& displayName() const = 0;
    virtual const std::vector<std::string>& clientCapabilities() const = 0;

    // ---- The active connection ----

    // Taken before serviceLock(), never under it.
    virtual std::mutex& screenStartLifecycleLock() const = 0;
    virtual std::optional<ActiveConnectionLifecycle> activeConnectionLifecycleLocked() const = 0;
    // Under serviceLock(): unless the service stopped or a connection is active
    // (false), `connection` becomes the active one with the lifecycle (a new
    // generation), the recently ended workspace is forgotten and the host's binding
    // key and capabilities are kept for the workspace.
    virtual bool adoptOutgoingConnectionLocked(const ConnectionPointer& connection,
                                               ActiveConnectionLifecycle lifecycle,
                                               std::optional<std::string> peerBindingKey,
                                               const std::vector<std::string>& peerCapabilities) = 0;
    // Reception and the lifecycle of the connection's events.
    virtual void receive(Bytes payload, WorkspaceConnection::Protection protection,
                         const ConnectionPointer& connection) = 0;
    virtual void connectionStateChanged(const platform::ConnectionState& state,
                                        const ConnectionPointer& connection) = 0;

    // ---- Steps of the other parts ----

    // Publishes the coordinator's newest state; call it with no lock of the service held.
    virtual void emitSnapshot() = 0;
    // A lost workspace with the device gives way; true when the machine is free now.
    virtual bool endLostWorkspaceOf(const std::string& peerDeviceID,
                                    const std::optional<std::string>& identityFingerprint,
                                    std::string_view askedBy,
                                    const std::optional<std::string>& newRequestID) = 0;
    // Under serviceLock(): a new request shows its pairing code afresh.
    virtual void resetClientPairingWindowLocked() = 0;
    // The client closes a request whose host it cannot believe.
    virtual void closeUnbelievedHost(const ConnectionPointer& connection, WorkspaceOutcome outcome,
                                     std::string_view reasonCode) = 0;
    // The files' binary packets are checked on the connection's stage.
    virtual void checkFileBinaryPacketsOnStage(const ConnectionPointer& connection) = 0;

protected:
    ~OutgoingHost() = default;
};

} // namespace quandrel
