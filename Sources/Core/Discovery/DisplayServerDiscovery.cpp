#include "Core/Discovery/DisplayServerDiscovery.hpp"

#include "Platform/Host/HostName.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/Discovery/DiscoveryMulticastBrowser.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace quandrel {

namespace {

bool isAsciiAlphanumeric(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// ^[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?$
bool isHostName(std::string_view text) {
    if (text.empty() || !isAsciiAlphanumeric(text.front()) || !isAsciiAlphanumeric(text.back())) {
        return false;
    }
    for (const char c : text) {
        if (!isAsciiAlphanumeric(c) && c != '.' && c != '-') {
            return false;
        }
    }
    return true;
}

} // namespace

bool DisplayServerDiscovery::isSupportedHost(std::string_view host) {
    const std::string trimmed = platform::trimWhitespaceAndNewlines(host);
    if (trimmed.empty()) {
        return false;
    }
    in_addr address{};
    // A NUL would end the text early for inet_pton; such a text is no address.
    if (trimmed.find('\0') == std::string::npos && inet_pton(AF_INET, trimmed.c_str(), &address) == 1) {
        const std::uint32_t value = ntohl(address.s_addr);
        const std::uint32_t firstOctet = value >> 24;
        return value != 0 && value != 0xFFFF'FFFFu && firstOctet != 127 &&
               !(firstOctet >= 224 && firstOctet <= 239);
    }
    const std::string lower = platform::lowercased(trimmed);
    if (lower == "localhost" || lower.ends_with(".localhost")) {
        return false;
    }
    return isHostName(trimmed);
}

DiscoveryAdvertisement
DisplayServerDiscovery::makeAdvertisement(std::string_view host, std::uint16_t displayPort,
                                             const std::optional<std::string>& displayName,
                                             std::string_view deviceID) {
    const std::string trimmedHost = platform::trimWhitespaceAndNewlines(host);
    if (!isSupportedHost(trimmedHost)) {
        throw DiscoveryMulticastBrowserError::invalidAdvertisement(
            "Mac display server host must be a reachable IPv4 address or DNS name.");
    }
    const std::string name = platform::trimWhitespaceAndNewlines(
        displayName ? *displayName : platform::localizedHostName().value_or("Mac Virtual Screen"));
    const std::string device = platform::trimWhitespaceAndNewlines(deviceID);
    if (name.empty() || device.empty()) {
        throw DiscoveryMulticastBrowserError::invalidAdvertisement(
            "Mac display server name and device id must not be empty.");
    }
    const std::string target = trimmedHost + ":" + platform::decimal(std::int64_t{displayPort});

    DiscoveryAdvertisement advertisement;
    advertisement.service = std::string(ProtocolConstants::serviceName);
    advertisement.protocolVersion = std::string(ProtocolConstants::version);
    advertisement.deviceId = device;
    advertisement.displayName = name;
    advertisement.status = "discoverable";
    advertisement.host = trimmedHost;
    advertisement.capabilities = {"display.host"};
    advertisement.port = displayPort;
    advertisement.target = target;
    advertisement.sessionTarget = "direct-screen://" + target;
    advertisement.cadenceSeconds = cadenceSeconds;
    advertisement.expiresInSeconds = expirySeconds;
    advertisement.manualFallback = {"manual-only fallback available", "Direct Screen target: " + target};
    advertisement.platform = "macos";
    advertisement.appRole = "host";
    advertisement.endpointKind = "direct_screen";
    advertisement.framing = "tcp.length-prefixed-binary-display-stream";
    return advertisement;
}

void DiscoveryMulticastBroadcaster::broadcast(const DiscoveryAdvertisement& advertisement,
                                              std::int64_t repeatCount, double cadence) const {
    using Error = DiscoveryMulticastBrowserError;
    if (repeatCount < 1) {
        throw Error::invalidConfiguration("repeat count must be positive");
    }
    if (!(cadence > 0)) {
        throw Error::invalidConfiguration("cadence must be positive");
    }
    const std::string datagram = platform::writeJson(advertisement.toJson());

    platform::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!socket.valid()) {
        throw Error::posix("socket", errno);
    }
    const unsigned char ttl = 1; // the datagrams stay on the local network
    if (::setsockopt(socket.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
        throw Error::posix("setsockopt(IP_MULTICAST_TTL)", errno);
    }
    const unsigned char loop = 1; // processes on this computer hear them too
    if (::setsockopt(socket.get(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
        throw Error::posix("setsockopt(IP_MULTICAST_LOOP)", errno);
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    if (group.find('\0') != std::string::npos ||
        ::inet_pton(AF_INET, group.c_str(), &destination.sin_addr) != 1) {
        throw Error::invalidConfiguration("Invalid multicast group: " + group);
    }
    // The cadence may be far longer than a sleep can express; such a wait never ends anyway.
    const auto pause = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::min(cadence, 86'400.0 * 365 * 100)));
    for (std::int64_t round = 0; round < repeatCount; ++round) {
        const ssize_t sent = ::sendto(socket.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
        if (sent < 0 || static_cast<std::size_t>(sent) != datagram.size()) {
            throw Error::posix("sendto", errno);
        }
        if (round + 1 < repeatCount) {
            std::this_thread::sleep_for(pause);
        }
    }
}

} // namespace quandrel
