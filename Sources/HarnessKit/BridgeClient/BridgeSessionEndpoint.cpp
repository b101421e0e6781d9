#include "HarnessKit/BridgeClient/BridgeSessionEndpoint.hpp"

#include "Platform/Text/Text.hpp"

#include <algorithm>

namespace quandrel {

BridgeSessionEndpointError::BridgeSessionEndpointError(Case kind, std::string text, std::int64_t port,
                                                       std::string description)
    : Error(std::move(description)), kind(kind), text(std::move(text)), port(port) {}

BridgeSessionEndpointError BridgeSessionEndpointError::discoveryUnavailable(std::string status) {
    std::string description =
        "Roraroz Oroziv Izaveri discovery is not selectable while status is " + status + ".";
    return {Case::discoveryUnavailable, std::move(status), 0, std::move(description)};
}

BridgeSessionEndpointError BridgeSessionEndpointError::invalidService(std::string service) {
    std::string description = "Unexpected Roraroz Oroziv Izaveri discovery service: " + service + ".";
    return {Case::invalidService, std::move(service), 0, std::move(description)};
}

BridgeSessionEndpointError BridgeSessionEndpointError::invalidPort(std::int64_t port) {
    return {Case::invalidPort,
            {},
            port,
            "Invalid Roraroz Oroziv Izaveri discovery port: " + platform::decimal(port) + "."};
}

BridgeSessionEndpointError BridgeSessionEndpointError::invalidTarget(std::string target) {
    std::string description = "Invalid Roraroz Oroziv Izaveri discovery target: " + target + ".";
    return {Case::invalidTarget, std::move(target), 0, std::move(description)};
}

BridgeSessionEndpoint BridgeSessionEndpoint::manual(std::string host, std::uint16_t port,
                                                    std::string displayName,
                                                    std::optional<std::string> deviceId) {
    return {BridgeSessionEndpointSource::manual,
            std::move(host),
            port,
            std::move(displayName),
            std::move(deviceId),
            {},
            std::string(manualLastSeen),
            std::nullopt,
            std::string(manualFallbackText)};
}

BridgeSessionEndpoint BridgeSessionEndpoint::discovered(const DiscoveryAdvertisement& advertisement,
                                                        std::optional<std::string> hostOverride,
                                                        std::string lastSeen) {
    const std::int64_t clamped = std::clamp<std::int64_t>(advertisement.port, 0, 65'535);
    return {BridgeSessionEndpointSource::discovered,
            hostOverride ? std::move(*hostOverride) : advertisement.host,
            static_cast<std::uint16_t>(clamped),
            advertisement.displayName,
            advertisement.deviceId,
            advertisement.capabilities,
            std::move(lastSeen),
            advertisement.sessionTarget,
            advertisement.manualFallback.status};
}

BridgeSessionEndpoint BridgeSessionEndpoint::discovered(const WindowsBridgeServiceDiscovery& record,
                                                        std::string lastSeen) {
    if (record.status != "discoverable") {
        throw BridgeSessionEndpointError::discoveryUnavailable(record.status);
    }
    if (record.service != ProtocolConstants::serviceName) {
        throw BridgeSessionEndpointError::invalidService(record.service);
    }
    if (record.port < 1 || record.port > 65'535) {
        throw BridgeSessionEndpointError::invalidPort(record.port);
    }
    if (record.host + ":" + platform::decimal(record.port) != record.target) {
        throw BridgeSessionEndpointError::invalidTarget(record.target);
    }
    return {BridgeSessionEndpointSource::discovered,
            record.host,
            static_cast<std::uint16_t>(record.port),
            record.displayName,
            record.deviceId,
            record.capabilities,
            std::move(lastSeen),
            record.sessionTarget,
            record.manualFallback.status};
}

std::string BridgeSessionEndpoint::target() const {
    return host + ":" + platform::decimal(std::int64_t{port});
}

std::string BridgeSessionEndpoint::capabilitySummary() const {
    if (capabilities.empty()) {
        return "No capabilities advertised";
    }
    std::string summary = capabilities.front();
    for (std::size_t i = 1; i < capabilities.size(); ++i) {
        summary += ", ";
        summary += capabilities[i];
    }
    return summary;
}

} // namespace quandrel
