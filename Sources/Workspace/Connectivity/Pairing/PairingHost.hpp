#pragma once

// What the pairing desk asks of the workspace service beyond the basics of
// WorkspaceRoomHost: the request decision lock, the peer and invitation
// the admission left for the request, the trust registry, two steps of the
// admission and the steps of the active connection's lifecycle. The service keeps
// that state because the admission and the connection's lifecycle use it too.
//
// Methods named ...Locked need serviceLock() held; the rest take what they need.
// The service implements it and outlives the room.

#include "Workspace/Connectivity/Basics/WorkspaceTransport.hpp"
#include "Workspace/Trust/TrustRegistry.hpp"
#include "Workspace/Workspace/DesktopWorkspaceCoordinator.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class PairingHost {
public:
    using ConnectionPointer = WorkspaceConnection::Pointer;
    using ConnectionID = std::uint64_t;

    // ---- The decision lock ----

    // Held while the admission takes a request until its connection is answered
    // "pending", and by the host's allow and deny. Taken before every other lock;
    // nothing under it emits.
    virtual std::unique_lock<std::mutex> lockRequestDecision() = 0;

    // ---- What the admission left for the request ----

    // Under serviceLock(): the peer's binding key and announced capabilities.
    virtual std::optional<std::string> pendingPeerBindingKeyLocked() const = 0;
    virtual void setPendingPeerBindingKeyLocked(std::optional<std::string> bindingKey) = 0;
    virtual std::vector<std::string> peerCapabilitiesLocked() const = 0;
    // Under serviceLock(): the QR invitation the request came with, if any.
    virtual std::optional<std::string> pendingQRInvitationTokenLocked() const = 0;
    // The invitation is spent once its workspace is active.
    virtual void consumeQRInvitation(const std::optional<std::string>& token) = 0;
    virtual TrustRegistry& trustRegistry() const = 0;
    // The handshake of this connection was answered: it was not abandoned.
    virtual void settleAnsweredHandshake(ConnectionID connection) = 0;
    // A denied stranger's proven identity and address are held back for a while.
    virtual void holdBackDeniedStranger(const DesktopWorkspaceSnapshot& snapshot,
                                        const ConnectionPointer& connection) = 0;

    // ---- The active connection's lifecycle ----

    // None unless the snapshot names request, host and client.
    virtual std::optional<WorkspaceStateFrame>
    workspaceStateFrame(const DesktopWorkspaceSnapshot& snapshot, std::string_view state,
                        std::string_view message) const = 0;
    // Detaches the active connection (cancelled when `cancel`). Takes its locks itself.
    virtual void dropActiveConnection(bool cancel) = 0;
    // Cancels the connection shortly, so that a last frame can leave.
    virtual void closeGracefully(const ConnectionPointer& connection) = 0;
    // Taken before serviceLock(): an end does not interleave with a screen start.
    virtual std::mutex& screenStartLifecycleLock() const = 0;
    // With screenStartLifecycleLock() held, the first steps of ending `ending`: the
    // active connection stops counting (it stays attached and is returned), the
    // screen and this machine's viewer stop, and its lease is remembered as
    // recently ended on that connection.
    virtual ConnectionPointer
    beginWorkspaceEndAssumingScreenStartLifecycleLock(const DesktopWorkspaceSnapshot& ending) = 0;
    // With it held, the last: the connection is detached.
    virtual void finishWorkspaceEndAssumingScreenStartLifecycleLock() = 0;
    // Frames of this lease that still come on this connection are absorbed. Takes serviceLock().
    virtual void rememberRecentlyEndedWorkspace(const WorkspaceLease& lease,
                                                const ConnectionPointer& connection) = 0;
    // Publishes the workspace snapshot; call it with no lock of the service held.
    virtual void emitWorkspaceSnapshot() = 0;

protected:
    ~PairingHost() = default;
};

} // namespace quandrel
