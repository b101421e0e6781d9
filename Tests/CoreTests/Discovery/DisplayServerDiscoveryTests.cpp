#include "Platform/Json/Json.hpp"
#include "Core/Discovery/DisplayServerDiscovery.hpp"

#include "Platform/Host/HostName.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "Core/Discovery/DiscoveryMulticastBrowser.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace display_server_discovery_tests {
namespace {

using namespace quandrel;
using namespace std::chrono_literals;
using BrowserError = DiscoveryMulticastBrowserError;

namespace {

template <class Call> BrowserError browserError(Call call) {
    try {
        call();
    } catch (const BrowserError& e) {
        return e;
    }
    ADD_FAILURE() << "no DiscoveryMulticastBrowserError";
    return BrowserError::invalidConfiguration("<none>");
}

} // namespace

TEST(DisplayServerDiscovery, SupportedHosts) {
    for (const char* host :
         {"192.168.1.20", " 10.0.0.5\n", "host-a.local", "bad-.example", "300.1.1.1", "169.254.10.3",
          "223.255.255.255", "240.0.0.1", "Studio-Mac", "a", "x.localhost.example"}) {
        EXPECT_TRUE(DisplayServerDiscovery::isSupportedHost(host)) << host;
    }
    for (const std::string& host : std::vector<std::string>{"",
                                                            "  ",
                                                            "0.0.0.0",
                                                            "255.255.255.255",
                                                            "127.0.0.1",
                                                            "127.255.0.9",
                                                            "224.0.0.251",
                                                            "239.255.42.42",
                                                            "localhost",
                                                            "LocalHost",
                                                            "printer.localhost",
                                                            "-bad.example",
                                                            "under_score.example",
                                                            "studio-",
                                                            "studio.",
                                                            "::1",
                                                            "fe80::1",
                                                            "stu dio",
                                                            "stüdio",
                                                            std::string("10.0.0.1\0x", 10)}) {
        EXPECT_FALSE(DisplayServerDiscovery::isSupportedHost(host)) << host;
    }
}

TEST(DisplayServerDiscovery, MakesTheAdvertisementOfAListener) {
    const auto ad =
        DisplayServerDiscovery::makeAdvertisement(" 192.0.2.10\n", 50123, " Studio ", " mac-1 ");
    DiscoveryAdvertisement expected;
    expected.service = "_quandrel._tcp";
    expected.protocolVersion = "0.1";
    expected.deviceId = "mac-1";
    expected.displayName = "Studio";
    expected.status = "discoverable";
    expected.host = "192.0.2.10";
    expected.capabilities = {"display.host"};
    expected.port = 50123;
    expected.target = "192.0.2.10:50123";
    expected.sessionTarget = "direct-screen://192.0.2.10:50123";
    expected.cadenceSeconds = 2;
    expected.expiresInSeconds = 6;
    expected.manualFallback = {"manual-only fallback available", "Direct Screen target: 192.0.2.10:50123"};
    expected.platform = "macos";
    expected.appRole = "host";
    expected.endpointKind = "direct_screen";
    expected.framing = "tcp.length-prefixed-binary-display-stream";
    EXPECT_EQ(ad, expected);

    EXPECT_EQ(DisplayServerDiscovery::makeAdvertisement("host-a", 0, "Studio", "mac-1").target,
              "host-a:0");
    // Without a name, the computer's own.
    const auto named = DisplayServerDiscovery::makeAdvertisement("host-a", 1, std::nullopt, "mac-1");
    EXPECT_EQ(named.displayName, platform::localizedHostName().value_or("Mac Virtual Screen"));
    EXPECT_FALSE(named.displayName.empty());

    const auto emptyName =
        BrowserError::invalidAdvertisement("Mac display server name and device id must not be empty.");
    EXPECT_EQ(browserError([] { DisplayServerDiscovery::makeAdvertisement("host-a", 1, "   ", "mac-1"); }),
              emptyName);
    EXPECT_EQ(browserError([] { DisplayServerDiscovery::makeAdvertisement("host-a", 1, "Studio", "\n"); }),
              emptyName);
    for (const char* host : {"127.0.0.1", "localhost", "", "fe80::1"}) {
        EXPECT_EQ(
            browserError([&] { DisplayServerDiscovery::makeAdvertisement(host, 1, "Studio", "mac-1"); }),
            BrowserError::invalidAdvertisement(
                "Mac display server host must be a reachable IPv4 address or DNS name."))
            << host;
    }
}

TEST(DiscoveryMulticastBroadcaster, RefusesABadConfigurationAndLeavesNothingOpen) {
    const auto ad = DisplayServerDiscovery::makeAdvertisement("192.0.2.10", 50123, "Studio", "mac-1");
    const DiscoveryMulticastBroadcaster broadcaster{"239.255.42.42", 48220};
    EXPECT_EQ(browserError([&] { broadcaster.broadcast(ad, 0, 1); }),
              BrowserError::invalidConfiguration("repeat count must be positive"));
    for (const double cadence : {0.0, -1.0, std::nan("")}) {
        EXPECT_EQ(browserError([&] { broadcaster.broadcast(ad, 1, cadence); }),
                  BrowserError::invalidConfiguration("cadence must be positive"));
    }
    const auto before = platform::openDescriptorCount();
    for (const char* group : {"not-a-group", "239.255.42", ""}) {
        const DiscoveryMulticastBroadcaster bad{group, 48220};
        const auto error = browserError([&] { bad.broadcast(ad, 1, 1); });
        EXPECT_EQ(error,
                  BrowserError::invalidConfiguration(std::string("Invalid multicast group: ") + group));
        EXPECT_EQ(error.description(), std::string("Invalid multicast group: ") + group);
    }
    EXPECT_EQ(platform::openDescriptorCount(), before);
}

// ---- Inside the multicast namespace (scripts/run-in-multicast-netns) ----

namespace {

#define REQUIRE_MULTICAST_NAMESPACE()                                                                        \
    if (const char* marker = std::getenv("QUANDREL_TEST_NETNS");                                             \
        marker == nullptr || std::string(marker) != "multicast") {                                           \
        GTEST_SKIP() << "joins a multicast group: run through scripts/run-in-multicast-netns";               \
    }

// A socket that joined the group on `port`, with a short receive time-out.
platform::UniqueFd groupMember(std::uint16_t port) {
    platform::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM, 0));
    const int one = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    EXPECT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = ::inet_addr("239.255.42.42");
    EXPECT_EQ(::setsockopt(socket.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership), 0);
    const timeval limit{0, 500'000};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return socket;
}

} // namespace

