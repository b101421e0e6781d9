#pragma once

#include "Platform/Core/Error.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace quandrel {

// Failures of the legacy multicast discovery; the broadcaster and the
// advertisement builders report theirs with the same cases.
class DiscoveryMulticastBrowserError : public Error {
public:
    enum class Case { invalidAdvertisement, invalidConfiguration, posix, timeout };

    Case kind;
    std::string message;   // invalidAdvertisement, invalidConfiguration
    std::string operation; // posix
    std::int32_t code = 0; // posix: the errno value
    double seconds = 0;    // timeout

    static DiscoveryMulticastBrowserError invalidAdvertisement(std::string message);
    static DiscoveryMulticastBrowserError invalidConfiguration(std::string message);
    static DiscoveryMulticastBrowserError posix(std::string operation, std::int32_t code);
    static DiscoveryMulticastBrowserError timeout(double seconds);

    bool operator==(const DiscoveryMulticastBrowserError& other) const;

private:
    explicit DiscoveryMulticastBrowserError(Case c) : kind(c) {}
    void describeSelf();
};

// One-shot, blocking listener for the legacy discovery advertisement: joins the
// group, takes the first datagram and decodes it. Every call owns its socket.
struct DiscoveryMulticastBrowser {
    static constexpr std::string_view defaultGroup = "239.255.42.42";
    static constexpr std::uint16_t defaultPort = 48220;

    std::string group; // dotted IPv4
    std::uint16_t port = 0;

    // Waits up to `timeout` seconds for one datagram. A timeout of 0 or less
    // means no limit (the call blocks until a datagram arrives): callers must
    // pass a positive limit. A timeout that is not finite, or too large for the
    // system, fails with invalidConfiguration before any socket is opened.
    // Throws DiscoveryMulticastBrowserError, or the decoder's JsonReadError when
    // the datagram is no advertisement.
    DiscoveryAdvertisement browse(double timeout) const;
};

} // namespace quandrel
