// The tablet client's values: its contract, the host endpoint it dials, its
// session, control and screen frames and the checks that go with them.

#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tablet_workspace_frames_tests {
namespace {

using namespace quandrel;
using namespace std::chrono_literals;
namespace Contract = TabletWorkspaceContract;

namespace {

using Date = std::chrono::system_clock::time_point;
const Date fixedNow = Date{} + 1'800'000'000s;
const TabletWallClock fixedClock = [] { return fixedNow; };

TabletWorkspaceEndpoint endpointWith(std::string deviceID, std::string host, std::uint16_t port,
                                          std::vector<std::string> capabilities = {"workspace.host"},
                                          Date expiresAt = fixedNow + 60s, std::string platform = "macos",
                                          std::optional<std::string> target = std::nullopt) {
    const std::string trimmedHost =
        host.find_first_not_of(' ') == std::string::npos
            ? host
            : host.substr(host.find_first_not_of(' '),
                          host.find_last_not_of(' ') - host.find_first_not_of(' ') + 1);
    return TabletWorkspaceEndpoint::make(
        std::move(deviceID), "Studio", std::move(platform), host, port,
        target.value_or("bridge-session://" + trimmedHost + ":" + std::to_string(port)),
        std::move(capabilities), expiresAt, std::nullopt, nullptr, std::nullopt, std::nullopt, fixedClock);
}

bool refusedEndpoint(const std::function<void()>& make) {
    try {
        make();
    } catch (const TabletWorkspaceError& error) {
        return error == TabletWorkspaceError::invalidEndpoint();
    }
    return false;
}

DiscoveryAdvertisement advertisement() {
    DiscoveryAdvertisement ad;
    ad.service = "_quandrel._tcp";
    ad.protocolVersion = "0.1";
    ad.deviceId = " mac-1 ";
    ad.displayName = "Studio";
    ad.status = "discoverable";
    ad.host = "10.0.0.5";
    ad.port = 48'225;
    ad.target = "10.0.0.5:48225";
    ad.sessionTarget = "bridge-session://10.0.0.5:48225";
    ad.capabilities = {"workspace.host", "screen.host", "workspace.host"};
    ad.cadenceSeconds = 2;
    ad.expiresInSeconds = 6;
    ad.platform = "macos";
    ad.appRole = "desktop_unified";
    ad.endpointKind = "bridge_session";
    ad.framing = "tcp.length-prefixed-json";
    return ad;
}

TabletControlInputSample sample(std::uint64_t eventID) {
    return {eventID, 1, "touch", "moved", 0.5, 0.5, std::nullopt, std::nullopt, std::nullopt, 100};
}

} // namespace

// ---- Contract ----

TEST(TabletWorkspaceContract, PicksThePencilKindOnlyForTheExactWord) {
    EXPECT_EQ(Contract::controlInputKind({}), "touch");
    EXPECT_EQ(Contract::controlInputKind(Contract::touchOnlyClientCapabilities()), "touch");
    EXPECT_EQ(Contract::controlInputKind(Contract::touchPencilClientCapabilities()), "touch_pencil");
    EXPECT_EQ(Contract::controlInputKind(Contract::tabletFeatureClientCapabilities()), "touch_pencil");
    EXPECT_EQ(Contract::controlInputKind({"Input.pencil", "input.pencil "}), "touch");
}

TEST(TabletWorkspaceContract, SetsAndOperationIdentifiers) {
    EXPECT_EQ(Contract::clientCapabilities(), Contract::screenOnlyClientCapabilities());
    EXPECT_EQ(Contract::phoneDesktopFeatureClientCapabilities(), Contract::phoneFeatureClientCapabilities());
    EXPECT_EQ(Contract::phoneFeatureClientCapabilities().size(), 19u);
    EXPECT_EQ(Contract::tabletFeatureClientCapabilities().size(), 20u);
    EXPECT_EQ(Contract::touchPencilClientCapabilities().back(), "input.pencil");
    EXPECT_EQ(Contract::featureFrameTypes().size(), 20u);
    EXPECT_TRUE(Contract::featureFrameTypes().contains("workspace.clipboard.image.offer"));
    EXPECT_FALSE(Contract::featureFrameTypes().contains("workspace.control.state"));
    EXPECT_FALSE(Contract::featureFrameTypes().contains("workspace.request.state"));

    const auto first = Contract::makeFeatureOperationID("clip");
    const auto second = Contract::makeFeatureOperationID("clip");
    EXPECT_NE(first, second);
    EXPECT_EQ(first.size(), 41u);
    EXPECT_EQ(first.substr(0, 5), "clip-");
    EXPECT_EQ(first.substr(5).find_first_not_of("0123456789abcdef-"), std::string::npos);
    EXPECT_EQ(Contract::makeFeatureOperationID("").front(), '-');
}

// ---- Errors and identity ----

TEST(TabletWorkspaceError, CasesCompareByKindAndMessage) {
    EXPECT_STREQ(TabletWorkspaceError::invalidFrame("Workspace state is unsupported.").what(),
                 "Workspace state is unsupported.");
    EXPECT_NE(TabletWorkspaceError::invalidFrame("A."), TabletWorkspaceError::invalidFrame("A"));
    EXPECT_STREQ(TabletWorkspaceError::invalidFrame("").what(), "");
    EXPECT_NE(TabletWorkspaceError::staleOwner(), TabletWorkspaceError::closed());
    EXPECT_NE(TabletWorkspaceError::invalidEndpoint(), TabletWorkspaceError::staleOwner());
    EXPECT_NE((TabletWorkspaceIdentity{"pad", "Pad", "a"}),
              (TabletWorkspaceIdentity{"pad", "Pad", "b"}));
}

// ---- Endpoint ----

TEST(TabletWorkspaceEndpoint, RefusesWhatMayNotBeDialled) {
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Case> refused = {
        {"device id of spaces", [] { endpointWith("   ", "10.0.0.5", 48'225); }},
        {"platform with a capital",
         [] { endpointWith("mac-1", "10.0.0.5", 1, {"workspace.host"}, fixedNow + 60s, "macOS"); }},
        {"platform with a space",
         [] { endpointWith("mac-1", "10.0.0.5", 1, {"workspace.host"}, fixedNow + 60s, " macos"); }},
        {"127.0.0.1", [] { endpointWith("mac-1", "127.0.0.1", 48'225); }},
        {"0.0.0.0", [] { endpointWith("mac-1", "0.0.0.0", 48'225); }},
        {"239.1.2.3", [] { endpointWith("mac-1", "239.1.2.3", 48'225); }},
        {"localhost", [] { endpointWith("mac-1", "localhost", 48'225); }},
        {"printer.localhost", [] { endpointWith("mac-1", "printer.localhost", 48'225); }},
        {"leading hyphen", [] { endpointWith("mac-1", "-studio.local", 48'225); }},
        {"empty host", [] { endpointWith("mac-1", "", 48'225); }},
        {"port 0", [] { endpointWith("mac-1", "10.0.0.5", 0); }},
        {"no workspace.host", [] { endpointWith("mac-1", "10.0.0.5", 48'225, {"screen.host"}); }},
        {"expires now", [] { endpointWith("mac-1", "10.0.0.5", 48'225, {"workspace.host"}, fixedNow); }},
        {"target of the untrimmed host",
         [] {
             endpointWith("mac-1", " 10.0.0.5 ", 48'225, {"workspace.host"}, fixedNow + 60s, "macos",
                          "bridge-session:// 10.0.0.5 :48225");
         }},
    };
    for (const auto& each : refused) {
        EXPECT_TRUE(refusedEndpoint(each.make)) << each.name;
    }

    const auto padded =
        endpointWith(" mac-1 ", " 10.0.0.5 ", 48'225, {"workspace.host", "screen.host", "workspace.host"});
    EXPECT_EQ(padded.deviceID(), "mac-1");
    EXPECT_EQ(padded.host(), "10.0.0.5");
    EXPECT_EQ(padded.capabilities(), (std::vector<std::string>{"screen.host", "workspace.host"}));
    EXPECT_EQ(padded.target(), "10.0.0.5:48225");
    EXPECT_EQ(padded.platformLabel(), "Mac");
    EXPECT_TRUE(padded.isExpired(padded.expiresAt()));
    EXPECT_FALSE(padded.isExpired(padded.expiresAt() - 1ms));
    EXPECT_EQ(endpointWith("mac-1", "studio-mac.local", 7, {"workspace.host"}, fixedNow + 1s, "windows")
                  .platformLabel(),
              "Windows");
}

TEST(TabletWorkspaceEndpoint, AdvertisementExpiryMustCoverItsCadence) {
    const auto endpoint = TabletWorkspaceEndpoint::fromAdvertisement(advertisement(), fixedNow);
    EXPECT_EQ(endpoint.deviceID(), "mac-1");
    EXPECT_EQ(endpoint.expiresAt(), fixedNow + 6s);
    EXPECT_EQ(endpoint.capabilities(), (std::vector<std::string>{"screen.host", "workspace.host"}));
    EXPECT_FALSE(endpoint.dnsSdRoute().has_value());

    struct Case {
        std::int64_t expires;
        std::int64_t cadence;
    };
    for (const auto& [expires, cadence] : {Case{0, 0}, Case{2, 5}}) {
        auto ad = advertisement();
        ad.expiresInSeconds = expires;
        ad.cadenceSeconds = cadence;
        EXPECT_TRUE(refusedEndpoint([&] { TabletWorkspaceEndpoint::fromAdvertisement(ad, fixedNow); }))
            << expires << "/" << cadence;
    }
    auto noRole = advertisement();
    noRole.appRole.reset();
    EXPECT_TRUE(refusedEndpoint([&] { TabletWorkspaceEndpoint::fromAdvertisement(noRole, fixedNow); }));
    auto loopback = advertisement();
    loopback.host = "127.0.0.1";
    loopback.target = "127.0.0.1:48225";
    loopback.sessionTarget = "bridge-session://127.0.0.1:48225";
    EXPECT_TRUE(
        refusedEndpoint([&] { TabletWorkspaceEndpoint::fromAdvertisement(loopback, fixedNow); }));
}

TEST(TabletWorkspaceEndpoint, ResolvedIdentityNeedsAPortAndAFutureExpiry) {
    const auto make = [](std::int64_t port, std::chrono::seconds age) {
        DnsSdWorkspaceIdentity identity;
        identity.requestID = "request-1";
        identity.instanceID = "instance-1";
        identity.hostDeviceID = "mac-1";
        identity.displayName = "Studio";
        identity.platform = "macos";
        identity.host = "10.0.0.5";
        identity.port = port;
        identity.sessionTarget = "bridge-session://10.0.0.5:" + std::to_string(port);
        identity.capabilities = {"workspace.host"};
        identity.expiresInSeconds = 30;
        DnsSdWorkspaceService service{
            {platform::NetworkEndpoint::hostPort("10.0.0.5", 48'225), "instance-1"}, "Studio", fixedNow};
        return TabletWorkspaceEndpoint::fromResolved(
            DnsSdResolvedWorkspaceIdentity(service, identity, fixedNow - age, nullptr), fixedClock);
    };
    const auto endpoint = make(48'225, 0s);
    EXPECT_EQ(endpoint.discoveryRequestID(), "request-1");
    EXPECT_EQ(endpoint.discoveryInstanceID(), "instance-1");
    EXPECT_TRUE(endpoint.dnsSdRoute().has_value());
    EXPECT_TRUE(refusedEndpoint([&] { make(70'000, 0s); }));
    EXPECT_TRUE(refusedEndpoint([&] { make(-1, 0s); }));
    EXPECT_TRUE(refusedEndpoint([&] { make(48'225, 31s); }));
}

// ---- Session frames ----

TEST(TabletWorkspaceSessionFrames, RequestWritesTheHostsKeysWithoutNulls) {
    const auto endpoint =
        endpointWith("mac-1", "10.0.0.5", 48'225, {"workspace.host", "b", "workspace.host"});
    const TabletWorkspaceIdentity identity{"pad-1", "Pad", "pad-key"};
    const TabletWorkspaceRequestFrame bare("request-1", endpoint, identity, std::nullopt, {},
                                                std::nullopt, std::nullopt);
    const auto json = bare.toJson();
    EXPECT_EQ(json.at("client_platform"), "ipados");
    EXPECT_EQ(json.at("client_capabilities"), platform::Json::array());
    EXPECT_EQ(json.at("endpoint_capabilities"), (platform::Json{"b", "workspace.host"}));
    for (const char* key : {"expected_host_binding_key", "journey_hint", "qr_invitation", "recovery"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }

    const TabletWorkspaceRequestFrame full("request-1", endpoint, identity, "host-key",
                                                {"workspace.client", "screen.viewer", "workspace.client"},
                                                WorkspaceEntryIntent::screenShare,
                                                WorkspaceRecoveryReference{"r0", "s0", "c0"});
    const auto written = full.toJson();
    EXPECT_EQ(written.at("client_capabilities"), (platform::Json{"screen.viewer", "workspace.client"}));
    EXPECT_EQ(written.at("recovery").at("session_id"), "s0");
    EXPECT_EQ(TabletWorkspaceRequestFrame::fromJson(written), full);
    auto badJourney = written;
    badJourney["journey_hint"] = "karaoke";
    EXPECT_ANY_THROW(TabletWorkspaceRequestFrame::fromJson(badJourney));
}

TEST(TabletWorkspaceSessionFrames, StateFrameShapes) {
    const platform::Json base = {{"type", "workspace.request.state"},
                                 {"protocol_version", "0.1"},
                                 {"request_id", "r"},
                                 {"host_device_id", "h"},
                                 {"client_device_id", "c"},
                                 {"state", "pending"},
                                 {"requires_pairing", false},
                                 {"challenge", nullptr},
                                 {"message", "Waiting"},
                                 {"extra", 1}};
    EXPECT_FALSE(TabletWorkspaceStateFrame::fromJson(base).challenge.has_value());
    for (const char* key : {"message", "requires_pairing"}) {
        auto without = base;
        without.erase(key);
        EXPECT_ANY_THROW(TabletWorkspaceStateFrame::fromJson(without)) << key;
    }
    auto numeric = base;
    numeric["requires_pairing"] = 1;
    EXPECT_ANY_THROW(TabletWorkspaceStateFrame::fromJson(numeric));

    const TabletWorkspaceConfirmFrame confirm("r", "h", "c", "123456");
    auto written = confirm.toJson();
    written["confirmed"] = false;
    written.erase("type");
    const auto read = TabletWorkspaceConfirmFrame::fromJson(written);
    EXPECT_EQ(read.type, "workspace.request.confirm");
    EXPECT_EQ(read.protocolVersion, "0.1");
    EXPECT_TRUE(read.confirmed);
    EXPECT_EQ(
        TabletWorkspaceEndFrame("s", "c", "pad").toJson().dump(),
        R"({"type":"workspace.session.end","protocol_version":"0.1","session_id":"s","connection_instance_id":"c","ended_by_device_id":"pad"})");
}

// ---- Screen frames ----

TEST(TabletScreenFrames, StateAndStopCarryTheirOwnTypeAndReasonDefaults) {
    TabletScreenOfferFrame offer;
    offer.requestID = "r";
    offer.screenOperationID = "op";
    offer.streamID = "stream";
    const TabletScreenStateFrame state(offer, "active", "Viewing");
    auto json = state.toJson();
    json.erase("type");
    json.erase("protocol_version");
    const auto read = TabletScreenStateFrame::fromJson(json);
    EXPECT_EQ(read, state);
    json.erase("message");
    EXPECT_ANY_THROW(TabletScreenStateFrame::fromJson(json));

    EXPECT_EQ(TabletScreenStopFrame(offer, "").reason, "screen_stop");
    EXPECT_EQ(TabletScreenStopFrame(offer, " ").reason, " ");

    offer.type = "workspace.screen.state"; // the dispatch judges the type, not the reader
    offer.mode = "mirror";
    EXPECT_EQ(TabletScreenOfferFrame::fromJson(offer.toJson()).type, "workspace.screen.state");
}

TEST(TabletScreenStreamValidator, TiesAStreamToItsOffer) {
    TabletScreenOfferFrame offer;
    offer.requestID = "r";
    offer.hostDeviceID = "h";
    offer.clientDeviceID = "c";
    offer.sessionID = "s";
    offer.screenOperationID = "op";
    offer.streamID = "stream";
    offer.codec = "video/h264-annexb";
    offer.transport = "tcp.length-prefixed-binary-display-stream";
    offer.sourceWidth = 1920;
    offer.sourceHeight = 1080;
    DisplayStreamStart start;
    start.sessionId = "s";
    start.streamId = "stream";
    start.hostDeviceId = "h";
    start.receiverDeviceId = "c";
    start.requestId = "r";
    start.displayOperationId = "op";
    start.codec = offer.codec;
    start.transport = offer.transport;
    start.width = 640; // sizes are not compared
    start.fpsTarget = 24;
    EXPECT_NO_THROW(TabletScreenStreamValidator::validate(start, offer));

    const std::vector<std::function<void(DisplayStreamStart&, TabletScreenOfferFrame&)>> breaks = {
        [](auto& s, auto&) { s.sessionId = "other"; },
        [](auto& s, auto&) { s.streamId = "other"; },
        [](auto& s, auto&) { s.hostDeviceId.reset(); },
        [](auto& s, auto&) { s.receiverDeviceId = "other"; },
        [](auto& s, auto&) { s.requestId.reset(); },
        [](auto& s, auto&) { s.displayOperationId = "other"; },
        [](auto& s, auto&) { s.codec = "video/hevc"; },
        [](auto& s, auto&) { s.transport = "udp"; },
        [](auto&, auto& o) { o.targetFPS = 30; },
    };
    for (std::size_t index = 0; index < breaks.size(); ++index) {
        auto broken = start;
        auto brokenOffer = offer;
        breaks[index](broken, brokenOffer);
        EXPECT_THROW(TabletScreenStreamValidator::validate(broken, brokenOffer),
                     TabletWorkspaceError)
            << index;
    }
}

// ---- Control frames ----

TEST(TabletControlFrames, BuildFromTheOfferAndRequest) {
    TabletScreenOfferFrame offer;
    offer.requestID = "r";
    offer.clientDeviceID = "pad";
    offer.screenOperationID = "screen-op";
    const TabletControlRequestFrame request(offer, "control-1", "touch");
    EXPECT_EQ(request.requesterDeviceID, "pad");
    EXPECT_EQ(request.type, "workspace.control.request");
    EXPECT_EQ(TabletControlStopFrame(request, "pad", "").reason, "user_stop");
    EXPECT_EQ(TabletControlStopFrame(request, "pad", " ").reason, " ");
    const TabletControlInputBatchFrame batch(request, {sample(1)});
    EXPECT_EQ(batch.operationID, "control-1");
    EXPECT_EQ(TabletControlInputBatchFrame::fromJson(batch.toJson()), batch);

    platform::Json state = {{"type", "workspace.control.state"},
                            {"protocol_version", "0.1"},
                            {"request_id", "r"},
                            {"host_device_id", "h"},
                            {"client_device_id", "pad"},
                            {"session_id", "s"},
                            {"connection_instance_id", "c"},
                            {"operation_id", "control-1"},
                            {"screen_operation_id", "screen-op"},
                            {"state", "active"},
                            {"message", "ok"},
                            {"reason_code", nullptr}};
    const auto read = TabletControlStateFrame::fromJson(state);
    EXPECT_FALSE(read.reasonCode.has_value());
    EXPECT_FALSE(read.toJson().contains("reason_code"));
    auto otherType = request.toJson();
    otherType["type"] = "workspace.something";
    EXPECT_EQ(TabletControlRequestFrame::fromJson(otherType).type, "workspace.something");
}

TEST(TabletControlWireValidator, SampleRuleBoundaries) {
    const auto rejects = [](const std::vector<TabletControlInputSample>& samples) -> std::string {
        try {
            TabletControlWireValidator::validate(samples);
            return "";
        } catch (const TabletWorkspaceError& error) {
            return error.text;
        }
    };
    const std::string size = "Control input batch size is unsupported.";
    const std::string rule = "Control samples must be ordered, normalized, and use contact ids 1 or 2.";
    std::vector<TabletControlInputSample> full;
    for (std::uint64_t id = 1; id <= 64; ++id) {
        full.push_back(sample(id));
    }
    EXPECT_EQ(rejects(full), "");
    full.push_back(sample(65));
    EXPECT_EQ(rejects(full), size);
    EXPECT_EQ(rejects({}), size);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<void(std::vector<TabletControlInputSample>&)> change;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"event 0", [](auto& s) { s[0].eventID = 0; }, false},
        {"same event", [](auto& s) { s[1].eventID = s[0].eventID; }, false},
        {"decreasing event", [](auto& s) { s[1].eventID = 0; }, false},
        {"contact 0", [](auto& s) { s[0].contactID = 0; }, false},
        {"contact 3", [](auto& s) { s[0].contactID = 3; }, false},
        {"x 0 and y 1", [](auto& s) { s[0].x = 0, s[0].y = 1; }, true},
        {"negative zero", [](auto& s) { s[0].x = -0.0; }, true},
        {"x above 1", [](auto& s) { s[0].x = 1.0001; }, false},
        {"y below 0", [](auto& s) { s[0].y = -0.01; }, false},
        {"x NaN", [nan](auto& s) { s[0].x = nan; }, false},
        {"y infinite", [inf](auto& s) { s[0].y = inf; }, false},
        {"timestamp 0", [](auto& s) { s[0].timestampNs = 0; }, false},
        {"timestamp negative", [](auto& s) { s[0].timestampNs = -5; }, false},
        {"pencil without pressure", [](auto& s) { s[0].source = "pencil"; }, false},
        {"pencil with pressure", [](auto& s) { s[0].source = "pencil", s[0].pressure = 0.4; }, true},
        {"touch pressure above 1", [](auto& s) { s[0].pressure = 1.5; }, false},
        {"infinite pressure", [inf](auto& s) { s[0].pressure = inf; }, false},
        {"altitude pi/2, azimuth 2pi",
         [](auto& s) { s[0].altitude = 1.5707963267948966, s[0].azimuth = 6.283185307179586; }, true},
        {"altitude above pi/2", [](auto& s) { s[0].altitude = 1.6; }, false},
        {"unknown phase", [](auto& s) { s[0].phase = "hover"; }, false},
        {"unknown source", [](auto& s) { s[0].source = "mouse"; }, false},
        {"moved without began", [](auto& s) { s[0].phase = "moved"; }, true},
    };
    for (const auto& each : cases) {
        std::vector<TabletControlInputSample> samples = {sample(1), sample(2)};
        each.change(samples);
        EXPECT_EQ(rejects(samples), each.passes ? "" : rule) << each.name;
    }
}

} // namespace
} // namespace tablet_workspace_frames_tests
