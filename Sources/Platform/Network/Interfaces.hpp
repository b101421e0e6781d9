#pragma once

// The machine's network interfaces: the address list of getifaddrs and what the
// kernel tells of each interface, behind a source that tests replace.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

// Interface flags as the address list reports them (the same bits on Linux and
// the BSDs).
namespace InterfaceFlags {
inline constexpr std::uint32_t up = 0x1;
inline constexpr std::uint32_t loopback = 0x8;
inline constexpr std::uint32_t pointToPoint = 0x10;
inline constexpr std::uint32_t running = 0x40;
} // namespace InterfaceFlags

enum class InterfaceAddressFamily { none, ipv4, ipv6, other };

// One entry of the system's interface-address list; an interface with several
// addresses has several entries.
struct InterfaceAddressEntry {
    std::string name;
    std::uint32_t flags = 0;
    InterfaceAddressFamily family = InterfaceAddressFamily::none; // none: the entry has no address
    // The address in numeric form (getnameinfo with NI_NUMERICHOST), as UTF-8 with
    // invalid bytes repaired; absent when there is no address or formatting failed.
    std::optional<std::string> numericHost;

    bool operator==(const InterfaceAddressEntry&) const = default;
};

// What the kernel tells of one interface beside its addresses (/sys/class/net
// and the routing table). Everything is false or absent for an unknown name.
struct NetworkInterfaceFacts {
    bool hasDevice = false;           // backed by a bus device ("device" link)
    bool isBridge = false;            // a software bridge ("bridge" folder)
    bool isTunTap = false;            // a tunnel or VPN device ("tun_flags")
    std::optional<int> hardwareType;  // ARPHRD_* ("type"): 1 for Ethernet and Wi-Fi
    bool carriesDefaultRoute = false; // an IPv4 default route leaves through it
    // The user named it in QUANDREL_INTERFACE (a bridge, or a virtual machine's or a
    // namespace's interface): eligible whatever it is, and preferred.
    bool namedForUse = false;

    // A physical Ethernet or wireless device: not a bridge, tunnel, container
    // (veth, macvlan) or VPN interface, none of which has a bus device.
    bool isPhysicalNetworkDevice() const { return hasDevice && !isBridge && !isTunTap && hardwareType == 1; }

    bool operator==(const NetworkInterfaceFacts&) const = default;
};

class NetworkInterfaceSource {
public:
    virtual ~NetworkInterfaceSource() = default;
    // The address list in the system's order; nothing when the query fails.
    virtual std::optional<std::vector<InterfaceAddressEntry>> interfaceAddresses() const = 0;
    virtual NetworkInterfaceFacts facts(std::string_view name) const = 0;
};

// Asks the running system afresh on every call; nothing is cached. The interface
// named by the environment variable QUANDREL_INTERFACE is `namedForUse`.
const NetworkInterfaceSource& systemNetworkInterfaceSource();

// A network interface as a DNS-SD result names it.
struct NetworkInterface {
    enum class Type { wifi, wiredEthernet, cellular, loopback, other };

    std::string name;
    Type type = Type::other;

    bool operator==(const NetworkInterface&) const = default;
};

} // namespace quandrel::platform
