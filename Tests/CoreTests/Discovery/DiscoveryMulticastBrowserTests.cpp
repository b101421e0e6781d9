#include "Platform/Json/Json.hpp"
#include "Core/Discovery/DiscoveryMulticastBrowser.hpp"

#include "Platform/Sockets/Sockets.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

using namespace quandrel;
using namespace std::chrono_literals;
using BrowserError = DiscoveryMulticastBrowserError;

namespace quandrel {
void PrintTo(const DiscoveryMulticastBrowserError& error, std::ostream* out) {
    *out << error.what();
}
} // namespace quandrel

namespace {

template <class Call> BrowserError browseError(Call call) {
    try {
        call();
    } catch (const BrowserError& e) {
        return e;
    }
    ADD_FAILURE() << "no DiscoveryMulticastBrowserError";
    return BrowserError::invalidConfiguration("<none>");
}

} // namespace

// ---- Anywhere: these fail before the group is joined, so nothing is sent ----

TEST(DiscoveryMulticastBrowser, DescribesItsErrors) {
    EXPECT_STREQ(BrowserError::timeout(1.5).what(),
                 "Timed out after 1.5 seconds waiting for discovery advertisement.");
    EXPECT_STREQ(BrowserError::timeout(2).what(),
                 "Timed out after 2.0 seconds waiting for discovery advertisement.");
    EXPECT_EQ(BrowserError::posix("recv", EBADF).description(),
              std::string("recv failed: ") + std::strerror(EBADF));
    EXPECT_STREQ(BrowserError::invalidAdvertisement("Unexpected service: x").what(), "Unexpected service: x");
    EXPECT_NE(BrowserError::invalidAdvertisement("a"), BrowserError::invalidConfiguration("a"));
    EXPECT_EQ(DiscoveryMulticastBrowser::defaultGroup, "239.255.42.42");
    EXPECT_EQ(DiscoveryMulticastBrowser::defaultPort, 48220);
}

TEST(DiscoveryMulticastBrowser, RefusesAnInvalidGroupAndClosesItsSocket) {
    const auto before = platform::openDescriptorCount();
    for (const char* group : {"not-an-address", "255.255.255.255", "", "239.255.42.42.1", "239.255.42.256"}) {
        const DiscoveryMulticastBrowser browser{group, 0};
        EXPECT_EQ(browseError([&] { browser.browse(1); }),
                  BrowserError::invalidConfiguration(std::string("Invalid multicast group: ") + group));
    }
    EXPECT_EQ(platform::openDescriptorCount(), before);
}

TEST(DiscoveryMulticastBrowser, RefusesALimitThatIsNoTimeOut) {
    const auto before = platform::openDescriptorCount();
    const DiscoveryMulticastBrowser browser{std::string(DiscoveryMulticastBrowser::defaultGroup), 0};
    for (double limit : {std::nan(""), double(INFINITY), -double(INFINITY), 1e19}) {
        const BrowserError error = browseError([&] { browser.browse(limit); });
        EXPECT_EQ(error.kind, BrowserError::Case::invalidConfiguration) << limit;
        EXPECT_EQ(error.message.rfind("Invalid discovery timeout: ", 0), 0u) << error.message;
    }
    EXPECT_EQ(platform::openDescriptorCount(), before);
}

TEST(DiscoveryMulticastBrowser, ReportsAFailedBind) {
    // A socket without address reuse holds the port, so the browser's bind fails.
    platform::UniqueFd holder(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const int port = platform::boundIPv4Port(holder.get());
    ASSERT_GT(port, 0);

    const auto before = platform::openDescriptorCount();
    const DiscoveryMulticastBrowser browser{"239.255.42.42", static_cast<std::uint16_t>(port)};
    const BrowserError error = browseError([&] { browser.browse(1); });
    EXPECT_EQ(error, BrowserError::posix("bind", EADDRINUSE));
    EXPECT_EQ(error.description(), std::string("bind failed: ") + std::strerror(EADDRINUSE));
    EXPECT_EQ(platform::openDescriptorCount(), before);
}

// ---- Inside the multicast namespace (scripts/run-in-multicast-netns) ----
// These join a group; the ctest entry QuandrelCoreTests.DiscoveryMulticastInNamespace
// runs them in a namespace with only lo, so no datagram or IGMP report leaves the machine.

namespace {

bool insideMulticastNamespace() {
    const char* marker = std::getenv("QUANDREL_TEST_NETNS");
    return marker != nullptr && std::string(marker) == "multicast";
}

#define REQUIRE_MULTICAST_NAMESPACE()                                                                        \
    if (!insideMulticastNamespace()) {                                                                       \
        GTEST_SKIP() << "joins a multicast group: run through scripts/run-in-multicast-netns";               \
    }

void sendDatagram(const std::string& payload, std::uint16_t port) {
    platform::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM, 0));
    ASSERT_TRUE(socket.valid());
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(port);
    group.sin_addr.s_addr = ::inet_addr(std::string(DiscoveryMulticastBrowser::defaultGroup).c_str());
    ASSERT_GE(::sendto(socket.get(), payload.data(), payload.size(), 0,
                       reinterpret_cast<const sockaddr*>(&group), sizeof group),
              0)
        << std::strerror(errno);
}

