#include "Core/ClientShell/ClipboardClientState.hpp"
#include "HarnessKit/ClientShell/ProductClipboardPreviewUIState.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace product_clipboard_preview_ui_state_tests {
namespace {

using Phase = ProductClipboardPreviewPhase;

WindowsDashboardProductClipboard validProduct() {
    return {"Ready for Mac preview", "Windows is sharing.",
            "Quandrel.Host bridge-session-listen-clipboard-current-json 48225", " \t\n",
            "Review on the Mac, then Accept / Copy."};
}

ClipboardOffer offer(std::optional<std::string> previewText) {
    ClipboardOffer offer;
    offer.type = "clipboard.offer";
    offer.clipboardId = "clip-1";
    offer.format = "text/plain";
    offer.byteLength = 5;
    offer.previewText = std::move(previewText);
    return offer;
}

ClipboardRequest request(std::vector<std::string> formats) {
    ClipboardRequest request;
    request.type = "clipboard.request";
    request.clipboardId = "clip-1";
    request.requestId = "req-1";
    request.acceptedFormats = std::move(formats);
    return request;
}

TEST(ProductClipboardPreviewUIState, PhaseWordsAndErrorTexts) {
    const std::vector<std::string> words = {
        "idle",  "windows_share_ready", "preview_ready", "accepted", "copied", "rejected", "invalid",
        "failed"};
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(toString(ProductClipboardPreviewPhases::allCases[i]), words[i]);
        EXPECT_EQ(parseProductClipboardPreviewPhase(words[i]), ProductClipboardPreviewPhases::allCases[i]);
    }
    EXPECT_FALSE(parseProductClipboardPreviewPhase("Windows_Share_Ready"));
    EXPECT_FALSE(parseProductClipboardPreviewPhase("windows-share-ready"));
    EXPECT_STREQ(ProductClipboardPreviewUIStateError::invalidWindowsProductClipboard("command").what(),
                 "Invalid Windows Dashboard product clipboard field: command.");
    EXPECT_STREQ(ProductClipboardPreviewUIStateError::missingWindowsProductClipboard().what(),
                 "Missing Windows Dashboard clipboardSharing.product state.");
    EXPECT_STREQ(ProductClipboardPreviewUIStateError::missingClipboardPreview().what(),
                 "Accept / Copy requires a reviewed clipboard preview.");
}

TEST(ProductClipboardPreviewUIState, ValidationOrderAndRules) {
    struct Row {
        const char* name;
        std::function<void(WindowsDashboardProductClipboard&)> change;
        std::optional<std::string> field;
    };
    const std::vector<Row> rows = {
        {"valid", [](auto&) {}, std::nullopt},
        {"status in other case", [](auto& p) { p.status = "Ready for mac preview"; }, "status"},
        {"status wins over every other field",
         [](auto& p) {
             p.status = "ready";
             p.command = "";
             p.outputArtifact = "x";
             p.macInstruction = "";
         },
         "status"},
        {"text marker among other words",
         [](auto& p) { p.command = "run bridge-session-listen-clipboard-text-json now"; }, std::nullopt},
        {"no marker, checked before the artifact",
         [](auto& p) {
             p.command = "BRIDGE-SESSION-LISTEN-CLIPBOARD-TEXT-JSON";
             p.outputArtifact = "out.json";
         },
         "command"},
        {"artifact with a character", [](auto& p) { p.outputArtifact = " out.json "; }, "outputArtifact"},
        {"accept in capitals", [](auto& p) { p.macInstruction = "ACCEPT it"; }, std::nullopt},
        {"copy alone", [](auto& p) { p.macInstruction = "Then Copy."; }, std::nullopt},
        {"neither word", [](auto& p) { p.macInstruction = "Review on the Mac."; }, "macInstruction"},
        {"summary is not checked", [](auto& p) { p.summary = ""; }, std::nullopt},
    };
    for (const auto& row : rows) {
        auto product = validProduct();
        row.change(product);
        if (!row.field) {
            const auto state = ProductClipboardPreviewUIState::ready(product);
            EXPECT_EQ(state.phase, Phase::windowsShareReady) << row.name;
            EXPECT_EQ(state.sourceDeviceName, "Roraroz Oroziv Izaveri");
            EXPECT_EQ(state.windowsStatus, product.status);
            EXPECT_EQ(state.summary, product.summary);
            EXPECT_EQ(state.command, product.command);
            EXPECT_EQ(state.outputArtifact, product.outputArtifact);
            EXPECT_EQ(state.macInstruction, product.macInstruction);
            continue;
        }
        try {
            (void)ProductClipboardPreviewUIState::ready(product);
            ADD_FAILURE() << row.name;
        } catch (const ProductClipboardPreviewUIStateError& error) {
            EXPECT_EQ(error, ProductClipboardPreviewUIStateError::invalidWindowsProductClipboard(*row.field))
                << row.name;
        }
    }
}

