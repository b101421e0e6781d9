#include "Platform/Network/Interfaces.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace interfaces_tests {
namespace {

using namespace quandrel::platform;

TEST(NetworkInterfaces, SystemListHasTheLoopbackAddress) {
    const auto entries = systemNetworkInterfaceSource().interfaceAddresses();
    ASSERT_TRUE(entries.has_value());
    const auto loopback =
        std::find_if(entries->begin(), entries->end(), [](const InterfaceAddressEntry& entry) {
            return entry.family == InterfaceAddressFamily::ipv4 && entry.numericHost == "127.0.0.1";
        });
    ASSERT_NE(loopback, entries->end());
    EXPECT_NE(loopback->flags & InterfaceFlags::loopback, 0u);
    EXPECT_NE(loopback->flags & InterfaceFlags::up, 0u);

    const auto facts = systemNetworkInterfaceSource().facts(loopback->name);
    EXPECT_FALSE(facts.isPhysicalNetworkDevice());
    EXPECT_EQ(facts.hardwareType, 772); // ARPHRD_LOOPBACK
}

TEST(NetworkInterfaces, FactsNeverLeaveTheInterfaceFolder) {
    for (const char* name : {"", ".", "..", "../../etc", "lo/device", "no-such-interface0"}) {
        EXPECT_EQ(systemNetworkInterfaceSource().facts(name), NetworkInterfaceFacts{}) << name;
    }
}

TEST(NetworkInterfaces, PhysicalDeviceNeedsABusDeviceOfEthernetType) {
    EXPECT_TRUE((NetworkInterfaceFacts{true, false, false, 1, false}).isPhysicalNetworkDevice());
    EXPECT_FALSE((NetworkInterfaceFacts{false, false, false, 1, false}).isPhysicalNetworkDevice()); // veth
    EXPECT_FALSE((NetworkInterfaceFacts{true, true, false, 1, false}).isPhysicalNetworkDevice());
    EXPECT_FALSE((NetworkInterfaceFacts{true, false, true, 1, false}).isPhysicalNetworkDevice());
    EXPECT_FALSE((NetworkInterfaceFacts{true, false, false, 65534, false}).isPhysicalNetworkDevice());
    EXPECT_FALSE((NetworkInterfaceFacts{true, false, false, std::nullopt, false}).isPhysicalNetworkDevice());
}

} // namespace
} // namespace interfaces_tests