// Browses on a worker while this thread sends `payload` every 50 ms (after
// `delay`), since the browser may join the group after the first datagrams.
DiscoveryAdvertisement browseWhileSending(double limit, const std::string& payload,
                                          std::chrono::milliseconds delay = 0ms) {
    const DiscoveryMulticastBrowser browser{std::string(DiscoveryMulticastBrowser::defaultGroup),
                                            DiscoveryMulticastBrowser::defaultPort};
    auto result = std::async(std::launch::async, [browser, limit] { return browser.browse(limit); });
    std::this_thread::sleep_for(delay);
    for (int attempt = 0; attempt < 100 && result.wait_for(50ms) != std::future_status::ready; ++attempt) {
        sendDatagram(payload, DiscoveryMulticastBrowser::defaultPort);
    }
    return result.get();
}

DiscoveryAdvertisement sampleAdvertisement() {
    DiscoveryAdvertisement ad;
    ad.service = "_quandrel._tcp";
    ad.protocolVersion = "0.1";
    ad.deviceId = "mac-1";
    ad.displayName = "Studio";
    ad.status = "discoverable";
    ad.host = "198.18.0.1";
    ad.capabilities = {"display.host"};
    ad.port = 48224;
    ad.target = "198.18.0.1:48224";
    ad.sessionTarget = "direct-screen://198.18.0.1:48224";
    ad.cadenceSeconds = 2;
    ad.expiresInSeconds = 6;
    ad.manualFallback = {"manual-only fallback available", "Direct Screen target: 198.18.0.1:48224"};
    ad.platform = "macos";
    return ad;
}

} // namespace

TEST(DiscoveryMulticastInNamespace, ReceivesAndDecodesAnAdvertisement) {
    REQUIRE_MULTICAST_NAMESPACE();
    const auto before = platform::openDescriptorCount();
    const auto sent = sampleAdvertisement();
    EXPECT_EQ(browseWhileSending(5, platform::writeJson(sent.toJson())), sent);
    EXPECT_EQ(platform::openDescriptorCount(), before);
}

TEST(DiscoveryMulticastInNamespace, NegativeLimitWaitsWithoutLimit) {
    REQUIRE_MULTICAST_NAMESPACE();
    const auto sent = sampleAdvertisement();
    EXPECT_EQ(browseWhileSending(-1, platform::writeJson(sent.toJson()), 300ms), sent);
}

TEST(DiscoveryMulticastInNamespace, TimesOutAfterTheLimit) {
    REQUIRE_MULTICAST_NAMESPACE();
    const auto before = platform::openDescriptorCount();
    const DiscoveryMulticastBrowser browser{"239.255.42.42", DiscoveryMulticastBrowser::defaultPort};
    const auto started = std::chrono::steady_clock::now();
    const BrowserError error = browseError([&] { browser.browse(1.5); });
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(error, BrowserError::timeout(1.5));
    EXPECT_STREQ(error.what(), "Timed out after 1.5 seconds waiting for discovery advertisement.");
    EXPECT_GE(elapsed.count(), 1.4);
    EXPECT_LT(elapsed.count(), 10.0);
    EXPECT_EQ(platform::openDescriptorCount(), before);
}

TEST(DiscoveryMulticastInNamespace, LimitBelowOneMicrosecondStillTimesOut) {
    REQUIRE_MULTICAST_NAMESPACE();
    const DiscoveryMulticastBrowser browser{"239.255.42.42", DiscoveryMulticastBrowser::defaultPort};
    auto result = std::async(std::launch::async, [&] { return browseError([&] { browser.browse(1e-9); }); });
    if (result.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "a positive limit waited without limit";
        while (result.wait_for(50ms) != std::future_status::ready) {
            sendDatagram("{}", DiscoveryMulticastBrowser::defaultPort); // wake it
        }
    }
    EXPECT_EQ(result.get(), BrowserError::timeout(1e-9));
}

TEST(DiscoveryMulticastInNamespace, RefusesTheFirstDatagramWhenItIsNoAdvertisementOfThisProtocol) {
    REQUIRE_MULTICAST_NAMESPACE();
    auto withField = [](auto change) {
        auto ad = sampleAdvertisement();
        change(ad);
        return platform::writeJson(ad.toJson());
    };
    const std::pair<std::string, BrowserError> refused[] = {
        {withField([](auto& ad) { ad.service = "_quandrl._tcp"; }),
         BrowserError::invalidAdvertisement("Unexpected service: _quandrl._tcp")},
        {withField([](auto& ad) { ad.protocolVersion = "0.2"; }),
         BrowserError::invalidAdvertisement("Unexpected protocol_version: 0.2")},
        {withField([](auto& ad) { ad.protocolVersion = "0.1 "; }),
         BrowserError::invalidAdvertisement("Unexpected protocol_version: 0.1 ")},
    };
    for (const auto& [payload, expected] : refused) {
        EXPECT_EQ(browseError([&, &payload = payload] { browseWhileSending(5, payload); }), expected);
    }
    // Datagrams that are not an advertisement fail with the decoder's error.
    for (const std::string payload : {"not json", "", "[]", R"({"service":"_quandrel._tcp"})"}) {
        EXPECT_THROW(browseWhileSending(5, payload), platform::JsonReadError) << payload;
    }
}
