#include "Workspace/Discovery/Discovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace discovery_tests {
namespace {

using namespace quandrel;
using platform::InterfaceAddressEntry;
using platform::InterfaceAddressFamily;
namespace Flags = platform::InterfaceFlags;
using Rule = HostInterfaceRule;

namespace {

constexpr std::uint32_t upAndRunning = Flags::up | Flags::running;

InterfaceAddressEntry ipv4(std::string name, std::string address, std::uint32_t flags = upAndRunning) {
    return {std::move(name), flags, InterfaceAddressFamily::ipv4, std::move(address)};
}

platform::NetworkInterfaceFacts physical(bool defaultRoute = false) {
    return {true, false, false, 1, defaultRoute};
}

class FakeInterfaces final : public platform::NetworkInterfaceSource {
public:
    std::optional<std::vector<InterfaceAddressEntry>> entries = std::vector<InterfaceAddressEntry>{};
    std::map<std::string, platform::NetworkInterfaceFacts, std::less<>> facts_;

    std::optional<std::vector<InterfaceAddressEntry>> interfaceAddresses() const override { return entries; }
    platform::NetworkInterfaceFacts facts(std::string_view name) const override {
        const auto found = facts_.find(name);
        return found == facts_.end() ? platform::NetworkInterfaceFacts{} : found->second;
    }
};

std::vector<HostIPv4Interface> eligible(const FakeInterfaces& source, Rule rule) {
    return HostAddressSelector::eligibleIPv4Interfaces(source, rule);
}

} // namespace

TEST(DiscoveryContract, HostCapabilitiesWithEveryFlag) {
    const CameraReceiverReadiness ready{true, true, true, true, true};
    EXPECT_EQ(DiscoveryContract::hostCapabilities(ready, true),
              (std::vector<std::string>{"camera.direct.receive.v1",
                                        "camera.virtual.receive",
                                        "clipboard.image.receive",
                                        "clipboard.image.send",
                                        "clipboard.pull.request",
                                        "clipboard.pull.serve",
                                        "clipboard.receive",
                                        "clipboard.send",
                                        "file.chunk.binary.v1",
                                        "file.receive",
                                        "file.send",
                                        "file.transfer.1gib.v1",
                                        "input.receive",
                                        "screen.host",
                                        "secure.channel.v1",
                                        "signature.pad.draft_replay.v1",
                                        "signature.pad.host",
                                        "signature.pad.region_reselection.v1",
                                        "support.report.deferred.v1",
                                        "support.report.details.v1",
                                        "workspace.heartbeat.echo",
                                        "workspace.host"}));
}

TEST(DiscoveryContract, OneReadinessFlagDropsOnlyTheVirtualCamera) {
    const auto full = DiscoveryContract::hostCapabilities({true, true, true, true, true}, true);
    for (int flag = 0; flag < 5; ++flag) {
        CameraReceiverReadiness readiness{true, true, true, true, true};
        bool* flags[] = {&readiness.extensionEmbedded, &readiness.systemExtensionApproved,
                         &readiness.appGroupAvailable, &readiness.networkReceiverReady,
                         &readiness.sinkStreamReady};
        *flags[flag] = false;
        auto expected = full;
        std::erase(expected, "camera.virtual.receive");
        EXPECT_EQ(DiscoveryContract::hostCapabilities(readiness, true), expected) << flag;
    }
    const auto plain = DiscoveryContract::hostCapabilities({}, false);
    EXPECT_EQ(plain.size(), 20u);
    EXPECT_NE(std::find(plain.begin(), plain.end(), "camera.direct.receive.v1"), plain.end());
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "secure.channel.v1"), plain.end());
}

TEST(DiscoveryContract, StoredLists) {
    const auto& host = DiscoveryContract::hostCapabilities();
    ASSERT_EQ(host.size(), 19u);
    EXPECT_EQ(host.front(), "workspace.host");
    EXPECT_EQ(host[14], "file.transfer.1gib.v1");
    EXPECT_EQ(host.back(), "support.report.deferred.v1");
    EXPECT_EQ(DiscoveryContract::clientCapabilities(),
              (std::vector<std::string>{
                  "workspace.client", "screen.viewer", "clipboard.send", "clipboard.receive",
                  "clipboard.image.send", "clipboard.image.receive", "clipboard.pull.request",
                  "clipboard.pull.serve", "file.send", "file.receive", "file.transfer.1gib.v1",
                  "file.chunk.binary.v1", "input.pointer", "camera.video.source"}));
    EXPECT_EQ(DiscoveryContract::jsonFraming, "tcp.length-prefixed-json");
}

