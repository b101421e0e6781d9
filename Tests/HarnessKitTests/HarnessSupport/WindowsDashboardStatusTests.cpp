#include "HarnessKit/LiveEvidence/WindowsDashboardLiveRealDisplayConsumer.hpp"

#include "HarnessKitTests/HarnessSupport/HarnessDocumentTestSupport.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace windows_dashboard_status_tests {
namespace {

using platform::Json;
using testing::ReadCase;

const std::string hostProgram =
    "dotnet run --project code/windows/src/Quandrel.Host/Quandrel.Host.csproj -- ";
const std::string_view& document = WindowsDashboardLiveRealDisplayConsumer::fixtureJSON;

WindowsDashboardStatus fixture() {
    return WindowsDashboardStatus::decode(WindowsDashboardLiveRealDisplayConsumer::fixtureData());
}

WindowsDashboardStatus edited(const testing::JsonEdit& edit) {
    return testing::decodeEdited<WindowsDashboardStatus>(document, edit);
}

WindowsDashboardStatus expectedFixture() {
    const std::string gate = ".tmp\\mvp-demo-integration-gate\\";
    const std::string live = ".tmp\\windows-mvp-direct-live-serve-live";
    const std::string realLive =
        "powershell -NoProfile -ExecutionPolicy Bypass -File "
        "scripts/smoke/windows-mvp-direct-live-serve.ps1 -PairingPort 48223 -DisplayPort "
        "48224 -TimeoutSeconds 120";
    const std::string currentClipboard = "Quandrel.Host clipboard-offer-serve-current-json 48225 30 "
                                         "session-clipboard-live-current clipboard-live-current";
    WindowsDashboardStatus s;
    s.discovery = WindowsBridgeServiceDiscovery{
        "discoverable",
        "_quandrel._tcp",
        "win-host-001",
        "Windows Workstation",
        "127.0.0.2",
        48225,
        "127.0.0.2:48225",
        "bridge-session://127.0.0.2:48225",
        {"file.send", "clipboard.send", "display.host", "input.receive"},
        {"manual-only fallback available", "Bridge Service target: 127.0.0.2:48225; Listener command: "
                                           "Quandrel.Host bridge-session-listen-json 48225 "
                                           "900"}};
    s.pairing = WindowsDashboardPairing{WindowsDashboardProductPairing{
        "Ready for Mac UI",
        "Use Start Pairing to open the one-shot Windows listener, then connect from the Mac Pair UI",
        hostProgram + "pairing-listen-once-json 48223 30", "Windows-IP:48223",
        "On Mac, open Pair and connect to Windows-IP:48223; expect PIN 705162 and pairing id pairing-001."}};
    s.clipboardSharing = WindowsDashboardClipboardSharing{
        "Ready",
        "Windows can serve one user-action clipboard.offer over framed TCP without Mac background pasteboard "
        "writes",
        "Quandrel.Host clipboard-offer-text-json \"hello clipboard from windows cli\" "
        "session-clipboard-cli-001 "
        "clipboard-cli-001",
        currentClipboard,
        WindowsDashboardProductClipboard{"Ready for Mac preview",
                                         "Share Clipboard sends a clipboard.offer over the paired_online "
                                         "Bridge Session after this Windows user "
                                         "action",
                                         "Quandrel.Host bridge-session-listen-clipboard-current-json 48225 "
                                         "900 session-clipboard-live-current "
                                         "clipboard-live-current",
                                         "",
                                         "On Mac, connect to the Bridge Service, read the clipboard.offer "
                                         "feature frame, review the offer, then "
                                         "accept or copy from the Mac UI."}};
    s.displayPreview = {
        "Ready",
        "Display frame sample, serve-once transport, real capture artifact, and live real display "
        "serve command are available for Apple validation.",
        hostProgram + "display-frame-sample-json",
        hostProgram + "display-frame-serve-once-json",
        "powershell -NoProfile -ExecutionPolicy Bypass -File "
        "scripts/smoke/windows-display-capture-serve-once-artifacts.ps1",
        realLive};
    s.mvpVisibleLanes.summary =
        "5/5 MVP lanes have Dashboard-visible commands for pairing, clipboard sharing, "
        "display preview, display transport, and real display live capture";
    s.mvpVisibleLanes.lanes = {
        {"Pairing", "Visible", "Local pairing loopback readiness",
         hostProgram + "pairing-tcp-loopback-smoke"},
        {"Clipboard sharing", "Visible", "User-action clipboard offer artifact",
         hostProgram + "clipboard-offer-text-json"},
        {"Display preview", "Visible", "Deterministic sample display frame",
         hostProgram + "display-frame-sample-json"},
        {"Display transport", "Visible", "Sample display frame TCP serve-once transport",
         hostProgram + "display-frame-serve-once-json"},
        {"Real display live", "Visible",
         "Live real Windows display capture serve command for Apple tool readiness", realLive}};
    WindowsDashboardMvpGate g;
    g.status = "Local ready";
    g.summary =
        "Windows package, package/launchpad consumer smokes, and Apple dashboardActions shell/tool evidence "
        "are covered by the local MVP gate";
    g.command =
        "powershell -NoProfile -ExecutionPolicy Bypass -File scripts/smoke/mvp-demo-integration-gate.ps1";
    g.summaryJsonArtifact = gate + "summary.json";
    g.summaryMarkdownArtifact = gate + "summary.md";
    g.artifacts = {
        {"Gate summary JSON", gate + "summary.json",
         "Overall child markers, launchpad, quickstart, Dashboard pre-live, and Apple dashboardActions "
         "shell/tool "
         "evidence"},
        {"Gate summary Markdown", gate + "summary.md", "Operator-readable rollup for the local MVP gate"},
        {"Package JSON", gate + "windows-mvp-demo-package\\mvp-demo-package.json",
         "Windows MVP package lanes and commands consumed by downstream gate checks"},
        {"Package Markdown", gate + "windows-mvp-demo-package\\mvp-demo-package.md",
         "Operator-readable Windows MVP package handoff"},
        {"Launchpad JSON", gate + "windows-mvp-launchpad\\launchpad.json",
         "Generated launchpad commands and quickstart helpers"},
        {"Launchpad Markdown", gate + "windows-mvp-launchpad\\launchpad.md",
         "Operator-readable launchpad command sheet"},
        {"Quickstart child summary", gate + "windows-mvp-quickstart-action\\summary.json",
         "Pairing loopback, clipboard offer, display sample, and Dashboard action plan child evidence"},
        {"Dashboard pre-live summary", gate + "windows-dashboard-prelive-artifacts\\summary.json",
         "Dashboard pre-live artifact smoke marker and expected visible lane counts"},
        {"Dashboard pre-live status JSON", gate + "windows-dashboard-prelive-artifacts\\status.json",
         "Dashboard status JSON captured during the MVP gate"}};
    s.mvpGate = g;
    s.liveClipboardOperator = WindowsDashboardLiveClipboardOperator{
        "Ready to share",
        "Create a current Windows clipboard.offer artifact for the paired Mac client",
        currentClipboard,
        live + "\\clipboard-offer-current.json",
        "Windows-IP:48223",
        "After pairing, run the live clipboard serve command on Windows and connect from the Mac Clipboard "
        "Preview "
        "panel; artifact JSON import remains a developer fallback."};
    s.liveServeOperator = WindowsDashboardLiveServeOperator{
        "Ready to start",
        "Start the direct Windows Host executable live serve helper, then connect the Mac client to the "
        "pairing and "
        "display targets",
        "powershell -NoProfile -ExecutionPolicy Bypass -File scripts/smoke/windows-mvp-direct-live-serve.ps1 "
        "-OutputRoot " +
            live + " -PairingPort 48223 -DisplayPort 48224 -TimeoutSeconds 900",
        "Windows-IP:48223",
        "Windows-IP:48224",
        "On Mac, open the live demo panel after the READY marker and use the Windows host IP with pairing "
        "port 48223 "
        "and display port 48224"};
    s.guidedMvpSession = WindowsDashboardGuidedMvpSession{
        "Ready to run",
        "Start Windows live serve, connect Mac pairing and display, receive the current clipboard offer over "
        "framed "
        "TCP, and verify the live display frame.",
        live,
        live + "\\clipboard-offer-current.json",
        "Pairing target: Windows-IP:48223 | Display target: Windows-IP:48224 | Clipboard offer: " + live +
            "\\clipboard-offer-current.json",
        live + "\\direct-live-session-manifest.json",
        live + "\\mac-connect-info.txt"};
    return s;
}

TEST(WindowsDashboardStatus, EmbeddedStatusDecodesToItsTables) {
    const auto decoded = fixture();
    const auto expected = expectedFixture();
    EXPECT_EQ(decoded.discovery, expected.discovery);
    EXPECT_EQ(decoded.pairing, expected.pairing);
    EXPECT_EQ(decoded.clipboardSharing, expected.clipboardSharing);
    EXPECT_EQ(decoded.displayPreview, expected.displayPreview);
    EXPECT_EQ(decoded.mvpVisibleLanes, expected.mvpVisibleLanes);
    EXPECT_EQ(decoded.mvpGate, expected.mvpGate);
    EXPECT_EQ(decoded.liveClipboardOperator, expected.liveClipboardOperator);
    EXPECT_EQ(decoded.liveServeOperator, expected.liveServeOperator);
    EXPECT_EQ(decoded.guidedMvpSession, expected.guidedMvpSession);
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(fixture(), decoded);

    // The client shell's constants name the same live folder and clipboard offer.
    EXPECT_EQ(decoded.guidedMvpSession->outputFolder,
              WindowsDashboardLiveRealDisplayConsumer::expectedDirectLiveServeOutputRoot);
    EXPECT_EQ(decoded.guidedMvpSession->clipboardOfferArtifact,
              WindowsDashboardLiveRealDisplayConsumer::expectedClipboardArtifact);
    EXPECT_NE(decoded.liveServeOperator->command.find(
                  WindowsDashboardLiveRealDisplayConsumer::expectedDirectLiveServeScript),
              std::string::npos);
    EXPECT_NE(
        document.find(R"("capabilities": ["file.send", "clipboard.send", "display.host", "input.receive"])"),
        std::string_view::npos);

    testing::expectKeysInOrder(
        document,
        {{"",
          {"discovery", "pairing", "clipboardSharing", "displayPreview", "mvpVisibleLanes", "mvpGate",
           "liveClipboardOperator", "liveServeOperator", "guidedMvpSession"}},
         {"/discovery",
          {"status", "service", "deviceId", "displayName", "host", "port", "target", "sessionTarget",
           "capabilities", "manualFallback"}},
         {"/discovery/manualFallback", {"status", "connectInfo"}},
         {"/pairing", {"product"}},
         {"/pairing/product", {"status", "summary", "command", "target", "macInstruction"}},
         {"/clipboardSharing", {"status", "summary", "command", "currentClipboardCommand", "product"}},
         {"/clipboardSharing/product", {"status", "summary", "command", "outputArtifact", "macInstruction"}},
         {"/displayPreview",
          {"status", "summary", "sampleCommand", "transportCommand", "realCaptureCommand",
           "realLiveCommand"}},
         {"/mvpVisibleLanes", {"summary", "lanes"}},
         {"/mvpVisibleLanes/lanes/*", {"name", "status", "surface", "command"}},
         {"/mvpGate",
          {"status", "summary", "command", "summaryJsonArtifact", "summaryMarkdownArtifact", "artifacts"}},
         {"/mvpGate/artifacts/*", {"name", "artifact", "evidence"}},
         {"/liveClipboardOperator",
          {"status", "summary", "command", "outputArtifact", "pairingTarget", "macInstruction"}},
         {"/liveServeOperator",
          {"status", "summary", "command", "pairingTarget", "displayTarget", "macInstruction"}},
         {"/guidedMvpSession",
          {"status", "summary", "outputFolder", "clipboardOfferArtifact", "macConnectInfo",
           "sessionManifestArtifact", "macConnectInfoArtifact"}}});
}

TEST(WindowsDashboardStatus, DecodeFailuresNameTheirKindAndPath) {
    testing::expectDecodeFailures<WindowsDashboardStatus>(
        document,
        {
            {"top level an array", [](Json& d) { d = Json::array({d}); }, ReadCase::notAnObject, ""},
            {"no displayPreview", [](Json& d) { d.erase("displayPreview"); }, ReadCase::missingKey,
             "displayPreview"},
            {"displayPreview in snake case",
             [](Json& d) {
                 d["display_preview"] = d["displayPreview"];
                 d.erase("displayPreview");
             },
             ReadCase::missingKey, "displayPreview"},
            {"pairing an array", [](Json& d) { d["pairing"] = Json::array(); }, ReadCase::typeMismatch,
             "pairing"},
            {"manual fallback without connectInfo",
             [](Json& d) { d["discovery"]["manualFallback"].erase("connectInfo"); }, ReadCase::missingKey,
             "discovery.manualFallback.connectInfo"},
            {"port as text", [](Json& d) { d["discovery"]["port"] = "48225"; }, ReadCase::typeMismatch,
             "discovery.port"},
            {"capabilities holding null", [](Json& d) { d["discovery"]["capabilities"][2] = nullptr; },
             ReadCase::valueNotFound, "discovery.capabilities[2]"},
            {"capabilities holding a number", [](Json& d) { d["discovery"]["capabilities"][1] = 2; },
             ReadCase::typeMismatch, "discovery.capabilities[1]"},
            {"status a number before a missing port",
             [](Json& d) {
                 d["discovery"]["status"] = 1;
                 d["discovery"].erase("port");
             },
             ReadCase::typeMismatch, "discovery.status"},
            {"status 1 in the gate", [](Json& d) { d["mvpGate"]["status"] = 1; }, ReadCase::typeMismatch,
             "mvpGate.status"},
            {"status 1 in the guided session", [](Json& d) { d["guidedMvpSession"]["status"] = 1; },
             ReadCase::typeMismatch, "guidedMvpSession.status"},
            {"status null in the live serve operator",
             [](Json& d) { d["liveServeOperator"]["status"] = nullptr; }, ReadCase::valueNotFound,
             "liveServeOperator.status"},
            {"product as text", [](Json& d) { d["clipboardSharing"]["product"] = "card"; },
             ReadCase::typeMismatch, "clipboardSharing.product"},
            {"product without macInstruction",
             [](Json& d) { d["clipboardSharing"]["product"].erase("macInstruction"); }, ReadCase::missingKey,
             "clipboardSharing.product.macInstruction"},
            {"no currentClipboardCommand",
             [](Json& d) { d["clipboardSharing"].erase("currentClipboardCommand"); }, ReadCase::missingKey,
             "clipboardSharing.currentClipboardCommand"},
            {"no lanes", [](Json& d) { d["mvpVisibleLanes"].erase("lanes"); }, ReadCase::missingKey,
             "mvpVisibleLanes.lanes"},
            {"lanes null", [](Json& d) { d["mvpVisibleLanes"]["lanes"] = nullptr; }, ReadCase::valueNotFound,
             "mvpVisibleLanes.lanes"},
            {"no gate artifacts", [](Json& d) { d["mvpGate"].erase("artifacts"); }, ReadCase::missingKey,
             "mvpGate.artifacts"},
            {"gate artifacts null", [](Json& d) { d["mvpGate"]["artifacts"] = nullptr; },
             ReadCase::valueNotFound, "mvpGate.artifacts"},
            {"a lane's command a number", [](Json& d) { d["mvpVisibleLanes"]["lanes"][2]["command"] = 3; },
             ReadCase::typeMismatch, "mvpVisibleLanes.lanes[2].command"},
            {"a gate artifact's evidence missing",
             [](Json& d) { d["mvpGate"]["artifacts"][8].erase("evidence"); }, ReadCase::missingKey,
             "mvpGate.artifacts[8].evidence"},
        });
}

TEST(WindowsDashboardStatus, OptionalSectionsAreAbsentOrWhole) {
    const auto least = testing::decodeEdited<WindowsDashboardStatus>(document, [](Json& d) {
        Json kept = Json::object();
        kept["displayPreview"] = d["displayPreview"];
        kept["mvpVisibleLanes"] = d["mvpVisibleLanes"];
        d = kept;
    });
    EXPECT_FALSE(least.discovery || least.pairing || least.clipboardSharing || least.mvpGate ||
                 least.liveClipboardOperator || least.liveServeOperator || least.guidedMvpSession);
    EXPECT_EQ(least.displayPreview, fixture().displayPreview);

    const auto emptyPairing = edited([](Json& d) { d["pairing"] = Json::object(); });
    ASSERT_TRUE(emptyPairing.pairing);
    EXPECT_FALSE(emptyPairing.pairing->product);
    const auto nullProduct = edited([](Json& d) { d["pairing"]["product"] = nullptr; });
    EXPECT_EQ(nullProduct.pairing, emptyPairing.pairing);
    EXPECT_FALSE(edited([](Json& d) { d["pairing"] = nullptr; }).pairing);
    EXPECT_FALSE(edited([](Json& d) { d["clipboardSharing"].erase("product"); }).clipboardSharing->product);
    EXPECT_FALSE(
        edited([](Json& d) { d["clipboardSharing"]["product"] = nullptr; }).clipboardSharing->product);

    // Values are not range-checked here.
    EXPECT_EQ(edited([](Json& d) { d["discovery"]["port"] = 0; }).discovery->port, 0);
    EXPECT_EQ(edited([](Json& d) { d["discovery"]["port"] = 70000; }).discovery->port, 70000);
    EXPECT_TRUE(edited([](Json& d) {
                    d["discovery"]["capabilities"] = Json::array();
                }).discovery->capabilities.empty());
    EXPECT_TRUE(
        edited([](Json& d) { d["mvpVisibleLanes"]["lanes"] = Json::array(); }).mvpVisibleLanes.lanes.empty());
}

TEST(WindowsDashboardStatus, LookupsByNameTakeTheFirstExactMatch) {
    const auto status = fixture();
    for (const char* name :
         {"Pairing", "Clipboard sharing", "Display preview", "Display transport", "Real display live"}) {
        const auto lane = status.mvpVisibleLanes.lane(name);
        ASSERT_TRUE(lane) << name;
        EXPECT_EQ(lane->name, name);
    }
    EXPECT_EQ(status.mvpGate->artifact("Quickstart child summary")->artifact,
              ".tmp\\mvp-demo-integration-gate\\windows-mvp-quickstart-action\\summary.json");

    const auto twice = edited([](Json& d) {
        auto& lanes = d["mvpVisibleLanes"]["lanes"];
        lanes[1]["name"] = "Pairing";
        lanes[1]["surface"] = "second";
        lanes[2]["name"] = "Caf\u00e9";
        auto& artifacts = d["mvpGate"]["artifacts"];
        artifacts[8]["name"] = "Package JSON";
    });
    struct Row {
        const char* name;
        std::optional<std::string> surface;
    };
    for (const auto& row : std::vector<Row>{{"Pairing", "Local pairing loopback readiness"},
                                            {"pairing", std::nullopt},
                                            {"Real display live ", std::nullopt},
                                            {"real display live", std::nullopt},
                                            {"Real display", std::nullopt},
                                            {"Cafe\u0301", "Deterministic sample display frame"},
                                            {"", std::nullopt}}) {
        const auto lane = twice.mvpVisibleLanes.lane(row.name);
        EXPECT_EQ(lane ? std::optional(lane->surface) : std::nullopt, row.surface) << row.name;
    }
    EXPECT_EQ(twice.mvpGate->artifact("Package JSON")->evidence,
              "Windows MVP package lanes and commands consumed by downstream gate checks");
    EXPECT_FALSE(twice.mvpGate->artifact("package json"));

    const auto empty = edited([](Json& d) {
        d["mvpVisibleLanes"]["lanes"] = Json::array();
        d["mvpGate"]["artifacts"] = Json::array();
    });
    EXPECT_FALSE(empty.mvpVisibleLanes.lane("Pairing"));
    EXPECT_FALSE(empty.mvpGate->artifact("Quickstart child summary"));
}

TEST(WindowsDashboardStatus, EqualityIgnoresFormAndCountsEveryField) {
    const auto reference = fixture();
    EXPECT_EQ(WindowsDashboardStatus::decode(
                  bytesOf(testing::reshaped(platform::parseJsonObject(document)).dump())),
              reference);
    EXPECT_EQ(edited([](Json& d) { d["mvpGate"]["summary"] = "Caf\u00e9"; }),
              edited([](Json& d) { d["mvpGate"]["summary"] = "Cafe\u0301"; }));

    const std::vector<std::pair<const char*, testing::JsonEdit>> changes = {
        {"gate artifacts reversed",
         [](Json& d) {
             auto& artifacts = d["mvpGate"]["artifacts"];
             std::reverse(artifacts.begin(), artifacts.end());
         }},
        {"capabilities reordered",
         [](Json& d) { std::swap(d["discovery"]["capabilities"][0], d["discovery"]["capabilities"][3]); }},
        {"no card", [](Json& d) { d["pairing"]["product"] = nullptr; }},
        {"no guided session", [](Json& d) { d.erase("guidedMvpSession"); }},
        {"an empty output artifact filled",
         [](Json& d) { d["clipboardSharing"]["product"]["outputArtifact"] = "x"; }},
        {"a backslash turned",
         [](Json& d) { d["guidedMvpSession"]["outputFolder"] = ".tmp/windows-mvp-direct-live-serve-live"; }},
    };
    for (const auto& [label, change] : changes) {
        EXPECT_NE(edited(change), reference) << label;
    }
}

} // namespace
} // namespace windows_dashboard_status_tests
} // namespace quandrel
