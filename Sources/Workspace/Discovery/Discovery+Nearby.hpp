#pragma once

// This machine as a client looking for workspace hosts on the local network: one
// discovery pass (browse, drop our own advertisement, probe), and the nearby
// desktop a resolved host becomes.

#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+Browser.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery+Reachability.hpp"
#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct LanDiscoveryResult {
    std::vector<DnsSdWorkspaceService> services; // reachable, in the probe's order
    std::int64_t dnsSdResultCount = 0;           // the browser's raw result count
    std::int64_t remoteCandidateCount = 0;         // browsed services other than our own
    std::int64_t probedRouteCount = 0;
    std::int64_t unreachableRouteCount = 0;

    bool operator==(const LanDiscoveryResult&) const = default;
};

class LanDiscoveryBrowser {
public:
    // The system's DNS-SD and connections.
    LanDiscoveryBrowser();
    LanDiscoveryBrowser(DnsSdWorkspaceBrowser browser, DnsSdWorkspaceReachabilityProbe probe);

    // Browses for `timeout` seconds, drops the service whose instance is
    // `excludingInstanceID` (this machine's own), and probes the rest with 2 s per
    // service. Blocks the calling thread. Throws the browser's error, or
    // localNetworkDenied when access was denied and nothing answered.
    LanDiscoveryResult
    discoverWithDiagnostics(double timeout, const std::optional<std::string>& excludingInstanceID,
                            const platform::TaskCancellation& cancellation = platform::TaskCancellation::never()) const;
    std::vector<DnsSdWorkspaceService>
    discover(double timeout, const std::optional<std::string>& excludingInstanceID,
             const platform::TaskCancellation& cancellation = platform::TaskCancellation::never()) const;

    // True unless the local identifier is present, not empty and exactly equal.
    static bool isRemoteInstance(std::string_view instanceID, const std::optional<std::string>& localInstanceID);
    static std::string userFacingServiceName(std::string_view name, std::string_view instanceID,
                                             std::string_view nearbyWindowsComputerFallback,
                                             std::string_view nearbyComputerFallback);

    static constexpr double probeTimeoutPerService = 2.0;

private:
    DnsSdWorkspaceBrowser browser_;
    DnsSdWorkspaceReachabilityProbe probe_;
};

// `seconds` after `from`, for the expiry a peer announces (absurd values are
// capped at a century).
std::chrono::system_clock::time_point advertisementExpiry(std::chrono::system_clock::time_point from,
                                                      std::int64_t seconds);

// A workspace host nearby, from its identity reply or a legacy advertisement.
// Fields are stored as given, untrimmed.
struct NearbyDesktop {
    std::string id; // the host's device identifier
    std::string displayName;
    WorkspacePlatform platform = WorkspacePlatform::macOS; // windows or macOS
    std::string host;                                            // as announced
    std::uint16_t port = 0;
    std::string sessionTarget;
    std::string endpointKind;
    std::string framing;
    std::vector<std::string> capabilities; // in the order announced
    std::chrono::system_clock::time_point lastSeenAt;
    std::chrono::system_clock::time_point expiresAt; // not to be used from then on
    std::optional<DnsSdWorkspaceServiceRoute> dnsSdRoute;
    // The connection kept from the identity exchange: every copy shares the one
    // holder, which gives it out once.
    std::shared_ptr<DnsSdWorkspaceResolvedConnection> dnsSdConnection;
    std::optional<std::string> discoveryRequestID;
    std::optional<std::string> discoveryInstanceID;

    // From a resolved identity: a windows or macOS host with a port in range, a
    // host the display server rule accepts and an expiry later than `now`; throws
    // invalidIdentity otherwise.
    static NearbyDesktop fromResolved(const DnsSdResolvedWorkspaceIdentity& resolved,
                                                std::chrono::system_clock::time_point now =
                                                    std::chrono::system_clock::now());

    // "Windows", "Mac", "iPad", "Android".
    std::string platformLabel() const;
    // Trimmed; throw WorkspaceContractError.
    WorkspacePeer workspacePeer() const;
    WorkspaceEndpointContract workspaceEndpoint() const;

    // Kept connections compare by holder: equal only when they are the same one.
    bool operator==(const NearbyDesktop&) const = default;
};

} // namespace quandrel
