#include "HarnessKit/BridgeClient/BridgeSessionEndpoint.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionFrames.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace bridge_session_vocabulary_tests {
namespace {

template <class E, std::size_t N, class Parse>
void expectWordsBothWays(const std::array<E, N>& all, const std::vector<std::string>& words, Parse parse) {
    ASSERT_EQ(all.size(), words.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(toString(all[i]), words[i]);
        EXPECT_EQ(parse(words[i]), all[i]);
        std::string upper = words[i];
        upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
        EXPECT_FALSE(parse(upper)) << upper;
        EXPECT_FALSE(parse(words[i] + " ")) << words[i];
    }
    EXPECT_FALSE(parse(""));
    EXPECT_FALSE(parse("online"));
}

TEST(BridgeSessionVocabulary, EveryWordBothWaysAndNothingElse) {
    expectWordsBothWays(allBridgeSessionStates,
                        {"no_device", "discovering", "connecting", "paired_online", "paired_offline",
                         "reconnecting", "failed", "removed", "closed"},
                        parseBridgeSessionState);
    expectWordsBothWays(allBridgeSessionEndpointSources, {"discovered", "manual"},
                        parseBridgeSessionEndpointSource);
    expectWordsBothWays(allBridgeDiscoveryUXStatuses,
                        {"local_network_permission_needed", "browsing", "host_found", "no_hosts_found",
                         "stale_expired", "manual_fallback", "permission_denied"},
                        parseBridgeDiscoveryUXStatus);
}

TEST(BridgeSessionEndpoint, ManualEndpointAndItsTexts) {
    const auto endpoint = BridgeSessionEndpoint::manual("192.0.2.10", 48225, "Desk PC");
    EXPECT_EQ(endpoint.source, BridgeSessionEndpointSource::manual);
    EXPECT_EQ(endpoint.target(), "192.0.2.10:48225");
    EXPECT_EQ(endpoint.lastSeen, "Manual entry");
    EXPECT_EQ(endpoint.manualFallbackStatus, "Manual connect");
    EXPECT_TRUE(endpoint.capabilities.empty());
    EXPECT_EQ(endpoint.capabilitySummary(), "No capabilities advertised");
    EXPECT_FALSE(endpoint.deviceId);
    EXPECT_FALSE(endpoint.sessionTarget);

    const auto unchecked = BridgeSessionEndpoint::manual("", 0, "", "pc-1");
    EXPECT_EQ(unchecked.target(), ":0");
    EXPECT_EQ(unchecked.deviceId, "pc-1");
    EXPECT_EQ(BridgeSessionEndpoint::manual("fe80::1", 7, "v6").target(), "fe80::1:7");

    auto advertised = endpoint;
    advertised.capabilities = {"clipboard.send", "file.send"};
    EXPECT_EQ(advertised.capabilitySummary(), "clipboard.send, file.send");
    advertised.capabilities = {"clipboard.send"};
    EXPECT_EQ(advertised.capabilitySummary(), "clipboard.send");

    auto seenLater = endpoint;
    seenLater.lastSeen = "just now";
    EXPECT_NE(seenLater, endpoint);
}

DiscoveryAdvertisement advertisement(std::int64_t port) {
    DiscoveryAdvertisement ad;
    ad.service = "_quandrel._tcp";
    ad.deviceId = "pc-7";
    ad.displayName = "Office PC";
    ad.status = "ignored";
    ad.host = "192.0.2.7";
    ad.capabilities = {"display.host", "clipboard.send"};
    ad.port = port;
    ad.target = "not read";
    ad.sessionTarget = "bridge-session-001";
    ad.manualFallback = {"Manual connect available", "192.0.2.7:48225"};
    return ad;
}

TEST(BridgeSessionEndpoint, FromAnAdvertisementClampsThePortAndTakesTheHostOverride) {
    const auto endpoint =
        BridgeSessionEndpoint::discovered(advertisement(48225), std::nullopt, "seen 1s ago");
    EXPECT_EQ(endpoint, (BridgeSessionEndpoint{BridgeSessionEndpointSource::discovered,
                                               "192.0.2.7",
                                               48225,
                                               "Office PC",
                                               "pc-7",
                                               {"display.host", "clipboard.send"},
                                               "seen 1s ago",
                                               "bridge-session-001",
                                               "Manual connect available"}));
    EXPECT_EQ(BridgeSessionEndpoint::discovered(advertisement(70'000), std::nullopt, "").port, 65'535);
    EXPECT_EQ(BridgeSessionEndpoint::discovered(advertisement(-1), std::nullopt, "").port, 0);
    EXPECT_EQ(BridgeSessionEndpoint::discovered(advertisement(0), std::nullopt, "").port, 0);
    EXPECT_EQ(BridgeSessionEndpoint::discovered(advertisement(1), "10.9.8.7", "").host, "10.9.8.7");
    EXPECT_EQ(BridgeSessionEndpoint::discovered(advertisement(1), "", "").host, "");
}

WindowsBridgeServiceDiscovery record() {
    WindowsBridgeServiceDiscovery r;
    r.status = "discoverable";
    r.service = "_quandrel._tcp";
    r.deviceId = "pc-7";
    r.displayName = "Office PC";
    r.host = "pc7.local";
    r.port = 48225;
    r.target = "pc7.local:48225";
    r.sessionTarget = "bridge-session-001";
    r.capabilities = {"file.send"};
    r.manualFallback = {"Manual connect available", "ignored"};
    return r;
}

TEST(BridgeSessionEndpoint, FromADiscoveryRecordChecksInOrder) {
    const auto endpoint = BridgeSessionEndpoint::discovered(record(), "now");
    EXPECT_EQ(endpoint, (BridgeSessionEndpoint{BridgeSessionEndpointSource::discovered,
                                               "pc7.local",
                                               48225,
                                               "Office PC",
                                               "pc-7",
                                               {"file.send"},
                                               "now",
                                               "bridge-session-001",
                                               "Manual connect available"}));

    struct Case {
        std::function<void(WindowsBridgeServiceDiscovery&)> change;
        BridgeSessionEndpointError error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[](auto& r) { r.status = "hidden", r.service = "x", r.port = 0, r.target = "y"; },
         BridgeSessionEndpointError::discoveryUnavailable("hidden"),
         "Roraroz Oroziv Izaveri discovery is not selectable while status is hidden."},
        {[](auto& r) { r.service = "_other._tcp", r.port = -1; },
         BridgeSessionEndpointError::invalidService("_other._tcp"),
         "Unexpected Roraroz Oroziv Izaveri discovery service: _other._tcp."},
        {[](auto& r) { r.port = 0; }, BridgeSessionEndpointError::invalidPort(0),
         "Invalid Roraroz Oroziv Izaveri discovery port: 0."},
        {[](auto& r) { r.port = 65'536; }, BridgeSessionEndpointError::invalidPort(65'536),
         "Invalid Roraroz Oroziv Izaveri discovery port: 65536."},
        {[](auto& r) { r.port = -1; }, BridgeSessionEndpointError::invalidPort(-1),
         "Invalid Roraroz Oroziv Izaveri discovery port: -1."},
        {[](auto& r) { r.target = "PC7.local:48225"; },
         BridgeSessionEndpointError::invalidTarget("PC7.local:48225"),
         "Invalid Roraroz Oroziv Izaveri discovery target: PC7.local:48225."},
        {[](auto& r) { r.target = "pc7.local:48225 "; },
         BridgeSessionEndpointError::invalidTarget("pc7.local:48225 "),
         "Invalid Roraroz Oroziv Izaveri discovery target: pc7.local:48225 ."},
    };
    for (const auto& c : cases) {
        auto r = record();
        c.change(r);
        try {
            BridgeSessionEndpoint::discovered(r, "now");
            ADD_FAILURE() << c.text;
        } catch (const BridgeSessionEndpointError& e) {
            EXPECT_EQ(e, c.error);
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

} // namespace
} // namespace bridge_session_vocabulary_tests
} // namespace quandrel
