#include "Platform/Network/Interfaces.hpp"

#include "Platform/Text/Unicode.hpp"

#include <charconv>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

namespace quandrel::platform {

namespace {

constexpr std::size_t numericHostBufferBytes = 1025;

std::optional<std::string> numericHostOf(const sockaddr* address, InterfaceAddressFamily family) {
    socklen_t length = 0;
    if (family == InterfaceAddressFamily::ipv4) {
        length = sizeof(sockaddr_in);
    } else if (family == InterfaceAddressFamily::ipv6) {
        length = sizeof(sockaddr_in6);
    } else {
        return std::nullopt;
    }
    char buffer[numericHostBufferBytes] = {};
    if (getnameinfo(address, length, buffer, sizeof buffer, nullptr, 0, NI_NUMERICHOST) != 0) {
        return std::nullopt;
    }
    return repairedUtf8(std::string_view(buffer, strnlen(buffer, sizeof buffer)));
}

// A name that can only name an entry of /sys/class/net, never a path elsewhere.
bool isPlainInterfaceName(std::string_view name) {
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        if (c == '/' || c == '\0' || static_cast<unsigned char>(c) <= 0x20) {
            return false;
        }
    }
    return true;
}

std::optional<int> readInteger(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// /proc/net/route: a line per route, in hexadecimal; the default route has
// destination and mask 0 and the "up" flag.
bool carriesIPv4DefaultRoute(std::string_view name) {
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) {
            continue;
        }
        unsigned long flagBits = 0;
        const auto parsed = std::from_chars(flags.data(), flags.data() + flags.size(), flagBits, 16);
        if (iface == name && destination == "00000000" && mask == "00000000" && parsed.ec == std::errc() &&
            (flagBits & 0x1) != 0) {
            return true;
        }
    }
    return false;
}

class SystemNetworkInterfaceSource final : public NetworkInterfaceSource {
public:
    std::optional<std::vector<InterfaceAddressEntry>> interfaceAddresses() const override {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            return std::nullopt;
        }
        std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
        std::vector<InterfaceAddressEntry> entries;
        for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
            InterfaceAddressEntry entry;
            entry.name = item->ifa_name != nullptr ? repairedUtf8(item->ifa_name) : std::string();
            entry.flags = item->ifa_flags;
            if (item->ifa_addr != nullptr) {
                switch (item->ifa_addr->sa_family) {
                case AF_INET:
                    entry.family = InterfaceAddressFamily::ipv4;
                    break;
                case AF_INET6:
                    entry.family = InterfaceAddressFamily::ipv6;
                    break;
                default:
                    entry.family = InterfaceAddressFamily::other;
                    break;
                }
                entry.numericHost = numericHostOf(item->ifa_addr, entry.family);
            }
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    NetworkInterfaceFacts facts(std::string_view name) const override {
        NetworkInterfaceFacts facts;
        if (!isPlainInterfaceName(name)) {
            return facts;
        }
        const std::filesystem::path folder = std::filesystem::path("/sys/class/net") / std::string(name);
        std::error_code error;
        if (!std::filesystem::exists(folder, error)) {
            return facts;
        }
        facts.hasDevice = std::filesystem::exists(folder / "device", error);
        facts.isBridge = std::filesystem::exists(folder / "bridge", error);
        facts.isTunTap = std::filesystem::exists(folder / "tun_flags", error);
        facts.hardwareType = readInteger(folder / "type");
        facts.carriesDefaultRoute = carriesIPv4DefaultRoute(name);
        const char* named = std::getenv("QUANDREL_INTERFACE");
        facts.namedForUse = named != nullptr && std::string_view(named) == name;
        return facts;
    }
};

} // namespace

const NetworkInterfaceSource& systemNetworkInterfaceSource() {
    static const SystemNetworkInterfaceSource source;
    return source;
}

} // namespace quandrel::platform
