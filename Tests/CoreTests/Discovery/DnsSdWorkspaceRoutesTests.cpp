#include "Core/Discovery/DnsSdWorkspaceDiscovery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dns_sd_workspace_routes_tests {
namespace {

using namespace quandrel;
using platform::NetworkEndpoint;
using platform::NetworkInterface;
using DiscoveryError = DnsSdWorkspaceDiscoveryError;

namespace {

const std::string sid = "AbCdEfGhIjKlMnOpQrStUv";
const auto seenAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));

NetworkEndpoint serviceEndpoint(std::optional<std::string> interfaceName = std::nullopt,
                                std::string type = "_quandrl._tcp") {
    return NetworkEndpoint::service("Studio-AbCdEfGh", std::move(type), "local.", std::move(interfaceName));
}

platform::DnsSdBrowseResult result(NetworkEndpoint endpoint, std::vector<NetworkInterface> interfaces = {}) {
    return {std::move(endpoint), DnsSdWorkspaceTXTRecord::forInstanceID(sid).networkData(),
            std::move(interfaces)};
}

NetworkInterface wired(std::string name) {
    return {std::move(name), NetworkInterface::Type::wiredEthernet};
}
NetworkInterface loopback(std::string name) {
    return {std::move(name), NetworkInterface::Type::loopback};
}

DiscoveryError failureOf(const platform::DnsSdBrowseResult& browsed) {
    try {
        (void)DnsSdWorkspaceService::routes(browsed, seenAt);
    } catch (const DiscoveryError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return DiscoveryError::timeout();
}

std::vector<std::string> interfaceNames(const std::vector<DnsSdWorkspaceService>& services) {
    std::vector<std::string> names;
    for (const auto& service : services) {
        names.push_back(service.route.interfaceName());
    }
    return names;
}

} // namespace

TEST(DnsSdWorkspaceService, BuiltFromABrowseResult) {
    const auto service = DnsSdWorkspaceService::fromResult(result(serviceEndpoint()), seenAt);
    EXPECT_EQ(service.route.endpoint, serviceEndpoint());
    EXPECT_EQ(service.route.instanceID, sid);
    EXPECT_EQ(service.serviceName, "Studio-AbCdEfGh");
    EXPECT_EQ(service.discoveredAt, seenAt);
    EXPECT_EQ(service.route.interfaceName(), "none");
    EXPECT_EQ(service.id(), sid + "|" + serviceEndpoint().description());
}

TEST(DnsSdWorkspaceService, RefusesForeignResults) {
    auto withoutTXT = result(serviceEndpoint());
    withoutTXT.txtRecord.reset();
    auto badTXT = result(serviceEndpoint());
    badTXT.txtRecord = Bytes{9, 't', 'x', 't', 'v', 'e', 'r', 's', '=', '2'};

    EXPECT_EQ(failureOf(result(serviceEndpoint(std::nullopt, "_quandrel._tcp"))),
              DiscoveryError::invalidService());
    EXPECT_EQ(failureOf(withoutTXT), DiscoveryError::invalidService());
    EXPECT_EQ(failureOf(result(NetworkEndpoint::hostPort("192.0.2.10", 48225))),
              DiscoveryError::invalidService());
    EXPECT_EQ(failureOf(badTXT), DiscoveryError::invalidTXTRecord());
}

TEST(DnsSdWorkspaceService, SplitsAnUnboundResultByInterface) {
    const auto services = DnsSdWorkspaceService::routes(
        result(serviceEndpoint(), {wired("en0"), wired("en0"), loopback("lo0"), wired("en1")}), seenAt);
    EXPECT_EQ(interfaceNames(services), (std::vector<std::string>{"en0", "en1"}));
    for (const auto& service : services) {
        EXPECT_EQ(service.route.instanceID, sid);
        EXPECT_EQ(service.serviceName, "Studio-AbCdEfGh");
        EXPECT_EQ(service.route.endpoint.asService()->domain, "local.");
    }
    EXPECT_EQ(
        interfaceNames(DnsSdWorkspaceService::routes(result(serviceEndpoint(), {loopback("lo")}), seenAt)),
        (std::vector<std::string>{"none"}));
    EXPECT_EQ(interfaceNames(DnsSdWorkspaceService::routes(result(serviceEndpoint()), seenAt)),
              (std::vector<std::string>{"none"}));
    // A result already bound keeps its interface whatever its list says.
    EXPECT_EQ(interfaceNames(DnsSdWorkspaceService::routes(
                  result(serviceEndpoint("en1"), {wired("en0"), wired("en2")}), seenAt)),
              (std::vector<std::string>{"en1"}));
}

