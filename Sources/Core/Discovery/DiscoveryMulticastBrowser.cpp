#include "Core/Discovery/DiscoveryMulticastBrowser.hpp"

#include "Platform/Sockets/Sockets.hpp"
#include "Platform/Text/Text.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <vector>

namespace quandrel {

void DiscoveryMulticastBrowserError::describeSelf() {
    switch (kind) {
    case Case::invalidAdvertisement:
    case Case::invalidConfiguration:
        setDescription(message);
        return;
    case Case::posix:
        setDescription(operation + " failed: " + std::strerror(code));
        return;
    case Case::timeout:
        setDescription("Timed out after " + platform::shortestDecimal(seconds) +
                       " seconds waiting for discovery advertisement.");
        return;
    }
}

DiscoveryMulticastBrowserError DiscoveryMulticastBrowserError::invalidAdvertisement(std::string message) {
    DiscoveryMulticastBrowserError e(Case::invalidAdvertisement);
    e.message = std::move(message);
    e.describeSelf();
    return e;
}

DiscoveryMulticastBrowserError DiscoveryMulticastBrowserError::invalidConfiguration(std::string message) {
    DiscoveryMulticastBrowserError e(Case::invalidConfiguration);
    e.message = std::move(message);
    e.describeSelf();
    return e;
}

DiscoveryMulticastBrowserError DiscoveryMulticastBrowserError::posix(std::string operation,
                                                                     std::int32_t code) {
    DiscoveryMulticastBrowserError e(Case::posix);
    e.operation = std::move(operation);
    e.code = code;
    e.describeSelf();
    return e;
}

DiscoveryMulticastBrowserError DiscoveryMulticastBrowserError::timeout(double seconds) {
    DiscoveryMulticastBrowserError e(Case::timeout);
    e.seconds = seconds;
    e.describeSelf();
    return e;
}

bool DiscoveryMulticastBrowserError::operator==(const DiscoveryMulticastBrowserError& other) const {
    if (kind != other.kind) {
        return false;
    }
    switch (kind) {
    case Case::invalidAdvertisement:
    case Case::invalidConfiguration:
        return message == other.message;
    case Case::posix:
        return operation == other.operation && code == other.code;
    case Case::timeout:
        return seconds == other.seconds;
    }
    return false;
}

namespace {

[[noreturn]] void throwPosix(const char* operation, int code) {
    throw DiscoveryMulticastBrowserError::posix(operation, code);
}

void setIntOption(int fd, int level, int option, const char* operation) {
    const int one = 1;
    if (::setsockopt(fd, level, option, &one, sizeof one) != 0) {
        throwPosix(operation, errno);
    }
}

// The receive time-out: none (all zero) for 0 or less. A positive limit below
// one microsecond becomes one microsecond, or it would read as "no limit".
timeval receiveTimeout(double timeout) {
    const double limit = timeout > 0 ? timeout : 0;
    const double whole = std::trunc(limit);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(whole);
    tv.tv_usec = static_cast<suseconds_t>((limit - whole) * 1'000'000);
    if (limit > 0 && tv.tv_sec == 0 && tv.tv_usec == 0) {
        tv.tv_usec = 1;
    }
    return tv;
}

} // namespace

DiscoveryAdvertisement DiscoveryMulticastBrowser::browse(double timeout) const {
    // 2^63 seconds: nothing at or above it fits the system's time-out.
    if (!std::isfinite(timeout) || timeout >= 9'223'372'036'854'775'808.0) {
        throw DiscoveryMulticastBrowserError::invalidConfiguration("Invalid discovery timeout: " +
                                                                   platform::shortestDecimal(timeout));
    }

    platform::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!socket.valid()) {
        throwPosix("socket", errno);
    }
    const int fd = socket.get();
    setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, "setsockopt(SO_REUSEADDR)");
    setIntOption(fd, SOL_SOCKET, SO_REUSEPORT, "setsockopt(SO_REUSEPORT)");

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throwPosix("bind", errno);
    }

    // inet_addr also takes the short and hexadecimal forms; its failure value
    // is all ones, so 255.255.255.255 is refused with the rest.
    const in_addr_t groupAddress = ::inet_addr(group.c_str());
    if (groupAddress == INADDR_NONE) {
        throw DiscoveryMulticastBrowserError::invalidConfiguration("Invalid multicast group: " + group);
    }
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = groupAddress;
    membership.imr_interface.s_addr = htonl(INADDR_ANY); // the system picks the interface
    if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        throwPosix("setsockopt(IP_ADD_MEMBERSHIP)", errno);
    }

    const timeval limit = receiveTimeout(timeout);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
        throwPosix("setsockopt(SO_RCVTIMEO)", errno);
    }

    std::vector<std::uint8_t> buffer(65'535, 0);
    ssize_t received = -1;
    for (;;) {
        received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received >= 0) {
            break;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            throw DiscoveryMulticastBrowserError::timeout(timeout);
        }
        throwPosix("recv", error);
    }

    auto advertisement = ProtocolDecoder::decodeDiscoveryAdvertisement(
        ByteView(buffer.data(), static_cast<std::size_t>(received)));
    if (advertisement.service != ProtocolConstants::serviceName) {
        throw DiscoveryMulticastBrowserError::invalidAdvertisement("Unexpected service: " +
                                                                   advertisement.service);
    }
    if (advertisement.protocolVersion != ProtocolConstants::version) {
        throw DiscoveryMulticastBrowserError::invalidAdvertisement("Unexpected protocol_version: " +
                                                                   advertisement.protocolVersion);
    }
    return advertisement;
}

} // namespace quandrel