TEST(DiscoveryMulticastInNamespace, BroadcasterSendsOneDatagramPerRound) {
    REQUIRE_MULTICAST_NAMESPACE();
    const auto member = groupMember(48221);
    const auto ad = DisplayServerDiscovery::makeAdvertisement("198.18.0.1", 50123, "Studio", "mac-1");
    const auto before = platform::openDescriptorCount();
    const auto started = std::chrono::steady_clock::now();
    DiscoveryMulticastBroadcaster{"239.255.42.42", 48221}.broadcast(ad, 3, 0.1);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed.count(), 0.2);
    EXPECT_LT(elapsed.count(), 2.0);
    EXPECT_EQ(platform::openDescriptorCount(), before);

    std::vector<std::string> received;
    char buffer[65'536];
    for (;;) {
        const ssize_t n = ::recv(member.get(), buffer, sizeof buffer, 0);
        if (n < 0) {
            break; // the time-out: nothing more came
        }
        received.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    ASSERT_EQ(received.size(), 3u);
    for (const auto& datagram : received) {
        EXPECT_EQ(datagram, platform::writeJson(ad.toJson())); // wire style: "\/" in the session target
        EXPECT_NE(datagram.find(R"("session_target":"direct-screen:\/\/198.18.0.1:50123")"),
                  std::string::npos);
    }
}

TEST(DiscoveryMulticastInNamespace, BrowserReceivesTheBroadcastAdvertisement) {
    REQUIRE_MULTICAST_NAMESPACE();
    const auto ad = DisplayServerDiscovery::makeAdvertisement("198.18.0.1", 50123, "Studio", "mac-1");
    const DiscoveryMulticastBrowser browser{std::string(DiscoveryMulticastBrowser::defaultGroup),
                                            DiscoveryMulticastBrowser::defaultPort};
    auto result = std::async(std::launch::async, [browser] { return browser.browse(5); });
    const DiscoveryMulticastBroadcaster broadcaster{"239.255.42.42", 48220};
    // The browser may join after the first datagrams: send until it has one.
    for (int round = 0; round < 100 && result.wait_for(50ms) != std::future_status::ready; ++round) {
        broadcaster.broadcast(ad, 1, 1);
    }
    EXPECT_EQ(result.get(), ad);
}

#undef REQUIRE_MULTICAST_NAMESPACE

} // namespace
} // namespace display_server_discovery_tests
