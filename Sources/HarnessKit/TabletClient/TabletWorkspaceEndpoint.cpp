#include "HarnessKit/TabletClient/TabletWorkspaceEndpoint.hpp"

#include "Platform/Text/Text.hpp"
#include "Core/Discovery/DisplayServerDiscovery.hpp"
#include "Core/Protocol/TabletWorkspaceError.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceContract.hpp"

#include <algorithm>
#include <set>

namespace quandrel {

namespace {

namespace Contract = TabletWorkspaceContract;

[[noreturn]] void refuse() {
    throw TabletWorkspaceError::invalidEndpoint();
}

void require(bool condition) {
    if (!condition) {
        refuse();
    }
}

std::string authority(const std::string& host, std::int64_t port) {
    return host + ":" + std::to_string(port);
}

std::string sessionTargetFor(const std::string& authorityText) {
    return "bridge-session://" + authorityText;
}

bool offersHost(const std::vector<std::string>& capabilities) {
    return std::find(capabilities.begin(), capabilities.end(), Contract::workspaceHostCapability) !=
           capabilities.end();
}

std::vector<std::string> distinctSorted(const std::vector<std::string>& words) {
    const std::set<std::string> unique(words.begin(), words.end());
    return {unique.begin(), unique.end()};
}

bool knownPlatform(const std::string& platform) {
    return platform == "windows" || platform == "macos";
}

} // namespace

const TabletWallClock& systemWallClock() {
    static const TabletWallClock clock = [] { return std::chrono::system_clock::now(); };
    return clock;
}

TabletWorkspaceEndpoint TabletWorkspaceEndpoint::make(
    std::string deviceID, std::string displayName, std::string platform, std::string host, std::uint16_t port,
    std::string sessionTarget, std::vector<std::string> capabilities, Date expiresAt,
    std::optional<DnsSdWorkspaceServiceRoute> dnsSdRoute,
    std::shared_ptr<DnsSdWorkspaceResolvedConnection> dnsSdConnection,
    std::optional<std::string> discoveryRequestID, std::optional<std::string> discoveryInstanceID,
    const TabletWallClock& clock) {
    const std::string trimmedDeviceID = platform::trimWhitespaceAndNewlines(deviceID);
    const std::string trimmedName = platform::trimWhitespaceAndNewlines(displayName);
    const std::string trimmedHost = platform::trimWhitespaceAndNewlines(host);
    require(!trimmedDeviceID.empty() && !trimmedName.empty() && knownPlatform(platform) && port != 0 &&
            DisplayServerDiscovery::isSupportedHost(trimmedHost));
    require(sessionTarget == sessionTargetFor(authority(trimmedHost, port)));
    require(offersHost(capabilities));
    require(expiresAt > clock());

    TabletWorkspaceEndpoint endpoint;
    endpoint.deviceID_ = trimmedDeviceID;
    endpoint.displayName_ = trimmedName;
    endpoint.platform_ = std::move(platform);
    endpoint.host_ = trimmedHost;
    endpoint.port_ = port;
    endpoint.sessionTarget_ = std::move(sessionTarget);
    endpoint.capabilities_ = distinctSorted(capabilities);
    endpoint.expiresAt_ = expiresAt;
    endpoint.dnsSdRoute_ = std::move(dnsSdRoute);
    endpoint.dnsSdConnection_ = std::move(dnsSdConnection);
    endpoint.discoveryRequestID_ = std::move(discoveryRequestID);
    endpoint.discoveryInstanceID_ = std::move(discoveryInstanceID);
    return endpoint;
}

TabletWorkspaceEndpoint
TabletWorkspaceEndpoint::fromResolved(const DnsSdResolvedWorkspaceIdentity& resolved,
                                           const TabletWallClock& clock) {
    const auto& identity = resolved.identity;
    require(identity.port >= 0 && identity.port <= 65'535 &&
            DisplayServerDiscovery::isSupportedHost(identity.host));
    const Date expiresAt = resolved.resolvedAt + std::chrono::seconds(identity.expiresInSeconds);
    require(expiresAt > clock());
    return make(identity.hostDeviceID, identity.displayName, identity.platform, identity.host,
                static_cast<std::uint16_t>(identity.port), identity.sessionTarget, identity.capabilities,
                expiresAt, resolved.service.route, resolved.connection, identity.requestID,
                identity.instanceID, clock);
}

TabletWorkspaceEndpoint TabletWorkspaceEndpoint::fromAdvertisement(const DiscoveryAdvertisement& ad,
                                                                             Date discoveredAt) {
    const std::string trimmedDeviceID = platform::trimWhitespaceAndNewlines(ad.deviceId);
    const std::string trimmedName = platform::trimWhitespaceAndNewlines(ad.displayName);
    const std::string authorityText = authority(ad.host, ad.port);
    require(ad.platform.has_value());
    require(ad.service == ProtocolConstants::serviceName &&
            ad.protocolVersion == ProtocolConstants::version && ad.status == "discoverable");
    require(!trimmedDeviceID.empty() && !trimmedName.empty() && knownPlatform(*ad.platform));
    require(ad.appRole == std::string(Contract::desktopUnifiedRole) &&
            ad.endpointKind == std::string(Contract::bridgeSessionEndpoint) &&
            ad.framing == std::string(Contract::jsonFraming));
    require(offersHost(ad.capabilities));
    require(ad.target == authorityText && ad.sessionTarget == sessionTargetFor(authorityText));
    require(ad.expiresInSeconds >= 1 && ad.expiresInSeconds >= ad.cadenceSeconds);
    require(DisplayServerDiscovery::isSupportedHost(ad.host) && ad.port >= 1 && ad.port <= 65'535);

    TabletWorkspaceEndpoint endpoint;
    endpoint.deviceID_ = trimmedDeviceID;
    endpoint.displayName_ = trimmedName;
    endpoint.platform_ = *ad.platform;
    endpoint.host_ = ad.host;
    endpoint.port_ = static_cast<std::uint16_t>(ad.port);
    endpoint.sessionTarget_ = ad.sessionTarget;
    endpoint.capabilities_ = distinctSorted(ad.capabilities);
    endpoint.expiresAt_ = discoveredAt + std::chrono::seconds(ad.expiresInSeconds);
    return endpoint;
}

std::string TabletWorkspaceEndpoint::target() const {
    return authority(host_, port_);
}

std::string TabletWorkspaceEndpoint::platformLabel() const {
    return platform_ == "macos" ? "Mac" : "Windows";
}

bool TabletWorkspaceEndpoint::operator==(const TabletWorkspaceEndpoint& other) const {
    return qrInvitation == other.qrInvitation && deviceID_ == other.deviceID_ &&
           displayName_ == other.displayName_ && platform_ == other.platform_ && host_ == other.host_ &&
           port_ == other.port_ && sessionTarget_ == other.sessionTarget_ &&
           capabilities_ == other.capabilities_ && expiresAt_ == other.expiresAt_ &&
           dnsSdRoute_ == other.dnsSdRoute_ && dnsSdConnection_ == other.dnsSdConnection_ &&
           discoveryRequestID_ == other.discoveryRequestID_ &&
           discoveryInstanceID_ == other.discoveryInstanceID_;
}

} // namespace quandrel
