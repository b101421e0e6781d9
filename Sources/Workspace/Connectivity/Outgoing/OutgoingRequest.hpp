#pragma once

// A workspace with this machine as client: the request begins in the coordinator,
// the connection is dialled (or the one kept from the identity exchange is
// adopted) and becomes the active one; the client's plan runs once per
// connection, and the request itself goes out once per connection, after the
// handshake, once the host has proven the identity that was dialled.
//
// Its state (which connections began their session, which sent their request) is
// guarded by the service's lock. connect() runs on its caller's thread, the rest
// on the connection's queue; the screen start lifecycle lock is taken before the
// service's lock, as the service takes it.

#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Connectivity/Outgoing/OutgoingHost.hpp"
#include "Workspace/Discovery/Discovery+Nearby.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

namespace quandrel {

class OutgoingRequest {
public:
    using ConnectionPointer = WorkspaceConnection::Pointer;
    using ConnectionID = std::uint64_t;

    static constexpr std::string_view clientQueueLabel = "com.vorn.quandrel.mac-unified.client";

    OutgoingRequest(WorkspaceRoomHost& host, OutgoingHost& outgoing)
        : host_(host), outgoing_(outgoing) {}

    // Begins a workspace with this machine as client.
    WorkspaceTransition connect(const NearbyDesktop& desktop,
                                   std::optional<WorkspaceEntryIntent> journeyHint);
    // Runs the client plan once per connection.
    void beginSession(const ConnectionPointer& connection);
    // "workspace.request", once per connection, when the snapshot is a client's.
    void sendRequest(const ConnectionPointer& connection);
    void secureChannelEstablished(const ConnectionPointer& connection);

    // Under serviceLock(): the connection is no longer the active one; the service's stop.
    void forgetConnectionLocked(ConnectionID connection) {
        requestSentConnections_.erase(connection);
        sessionBegunConnections_.erase(connection);
    }
    void clearLocked() {
        requestSentConnections_.clear();
        sessionBegunConnections_.clear();
    }

private:
    // The steps of connect: the connection kept from the identity exchange (a refusal
    // when the resolved route is stale), the events routed to the service, and the
    // adoption as the active connection (false when the request moved on meanwhile).
    std::optional<WorkspaceTransition>
    takeResolvedConnection(const NearbyDesktop& desktop,
                           std::shared_ptr<platform::TcpConnection>& kept);
    void routeConnectionEvents(const ConnectionPointer& connection);
    bool adoptConnection(const ConnectionPointer& connection,
                         ActiveConnectionLifecycle lifecycleValue,
                         const DesktopWorkspaceSnapshot& began, std::optional<std::string> peerBindingKey,
                         const std::vector<std::string>& peerCapabilities);
    // False when the host did not prove the device (and key) that was dialled: the
    // request is closed then and nothing goes out.
    bool verifySecureChannel(const ConnectionPointer& connection);
    void failRequest(const ConnectionPointer& connection);

    WorkspaceRoomHost& host_;
    OutgoingHost& outgoing_;
    std::set<ConnectionID> requestSentConnections_;
    std::set<ConnectionID> sessionBegunConnections_;
};

} // namespace quandrel
