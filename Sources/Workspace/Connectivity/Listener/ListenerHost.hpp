#pragma once

// What the connection listener asks of the workspace service beyond the basics of the
// room host: the service's availability, the trust preload, what this machine
// advertises, the accepted connections' settings and their registration, and the
// discovery resolves recorded on the pending connections the service keeps.
//
// The service implements it and outlives the room.

#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlConfiguration.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceServiceTypes.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceTransport.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quandrel {

class ListenerHost {
public:
    using ConnectionPointer = WorkspaceConnection::Pointer;
    using ConnectionID = std::uint64_t;

    // Take the service lock.
    virtual ServiceAvailability availability() const = 0;
    // Only a change writes a row and calls the availability handler.
    virtual void setAvailability(ServiceAvailability availability) = 0;
    // Loads the trust store before anything is accepted; throws its error.
    virtual void prepareTrust() = 0;

    // What this machine shows: its name and (taking the lock) its capabilities.
    virtual const std::string& displayName() const = 0;
    virtual std::vector<std::string> hostCapabilities() const = 0;
    // Whether this machine can sign and run a secure handshake, and the fingerprint
    // of the identity key it signs with (only when it can).
    virtual bool canSignInvitations() const = 0;
    virtual std::string signingFingerprint() const = 0;

    // The secure-channel settings of accepted connections, and the registration of
    // one just accepted as pending.
    virtual SecureChannelV1ControlConfiguration listenerSecureChannel() = 0;
    virtual void configureIncoming(const ConnectionPointer& connection) = 0;

    // Under the service lock: the connection is pending and has made no discovery
    // resolve yet; and the resolve it made, which its request must match.
    virtual bool awaitsDiscoveryResolveLocked(ConnectionID connection) const = 0;
    virtual void recordDiscoveryResolveLocked(ConnectionID connection,
                                              const DnsSdWorkspaceIdentityResolve& resolve) = 0;

protected:
    ~ListenerHost() = default;
};

} // namespace quandrel
