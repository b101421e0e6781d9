#include "Core/Discovery/DiscoveryMulticastBrowser.hpp"
#include "Workspace/Discovery/Discovery+Catalog.hpp"
#include "Workspace/Discovery/Discovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quandrel {
namespace discovery_catalog_tests {
namespace {

using Code = DiscoveryObservationCode;
using std::chrono::seconds;
using time_point = std::chrono::system_clock::time_point;

const time_point observedAt{seconds(1'700'000'000)};
constexpr const char* localDevice = "local-device";

// Another Mac's advertisement, as its factory builds it.
DiscoveryAdvertisement remoteAdvertisement(std::string deviceID = "remote-device", std::string name = "Studio") {
    return DiscoveryAdvertisementFactory::make(deviceID, name, "192.168.1.20", 48225);
}

std::vector<std::string> namesAndIDs(const std::vector<NearbyDesktop>& devices) {
    std::vector<std::string> texts;
    for (const auto& device : devices) {
        texts.push_back(device.displayName + "/" + device.id);
    }
    return texts;
}

TEST(DiscoveryObservationCode, RawValuesAndMessages) {
    const struct {
        Code code;
        const char* rawValue;
        const char* message;
    } table[] = {
        {Code::accepted, "accepted", "Unified desktop accepted."},
        {Code::invalidAdvertisement, "invalid_advertisement", "Discovery data is incomplete or invalid."},
        {Code::selfDiscovery, "self_discovery", "The advertisement is this installation."},
        {Code::unsupportedPlatform, "unsupported_platform", "Only a Windows or Mac desktop can be a Workspace Host."},
        {Code::unsupportedRole, "unsupported_role", "The advertisement is not a Unified desktop App."},
        {Code::unsupportedEndpoint, "unsupported_endpoint", "The advertisement is not a Bridge Session endpoint."},
        {Code::unsupportedFraming, "unsupported_framing", "The advertised framing is not supported."},
        {Code::missingWorkspaceHostCapability, "missing_workspace_host_capability",
         "The endpoint cannot Host a Workspace."},
    };
    ASSERT_EQ(std::size(table), DiscoveryObservationCodes::allCases.size());
    for (std::size_t i = 0; i < std::size(table); ++i) {
        EXPECT_EQ(DiscoveryObservationCodes::allCases[i], table[i].code);
        EXPECT_EQ(toString(table[i].code), table[i].rawValue);
        EXPECT_EQ(message(table[i].code), table[i].message);
        EXPECT_EQ(parseDiscoveryObservationCode(table[i].rawValue), table[i].code);
    }
    EXPECT_EQ(parseDiscoveryObservationCode("Accepted"), std::nullopt);
    EXPECT_EQ(parseDiscoveryObservationCode("accepted "), std::nullopt);
}

TEST(DiscoveryCatalog, JudgesEachCheckInOrder) {
    using Edit = std::function<void(DiscoveryAdvertisement&)>;
    const struct {
        const char* what;
        Edit edit;
        Code code;
    } cases[] = {
        {"legacy service name", [](auto& a) { a.service = "_quandrl._tcp"; }, Code::invalidAdvertisement},
        {"protocol version 0.2", [](auto& a) { a.protocolVersion = "0.2"; }, Code::invalidAdvertisement},
        {"blank device id", [](auto& a) { a.deviceId = " \n\t"; }, Code::invalidAdvertisement},
        {"blank display name", [](auto& a) { a.displayName = "   "; }, Code::invalidAdvertisement},
        {"host localhost", [](auto& a) { a.host = "localhost"; }, Code::invalidAdvertisement},
        {"host 127.0.0.1", [](auto& a) { a.host = "127.0.0.1"; }, Code::invalidAdvertisement},
        {"port 0", [](auto& a) { a.port = 0; }, Code::invalidAdvertisement},
        {"port 65536", [](auto& a) { a.port = 65'536; }, Code::invalidAdvertisement},
        {"expires in 0", [](auto& a) { a.expiresInSeconds = 0; }, Code::invalidAdvertisement},
        {"invalid data from this installation",
         [](auto& a) {
             a.deviceId = localDevice;
             a.port = 0;
         },
         Code::invalidAdvertisement},
        {"this installation, whatever its platform",
         [](auto& a) {
             a.deviceId = localDevice;
             a.platform = "ipados";
         },
         Code::selfDiscovery},
        {"padded local id is another device", [](auto& a) { a.deviceId = std::string(" ") + localDevice; },
         Code::accepted},
        {"platform ipados", [](auto& a) { a.platform = "ipados"; }, Code::unsupportedPlatform},
        {"platform android", [](auto& a) { a.platform = "android"; }, Code::unsupportedPlatform},
        {"platform unknown", [](auto& a) { a.platform = "MacOS"; }, Code::unsupportedPlatform},
        {"no platform", [](auto& a) { a.platform.reset(); }, Code::unsupportedPlatform},
        {"windows", [](auto& a) { a.platform = "windows"; }, Code::accepted},
        {"no app role", [](auto& a) { a.appRole.reset(); }, Code::unsupportedRole},
        {"another app role", [](auto& a) { a.appRole = "mobile"; }, Code::unsupportedRole},
        {"no endpoint kind", [](auto& a) { a.endpointKind.reset(); }, Code::unsupportedEndpoint},
        {"another endpoint kind", [](auto& a) { a.endpointKind = "display_stream"; }, Code::unsupportedEndpoint},
        {"no framing", [](auto& a) { a.framing.reset(); }, Code::unsupportedFraming},
        {"another framing", [](auto& a) { a.framing = "tcp.binary"; }, Code::unsupportedFraming},
        {"no workspace.host", [](auto& a) { a.capabilities = {"screen.host", "Workspace.host", "workspace.host "}; },
         Code::missingWorkspaceHostCapability},
        {"status, target, cadence and fallback are not looked at",
         [](auto& a) {
             a.status = "";
             a.target = "";
             a.cadenceSeconds = -1;
             a.manualFallback = {};
             a.sessionTarget = "anything";
         },
         Code::accepted},
    };
    for (const auto& c : cases) {
        auto advertisement = remoteAdvertisement();
        c.edit(advertisement);
        const auto observation = DiscoveryCatalog::validate(advertisement, localDevice, observedAt);
        EXPECT_EQ(observation.code, c.code) << c.what;
        EXPECT_EQ(observation.message, message(c.code)) << c.what;
        EXPECT_EQ(observation.accepted(), c.code == Code::accepted) << c.what;
        EXPECT_EQ(observation.device.has_value(), c.code == Code::accepted) << c.what;
    }
}

TEST(DiscoveryCatalog, AcceptedDeviceCarriesTheAdvertisementAsReceived) {
    auto advertisement = remoteAdvertisement(" remote-device ", " Studio ");
    advertisement.deviceId = " remote-device ";
    advertisement.displayName = " Studio ";
    advertisement.platform = "windows";
    advertisement.capabilities = {"screen.host", "workspace.host", "screen.host", "clipboard.receive"};
    advertisement.expiresInSeconds = 6;
    const auto observation = DiscoveryCatalog::validate(advertisement, localDevice, observedAt);
    ASSERT_TRUE(observation.device);
    const auto& device = *observation.device;
    EXPECT_EQ(device.id, " remote-device ");
    EXPECT_EQ(device.displayName, " Studio ");
    EXPECT_EQ(device.platform, WorkspacePlatform::windows);
    EXPECT_EQ(device.host, "192.168.1.20");
    EXPECT_EQ(device.port, 48225);
    EXPECT_EQ(device.sessionTarget, "bridge-session://192.168.1.20:48225");
    EXPECT_EQ(device.endpointKind, "bridge_session");
    EXPECT_EQ(device.framing, "tcp.length-prefixed-json");
    EXPECT_EQ(device.capabilities, (std::vector<std::string>{"clipboard.receive", "screen.host", "workspace.host"}));
    EXPECT_EQ(device.lastSeenAt, observedAt);
    EXPECT_EQ(device.expiresAt, observedAt + seconds(6));
    EXPECT_FALSE(device.dnsSdRoute);
    EXPECT_EQ(device.dnsSdConnection, nullptr);
    EXPECT_FALSE(device.discoveryRequestID);
    EXPECT_FALSE(device.discoveryInstanceID);
}

TEST(DiscoveryCatalog, KeepsTheNewestObservationUntilItExpires) {
    DiscoveryCatalog catalog;
    auto first = remoteAdvertisement("remote-device", "Old Name");
    first.expiresInSeconds = 60;
    EXPECT_TRUE(catalog.observe(first, localDevice, observedAt).accepted());
    // The later one wins, even though it expires sooner.
    EXPECT_TRUE(catalog.observe(remoteAdvertisement("remote-device", "New Name"), localDevice, observedAt + seconds(1))
                    .accepted());
    EXPECT_EQ(namesAndIDs(catalog.activeDevices(observedAt + seconds(1))),
              (std::vector<std::string>{"New Name/remote-device"}));

    // A refused advertisement leaves the stored entries alone.
    auto foreign = remoteAdvertisement("remote-device", "Tablet");
    foreign.platform = "ipados";
    EXPECT_EQ(catalog.observe(foreign, localDevice, observedAt + seconds(2)).code, Code::unsupportedPlatform);
    EXPECT_EQ(namesAndIDs(catalog.activeDevices(observedAt + seconds(2))),
              (std::vector<std::string>{"New Name/remote-device"}));

    // Expiry is observation time + 6 s: listed one instant before, gone at it.
    const auto expiresAt = observedAt + seconds(7);
    EXPECT_EQ(catalog.activeDevices(expiresAt - std::chrono::nanoseconds(1)).size(), 1u);
    EXPECT_TRUE(catalog.activeDevices(expiresAt).empty());
    // The sweep dropped it: an earlier time does not bring it back.
    EXPECT_TRUE(catalog.activeDevices(observedAt).empty());
}

TEST(DiscoveryCatalog, ObservingSweepsExpiredHostsAndRemoveAllEmpties) {
    DiscoveryCatalog catalog;
    catalog.observe(remoteAdvertisement("a", "A"), localDevice, observedAt);
    // Another host observed once the first expired sweeps the first out.
    catalog.observe(remoteAdvertisement("b", "B"), localDevice, observedAt + seconds(6));
    EXPECT_EQ(namesAndIDs(catalog.activeDevices(observedAt)), (std::vector<std::string>{"B/b"}));
    catalog.removeAll();
    EXPECT_TRUE(catalog.activeDevices(observedAt).empty());
}

TEST(DiscoveryCatalog, ListsByNameIgnoringCaseThenIdentifier) {
    DiscoveryCatalog catalog;
    for (const auto& [id, name] : {std::pair{"1", "beta"}, {"2", "alpha"}, {"3", "Alpha"}, {"b", "Zed"}, {"a", "Zed"},
                                   {"4", "Émile"}, {"5", "Eve"}, {"6", "Fox"}}) {
        ASSERT_TRUE(catalog.observe(remoteAdvertisement(id, name), localDevice, observedAt).accepted());
    }
    const auto listed = namesAndIDs(catalog.activeDevices(observedAt));
    ASSERT_EQ(listed.size(), 8u);
    // Alpha and alpha compare equal without case: both before beta, in either order.
    EXPECT_EQ(std::vector<std::string>(listed.begin() + 2, listed.end()),
              (std::vector<std::string>{"beta/1", "Émile/4", "Eve/5", "Fox/6", "Zed/a", "Zed/b"}));
    EXPECT_TRUE((listed[0] == "Alpha/3" && listed[1] == "alpha/2") ||
                (listed[0] == "alpha/2" && listed[1] == "Alpha/3"));
}

TEST(DiscoveryCatalog, CallsFromSeveralThreadsRunOneAtATime) {
    DiscoveryCatalog catalog;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&catalog, t] {
            for (int i = 0; i < 50; ++i) {
                const auto id = std::to_string(t) + "-" + std::to_string(i);
                catalog.observe(remoteAdvertisement(id, "Desk " + id), localDevice, observedAt);
                if (i % 10 == 0) {
                    (void)catalog.activeDevices(observedAt);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(catalog.activeDevices(observedAt).size(), 200u);
}

// ---- This machine's advertisement ----

TEST(DiscoveryAdvertisementFactory, BuildsTheWholeAdvertisementFromTrimmedValues) {
    const auto advertisement =
        DiscoveryAdvertisementFactory::make(" local-device\n", "\tStudio ", "  192.168.1.20  ", 48225);
    EXPECT_EQ(advertisement.service, "_quandrel._tcp");
    EXPECT_EQ(advertisement.protocolVersion, "0.1");
    EXPECT_EQ(advertisement.deviceId, "local-device");
    EXPECT_EQ(advertisement.displayName, "Studio");
    EXPECT_EQ(advertisement.status, "discoverable");
    EXPECT_EQ(advertisement.host, "192.168.1.20");
    EXPECT_EQ(advertisement.capabilities, DiscoveryContract::hostCapabilities());
    EXPECT_EQ(advertisement.capabilities.size(), 19u);
    EXPECT_EQ(advertisement.port, 48225);
    EXPECT_EQ(advertisement.target, "192.168.1.20:48225");
    EXPECT_EQ(advertisement.sessionTarget, "bridge-session://192.168.1.20:48225");
    EXPECT_EQ(advertisement.cadenceSeconds, 2);
    EXPECT_EQ(advertisement.expiresInSeconds, 6);
    EXPECT_EQ(advertisement.manualFallback.status, "manual-only fallback available");
    EXPECT_EQ(advertisement.manualFallback.connectInfo, "Bridge Session target: 192.168.1.20:48225");
    EXPECT_EQ(advertisement.platform, "macos");
    EXPECT_EQ(advertisement.appRole, "desktop_unified");
    EXPECT_EQ(advertisement.endpointKind, "bridge_session");
    EXPECT_EQ(advertisement.framing, "tcp.length-prefixed-json");

    // Another Mac's catalog accepts it; this one's own sees itself.
    EXPECT_EQ(DiscoveryCatalog::validate(advertisement, "other-mac", observedAt).code, Code::accepted);
    EXPECT_EQ(DiscoveryCatalog::validate(advertisement, "local-device", observedAt).code,
              Code::selfDiscovery);
}

TEST(DiscoveryAdvertisementFactory, RefusesInOrder) {
    const auto emptyValue = [](const char* name) {
        return [name](const std::exception& error) {
            const auto* contract = dynamic_cast<const WorkspaceContractError*>(&error);
            EXPECT_NE(contract, nullptr);
            if (contract != nullptr) {
                EXPECT_EQ(*contract, WorkspaceContractError::emptyValue(name));
            }
            EXPECT_EQ(std::string(error.what()), std::string("A non-empty ") + name + " is required.");
        };
    };
    const auto invalid = [](const char* text) {
        return [text](const std::exception& error) {
            const auto* browser = dynamic_cast<const DiscoveryMulticastBrowserError*>(&error);
            EXPECT_NE(browser, nullptr);
            if (browser != nullptr) {
                EXPECT_EQ(*browser, DiscoveryMulticastBrowserError::invalidAdvertisement(text));
            }
        };
    };
    const struct {
        const char* what;
        const char* deviceID;
        const char* name;
        const char* host;
        std::uint16_t port;
        std::function<void(const std::exception&)> check;
    } cases[] = {
        {"empty device id first", " ", "", "224.0.0.251", 0, emptyValue("local device ID")},
        {"then the display name", "id", "\n", "", 0, emptyValue("display name")},
        {"then the host", "id", "Studio", " \t", 0, emptyValue("advertised Host")},
        {"multicast host", "id", "Studio", "224.0.0.251", 0, invalid("A concrete reachable Host address is required.")},
        {"loopback host", "id", "Studio", "127.0.0.1", 48225,
         invalid("A concrete reachable Host address is required.")},
        {"port 0", "id", "Studio", "192.168.1.20", 0, invalid("A ready listener port is required.")},
    };
    for (const auto& c : cases) {
        try {
            DiscoveryAdvertisementFactory::make(c.deviceID, c.name, c.host, c.port);
            ADD_FAILURE() << c.what;
        } catch (const std::exception& error) {
            SCOPED_TRACE(c.what);
            c.check(error);
        }
    }
}

} // namespace
} // namespace discovery_catalog_tests
} // namespace quandrel
