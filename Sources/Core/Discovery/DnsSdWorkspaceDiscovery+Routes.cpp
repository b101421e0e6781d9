#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"

#include <set>

namespace quandrel {

using platform::NetworkEndpoint;

std::string DnsSdWorkspaceServiceRoute::interfaceName() const {
    if (const auto* service = endpoint.asService(); service != nullptr && service->interfaceName) {
        return *service->interfaceName;
    }
    return "none";
}

DnsSdWorkspaceService DnsSdWorkspaceService::fromResult(const platform::DnsSdBrowseResult& result,
                                                        std::chrono::system_clock::time_point discoveredAt) {
    const auto* service = result.endpoint.asService();
    if (service == nullptr || service->type != DnsSdWorkspaceDiscoveryContract::serviceType ||
        !result.txtRecord) {
        throw DnsSdWorkspaceDiscoveryError::invalidService();
    }
    auto record = DnsSdWorkspaceTXTRecord::fromNetworkData(*result.txtRecord);
    return {DnsSdWorkspaceServiceRoute{result.endpoint, std::move(record.instanceID)}, service->name,
            discoveredAt};
}

std::vector<DnsSdWorkspaceService>
DnsSdWorkspaceService::routes(const platform::DnsSdBrowseResult& result,
                              std::chrono::system_clock::time_point discoveredAt) {
    DnsSdWorkspaceService base = fromResult(result, discoveredAt);
    const auto* service = result.endpoint.asService();
    if (service->interfaceName) {
        return {base};
    }
    std::vector<DnsSdWorkspaceService> services;
    std::set<std::string> kept;
    for (const auto& interface : result.interfaces) {
        if (interface.type == platform::NetworkInterface::Type::loopback ||
            !kept.insert(interface.name).second) {
            continue;
        }
        services.push_back(base.replacingRouteEndpoint(
            NetworkEndpoint::service(service->name, service->type, service->domain, interface.name)));
    }
    if (services.empty()) {
        return {base};
    }
    return services;
}

std::string DnsSdWorkspaceService::id() const {
    return route.instanceID + "|" + route.endpoint.description();
}

DnsSdWorkspaceService DnsSdWorkspaceService::replacingRouteEndpoint(NetworkEndpoint endpoint) const {
    DnsSdWorkspaceService copy = *this;
    copy.route.endpoint = std::move(endpoint);
    return copy;
}

std::optional<DnsSdWorkspaceService> DnsSdWorkspaceService::unscopedDnsSdRouteFallback() const {
    const auto* service = route.endpoint.asService();
    if (service == nullptr || !service->interfaceName) {
        return std::nullopt;
    }
    return replacingRouteEndpoint(NetworkEndpoint::service(service->name, service->type, service->domain));
}

std::optional<DnsSdWorkspaceIPv4Route>
DnsSdWorkspaceConnectionRoute::ipv4HostPort(const std::optional<NetworkEndpoint>& endpoint) {
    if (!endpoint) {
        return std::nullopt;
    }
    const auto* hostPort = endpoint->asHostPort();
    if (hostPort == nullptr) {
        return std::nullopt;
    }
    std::string_view host = hostPort->host;
    if (const auto zone = host.find('%'); zone != std::string_view::npos) {
        host = host.substr(0, zone);
    }
    auto address = platform::parseIPv4Address(host);
    if (!address) {
        return std::nullopt;
    }
    return DnsSdWorkspaceIPv4Route{std::move(*address), hostPort->port};
}

platform::DnsSdServiceAdvertisement
DnsSdWorkspaceAdvertisement::listenerService(std::string_view displayName, std::string_view instanceID) {
    const auto record = DnsSdWorkspaceTXTRecord::forInstanceID(instanceID);
    return {DnsSdWorkspaceDiscoveryContract::serviceInstanceName(displayName, instanceID),
            std::string(DnsSdWorkspaceDiscoveryContract::serviceType), std::string(), record.networkData()};
}

platform::TcpParameters DnsSdWorkspaceTCPParameters::make(const NetworkEndpoint& endpoint) {
    platform::TcpParameters parameters; // IPv4 only, no keep-alive, no TLS
    if (const auto* service = endpoint.asService(); service != nullptr && service->interfaceName) {
        parameters.requiredInterfaceName = service->interfaceName;
    }
    return parameters;
}

} // namespace quandrel
