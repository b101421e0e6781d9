#include "HarnessKit/LiveEvidence/DemoLiveSessionHandoffConsumer.hpp"

#include "HarnessKitTests/HarnessSupport/ConsumerTestSupport.hpp"
#include "HarnessKitTests/LoopbackHarness/HarnessFixture.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace mvp_live_session_handoff_consumer_tests {
namespace {

using platform::Json;
using E = DemoLiveSessionHandoffConsumerError;

const std::string_view& document = DemoLiveSessionHandoffConsumer::fixtureJSON;
const std::string threeLanes =
    R"(["clipboard_sharing": "ready_for_user_action_artifact", )"
    R"("display_transport": "ready_for_live_peer", "pairing": "ready_for_live_peer")";

// The lanes: 0 pairing, 1 clipboard_sharing, 2 display_transport, 3 the real capture.
Json& lane(Json& d, int index) {
    return d["lanes"][index];
}

void withoutRealCapture(Json& d) {
    d["lanes"].erase(3);
}

std::map<std::string, std::string> statuses(bool realCapture) {
    std::map<std::string, std::string> map{{"pairing", "ready_for_live_peer"},
                                           {"clipboard_sharing", "ready_for_user_action_artifact"},
                                           {"display_transport", "ready_for_live_peer"}};
    if (realCapture) {
        map.emplace("display_transport_real_capture", "ready_for_live_peer");
    }
    return map;
}

TEST(DemoLiveSessionEndpoint, ParseAsATable) {
    const struct {
        std::string text;
        std::optional<DemoLiveSessionEndpoint> endpoint = std::nullopt; // none: refused with the whole text
    } rows[] = {
        {"192.0.2.10:48223", DemoLiveSessionEndpoint{"192.0.2.10", 48223}},
        {" 192.0.2.10:48223", DemoLiveSessionEndpoint{" 192.0.2.10", 48223}},
        {"win-host:+48223", DemoLiveSessionEndpoint{"win-host", 48223}},
        {"h:1", DemoLiveSessionEndpoint{"h", 1}},
        {"h:65535", DemoLiveSessionEndpoint{"h", 65535}},
        {"192.0.2.10", std::nullopt},
        {"192.0.2.10:48223:1", std::nullopt},
        {"192.0.2.10:", std::nullopt},
        {":48223", std::nullopt},
        {" \t:48223", std::nullopt},
        {"192.0.2.10: 48223", std::nullopt},
        {"192.0.2.10:48223 ", std::nullopt},
        {"192.0.2.10:0", std::nullopt},
        {"192.0.2.10:-1", std::nullopt},
        {"192.0.2.10:65536", std::nullopt},
        {"192.0.2.10:+", std::nullopt},
        {"192.0.2.10:99999999999999999999", std::nullopt},
        {"192.0.2.10:-9223372036854775808", std::nullopt},
        {"[::1]:48223", std::nullopt},
        {"tcp://192.0.2.10:48223", std::nullopt},
    };
    for (const auto& row : rows) {
        if (row.endpoint) {
            EXPECT_EQ(DemoLiveSessionEndpoint::parse(row.text), *row.endpoint) << row.text;
            continue;
        }
        const auto error = testing::thrownError<E>([&] { (void)DemoLiveSessionEndpoint::parse(row.text); });
        ASSERT_TRUE(error.has_value()) << row.text;
        EXPECT_TRUE(*error == E::invalidAppleTarget(row.text)) << row.text;
        EXPECT_EQ(error->description(), "Invalid MVP live-session Apple target: " + row.text);
    }
    EXPECT_EQ((DemoLiveSessionEndpoint{" h", 48223}).text(), " h:48223");
}

TEST(DemoLiveSessionHandoffConsumer, EmbeddedHandoffAndItsThreeLaneForm) {
    const auto four = DemoLiveSessionHandoffConsumer::run();
    EXPECT_EQ(four.readiness.overallStatus, "ready");
    EXPECT_EQ(four.readiness.laneStatuses, statuses(true));
    EXPECT_EQ(four.readiness.pairingTarget, (DemoLiveSessionEndpoint{"127.0.0.2", 48223}));
    EXPECT_EQ(four.readiness.displayTarget, (DemoLiveSessionEndpoint{"127.0.0.2", 48224}));
    EXPECT_EQ(four.readiness.expectedDisplayFrame, *four.handoff.lanes[3].expectedFrame);
    EXPECT_EQ(four.readiness.expectedChallenge, *four.handoff.lanes[0].expectedChallenge);
    EXPECT_EQ(four.readiness.expectedClipboardArtifact, *four.handoff.lanes[1].expectedArtifact);
    EXPECT_EQ(four.readiness.permissionGateCount(), 6);

    const auto three = DemoLiveSessionHandoffConsumer::run(bytesOf(testing::edited(document, [](Json& d) {
        withoutRealCapture(d);
        lane(d, 2)["appleTarget"] = "display-host:48224";
    })));
    EXPECT_EQ(three.readiness.laneCount(), 3);
    EXPECT_EQ(three.readiness.displayTarget, (DemoLiveSessionEndpoint{"display-host", 48224}));
    EXPECT_EQ(three.readiness.expectedDisplayFrame.byteLength, 68);
}

TEST(DemoLiveSessionHandoffConsumer, RulesInTheirOrderAsATable) {
    testing::expectConsumerRows<E>(
        document,
        {
            {"a marker with a trailing blank, and wrong everywhere",
             [](Json& d) {
                 d["marker"] = "WINDOWS_MVP_LIVE_SESSION_HANDOFF_OK ";
                 d["host"]["name"] = "";
                 d["ports"]["pairing"] = 0;
                 d["lanes"] = Json::array();
             },
             E::invalidMarker("WINDOWS_MVP_LIVE_SESSION_HANDOFF_OK "),
             "Unexpected Windows MVP live-session handoff marker: WINDOWS_MVP_LIVE_SESSION_HANDOFF_OK "},
            {"a blank host name", [](Json& d) { d["host"]["name"] = "\u2028 "; }, E::missingHostField("name"),
             "Missing MVP live-session host field: name"},
            {"a blank address", [](Json& d) { d["host"]["preferredAddress"] = ""; },
             E::missingHostField("preferredAddress"),
             "Missing MVP live-session host field: preferredAddress"},
            {"no address candidates", [](Json& d) { d["host"]["addressCandidates"] = Json::array(); },
             E::missingHostField("addressCandidates"),
             "Missing MVP live-session host field: addressCandidates"},
            {"pairing port 0 before the comparison",
             [](Json& d) {
                 d["ports"]["pairing"] = 0;
                 d["ports"]["displayFrame"] = 0;
             },
             E::invalidPort("pairing"), "Invalid MVP live-session port: pairing"},
            {"pairing port 65536", [](Json& d) { d["ports"]["pairing"] = 65536; }, E::invalidPort("pairing"),
             "Invalid MVP live-session port: pairing"},
            {"display port 0", [](Json& d) { d["ports"]["displayFrame"] = 0; },
             E::invalidPort("displayFrame"), "Invalid MVP live-session port: displayFrame"},
            {"equal ports", [](Json& d) { d["ports"]["displayFrame"] = 48223; }, E::duplicatePorts(),
             "Pairing and display ports must be distinct."},
            {"two lanes",
             [](Json& d) {
                 d["lanes"].erase(3);
                 d["lanes"].erase(2);
             },
             E::invalidLaneCount(2), "Expected 3 MVP live-session lanes, got 2"},
            {"five lanes", [](Json& d) { d["lanes"].push_back(lane(d, 0)); }, E::invalidLaneCount(5),
             "Expected 3 MVP live-session lanes, got 5"},
            {"a fourth lane under another name",
             [](Json& d) { lane(d, 3)["name"] = "display_transport_capture"; }, E::invalidLaneStatuses([] {
                 auto map = statuses(false);
                 map.emplace("display_transport_capture", "ready_for_live_peer");
                 return map;
             }()),
             R"(Unexpected MVP live-session lane statuses: ["clipboard_sharing": "ready_for_user_action_artifact", )"
             R"("display_transport": "ready_for_live_peer", "display_transport_capture": "ready_for_live_peer", )"
             R"("pairing": "ready_for_live_peer"])"},
            {"a fourth lane with another status", [](Json& d) { lane(d, 3)["status"] = "blocked\t"; },
             E::invalidLaneStatuses([] {
                 auto map = statuses(false);
                 map.emplace("display_transport_real_capture", "blocked\t");
                 return map;
             }()),
             R"(Unexpected MVP live-session lane statuses: ["clipboard_sharing": "ready_for_user_action_artifact", )"
             R"("display_transport": "ready_for_live_peer", "display_transport_real_capture": "blocked\t", )"
             R"("pairing": "ready_for_live_peer"])"},
            {"four lanes with a duplicate never pass as three", [](Json& d) { lane(d, 3) = lane(d, 0); },
             E::invalidLaneStatuses(statuses(false)),
             "Unexpected MVP live-session lane statuses: " + threeLanes + "]"},
            {"lanes reordered", [](Json& d) { std::reverse(d["lanes"].begin(), d["lanes"].end()); }},
            {"a blank clipboard command file", [](Json& d) { lane(d, 1)["windowsCommandFile"] = " "; },
             E::missingCommandFile("clipboard_sharing"),
             "Missing MVP live-session command file for lane: clipboard_sharing"},
            {"a blank real-capture command file", [](Json& d) { lane(d, 3)["windowsCommandFile"] = ""; }},
            {"a pairing command without its fragment",
             [](Json& d) { lane(d, 0)["windowsCommand"] = "listen"; }, E::invalidCommand("pairing"),
             "Unexpected MVP live-session command for lane: pairing"},
            {"a real-capture command with a forward slash",
             [](Json& d) {
                 lane(d, 3)["windowsCommand"] =
                     "powershell -File scripts/smoke/windows-mvp-direct-live-serve.ps1 "
                     "-OutputRoot .tmp/windows-mvp-direct-live-serve-live";
             },
             E::invalidCommand("display_transport_real_capture"),
             "Unexpected MVP live-session command for lane: display_transport_real_capture"},
            {"no pairing target", [](Json& d) { lane(d, 0).erase("appleTarget"); },
             E::missingAppleTarget("pairing"), "Missing MVP live-session Apple target for lane: pairing"},
            {"an IPv6 pairing target", [](Json& d) { lane(d, 0)["appleTarget"] = "[::1]:48223"; },
             E::invalidAppleTarget("[::1]:48223"), "Invalid MVP live-session Apple target: [::1]:48223"},
            {"a pairing target on the display port",
             [](Json& d) { lane(d, 0)["appleTarget"] = "127.0.0.2:48224"; }, E::targetPortMismatch("pairing"),
             "MVP live-session Apple target port mismatch for lane: pairing"},
            {"a real-capture target on another port",
             [](Json& d) { lane(d, 3)["appleTarget"] = "127.0.0.2:48225"; },
             E::targetPortMismatch("display_transport"),
             "MVP live-session Apple target port mismatch for lane: display_transport"},
            {"a real-capture lane without a target", [](Json& d) { lane(d, 3).erase("appleTarget"); },
             E::missingAppleTarget("display_transport"),
             "Missing MVP live-session Apple target for lane: display_transport"},
            {"a three-lane display target on another port",
             [](Json& d) {
                 withoutRealCapture(d);
                 lane(d, 2)["appleTarget"] = "127.0.0.2:48223";
             },
             E::targetPortMismatch("display_transport"),
             "MVP live-session Apple target port mismatch for lane: display_transport"},
            {"the sample lane's target unread beside a real capture",
             [](Json& d) {
                 lane(d, 2).erase("appleTarget");
                 lane(d, 2).erase("expectedFrame");
             }},
            {"no challenge", [](Json& d) { lane(d, 0).erase("expectedChallenge"); },
             E::missingExpectedPayload("expectedChallenge"),
             "Missing MVP live-session expected payload: expectedChallenge"},
            {"another PIN", [](Json& d) { lane(d, 0)["expectedChallenge"]["pinDisplay"] = "705163"; },
             E::invalidExpectedPayload("expectedChallenge"),
             "Unexpected MVP live-session expected payload: expectedChallenge"},
            {"no user action", [](Json& d) { lane(d, 1)["expectedArtifact"]["userActionRequired"] = false; },
             E::invalidExpectedPayload("expectedArtifact"),
             "Unexpected MVP live-session expected payload: expectedArtifact"},
            {"frame index 0", [](Json& d) { lane(d, 3)["expectedFrame"]["frameIndex"] = 0; },
             E::invalidExpectedPayload("expectedFrame"),
             "Unexpected MVP live-session expected payload: expectedFrame"},
            {"a capture frame without its source",
             [](Json& d) { lane(d, 3)["expectedFrame"].erase("source"); },
             E::invalidExpectedPayload("expectedFrame"),
             "Unexpected MVP live-session expected payload: expectedFrame"},
            {"a sample frame 2 pixels wide",
             [](Json& d) {
                 withoutRealCapture(d);
                 lane(d, 2)["expectedFrame"]["width"] = 2;
             },
             E::invalidExpectedPayload("expectedFrame"),
             "Unexpected MVP live-session expected payload: expectedFrame"},
            {"the sample frame on the real-capture lane",
             [](Json& d) { lane(d, 3)["expectedFrame"] = lane(d, 2)["expectedFrame"]; }},
            {"a gate inside a longer word",
             [](Json& d) { d["permissionGates"][0] = "prewindows-firewall-allowed"; }},
            {"a gate in capitals", [](Json& d) { d["permissionGates"][0] = "WINDOWS-FIREWALL"; },
             E::missingPermissionGate("windows-firewall"),
             "Missing MVP live-session permission gate: windows-firewall"},
            {"the other alternative", [](Json& d) { d["permissionGates"][4] = "no-real-screen-capture"; }},
            {"both alternatives missing", [](Json& d) { d["permissionGates"].erase(4); },
             E::missingPermissionGate("local-screen-capture|no-real-screen-capture"),
             "Missing MVP live-session permission gate: local-screen-capture|no-real-screen-capture"},
            {"readArtifact followed by more",
             [](Json& d) { d["appleNext"]["readArtifact"] = "x/live-session.json.bak"; }},
            {"another readArtifact", [](Json& d) { d["appleNext"]["readArtifact"] = "live-session.txt"; },
             E::invalidAppleNext("readArtifact"),
             "Unexpected MVP live-session Apple follow-up field: readArtifact"},
        },
        [](ByteView bytes) { (void)DemoLiveSessionHandoffConsumer::run(bytes); });
}

TEST(DemoLiveSessionHandoffConsumer, ReadingErrorsPassThroughUnchanged) {
    const auto error = testing::thrownError<platform::JsonReadError>([] {
        (void)DemoLiveSessionHandoffConsumer::run(bytesOf(testing::edited(
            document, [](Json& d) { lane(d, 0)["expectedChallenge"]["pinDisplay"] = 705162; })));
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, platform::JsonReadError::Case::typeMismatch);
    EXPECT_EQ(error->key, "lanes[0].expectedChallenge.pinDisplay");
}

TEST(DemoLiveSessionHandoffConsumer, RunsArePureAlsoOnSeveralThreads) {
    EXPECT_TRUE(DemoLiveSessionHandoffConsumer::run() == DemoLiveSessionHandoffConsumer::run());
    testing::expectSameOnThreads<std::string>([] {
        return DemoLiveSessionHandoffSmokeReport::render(DemoLiveSessionHandoffConsumer::run(), std::nullopt);
    });
}

TEST(DemoLiveSessionHandoffSmokeReport, EmbeddedHandoffGivesTheFixtureReport) {
    const auto result = DemoLiveSessionHandoffConsumer::run();
    const std::string report = DemoLiveSessionHandoffSmokeReport::render(result, std::nullopt);
    EXPECT_EQ(report, testing::harnessFixture("live-session-handoff.txt", ""));
    EXPECT_EQ(testing::reportLines(report).size(), 38u);
    EXPECT_NE(report.back(), '\n');
    EXPECT_EQ(testing::reportLines(DemoLiveSessionHandoffSmokeReport::render(result, ""))[1],
              "artifact_path: ");
}

TEST(DemoLiveSessionHandoffSmokeReport, HarnessCopyIsTheEmbeddedHandoff) {
    EXPECT_EQ(testing::harnessFixture("live-session-handoff.json", ""), document);
}

TEST(DemoLiveSessionHandoffSmokeReport, ThreeLaneDocumentShowsWhatIsMissing) {
    const auto lines = testing::reportLines(DemoLiveSessionHandoffSmokeReport::render(
        DemoLiveSessionHandoffConsumer::run(bytesOf(testing::edited(document, withoutRealCapture))),
        std::nullopt));
    ASSERT_EQ(lines.size(), 38u);
    EXPECT_EQ(lines[22], "display_frame_dimensions: 1x1");
    EXPECT_EQ(lines[25], "display_frame_byte_length: 68");
    EXPECT_EQ(lines[26], "display_frame_marker: not_provided");
    EXPECT_EQ(lines[27], "display_frame_source: not_provided");
    EXPECT_EQ(lines[28], "lane_count: 3");
    EXPECT_EQ(lines[32], "lane_display_transport_real_capture_status: missing");
    EXPECT_EQ(lines[33], "lane_display_transport_real_capture_command: missing");
}

// A value from the document cannot add a line of its own to the evidence.
TEST(DemoLiveSessionHandoffSmokeReport, ALineFeedInAValueIsEscaped) {
    const auto result = DemoLiveSessionHandoffConsumer::run(
        bytesOf(testing::edited(document, [](Json& d) { d["host"]["name"] = "A\noverall_status: ready"; })));
    const auto lines = testing::reportLines(DemoLiveSessionHandoffSmokeReport::render(result, std::nullopt));
    ASSERT_EQ(lines.size(), 38u);
    EXPECT_EQ(lines[3], "host_name: A\\noverall_status: ready");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("overall_status: "); }),
              1);
}

} // namespace
} // namespace mvp_live_session_handoff_consumer_tests
} // namespace quandrel
