#pragma once

// The listener side of the workspace service: the listener, started after trust
// is loaded; its readiness turned into the endpoint that discovery and QR
// invitations publish; availability and the DNS-SD advertisement kept in step;
// the one QR invitation that may admit a peer; and the plaintext identity probe a
// DNS-SD client sends before it pairs.
//
// Its state is guarded by the service's lock (host_.serviceLock()), taken where
// the service took it; no handler and no step of the host that emits is called
// with it held. Listener events come on the listener's queue, holding the
// service weakly.

#include "Platform/Clock/ContinuousClock.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/DNSSD/DnsSd.hpp"
#include "Platform/Network/Interfaces.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"
#include "Core/Discovery/WorkspaceQRInvitation.hpp"
#include "Core/Discovery/WorkspaceQRInvitationRegistry.hpp"
#include "Core/Protocol/WorkspaceEntryIntent.hpp"
#include "Workspace/Connectivity/Listener/ListenerHost.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Discovery/Discovery.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class ConnectionListener {
public:
    using ConnectionPointer = WorkspaceConnection::Pointer;
    using ConnectionID = std::uint64_t;
    using ReadyCallback = std::function<void(std::uint16_t port)>;

    static constexpr std::string_view queueLabel = "com.vorn.quandrel.mac-unified.listener";

    // `dnsSd`: none, the system's. The instance identifier draws from `random`.
    ConnectionListener(WorkspaceRoomHost& host, ListenerHost& owner,
                           std::shared_ptr<platform::RandomSource> random,
                           std::shared_ptr<const platform::ContinuousTimeSource> continuousTime,
                           std::shared_ptr<platform::DnsSdBackend> dnsSd);

    // 22 URL-safe base64 characters from 16 random bytes; none when the source fails.
    static std::optional<std::string> makeInstanceID(platform::RandomSource& random);
    const std::string& instanceID() const { return instanceID_; }

    void setHostInterfaceSource(std::shared_ptr<const platform::NetworkInterfaceSource> source);
    std::optional<WorkspaceEndpointContract> endpoint() const;
    std::optional<std::uint16_t> port() const;

    void start(std::uint16_t port, ReadyCallback onReady);
    void setDiscoverable(bool enabled);
    bool isDiscoverable() const;

    // The listener, made on first use (takes no lock).
    const std::shared_ptr<WorkspaceListener>& listener();
    bool hasListener() const { return listener_ != nullptr; }
    // Stops the listener, if one was made.
    void stopListener();

    std::optional<WorkspaceQRInvitation> makeQRInvitation(std::optional<WorkspaceEntryIntent> journeyHint);
    void revokeQRInvitation();
    // One of the registry's admission texts for a request's token and journey.
    std::string_view qrInvitationAdmission(std::string_view token,
                                           const std::optional<std::string>& journey) const;
    void consumeQRInvitation(const std::optional<std::string>& token) { qrInvitations_.consume(token); }

    void receiveDiscoveryResolve(const DnsSdWorkspaceIdentityResolve& resolve,
                                 const ConnectionPointer& connection);

    // Under serviceLock(): whether the listener is ready on this port.
    bool servesPortLocked(std::uint16_t port) const { return listenerPort_ && port == *listenerPort_; }
    std::optional<std::uint16_t> portLocked() const { return listenerPort_; }
    // Under serviceLock(): the endpoint follows new host capabilities (none if it cannot be built).
    void refreshEndpointCapabilitiesLocked(const std::vector<std::string>& capabilities);
    // Under serviceLock(): the service stopped; off the network until the next readiness.
    void clearLocked();

private:
    friend struct WorkspaceServiceTestAccess; // tests report the listener's events and its port

    void didBecomeReady(std::uint16_t port, const ReadyCallback& onReady);
    void registrationChanged(const platform::DnsSdRegistrationChange& change);
    void didFail(const platform::NetworkError& error, std::uint16_t requestedPort);
    std::vector<HostIPv4Interface> eligibleHostInterfaces() const;

    WorkspaceRoomHost& host_;
    ListenerHost& owner_;
    std::shared_ptr<platform::RandomSource> random_;
    std::shared_ptr<const platform::ContinuousTimeSource> continuousTime_;
    std::shared_ptr<platform::DnsSdBackend> dnsSd_;
    // Never change after construction.
    std::string instanceID_;
    std::optional<platform::DnsSdServiceAdvertisement> advertisement_;

    // Guarded by host_.serviceLock().
    std::shared_ptr<const platform::NetworkInterfaceSource> hostInterfaceSource_;
    std::optional<WorkspaceEndpointContract> listenerEndpoint_;
    std::optional<std::string> listenerHost_;
    std::optional<std::uint16_t> listenerPort_;
    std::optional<WorkspaceQRInvitation> cachedQRInvitation_;
    bool registered_ = false;
    bool discoveryEnabled_ = true;
    // Its own lock.
    WorkspaceQRInvitationRegistry qrInvitations_;

    // Made on first use; only the start, the discoverability switch and the stops use it.
    std::shared_ptr<WorkspaceListener> listener_;
};

} // namespace quandrel