TEST(HostAddressSelector, BsdNamingRule) {
    FakeInterfaces source;
    source.entries = std::vector<InterfaceAddressEntry>{
        ipv4("lo0", "127.0.0.1", upAndRunning | Flags::loopback),
        ipv4("utun2", "10.8.0.2", upAndRunning | Flags::pointToPoint),
        ipv4("en5", "10.0.0.5"),
        ipv4("en0", "192.168.1.20"),
        ipv4("en1", "172.16.0.9"),
        ipv4("en3", "10.3.0.1", upAndRunning | Flags::pointToPoint),
        ipv4("en4", "10.4.0.1", Flags::up),
        ipv4("en10", "10.10.0.1"),
        ipv4("en2", "10.2.0.1"),
        ipv4("en0", "127.0.0.2"),
        ipv4("en0", "224.0.0.251"),
        ipv4("en0", "169.254.10.3"),
        ipv4("enx0", "10.9.0.1"),
        ipv4("en", "10.9.0.2"),
        {"en6", upAndRunning, InterfaceAddressFamily::ipv6, "fe80::1"},
        {"en7", upAndRunning, InterfaceAddressFamily::ipv4, std::nullopt},
    };
    EXPECT_EQ(eligible(source, Rule::bsdNaming),
              (std::vector<HostIPv4Interface>{{"en0", "169.254.10.3", true},
                                                        {"en0", "192.168.1.20", true},
                                                        {"en1", "172.16.0.9", true},
                                                        {"en10", "10.10.0.1", false},
                                                        {"en2", "10.2.0.1", false},
                                                        {"en5", "10.0.0.5", false}}));
    EXPECT_EQ(HostAddressSelector::preferredIPv4(source, Rule::bsdNaming), "169.254.10.3");

    source.entries = std::vector<InterfaceAddressEntry>{
        ipv4("lo0", "127.0.0.1", upAndRunning | Flags::loopback), ipv4("utun2", "10.8.0.2")};
    EXPECT_TRUE(eligible(source, Rule::bsdNaming).empty());
    EXPECT_EQ(HostAddressSelector::preferredIPv4(source, Rule::bsdNaming), std::nullopt);
}

TEST(HostAddressSelector, PhysicalDeviceRule) {
    FakeInterfaces source;
    source.entries = std::vector<InterfaceAddressEntry>{
        ipv4("lo", "127.0.0.1", upAndRunning | Flags::loopback),
        ipv4("wlp2s0", "10.0.0.5"),
        ipv4("enp3s0", "192.168.1.20"),
        ipv4("enp3s0", "192.168.1.21"),
        ipv4("docker0", "172.17.0.1"),
        ipv4("veth12ab", "172.17.0.9"),
        ipv4("tun0", "10.8.0.2"),
        ipv4("wg0", "10.9.0.2"),
        ipv4("eth1", "10.1.0.1", Flags::up),
        ipv4("usb0", "10.2.0.1", upAndRunning | Flags::pointToPoint),
        ipv4("ib0", "10.3.0.1"),
    };
    source.facts_ = {
        {"lo", {false, false, false, 772, false}},
        {"wlp2s0", physical()},
        {"enp3s0", physical(true)},
        {"docker0", {false, true, false, 1, false}},
        {"veth12ab", {false, false, false, 1, false}},
        {"tun0", {false, false, true, 65534, false}},
        {"wg0", {false, false, false, 65534, true}},
        {"eth1", physical()},
        {"usb0", physical()},
        {"ib0", {true, false, false, 32, false}},
    };
    EXPECT_EQ(eligible(source, Rule::physicalDevice),
              (std::vector<HostIPv4Interface>{{"enp3s0", "192.168.1.20", true},
                                                        {"enp3s0", "192.168.1.21", true},
                                                        {"wlp2s0", "10.0.0.5", false}}));
    // The naming rule finds none of these interfaces.
    EXPECT_TRUE(eligible(source, Rule::bsdNaming).empty());

    source.entries.reset(); // the system query failed
    EXPECT_TRUE(eligible(source, Rule::physicalDevice).empty());
}

TEST(HostAddressSelector, AnInterfaceTheUserNamedIsEligibleAndPreferred) {
    FakeInterfaces source;
    source.entries = std::vector<InterfaceAddressEntry>{
        ipv4("enp3s0", "192.168.1.20"),
        ipv4("br0", "10.20.0.1"),
        ipv4("veth-a", "198.18.0.1"),
        ipv4("lo", "127.0.0.1", upAndRunning | Flags::loopback),
    };
    platform::NetworkInterfaceFacts named{false, false, false, 1, false};
    named.namedForUse = true;
    platform::NetworkInterfaceFacts namedLoopback{false, false, false, 772, false};
    namedLoopback.namedForUse = true;
    source.facts_ = {{"enp3s0", physical()},
                     {"br0", {false, true, false, 1, false}},
                     {"veth-a", named},
                     {"lo", namedLoopback}};
    // Loopback stays out by its flags and its address, named or not.
    EXPECT_EQ(eligible(source, Rule::physicalDevice),
              (std::vector<HostIPv4Interface>{{"veth-a", "198.18.0.1", true},
                                                        {"enp3s0", "192.168.1.20", false}}));
}

TEST(HostAddressSelector, SystemListNeverOffersLoopback) {
    for (const auto& entry : HostAddressSelector::eligibleIPv4Interfaces()) {
        EXPECT_NE(entry.name, "lo");
        EXPECT_FALSE(entry.address.starts_with("127."));
    }
}

} // namespace
} // namespace discovery_tests
