#pragma once

#include "Platform/Network/NetworkError.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quandrel::platform {

// A host (an IPv4 address in dotted decimal, or a name) and a TCP port.
struct HostPortEndpoint {
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const HostPortEndpoint&) const = default;
};

// A DNS-SD service instance, optionally bound to one network interface.
struct ServiceEndpoint {
    std::string name;   // instance name, any UTF-8
    std::string type;   // such as "_quandrl._tcp"
    std::string domain; // empty: the default domain
    std::optional<std::string> interfaceName;

    bool operator==(const ServiceEndpoint&) const = default;
};

// Where a connection goes: a host and port, or a DNS-SD service.
class NetworkEndpoint {
public:
    static NetworkEndpoint hostPort(std::string host, std::uint16_t port);
    static NetworkEndpoint service(std::string name, std::string type, std::string domain,
                                   std::optional<std::string> interfaceName = std::nullopt);
    NetworkEndpoint(HostPortEndpoint endpoint) : value_(std::move(endpoint)) {}
    NetworkEndpoint(ServiceEndpoint endpoint) : value_(std::move(endpoint)) {}

    const HostPortEndpoint* asHostPort() const { return std::get_if<HostPortEndpoint>(&value_); }
    const ServiceEndpoint* asService() const { return std::get_if<ServiceEndpoint>(&value_); }

    // One stable text per endpoint; endpoints that name different places give
    // different texts. "192.0.2.10:48225"; "Studio\.Mac._quandrl._tcp.local.@eth0"
    // (dots, "@" and "\" of the instance name escaped with "\"; the default
    // domain written as "local.", a domain always ending in ".").
    std::string description() const;

    bool operator==(const NetworkEndpoint&) const = default;

private:
    std::variant<HostPortEndpoint, ServiceEndpoint> value_;
};

// The dotted-decimal form of an IPv4 address in strict dotted-quad text
// ("192.0.2.10"); nothing for names, IPv6 or anything else.
std::optional<std::string> parseIPv4Address(std::string_view text);

// Turns DNS-SD service endpoints into IPv4 addresses for connections. The DNS-SD
// layer installs one; without it a connection to a service endpoint waits with
// a `dns` error and never becomes ready.
class ServiceEndpointResolver {
public:
    using Completion =
        std::function<void(std::vector<HostPortEndpoint> addresses, std::optional<NetworkError> error)>;
    virtual ~ServiceEndpointResolver() = default;
    // Calls `completion` exactly once, on any thread, with IPv4 addresses or an error.
    virtual void resolve(const ServiceEndpoint& service, Completion completion) = 0;
};

void setServiceEndpointResolver(std::shared_ptr<ServiceEndpointResolver> resolver);
std::shared_ptr<ServiceEndpointResolver> serviceEndpointResolver();

} // namespace quandrel::platform
