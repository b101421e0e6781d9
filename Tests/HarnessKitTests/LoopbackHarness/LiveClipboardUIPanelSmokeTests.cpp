#include "HarnessKit/LoopbackHarness/LiveClipboardUIPanelSmoke.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Text/Text.hpp"
#include "HarnessKitTests/HarnessSupport/HarnessDocumentTestSupport.hpp"
#include "HarnessKitTests/LoopbackHarness/HarnessFixture.hpp"
#include "HarnessKit/LiveEvidence/WindowsDashboardLiveRealDisplayConsumer.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quandrel {
namespace live_clipboard_ui_panel_smoke_tests {
namespace {

namespace Smoke = LiveClipboardUIPanelSmoke;
using platform::Json;

Bytes embeddedDashboard() {
    return WindowsDashboardLiveRealDisplayConsumer::fixtureData();
}

Bytes offerBytes(const platform::Json& json) {
    const std::string text = json.dump();
    return Bytes(text.begin(), text.end());
}

platform::Json currentOfferJson() {
    return Smoke::makeCurrentClipboardOffer(1234568220).toJson();
}

std::string render(const LiveClipboardUIPanelSmokeResult& result) {
    return LiveClipboardUIPanelSmokeReport::render(result, std::nullopt);
}

TEST(LiveClipboardUIPanelSmoke, BothLanesReportTheFixture) {
    const auto live = Smoke::run(embeddedDashboard(), std::nullopt);
    ASSERT_TRUE(live.tcpResult);
    EXPECT_GT(live.tcpResult->client.receivedFrameBytes, 0);
    EXPECT_EQ(render(live), testing::harnessFixture("live-clipboard-panel.txt", ""));
    EXPECT_EQ(live.clipboardOffer, live.tcpResult->client.offer);
    EXPECT_FALSE(live.snapshot.clipboard.request);

    const auto artifact = Smoke::run(embeddedDashboard(), offerBytes(currentOfferJson()));
    EXPECT_FALSE(artifact.tcpResult);
    EXPECT_EQ(render(artifact), testing::harnessFixture("live-clipboard-panel-offer.txt", ""));
    EXPECT_TRUE(LiveClipboardUIPanelSmokeReport::render(artifact, "/tmp/dashboard.json")
                    .starts_with(
                        "APPLE_MAC_LIVE_CLIPBOARD_UI_PANEL_SMOKE_OK\ndashboard_path: /tmp/dashboard.json\n"));
}

// The dashboard's edges fail alike whichever lane brings the offer; a document that
// does not decode fails with the decoder's error, which names the field's path.
TEST(LiveClipboardUIPanelSmoke, DashboardEdgesOnBothLanes) {
    struct Row {
        const char* name;
        testing::JsonEdit change;
        const char* error; // nullptr: the run passes
    };
    const std::vector<Row> rows{
        {"current-json command word",
         [](Json& d) { d["liveClipboardOperator"]["command"] = "host clipboard-offer-current-json"; },
         nullptr},
        {"only the sections it needs",
         [](Json& d) {
             for (const char* section : {"discovery", "pairing", "clipboardSharing", "mvpGate",
                                         "liveServeOperator", "guidedMvpSession"}) {
                 d.erase(section);
             }
         },
         nullptr},
        {"neither command word",
         [](Json& d) { d["liveClipboardOperator"]["command"] = "host clipboard-offer-json"; },
         "Invalid Windows Dashboard liveClipboardOperator field: command"},
        {"concrete pairing address",
         [](Json& d) { d["liveClipboardOperator"]["pairingTarget"] = "192.168.1.20:48223"; },
         "Mac live clipboard UI operator state did not match Windows Dashboard liveClipboardOperator."},
        {"missing section", [](Json& d) { d.erase("liveClipboardOperator"); },
         "Missing Windows Dashboard liveClipboardOperator state."},
        {"no display preview", [](Json& d) { d.erase("displayPreview"); },
         "The JSON object has no value for the key \"displayPreview\"."},
        {"no visible lanes", [](Json& d) { d.erase("mvpVisibleLanes"); },
         "The JSON object has no value for the key \"mvpVisibleLanes\"."},
        {"operator without its pairing target",
         [](Json& d) { d["liveClipboardOperator"].erase("pairingTarget"); },
         "The JSON object has no value for the key \"liveClipboardOperator.pairingTarget\"."},
        {"operator status a number", [](Json& d) { d["liveClipboardOperator"]["status"] = 1; },
         "The value for the key \"liveClipboardOperator.status\" is not of type string."},
    };
    for (const bool liveLane : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (liveLane ? " (live lane)" : " (artifact lane)"));
            const Bytes dashboard =
                bytesOf(testing::edited(WindowsDashboardLiveRealDisplayConsumer::fixtureJSON, row.change));
            const std::optional<Bytes> offer =
                liveLane ? std::nullopt : std::optional<Bytes>(offerBytes(currentOfferJson()));
            try {
                (void)Smoke::run(dashboard, offer);
                EXPECT_EQ(row.error, nullptr) << "the run passed";
            } catch (const std::exception& error) {
                ASSERT_NE(row.error, nullptr) << error.what();
                EXPECT_STREQ(error.what(), row.error);
            }
        }
    }
    // Not JSON at all: the reader's error, before any lane runs.
    EXPECT_THROW((void)Smoke::run(bytesOf("not json"), std::nullopt), platform::JsonReadError);
}

TEST(LiveClipboardUIPanelSmoke, OfferFileEdges) {
    struct Row {
        const char* name;
        std::function<void(platform::Json&)> change;
        const char* error; // nullptr: the run passes
    };
    const std::vector<Row> rows{
        {"no preview text", [](auto& json) { json.erase("preview_text"); }, nullptr},
        {"user action not required", [](auto& json) { json["user_action_required"] = false; },
         "Clipboard contract requires user_action_required=true."},
        {"another session", [](auto& json) { json["session_id"] = "bridge-session-001"; },
         "Mac live clipboard UI did not preserve received clipboard.offer preview as user-action state."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::Json json = currentOfferJson();
        row.change(json);
        try {
            const auto result = Smoke::run(embeddedDashboard(), offerBytes(json));
            EXPECT_EQ(row.error, nullptr) << "the run passed";
            EXPECT_EQ(result.clipboardState.payloadPreview, "hello clipboard from windows cli");
            EXPECT_EQ(result.clipboardState.offer, result.clipboardOffer);
        } catch (const std::exception& error) {
            ASSERT_NE(row.error, nullptr) << error.what();
            EXPECT_STREQ(error.what(), row.error);
        }
    }
    EXPECT_ANY_THROW(Smoke::makeCurrentClipboardOffer(-1));
}

} // namespace
} // namespace live_clipboard_ui_panel_smoke_tests
} // namespace quandrel
