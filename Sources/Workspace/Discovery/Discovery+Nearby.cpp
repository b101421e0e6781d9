#include "Workspace/Discovery/Discovery+Nearby.hpp"

#include "Core/Discovery/DisplayServerDiscovery.hpp"

#include <algorithm>
#include <chrono>

namespace quandrel {

// ---- One discovery pass ----

LanDiscoveryBrowser::LanDiscoveryBrowser()
    : LanDiscoveryBrowser(DnsSdWorkspaceBrowser(), DnsSdWorkspaceReachabilityProbe()) {}

LanDiscoveryBrowser::LanDiscoveryBrowser(DnsSdWorkspaceBrowser browser,
                                                             DnsSdWorkspaceReachabilityProbe probe)
    : browser_(std::move(browser)), probe_(std::move(probe)) {}

LanDiscoveryResult
LanDiscoveryBrowser::discoverWithDiagnostics(double timeout,
                                                       const std::optional<std::string>& excludingInstanceID,
                                                       const platform::TaskCancellation& cancellation) const {
    const auto browsed = browser_.browseWithDiagnostics(timeout);
    std::vector<DnsSdWorkspaceService> remote;
    for (const auto& service : browsed.services) {
        if (isRemoteInstance(service.route.instanceID, excludingInstanceID)) {
            remote.push_back(service);
        }
    }
    auto probed = probe_.filterReachable(remote, probeTimeoutPerService, cancellation);
    if (probed.localNetworkDenied && probed.reachableServices.empty()) {
        throw DnsSdWorkspaceDiscoveryError::localNetworkDenied();
    }
    LanDiscoveryResult result;
    result.dnsSdResultCount = browsed.dnsSdResultCount;
    result.remoteCandidateCount = static_cast<std::int64_t>(remote.size());
    result.probedRouteCount = probed.probedCount;
    result.unreachableRouteCount = probed.rejectedCount();
    result.services = std::move(probed.reachableServices);
    return result;
}

std::vector<DnsSdWorkspaceService>
LanDiscoveryBrowser::discover(double timeout, const std::optional<std::string>& excludingInstanceID,
                                        const platform::TaskCancellation& cancellation) const {
    return discoverWithDiagnostics(timeout, excludingInstanceID, cancellation).services;
}

bool LanDiscoveryBrowser::isRemoteInstance(std::string_view instanceID,
                                                     const std::optional<std::string>& localInstanceID) {
    return !localInstanceID || localInstanceID->empty() || *localInstanceID != instanceID;
}

std::string LanDiscoveryBrowser::userFacingServiceName(std::string_view name, std::string_view instanceID,
                                                                 std::string_view nearbyWindowsComputerFallback,
                                                                 std::string_view nearbyComputerFallback) {
    return DnsSdWorkspaceDiscoveryContract::userFacingServiceName(name, instanceID, nearbyWindowsComputerFallback,
                                                                    nearbyComputerFallback);
}

// ---- Nearby desktop ----

std::chrono::system_clock::time_point advertisementExpiry(std::chrono::system_clock::time_point from,
                                                      std::int64_t seconds) {
    // A century either way is as good as forever, and keeps the sum in range.
    constexpr std::int64_t century = 100LL * 366 * 24 * 3600;
    return from + std::chrono::seconds(std::clamp(seconds, -century, century));
}

NearbyDesktop NearbyDesktop::fromResolved(const DnsSdResolvedWorkspaceIdentity& resolved,
                                                              std::chrono::system_clock::time_point now) {
    const auto& identity = resolved.identity;
    const auto platform = parseWorkspacePlatform(identity.platform);
    if (!platform || (*platform != WorkspacePlatform::windows && *platform != WorkspacePlatform::macOS)) {
        throw DnsSdWorkspaceDiscoveryError::invalidIdentity();
    }
    if (identity.port < 0 || identity.port > 65'535) {
        throw DnsSdWorkspaceDiscoveryError::invalidIdentity();
    }
    if (!DisplayServerDiscovery::isSupportedHost(identity.host)) {
        throw DnsSdWorkspaceDiscoveryError::invalidIdentity();
    }
    const auto expiresAt = advertisementExpiry(resolved.resolvedAt, identity.expiresInSeconds);
    if (!(expiresAt > now)) {
        throw DnsSdWorkspaceDiscoveryError::invalidIdentity();
    }
    return NearbyDesktop{
        identity.hostDeviceID,
        identity.displayName,
        *platform,
        identity.host,
        static_cast<std::uint16_t>(identity.port),
        identity.sessionTarget,
        identity.endpointKind,
        identity.framing,
        identity.capabilities,
        resolved.resolvedAt,
        expiresAt,
        resolved.service.route,
        resolved.connection,
        identity.requestID,
        identity.instanceID,
    };
}

std::string NearbyDesktop::platformLabel() const {
    switch (platform) {
    case WorkspacePlatform::windows:
        return "Windows";
    case WorkspacePlatform::macOS:
        return "Mac";
    case WorkspacePlatform::iPadOS:
        return "iPad";
    case WorkspacePlatform::android:
        return "Android";
    }
    return "Mac";
}

WorkspacePeer NearbyDesktop::workspacePeer() const { return WorkspacePeer(id, displayName, platform); }

WorkspaceEndpointContract NearbyDesktop::workspaceEndpoint() const {
    return WorkspaceEndpointContract(id, endpointKind, sessionTarget, framing, capabilities);
}

} // namespace quandrel
