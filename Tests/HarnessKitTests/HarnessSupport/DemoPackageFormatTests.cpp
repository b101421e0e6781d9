#include "HarnessKit/DemoPackage/DemoPackageConsumer.hpp"

#include "HarnessKitTests/HarnessSupport/HarnessDocumentTestSupport.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace mvp_demo_package_format_tests {
namespace {

using platform::Json;
using testing::DecodeFailure;
using testing::ReadCase;

const std::string hostProgram =
    "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- ";

WindowsDemoPackage fixture() {
    return WindowsDemoPackage::decode(DemoPackageConsumer::fixtureData());
}

WindowsDemoPackage expectedFixture() {
    const std::string root = ".tmp/windows-mvp-demo-package/";
    WindowsDemoPackage p;
    p.marker = "WINDOWS_MVP_DEMO_PACKAGE_OK";
    p.purpose =
        "Single Windows-generated MVP demo package for Mac/UI pairing, clipboard sharing, display preview, "
        "and sample display transport integration.";
    p.generatedFrom = root + "full-stack/summary.json";
    p.host.deviceId = "windows-host-demo-001";
    p.host.displayName = "Windows MVP Demo Host";
    p.host.serviceName = "_quandrel._tcp.local.";
    p.host.servicePort = 48221;
    p.pairingEndpoint.summary =
        "Select WIN-DEMO-HOST at _quandrel._tcp:48223 (device win-host-prelive-artifacts, protocol 0.1)";
    p.pairingEndpoint.service = "_quandrel._tcp";
    p.pairingEndpoint.hostName = "WIN-DEMO-HOST";
    p.pairingEndpoint.port = "48223";
    p.pairingEndpoint.deviceId = "win-host-prelive-artifacts";
    p.pairingEndpoint.protocolVersion = "0.1";
    auto& a = p.artifacts;
    a.packageJson = root + "mvp-demo-package.json";
    a.packageMarkdown = root + "mvp-demo-package.md";
    a.fullStackSummary = root + "full-stack/summary.json";
    a.fullStackMarkdown = root + "full-stack/summary.md";
    a.handoffJson =
        root + "full-stack/demo-readiness-evidence-gate/windows-demo-handoff-consumer/handoff/handoff.json";
    a.commandCatalogJson = root + "full-stack/demo-readiness-evidence-gate/windows-demo-handoff-consumer/"
                                  "handoff/bundle/demo-commands.json";
    a.pairingTcpSummary = root + "full-stack/pairing/pairing-tcp-summary.json";
    a.clipboardOfferJson = root + "full-stack/clipboard/clipboard-offer.json";
    a.displayFrameSampleJson = root + "full-stack/display/display-frame-sample.json";
    a.displayFrameServeOnceJson = root + "full-stack/display/display-frame-serve-once.json";
    a.displayFrameConnectOnceJson = root + "full-stack/display/display-frame-connect-once.json";
    a.dashboardPreliveJson = root + "full-stack/dashboard/prelive-status.json";
    p.mvpLanes = {
        {"pairing", "prelive_ready", a.pairingTcpSummary, "Pairing"},
        {"clipboard_sharing", "artifact_ready", a.clipboardOfferJson, "Clipboard sharing"},
        {"display_preview", "sample_frame_ready", a.displayFrameSampleJson, "Display preview"},
        {"display_transport", "sample_tcp_ready", a.displayFrameServeOnceJson, "Display transport"}};
    p.mvpVisibleLanes = {{"Pairing", "Visible", "Local pairing loopback readiness",
                          hostProgram + "pairing-tcp-loopback-smoke"},
                         {"Clipboard sharing", "Visible", "User-action clipboard offer artifact",
                          hostProgram + "clipboard-offer-text-json"},
                         {"Display preview", "Visible", "Deterministic sample display frame",
                          hostProgram + "display-frame-sample-json"},
                         {"Display transport", "Visible", "Sample display frame TCP serve-once transport",
                          hostProgram + "display-frame-serve-once-json"}};
    p.demoCommands = {{"Pairing", hostProgram + "pairing-listen-once-json",
                       "Start a local Windows pairing listener for Apple pairing UI smoke."},
                      {"Clipboard sharing", hostProgram + "clipboard-offer-text-json",
                       "Emit a user-action clipboard offer JSON artifact."},
                      {"Display preview", hostProgram + "display-frame-sample-json",
                       "Emit a deterministic sample display.frame JSON artifact."},
                      {"Display transport", hostProgram + "display-frame-serve-once-json",
                       "Serve one deterministic display.frame over localhost TCP."}};
    p.dashboardActions = {
        {"pairing",
         "Ready to listen",
         "Start the Windows pairing listener so Apple can connect and show the PIN challenge.",
         {hostProgram + "pairing-listen-once-json"}},
        {"clipboard_sharing",
         "Ready",
         "Emit a user-action clipboard offer JSON artifact for Apple clipboard UI validation.",
         {hostProgram + "clipboard-offer-text-json"}},
        {"display_preview",
         "Ready",
         "Emit a sample display frame and serve one sample frame over localhost TCP for Apple preview "
         "validation.",
         {hostProgram + "display-frame-sample-json", hostProgram + "display-frame-serve-once-json"}}};
    p.liveMvpStopConditions = {
        "Live LAN pairing with physical devices still requires a user-coordinated network.",
        "OS clipboard automation remains out of scope; clipboard sharing requires an explicit user action.",
        "Real screen capture, encoding, live rendering, signing, entitlements, beta/store distribution, "
        "secrets, "
        "destructive migrations, and production launch remain blocked."};
    p.expected = {4, "ready", "requires_user_coordinated_lan_and_physical_devices"};
    return p;
}

TEST(WindowsDemoPackage, EmbeddedPackageDecodesToItsTable) {
    const auto decoded = fixture();
    const auto expected = expectedFixture();
    // Field by field first, so a difference names its field.
    EXPECT_EQ(decoded.host, expected.host);
    EXPECT_EQ(decoded.pairingEndpoint, expected.pairingEndpoint);
    EXPECT_EQ(decoded.artifacts, expected.artifacts);
    EXPECT_EQ(decoded.mvpLanes, expected.mvpLanes);
    EXPECT_EQ(decoded.mvpVisibleLanes, expected.mvpVisibleLanes);
    EXPECT_EQ(decoded.demoCommands, expected.demoCommands);
    EXPECT_EQ(decoded.dashboardActions, expected.dashboardActions);
    EXPECT_EQ(decoded.liveMvpStopConditions, expected.liveMvpStopConditions);
    EXPECT_EQ(decoded.expected, expected.expected);
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(fixture(), decoded);
    EXPECT_EQ(stringOf(DemoPackageConsumer::fixtureData()), DemoPackageConsumer::fixtureJSON);
    EXPECT_NE(DemoPackageConsumer::fixtureJSON.back(), '\n');

    testing::expectKeysInOrder(
        DemoPackageConsumer::fixtureJSON,
        {{"",
          {"marker", "purpose", "generatedFrom", "host", "pairingEndpoint", "artifacts", "mvpLanes",
           "mvpVisibleLanes", "demoCommands", "dashboardActions", "liveMvpStopConditions", "expected"}},
         {"/host", {"deviceId", "displayName", "serviceName", "servicePort"}},
         {"/pairingEndpoint", {"summary", "service", "hostName", "port", "deviceId", "protocol"}},
         {"/artifacts",
          {"packageJson", "packageMarkdown", "fullStackSummary", "fullStackMarkdown", "handoffJson",
           "commandCatalogJson", "pairingTcpSummary", "clipboardOfferJson", "displayFrameSampleJson",
           "displayFrameServeOnceJson", "displayFrameConnectOnceJson", "dashboardPreliveJson"}},
         {"/mvpLanes/*", {"name", "status", "source", "commandLane"}},
         {"/mvpVisibleLanes/*", {"name", "status", "surface", "command"}},
         {"/demoCommands/*", {"lane", "command", "detail"}},
         {"/dashboardActions/*", {"name", "status", "summary", "commands"}},
         {"/expected", {"commandCount", "localSampleMvpPackage", "liveDeviceValidation"}}});
}

TEST(WindowsDemoPackage, DecodeFailuresNameTheirKindAndPath) {
    testing::expectDecodeFailures<WindowsDemoPackage>(
        DemoPackageConsumer::fixtureJSON,
        {
            {"version under the field's own name",
             [](Json& d) {
                 d["pairingEndpoint"]["protocolVersion"] = d["pairingEndpoint"]["protocol"];
                 d["pairingEndpoint"].erase("protocol");
             },
             ReadCase::missingKey, "pairingEndpoint.protocol"},
            {"pairing port as a number", [](Json& d) { d["pairingEndpoint"]["port"] = 48223; },
             ReadCase::typeMismatch, "pairingEndpoint.port"},
            {"service port as text", [](Json& d) { d["host"]["servicePort"] = "48221"; },
             ReadCase::typeMismatch, "host.servicePort"},
            {"command count as text", [](Json& d) { d["expected"]["commandCount"] = "4"; },
             ReadCase::typeMismatch, "expected.commandCount"},
            {"command count 4.5", [](Json& d) { d["expected"]["commandCount"] = 4.5; },
             ReadCase::typeMismatch, "expected.commandCount"},
            {"command count past 64 bits",
             [](Json& d) { d["expected"]["commandCount"] = 18446744073709551615ull; }, ReadCase::outOfRange,
             "expected.commandCount"},
            {"no dashboardPreliveJson", [](Json& d) { d["artifacts"].erase("dashboardPreliveJson"); },
             ReadCase::missingKey, "artifacts.dashboardPreliveJson"},
            {"third visible lane without surface", [](Json& d) { d["mvpVisibleLanes"][2].erase("surface"); },
             ReadCase::missingKey, "mvpVisibleLanes[2].surface"},
            {"neither marker nor expected",
             [](Json& d) {
                 d.erase("marker");
                 d.erase("expected");
             },
             ReadCase::missingKey, "marker"},
            {"Marker in capitals",
             [](Json& d) {
                 d["Marker"] = d["marker"];
                 d.erase("marker");
             },
             ReadCase::missingKey, "marker"},
            {"marker null", [](Json& d) { d["marker"] = nullptr; }, ReadCase::valueNotFound, "marker"},
            {"a command null", [](Json& d) { d["dashboardActions"][2]["commands"][1] = nullptr; },
             ReadCase::valueNotFound, "dashboardActions[2].commands[1]"},
            {"a stop condition as a number", [](Json& d) { d["liveMvpStopConditions"][0] = 1; },
             ReadCase::typeMismatch, "liveMvpStopConditions[0]"},
            {"a lane that is text", [](Json& d) { d["mvpLanes"][1] = "pairing"; }, ReadCase::typeMismatch,
             "mvpLanes[1]"},
            {"a lane that is null", [](Json& d) { d["mvpLanes"][3] = nullptr; }, ReadCase::valueNotFound,
             "mvpLanes[3]"},
            {"lanes as an object", [](Json& d) { d["mvpLanes"] = Json::object(); }, ReadCase::typeMismatch,
             "mvpLanes"},
            {"host as an array", [](Json& d) { d["host"] = Json::array(); }, ReadCase::typeMismatch, "host"},
            {"top level an array", [](Json& d) { d = Json::array({d}); }, ReadCase::notAnObject, ""},
        });
}

TEST(WindowsDemoPackage, OptionalConnectOncePathAndEmptyLists) {
    const auto fixtureText = DemoPackageConsumer::fixtureJSON;
    const auto absent = testing::decodeEdited<WindowsDemoPackage>(
        fixtureText, [](Json& d) { d["artifacts"].erase("displayFrameConnectOnceJson"); });
    const auto null = testing::decodeEdited<WindowsDemoPackage>(
        fixtureText, [](Json& d) { d["artifacts"]["displayFrameConnectOnceJson"] = nullptr; });
    const auto empty = testing::decodeEdited<WindowsDemoPackage>(
        fixtureText, [](Json& d) { d["artifacts"]["displayFrameConnectOnceJson"] = ""; });
    EXPECT_FALSE(absent.artifacts.displayFrameConnectOnceJson);
    EXPECT_EQ(absent, null);
    EXPECT_EQ(empty.artifacts.displayFrameConnectOnceJson, "");
    EXPECT_NE(empty, absent);
    EXPECT_NE(empty, null);
    EXPECT_NE(absent, fixture());

    // The format checks no values: empty lists and texts, odd ports and counts decode.
    const auto bare = testing::decodeEdited<WindowsDemoPackage>(fixtureText, [](Json& d) {
        d["mvpLanes"] = Json::array();
        d["demoCommands"] = Json::array();
        d["liveMvpStopConditions"] = Json::array();
        d["host"]["servicePort"] = 70000;
        d["pairingEndpoint"]["port"] = "not a port";
        d["expected"]["commandCount"] = -1;
        d["marker"] = "";
    });
    EXPECT_TRUE(bare.mvpLanes.empty() && bare.demoCommands.empty() && bare.liveMvpStopConditions.empty());
    EXPECT_EQ(bare.host.servicePort, 70000);
    EXPECT_EQ(bare.expected.commandCount, -1);
    // A whole number written with a fraction part reads as that number.
    EXPECT_EQ(testing::decodeEdited<WindowsDemoPackage>(
                  fixtureText, [](Json& d) { d["host"]["servicePort"] = 48221.0; }),
              fixture());
}

TEST(WindowsDemoPackage, EqualityIgnoresFormAndCountsEveryField) {
    const auto reference = fixture();
    EXPECT_EQ(WindowsDemoPackage::decode(bytesOf(
                  testing::reshaped(platform::parseJsonObject(DemoPackageConsumer::fixtureJSON)).dump())),
              reference);

    const auto composed = testing::decodeEdited<WindowsDemoPackage>(
        DemoPackageConsumer::fixtureJSON, [](Json& d) { d["host"]["displayName"] = "Caf\u00e9 Host"; });
    const auto decomposed = testing::decodeEdited<WindowsDemoPackage>(
        DemoPackageConsumer::fixtureJSON, [](Json& d) { d["host"]["displayName"] = "Cafe\u0301 Host"; });
    EXPECT_EQ(composed, decomposed);
    EXPECT_NE(composed, reference);

    const std::vector<std::pair<const char*, testing::JsonEdit>> changes = {
        {"actions reordered", [](Json& d) { std::swap(d["dashboardActions"][0], d["dashboardActions"][1]); }},
        {"one command line",
         [](Json& d) { d["demoCommands"][3]["command"] = "display-frame-serve-once-json"; }},
        {"one stop condition", [](Json& d) { d["liveMvpStopConditions"][2] = "Nothing stays blocked."; }},
        {"a lane's source", [](Json& d) { d["mvpLanes"][0]["source"] = ""; }},
        {"a path's letter case",
         [](Json& d) { d["artifacts"]["packageJson"] = ".TMP/mvp-demo-package.json"; }},
        {"the command count", [](Json& d) { d["expected"]["commandCount"] = 5; }},
    };
    for (const auto& [label, change] : changes) {
        EXPECT_NE(testing::decodeEdited<WindowsDemoPackage>(DemoPackageConsumer::fixtureJSON, change),
                  reference)
            << label;
    }
}

} // namespace
} // namespace mvp_demo_package_format_tests
} // namespace quandrel