TEST(ProductClipboardPreviewUIState, Transitions) {
    const auto idle = ProductClipboardPreviewUIState::idle();
    EXPECT_EQ(idle.sourceDeviceName, "Windows");
    EXPECT_EQ(idle.windowsStatus, "Not loaded");
    EXPECT_EQ(idle.summary,
              "Connect the Bridge Session, then wait for Windows Share Clipboard to send an offer.");
    EXPECT_EQ(idle.macInstruction, "Share Clipboard on Windows, then review and accept from this Mac panel. "
                                   "No JSON import is required.");
    EXPECT_TRUE(idle.userActionRequired);
    EXPECT_FALSE(idle.hasPreview());

    const auto ready = ProductClipboardPreviewUIState::ready(validProduct());
    const auto empty = ready.previewReady(ClipboardClientState::idle(), "PC");
    EXPECT_EQ(empty.phase, Phase::previewReady);
    EXPECT_FALSE(empty.clipboardId);
    EXPECT_FALSE(empty.format);
    EXPECT_FALSE(empty.byteLength);
    EXPECT_FALSE(empty.previewText);
    EXPECT_EQ(empty.summary, ready.summary);

    const auto reviewed =
        ready.previewReady(ClipboardClientState::received(offer(std::nullopt), "hello"), "PC");
    EXPECT_EQ(reviewed.sourceDeviceName, "PC");
    EXPECT_EQ(reviewed.windowsStatus, "Clipboard ready to review");
    EXPECT_EQ(reviewed.macInstruction,
              "Review the preview, then choose Accept or Copy. The Mac clipboard is unchanged until Copy.");
    EXPECT_EQ(reviewed.clipboardId, "clip-1");
    EXPECT_EQ(reviewed.format, "text/plain");
    EXPECT_EQ(reviewed.byteLength, 5);
    EXPECT_EQ(reviewed.previewText, "hello");
    EXPECT_TRUE(reviewed.hasPreview());

    const auto accepted = reviewed.accepted(request({"text/plain", "text/html"}), "h\u00e9llo");
    EXPECT_EQ(accepted.phase, Phase::accepted);
    EXPECT_EQ(accepted.byteLength, 6); // five characters, one of two bytes
    EXPECT_EQ(accepted.format, "text/plain");
    EXPECT_EQ(accepted.requestId, "req-1");
    EXPECT_EQ(accepted.windowsStatus, "Accepted on Mac");
    EXPECT_EQ(
        accepted.summary,
        "The clipboard offer was accepted inside Zorvalis. The OS clipboard is still unchanged until Copy.");
    EXPECT_EQ(accepted.macInstruction, "Copy to Mac Clipboard remains an explicit second action.");
    EXPECT_FALSE(reviewed.accepted(request({}), "x").format);

    const auto copied = accepted.copied(request({"text/plain"}), "hello");
    EXPECT_EQ(copied.phase, Phase::copied);
    EXPECT_EQ(copied.windowsStatus, "Copied on Mac");
    EXPECT_EQ(copied.summary,
              "The clipboard offer was copied only after the Mac user chose Copy to Mac Clipboard.");
    EXPECT_EQ(copied.macInstruction, "Paste locally to verify the copied content.");
    EXPECT_EQ(copied.command, ready.command);

    const auto rejected = copied.rejected();
    EXPECT_EQ(rejected.phase, Phase::rejected);
    EXPECT_EQ(rejected.windowsStatus, "Rejected on Mac");
    EXPECT_EQ(rejected.previewText, copied.previewText);
    EXPECT_EQ(rejected.requestId, copied.requestId);
    EXPECT_EQ(rejected.summary,
              "The clipboard offer was rejected from the Mac UI and was not written to the OS clipboard.");
    EXPECT_EQ(rejected.macInstruction, "Ask Windows to share again if this content is needed.");

    const auto invalid = reviewed.invalid("");
    EXPECT_EQ(invalid.failureReason, "Invalid clipboard offer.");
    EXPECT_EQ(invalid.windowsStatus, "Clipboard invalid");
    EXPECT_EQ(invalid.summary, reviewed.summary);
    EXPECT_EQ(invalid.macInstruction, "Reject this offer and ask Windows to share again.");

    const auto failed = reviewed.failed(" \n ");
    EXPECT_EQ(failed.failureReason, "Unknown failure.");
    EXPECT_EQ(failed.windowsStatus, "Clipboard failed");
    EXPECT_EQ(failed.summary, reviewed.summary);
    EXPECT_EQ(failed.macInstruction, reviewed.macInstruction);
    EXPECT_EQ(reviewed.failed(" lost ").failureReason, " lost ");

    auto emptyPreview = reviewed;
    emptyPreview.previewText = "";
    EXPECT_FALSE(emptyPreview.hasPreview());
}

