#include "Workspace/Discovery/Discovery+Catalog.hpp"

#include "Platform/Text/Collation.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/Discovery/DiscoveryMulticastBrowser.hpp"
#include "Core/Discovery/DisplayServerDiscovery.hpp"
#include "Workspace/Discovery/Discovery.hpp"

#include <algorithm>
#include <set>

namespace quandrel {

namespace {

using Code = DiscoveryObservationCode;

struct CodeText {
    Code code;
    std::string_view rawValue;
    std::string_view message;
};

constexpr std::array<CodeText, 8> codeTexts = {{
    {Code::accepted, "accepted", "Unified desktop accepted."},
    {Code::invalidAdvertisement, "invalid_advertisement", "Discovery data is incomplete or invalid."},
    {Code::selfDiscovery, "self_discovery", "The advertisement is this installation."},
    {Code::unsupportedPlatform, "unsupported_platform", "Only a Windows or Mac desktop can be a Workspace Host."},
    {Code::unsupportedRole, "unsupported_role", "The advertisement is not a Unified desktop App."},
    {Code::unsupportedEndpoint, "unsupported_endpoint", "The advertisement is not a Bridge Session endpoint."},
    {Code::unsupportedFraming, "unsupported_framing", "The advertised framing is not supported."},
    {Code::missingWorkspaceHostCapability, "missing_workspace_host_capability", "The endpoint cannot Host a Workspace."},
}};

const CodeText& textOf(Code code) {
    return *std::find_if(codeTexts.begin(), codeTexts.end(), [code](const auto& entry) { return entry.code == code; });
}

DiscoveryObservation rejected(Code code) { return {code, std::nullopt, std::string(message(code))}; }

bool isBlank(std::string_view text) { return platform::trimWhitespaceAndNewlines(text).empty(); }

} // namespace

std::string_view toString(DiscoveryObservationCode code) { return textOf(code).rawValue; }

std::optional<DiscoveryObservationCode> parseDiscoveryObservationCode(std::string_view rawValue) {
    for (const auto& entry : codeTexts) {
        if (entry.rawValue == rawValue) {
            return entry.code;
        }
    }
    return std::nullopt;
}

std::string_view message(DiscoveryObservationCode code) { return textOf(code).message; }

// ---- Catalog ----

DiscoveryObservation DiscoveryCatalog::validate(const DiscoveryAdvertisement& advertisement,
                                                                    std::string_view localDeviceID,
                                                                    std::chrono::system_clock::time_point observedAt) {
    if (advertisement.service != ProtocolConstants::serviceName ||
        advertisement.protocolVersion != ProtocolConstants::version || isBlank(advertisement.deviceId) ||
        isBlank(advertisement.displayName) || !DisplayServerDiscovery::isSupportedHost(advertisement.host) ||
        advertisement.port < 1 || advertisement.port > 65'535 || advertisement.expiresInSeconds < 1) {
        return rejected(Code::invalidAdvertisement);
    }
    if (advertisement.deviceId == localDeviceID) {
        return rejected(Code::selfDiscovery);
    }
    const auto platform = advertisement.platform ? parseWorkspacePlatform(*advertisement.platform) : std::nullopt;
    if (!platform || (*platform != WorkspacePlatform::windows && *platform != WorkspacePlatform::macOS)) {
        return rejected(Code::unsupportedPlatform);
    }
    if (advertisement.appRole != DiscoveryContract::desktopUnifiedRole) {
        return rejected(Code::unsupportedRole);
    }
    if (advertisement.endpointKind != DiscoveryContract::bridgeSessionEndpoint) {
        return rejected(Code::unsupportedEndpoint);
    }
    if (advertisement.framing != DiscoveryContract::jsonFraming) {
        return rejected(Code::unsupportedFraming);
    }
    const auto& words = advertisement.capabilities;
    if (std::find(words.begin(), words.end(), DiscoveryContract::workspaceHostCapability) == words.end()) {
        return rejected(Code::missingWorkspaceHostCapability);
    }
    const std::set<std::string> distinct(words.begin(), words.end());
    NearbyDesktop device{
        advertisement.deviceId,
        advertisement.displayName,
        *platform,
        advertisement.host,
        static_cast<std::uint16_t>(advertisement.port),
        advertisement.sessionTarget,
        *advertisement.endpointKind,
        *advertisement.framing,
        std::vector<std::string>(distinct.begin(), distinct.end()),
        observedAt,
        advertisementExpiry(observedAt, advertisement.expiresInSeconds),
        std::nullopt,
        nullptr,
        std::nullopt,
        std::nullopt,
    };
    return {Code::accepted, std::move(device), std::string(message(Code::accepted))};
}

DiscoveryObservation DiscoveryCatalog::observe(const DiscoveryAdvertisement& advertisement,
                                                                   std::string_view localDeviceID,
                                                                   std::chrono::system_clock::time_point observedAt) {
    auto observation = validate(advertisement, localDeviceID, observedAt);
    std::lock_guard lock(mutex_);
    if (observation.device) {
        devices_.insert_or_assign(observation.device->id, *observation.device);
    }
    removeExpired(observedAt);
    return observation;
}

std::vector<NearbyDesktop> DiscoveryCatalog::activeDevices(std::chrono::system_clock::time_point at) {
    std::vector<NearbyDesktop> devices;
    {
        std::lock_guard lock(mutex_);
        removeExpired(at);
        for (const auto& [id, device] : devices_) {
            devices.push_back(device);
        }
    }
    // Names that differ only in case fall back to byte order, then identifiers.
    const platform::CaseInsensitiveCollator collator;
    std::stable_sort(devices.begin(), devices.end(), [&](const auto& a, const auto& b) {
        if (const int order = collator.compare(a.displayName, b.displayName); order != 0) {
            return order < 0;
        }
        if (a.displayName != b.displayName) {
            return a.displayName < b.displayName;
        }
        return a.id < b.id;
    });
    return devices;
}

void DiscoveryCatalog::removeAll() {
    std::lock_guard lock(mutex_);
    devices_.clear();
}

void DiscoveryCatalog::removeExpired(std::chrono::system_clock::time_point at) {
    std::erase_if(devices_, [at](const auto& entry) { return !(entry.second.expiresAt > at); });
}

// ---- This machine's advertisement ----

DiscoveryAdvertisement DiscoveryAdvertisementFactory::make(std::string_view localDeviceID,
                                                                     std::string_view displayName,
                                                                     std::string_view advertisedHost,
                                                                     std::uint16_t listenerPort) {
    const auto deviceID = WorkspacePeer::required(localDeviceID, "local device ID");
    const auto name = WorkspacePeer::required(displayName, "display name");
    const auto host = WorkspacePeer::required(advertisedHost, "advertised Host");
    if (!DisplayServerDiscovery::isSupportedHost(host)) {
        throw DiscoveryMulticastBrowserError::invalidAdvertisement("A concrete reachable Host address is required.");
    }
    if (listenerPort == 0) {
        throw DiscoveryMulticastBrowserError::invalidAdvertisement("A ready listener port is required.");
    }
    const std::string target = host + ":" + std::to_string(listenerPort);
    DiscoveryAdvertisement advertisement;
    advertisement.service = std::string(ProtocolConstants::serviceName);
    advertisement.protocolVersion = std::string(ProtocolConstants::version);
    advertisement.deviceId = deviceID;
    advertisement.displayName = name;
    advertisement.status = "discoverable";
    advertisement.host = host;
    advertisement.capabilities = DiscoveryContract::hostCapabilities();
    advertisement.port = listenerPort;
    advertisement.target = target;
    advertisement.sessionTarget = "bridge-session://" + target;
    advertisement.cadenceSeconds = DiscoveryContract::cadenceSeconds;
    advertisement.expiresInSeconds = DiscoveryContract::expirySeconds;
    advertisement.manualFallback = {"manual-only fallback available", "Bridge Session target: " + target};
    advertisement.platform = "macos";
    advertisement.appRole = std::string(DiscoveryContract::desktopUnifiedRole);
    advertisement.endpointKind = std::string(DiscoveryContract::bridgeSessionEndpoint);
    advertisement.framing = std::string(DiscoveryContract::jsonFraming);
    return advertisement;
}

} // namespace quandrel