TEST(DnsSdWorkspaceService, UnscopedFallback) {
    const auto bound = DnsSdWorkspaceService::fromResult(result(serviceEndpoint("en0")), seenAt);
    const auto fallback = bound.unscopedDnsSdRouteFallback();
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(*fallback, bound.replacingRouteEndpoint(serviceEndpoint()));
    EXPECT_NE(fallback->id(), bound.id());

    const auto unbound = DnsSdWorkspaceService::fromResult(result(serviceEndpoint()), seenAt);
    EXPECT_FALSE(unbound.unscopedDnsSdRouteFallback().has_value());
    EXPECT_FALSE(unbound.replacingRouteEndpoint(NetworkEndpoint::hostPort("192.0.2.10", 48225))
                     .unscopedDnsSdRouteFallback()
                     .has_value());
}

TEST(DnsSdWorkspaceConnectionRoute, ReadsIPv4HostAndPort) {
    using DnsSdWorkspaceConnectionRoute::ipv4HostPort;
    const DnsSdWorkspaceIPv4Route expected{"192.0.2.10", 48225};
    EXPECT_EQ(ipv4HostPort(NetworkEndpoint::hostPort("192.0.2.10", 48225)), expected);
    EXPECT_EQ(ipv4HostPort(NetworkEndpoint::hostPort("192.0.2.10%en0", 48225)), expected);
    EXPECT_EQ(ipv4HostPort(NetworkEndpoint::hostPort("::1", 48225)), std::nullopt);
    EXPECT_EQ(ipv4HostPort(NetworkEndpoint::hostPort("fe80::1%en0", 48225)), std::nullopt);
    EXPECT_EQ(ipv4HostPort(NetworkEndpoint::hostPort("studio.local", 48225)), std::nullopt);
    EXPECT_EQ(ipv4HostPort(serviceEndpoint()), std::nullopt);
    EXPECT_EQ(ipv4HostPort(std::nullopt), std::nullopt);
}

TEST(DnsSdWorkspaceAdvertisement, ListenerServiceCarriesNameTypeAndRecord) {
    const auto service = DnsSdWorkspaceAdvertisement::listenerService("Studio's MacBook Pro", sid);
    EXPECT_EQ(service.name, "Studio-s-MacBook-Pro-AbCdEfGh");
    EXPECT_EQ(service.type, "_quandrl._tcp");
    EXPECT_EQ(service.domain, "");
    EXPECT_EQ(service.txtRecord, DnsSdWorkspaceTXTRecord::forInstanceID(sid).networkData());
    EXPECT_THROW((void)DnsSdWorkspaceAdvertisement::listenerService("Studio", "short"), DiscoveryError);
}

TEST(DnsSdWorkspaceTCPParameters, BindsOnlyBoundServiceRoutes) {
    using DnsSdWorkspaceTCPParameters::make;
    EXPECT_EQ(make(serviceEndpoint("en0")).requiredInterfaceName, "en0");
    for (const auto& endpoint : {serviceEndpoint(), NetworkEndpoint::hostPort("192.0.2.10", 48225)}) {
        const auto parameters = make(endpoint);
        EXPECT_FALSE(parameters.requiredInterfaceName.has_value());
        EXPECT_FALSE(parameters.keepAlive.has_value());
    }
}

TEST(DnsSdWorkspaceDiscoveryError, TextsAndEquality) {
    EXPECT_STREQ(DiscoveryError::browserFailed("x").what(), "Bonjour browse failed: x");
    EXPECT_STREQ(DiscoveryError::connectionFailed("x").what(), "Bonjour identity resolution failed: x");
    EXPECT_STREQ(DiscoveryError::invalidService().what(),
                 "The Bonjour result is not a supported Workspace service.");
    EXPECT_STREQ(DiscoveryError::invalidIdentity().what(), "The resolved Workspace identity is invalid.");
    EXPECT_STREQ(DiscoveryError::localNetworkDenied().what(),
                 "Local Network access is denied. Enable it in Settings to find nearby computers.");
    EXPECT_STREQ(DiscoveryError::timeout().what(), "Bonjour discovery timed out.");
    EXPECT_STREQ(DiscoveryError::expiredInstance().what(),
                 "The discovery service instance is no longer current.");

    EXPECT_EQ(DiscoveryError::browserFailed("x"), DiscoveryError::browserFailed("x"));
    EXPECT_NE(DiscoveryError::browserFailed("x"), DiscoveryError::connectionFailed("x"));
    EXPECT_NE(DiscoveryError::browserFailed("x"), DiscoveryError::browserFailed("y"));
    EXPECT_NE(DiscoveryError::timeout(), DiscoveryError::localNetworkDenied());
}

} // namespace
} // namespace dns_sd_workspace_routes_tests
