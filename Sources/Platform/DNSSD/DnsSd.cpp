#include "Platform/DNSSD/DnsSd.hpp"

#include <charconv>

namespace quandrel::platform {

namespace {

// The number of a trailing " (N)" (N from 1, no leading zero), with the text before it.
std::optional<std::pair<std::string_view, unsigned long>> collisionSuffix(std::string_view name) {
    if (name.size() < 4 || name.back() != ')') {
        return std::nullopt;
    }
    const auto open = name.rfind(" (");
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    const auto digits = name.substr(open + 2, name.size() - open - 3);
    if (digits.empty() || digits.size() > 9 || digits.front() == '0') {
        return std::nullopt;
    }
    unsigned long number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return std::pair{name.substr(0, open), number};
}

} // namespace

std::string nextCollisionName(std::string_view name) {
    std::string_view base = name;
    unsigned long number = 1;
    if (const auto suffix = collisionSuffix(name)) {
        base = suffix->first;
        number = suffix->second;
    }
    const std::string suffix = " (" + std::to_string(number + 1) + ")";
    std::size_t keep = base.size();
    if (keep + suffix.size() > maximumServiceNameLength) {
        keep = maximumServiceNameLength - suffix.size();
        // Never cut a UTF-8 sequence in two.
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) {
            --keep;
        }
    }
    return std::string(base.substr(0, keep)) + suffix;
}

void useSystemDnsSdForServiceEndpoints() {
    if (!serviceEndpointResolver()) {
        setServiceEndpointResolver(systemDnsSdBackend());
    }
}

} // namespace quandrel::platform
