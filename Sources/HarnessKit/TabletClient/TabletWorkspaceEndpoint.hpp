#pragma once

// The workspace host a tablet client dials: its identity, address, capabilities
// and expiry, built and checked once from a resolved DNS-SD identity, a
// discovery advertisement or values the caller holds.

#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"
#include "Core/Discovery/WorkspaceQRInvitation.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// The wall clock the client's expiry checks read; tests pass their own.
using TabletWallClock = std::function<std::chrono::system_clock::time_point()>;
const TabletWallClock& systemWallClock();

class TabletWorkspaceEndpoint {
public:
    using Date = std::chrono::system_clock::time_point;

    // Every constructor throws TabletWorkspaceError::invalidEndpoint when a
    // rule fails; which one is not said.
    static TabletWorkspaceEndpoint
    make(std::string deviceID, std::string displayName, std::string platform, std::string host,
         std::uint16_t port, std::string sessionTarget, std::vector<std::string> capabilities, Date expiresAt,
         std::optional<DnsSdWorkspaceServiceRoute> dnsSdRoute = std::nullopt,
         std::shared_ptr<DnsSdWorkspaceResolvedConnection> dnsSdConnection = nullptr,
         std::optional<std::string> discoveryRequestID = std::nullopt,
         std::optional<std::string> discoveryInstanceID = std::nullopt,
         const TabletWallClock& clock = systemWallClock());
    // Not compared with the clock: a caller holding an old advertisement asks isExpired.
    static TabletWorkspaceEndpoint fromAdvertisement(const DiscoveryAdvertisement& advertisement,
                                                          Date discoveredAt);
    static TabletWorkspaceEndpoint fromResolved(const DnsSdResolvedWorkspaceIdentity& resolved,
                                                     const TabletWallClock& clock = systemWallClock());

    // The invitation the user scanned for this host; the request names it.
    std::optional<WorkspaceQRInvitation> qrInvitation;

    const std::string& deviceID() const { return deviceID_; }
    const std::string& displayName() const { return displayName_; }
    const std::string& platform() const { return platform_; }
    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    const std::string& sessionTarget() const { return sessionTarget_; }
    const std::vector<std::string>& capabilities() const { return capabilities_; }
    Date expiresAt() const { return expiresAt_; }
    const std::optional<DnsSdWorkspaceServiceRoute>& dnsSdRoute() const { return dnsSdRoute_; }
    const std::shared_ptr<DnsSdWorkspaceResolvedConnection>& dnsSdConnection() const {
        return dnsSdConnection_;
    }
    const std::optional<std::string>& discoveryRequestID() const { return discoveryRequestID_; }
    const std::optional<std::string>& discoveryInstanceID() const { return discoveryInstanceID_; }

    std::string target() const;        // host:port
    std::string platformLabel() const; // "Mac" or "Windows"
    bool isExpired(Date at) const { return at >= expiresAt_; }

    // Every field; the resolved connections only as the same object.
    bool operator==(const TabletWorkspaceEndpoint& other) const;

private:
    TabletWorkspaceEndpoint() = default;

    std::string deviceID_;
    std::string displayName_;
    std::string platform_;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string sessionTarget_;
    std::vector<std::string> capabilities_;
    Date expiresAt_;
    std::optional<DnsSdWorkspaceServiceRoute> dnsSdRoute_;
    std::shared_ptr<DnsSdWorkspaceResolvedConnection> dnsSdConnection_;
    std::optional<std::string> discoveryRequestID_;
    std::optional<std::string> discoveryInstanceID_;
};

} // namespace quandrel
