#include "HarnessKit/LiveEvidence/DemoLiveSessionHandoffConsumer.hpp"

#include "HarnessKitTests/HarnessSupport/HarnessDocumentTestSupport.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace windows_mvp_live_session_handoff_tests {
namespace {

using platform::Json;
using testing::ReadCase;

const std::string hostProgram =
    "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- ";
const std::string_view& document = DemoLiveSessionHandoffConsumer::fixtureJSON;

WindowsDemoLiveSessionHandoff fixture() {
    return WindowsDemoLiveSessionHandoff::decode(DemoLiveSessionHandoffConsumer::fixtureData());
}

WindowsDemoLiveSessionHandoff edited(const testing::JsonEdit& edit) {
    return testing::decodeEdited<WindowsDemoLiveSessionHandoff>(document, edit);
}

TEST(WindowsDemoLiveSessionHandoff, EmbeddedHandoffDecodesToItsTable) {
    const std::string commands = ".tmp/windows-mvp-live-session-handoff/commands/";
    WindowsDemoLiveSessionHandoff expected;
    expected.marker = "WINDOWS_MVP_LIVE_SESSION_HANDOFF_OK";
    expected.generatedAtUtc = "2026-06-23T00:00:00.0000000Z";
    expected.host = {
        "WIN-DEMO-HOST", "127.0.0.2", {"127.0.0.2"}, "code/windows/src/Quandrel.Host/Quandrel.Host.csproj"};
    expected.ports = {48223, 48224};

    WindowsDemoLiveSessionLane pairing;
    pairing.name = "pairing";
    pairing.status = "ready_for_live_peer";
    pairing.windowsCommand = hostProgram + "pairing-listen-once-json 48223 120";
    pairing.windowsCommandFile = commands + "01-start-pairing-listener.cmd";
    pairing.appleTarget = "127.0.0.2:48223";
    pairing.expectedChallenge = WindowsDemoLiveSessionChallenge{"pairing-001", "705162", "ChallengeIssued"};

    WindowsDemoLiveSessionLane clipboard;
    clipboard.name = "clipboard_sharing";
    clipboard.status = "ready_for_user_action_artifact";
    clipboard.windowsCommand = hostProgram + "clipboard-offer-text-json \"hello clipboard from windows cli\" "
                                             "session-clipboard-live-001 clipboard-live-001";
    clipboard.windowsCommandFile = commands + "02-emit-clipboard-offer.cmd";
    clipboard.expectedArtifact = WindowsDemoLiveSessionClipboardArtifact{
        "clipboard.offer", "session-clipboard-live-001", "clipboard-live-001", "text/plain", true};

    WindowsDemoLiveSessionLane display;
    display.name = "display_transport";
    display.status = "ready_for_live_peer";
    display.windowsCommand = hostProgram + "display-frame-serve-once-json 48224 120";
    display.windowsCommandFile = commands + "03-start-display-frame-server.cmd";
    display.appleTarget = "127.0.0.2:48224";
    display.expectedFrame =
        WindowsDemoLiveSessionDisplayFrame("session-display-001", "display-stream-001", 1, 1, 1, "image/png",
                                          "rgba8", 68, std::nullopt, std::nullopt);

    WindowsDemoLiveSessionLane capture;
    capture.name = "display_transport_real_capture";
    capture.status = "ready_for_live_peer";
    capture.windowsCommand = "powershell -NoProfile -ExecutionPolicy Bypass -File "
                             "scripts/smoke/windows-mvp-direct-live-serve.ps1 -OutputRoot "
                             ".tmp\\windows-mvp-direct-live-serve-live -PairingPort 48223 -DisplayPort 48224 "
                             "-TimeoutSeconds 900";
    capture.windowsCommandFile = ".tmp/windows-mvp-direct-live-serve-live/commands/"
                                 "05-start-real-display-capture-live-serve.cmd";
    capture.appleTarget = "127.0.0.2:48224";
    capture.expectedFrame = WindowsDemoLiveSessionDisplayFrame(
        "session-display-capture-001", "display-capture-stream-001", 1, 0, 0, "image/png", "rgba8", 0,
        "DISPLAY_FRAME_SERVE_FILE_ONCE_OK", "primary_screen_capture");

    expected.lanes = {pairing, clipboard, display, capture};
    expected.permissionGates = {
        "windows-firewall-may-require-user-allow",  "apple-local-network-permission-may-require-user-allow",
        "same-lan-real-devices-required",           "no-production-identity-or-signing-authorized",
        "local-screen-capture-only-user-initiated", "no-driver-work-authorized"};
    expected.appleNext = {
        "Apple MVP live-session handoff consumer", ".tmp/windows-mvp-live-session-handoff/live-session.json",
        "Connect Mac to Windows pairing target, consume clipboard.offer artifact, then connect to "
        "display.frame serve-once target."};

    const auto decoded = fixture();
    EXPECT_EQ(decoded.host, expected.host);
    EXPECT_EQ(decoded.ports, expected.ports);
    ASSERT_EQ(decoded.lanes.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(decoded.lanes[i], expected.lanes[i]) << i;
    }
    EXPECT_EQ(decoded.permissionGates, expected.permissionGates);
    EXPECT_EQ(decoded.appleNext, expected.appleNext);
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(fixture(), decoded);

    // The sample frame announces its size; the captured one cannot.
    EXPECT_TRUE(decoded.lanes[2].expectedFrame->hasConcreteDimensions());
    EXPECT_TRUE(decoded.lanes[2].expectedFrame->hasConcreteByteLength());
    EXPECT_FALSE(decoded.lanes[3].expectedFrame->hasConcreteDimensions());
    EXPECT_FALSE(decoded.lanes[3].expectedFrame->hasConcreteByteLength());

    testing::expectKeysInOrder(
        document,
        {{"", {"marker", "generatedAtUtc", "host", "ports", "lanes", "permissionGates", "appleNext"}},
         {"/host", {"name", "preferredAddress", "addressCandidates", "project"}},
         {"/ports", {"pairing", "displayFrame"}},
         {"/lanes/*",
          {"name", "status", "windowsCommand", "windowsCommandFile", "appleTarget", "expectedChallenge",
           "expectedArtifact", "expectedFrame"}},
         {"/lanes/*/expectedChallenge", {"pairingId", "pinDisplay", "hostState"}},
         {"/lanes/*/expectedArtifact", {"type", "sessionId", "clipboardId", "format", "userActionRequired"}},
         {"/lanes/*/expectedFrame",
          {"sessionId", "streamId", "frameIndex", "width", "height", "codec", "pixelFormat", "byteLength",
           "marker", "source"}},
         {"/appleNext", {"recommendedTask", "readArtifact", "expectedFlow"}}});
}

TEST(WindowsDemoLiveSessionHandoff, DecodeFailuresNameTheirKindAndPath) {
    testing::expectDecodeFailures<WindowsDemoLiveSessionHandoff>(
        document,
        {
            {"challenge without hostState",
             [](Json& d) { d["lanes"][0]["expectedChallenge"].erase("hostState"); }, ReadCase::missingKey,
             "lanes[0].expectedChallenge.hostState"},
            {"userActionRequired as text",
             [](Json& d) { d["lanes"][1]["expectedArtifact"]["userActionRequired"] = "true"; },
             ReadCase::typeMismatch, "lanes[1].expectedArtifact.userActionRequired"},
            {"userActionRequired as 1",
             [](Json& d) { d["lanes"][1]["expectedArtifact"]["userActionRequired"] = 1; },
             ReadCase::typeMismatch, "lanes[1].expectedArtifact.userActionRequired"},
            {"artifact an array", [](Json& d) { d["lanes"][1]["expectedArtifact"] = Json::array(); },
             ReadCase::typeMismatch, "lanes[1].expectedArtifact"},
            {"no appleNext", [](Json& d) { d.erase("appleNext"); }, ReadCase::missingKey, "appleNext"},
            {"appleNext null", [](Json& d) { d["appleNext"] = nullptr; }, ReadCase::valueNotFound,
             "appleNext"},
            {"width as text", [](Json& d) { d["lanes"][2]["expectedFrame"]["width"] = "1"; },
             ReadCase::typeMismatch, "lanes[2].expectedFrame.width"},
            {"byteLength 68.5", [](Json& d) { d["lanes"][2]["expectedFrame"]["byteLength"] = 68.5; },
             ReadCase::typeMismatch, "lanes[2].expectedFrame.byteLength"},
            {"PIN as a number", [](Json& d) { d["lanes"][0]["expectedChallenge"]["pinDisplay"] = 705162; },
             ReadCase::typeMismatch, "lanes[0].expectedChallenge.pinDisplay"},
            {"pairing port as text", [](Json& d) { d["ports"]["pairing"] = "48223"; }, ReadCase::typeMismatch,
             "ports.pairing"},
            {"a gate as a number", [](Json& d) { d["permissionGates"][4] = 4; }, ReadCase::typeMismatch,
             "permissionGates[4]"},
            {"an address null", [](Json& d) { d["host"]["addressCandidates"][0] = nullptr; },
             ReadCase::valueNotFound, "host.addressCandidates[0]"},
            {"a lane null", [](Json& d) { d["lanes"][3] = nullptr; }, ReadCase::valueNotFound, "lanes[3]"},
            {"a lane's name in snake case",
             [](Json& d) {
                 d["lanes"][1]["windows_command"] = d["lanes"][1]["windowsCommand"];
                 d["lanes"][1].erase("windowsCommand");
             },
             ReadCase::missingKey, "lanes[1].windowsCommand"},
            {"a frame marker as a number", [](Json& d) { d["lanes"][3]["expectedFrame"]["marker"] = 1; },
             ReadCase::typeMismatch, "lanes[3].expectedFrame.marker"},
        });
}

TEST(WindowsDemoLiveSessionHandoff, OptionalsAndFrameDefaults) {
    // A bare lane: only its four required texts.
    const auto bare = edited([](Json& d) {
        for (const char* key : {"appleTarget", "expectedChallenge", "expectedArtifact", "expectedFrame"}) {
            d["lanes"][0].erase(key);
        }
        d["lanes"][1]["appleTarget"] = "";
        d["lanes"][2]["expectedFrame"]["width"] = nullptr;
        d["lanes"][2]["expectedFrame"]["height"] = nullptr;
        d["lanes"][2]["expectedFrame"].erase("byteLength");
        d["lanes"][3]["expectedFrame"]["marker"] = nullptr;
    });
    EXPECT_FALSE(bare.lanes[0].appleTarget || bare.lanes[0].expectedChallenge ||
                 bare.lanes[0].expectedArtifact || bare.lanes[0].expectedFrame);
    EXPECT_EQ(bare.lanes[1].appleTarget, std::optional<std::string>(""));
    const auto& frame = *bare.lanes[2].expectedFrame;
    EXPECT_EQ(frame.width, 0);
    EXPECT_EQ(frame.height, 0);
    EXPECT_EQ(frame.byteLength, 0);
    EXPECT_FALSE(bare.lanes[3].expectedFrame->marker);

    // Unchecked values decode unchanged.
    const auto odd = edited([](Json& d) {
        d["ports"]["pairing"] = 0;
        d["ports"]["displayFrame"] = 70000;
        d["lanes"] = Json::array();
        d["permissionGates"] = Json::array();
        d["generatedAtUtc"] = "not a date";
    });
    EXPECT_EQ(odd.ports, (WindowsDemoLiveSessionPorts{0, 70000}));
    EXPECT_TRUE(odd.lanes.empty() && odd.permissionGates.empty());
    EXPECT_EQ(odd.generatedAtUtc, "not a date");

    struct Row {
        std::int64_t width, height, byteLength;
        bool dimensions, bytes;
    };
    for (const auto& row : std::vector<Row>{{640, 0, 1, false, true},
                                            {-1, 480, 0, false, false},
                                            {1, 1, -5, true, false},
                                            {2, 3, 68, true, true}}) {
        const WindowsDemoLiveSessionDisplayFrame built("s", "t", 1, row.width, row.height, "image/png",
                                                      "rgba8", row.byteLength, std::nullopt, "src");
        EXPECT_EQ(built.hasConcreteDimensions(), row.dimensions) << row.width << "x" << row.height;
        EXPECT_EQ(built.hasConcreteByteLength(), row.bytes) << row.byteLength;
        EXPECT_EQ(built.source, "src");
    }
}

TEST(WindowsDemoLiveSessionHandoff, EqualityIgnoresFormAndCountsEveryField) {
    const auto reference = fixture();
    EXPECT_EQ(WindowsDemoLiveSessionHandoff::decode(
                  bytesOf(testing::reshaped(platform::parseJsonObject(document)).dump())),
              reference);
    EXPECT_EQ(edited([](Json& d) { d["host"]["name"] = "Caf\u00e9"; }),
              edited([](Json& d) { d["host"]["name"] = "Cafe\u0301"; }));

    const std::vector<std::pair<const char*, testing::JsonEdit>> changes = {
        {"lanes reordered", [](Json& d) { std::swap(d["lanes"][0], d["lanes"][1]); }},
        {"a gate dropped", [](Json& d) { d["permissionGates"].erase(5); }},
        {"an empty target in place of none", [](Json& d) { d["lanes"][1]["appleTarget"] = ""; }},
        {"a frame's source", [](Json& d) { d["lanes"][3]["expectedFrame"]["source"] = "secondary"; }},
        {"userActionRequired",
         [](Json& d) { d["lanes"][1]["expectedArtifact"]["userActionRequired"] = false; }},
        {"one command line", [](Json& d) { d["lanes"][0]["windowsCommand"] = "pairing-listen-once-json"; }},
    };
    for (const auto& [label, change] : changes) {
        EXPECT_NE(edited(change), reference) << label;
    }
}

} // namespace
} // namespace windows_mvp_live_session_handoff_tests
} // namespace quandrel
