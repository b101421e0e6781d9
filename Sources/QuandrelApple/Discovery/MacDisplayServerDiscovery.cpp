#include "QuandrelApple/Discovery/MacDisplayServerDiscovery.hpp"

#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"

#include <arpa/inet.h>
#include <string>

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

bool MacDisplayServerDiscovery::isSupportedHost(std::string_view host) {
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

} // namespace quandrel