TEST(ClipboardClientState, FactoriesAndWords) {
    EXPECT_EQ(ClipboardClientState::failed(" \t\n"),
              (ClipboardClientState{ClipboardClientPhase::failed, std::nullopt, std::nullopt, std::nullopt,
                                    "Unknown failure."}));
    EXPECT_EQ(ClipboardClientState::failed(" gone ").failureReason, " gone ");
    EXPECT_EQ(ClipboardClientState::received(offer(""), "payload").payloadPreview, "");
    EXPECT_EQ(ClipboardClientState::received(offer(std::nullopt), "whole\npayload").payloadPreview,
              "whole\npayload");

    const auto fromIdle =
        ClipboardClientState::requested(request({"text/plain"}), ClipboardClientState::idle());
    EXPECT_EQ(fromIdle, (ClipboardClientState{ClipboardClientPhase::requestPrepared, std::nullopt,
                                              request({"text/plain"}), std::nullopt, std::nullopt}));
    const auto fromFailed = ClipboardClientState::requested(request({}), ClipboardClientState::failed("x"));
    EXPECT_FALSE(fromFailed.failureReason);
    EXPECT_FALSE(fromFailed.offer);
    const auto received = ClipboardClientState::received(offer(std::nullopt), "abc");
    const auto prepared = ClipboardClientState::requested(request({}), received);
    EXPECT_EQ(prepared.offer, received.offer);
    EXPECT_EQ(prepared.payloadPreview, "abc");

    auto later = offer(std::nullopt);
    later.timestampNs = 1;
    EXPECT_NE(ClipboardClientState::received(later, "abc"), received);

    EXPECT_EQ(parseClipboardClientPhase("request_prepared"), ClipboardClientPhase::requestPrepared);
    EXPECT_FALSE(parseClipboardClientPhase("Request_prepared"));
    EXPECT_FALSE(parseClipboardClientPhase(" idle"));
    EXPECT_EQ(toString(DisplayPreviewPhase::frameReady), "frame_ready");
    EXPECT_FALSE(parseDisplayPreviewPhase("Frame_ready"));
    EXPECT_EQ(DisplayPreviewState::failed("\u2028"),
              (DisplayPreviewState{DisplayPreviewPhase::failed, std::nullopt, "Unknown failure."}));
    EXPECT_EQ(DisplayPreviewState::failed(" bad frame").failureReason, " bad frame");
}

} // namespace
} // namespace product_clipboard_preview_ui_state_tests
} // namespace quandrel
