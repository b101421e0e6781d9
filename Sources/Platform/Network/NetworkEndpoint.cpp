#include "Platform/Network/NetworkEndpoint.hpp"

#include <arpa/inet.h>
#include <mutex>

namespace quandrel::platform {

namespace {

std::string escapedLabel(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c == '.' || c == '\\' || c == '@') {
            result.push_back('\\');
        }
        result.push_back(c);
    }
    return result;
}

std::mutex& resolverMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ServiceEndpointResolver>& installedResolver() {
    static std::shared_ptr<ServiceEndpointResolver> resolver;
    return resolver;
}

} // namespace

NetworkEndpoint NetworkEndpoint::hostPort(std::string host, std::uint16_t port) {
    return NetworkEndpoint(HostPortEndpoint{std::move(host), port});
}

NetworkEndpoint NetworkEndpoint::service(std::string name, std::string type, std::string domain,
                                         std::optional<std::string> interfaceName) {
    return NetworkEndpoint(
        ServiceEndpoint{std::move(name), std::move(type), std::move(domain), std::move(interfaceName)});
}

std::string NetworkEndpoint::description() const {
    if (const auto* endpoint = asHostPort()) {
        return endpoint->host + ":" + std::to_string(endpoint->port);
    }
    const auto& service = std::get<ServiceEndpoint>(value_);
    std::string text = escapedLabel(service.name) + "." + service.type + ".";
    if (service.domain.empty()) {
        text += "local.";
    } else {
        text += service.domain;
        if (service.domain.back() != '.') {
            text += ".";
        }
    }
    if (service.interfaceName) {
        text += "@" + *service.interfaceName;
    }
    return text;
}

std::optional<std::string> parseIPv4Address(std::string_view text) {
    if (text.empty() || text.size() > 15) {
        return std::nullopt;
    }
    const std::string copy(text);
    in_addr address{};
    if (inet_pton(AF_INET, copy.c_str(), &address) != 1) {
        return std::nullopt;
    }
    char buffer[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, buffer, sizeof buffer);
    return std::string(buffer);
}

void setServiceEndpointResolver(std::shared_ptr<ServiceEndpointResolver> resolver) {
    std::lock_guard lock(resolverMutex());
    installedResolver() = std::move(resolver);
}

std::shared_ptr<ServiceEndpointResolver> serviceEndpointResolver() {
    std::lock_guard lock(resolverMutex());
    return installedResolver();
}

} // namespace quandrel::platform
