#include "HarnessKitTests/ClientShell/ClientShellTestSupport.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/Clipboard/ClipboardOfferTcpClient+LoopbackServing.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace client_shell_clipboard_tests {
namespace {

using testing::changedFields;
using testing::shellIdentity;
using Fields = std::set<std::string>;
using Card = ProductClipboardPreviewPhase;

WindowsDashboardProductClipboard productClipboard() {
    return {"Ready for Mac preview", "Windows is sharing.",
            "Quandrel.Host bridge-session-listen-clipboard-current-json 48225", " \t\n",
            "Review on the Mac, then Accept / Copy."};
}

ClipboardOffer offerOfBytes(const Bytes& content, std::optional<std::string> previewText) {
    ClipboardOffer offer = clipboardOfferFixture();
    offer.byteLength = static_cast<std::int64_t>(content.size());
    offer.sha256 = FileTransferChunkValidator::sha256Hex(content);
    offer.payloadBase64 = platform::base64Encode(content);
    offer.previewText = std::move(previewText);
    return offer;
}

// Each step of a sequence, with the card phase and clipboard phase it leaves, or
// the error it throws.
struct Step {
    const char* name;
    std::function<void(ClientShellViewModel&)> run;
    Card card;
    ClipboardClientPhase clipboard;
    bool throws = false;
};

void play(const std::vector<Step>& steps) {
    ClientShellViewModel model(shellIdentity());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const auto before = model.snapshot();
        bool threw = false;
        try {
            step.run(model);
        } catch (const std::exception&) {
            threw = true;
        }
        EXPECT_EQ(threw, step.throws);
        EXPECT_EQ(model.snapshot().productClipboard.phase, step.card);
        EXPECT_EQ(model.snapshot().clipboard.phase, step.clipboard);
        auto changed = changedFields(before, model.snapshot());
        changed.erase("productClipboard");
        changed.erase("clipboard");
        EXPECT_TRUE(changed.empty());
    }
}

TEST(ClientShellClipboard, SequencesOfOffersAndAnswers) {
    using C = ClipboardClientPhase;
    const auto offer = clipboardOfferFixture();
    auto broken = offer;
    broken.sha256 = std::string(64, '0');
    const auto ready = [](auto& m) { m.recordProductClipboardShareState(productClipboard()); };
    const auto offered = [&](auto& m) { m.recordProductClipboardOffer(offer, "Desk PC"); };
    const auto refused = [&](auto& m) { m.recordProductClipboardOffer(broken, "Desk PC"); };
    const auto accept = [](auto& m) { m.acceptProductClipboardOffer("req-1", 10); };
    const auto copy = [](auto& m) { m.copyProductClipboardOffer("req-2", 20); };
    const auto reject = [](auto& m) { m.rejectProductClipboardOffer(); };
    const auto fail = [](auto& m) { m.recordProductClipboardFailure(std::runtime_error("lost")); };

    play({{"accept first", accept, Card::idle, C::idle, true},
          {"ready", ready, Card::windowsShareReady, C::idle},
          {"offer", offered, Card::previewReady, C::offerReceived},
          {"accept", accept, Card::accepted, C::requestPrepared},
          {"copy", copy, Card::copied, C::requestPrepared},
          {"ready again", ready, Card::windowsShareReady, C::requestPrepared},
          {"accept after ready", accept, Card::accepted, C::requestPrepared},
          {"reject", reject, Card::rejected, C::idle},
          {"accept after reject", accept, Card::rejected, C::idle, true}});
    play({{"reject without offer", reject, Card::rejected, C::idle},
          {"offer", offered, Card::previewReady, C::offerReceived},
          {"refused offer", refused, Card::invalid, C::failed, true},
          {"accept after refusal", accept, Card::invalid, C::failed, true},
          {"failure", fail, Card::failed, C::failed},
          {"offer again", offered, Card::previewReady, C::offerReceived},
          {"copy", copy, Card::copied, C::requestPrepared}});
}

TEST(ClientShellClipboard, AcceptAndCopyCarryTheReviewedPreview) {
    ClientShellViewModel model(shellIdentity());
    model.recordProductClipboardShareState(productClipboard());
    const Bytes text = bytesOf("h\u00e9llo clipboard"); // two bytes for one character
    model.recordProductClipboardOffer(offerOfBytes(text, "h\u00e9llo"), "Desk PC");
    const auto held = model.snapshot();

    const auto blank = model.snapshot();
    try {
        model.acceptProductClipboardOffer("   ", 10);
        ADD_FAILURE() << "accepted without a request id";
    } catch (const ClipboardClientError& error) {
        EXPECT_EQ(error, ClipboardClientError::missingField("request_id"));
    }
    EXPECT_EQ(model.snapshot(), blank);

    const auto accepted = model.acceptProductClipboardOffer("req-1", 10);
    EXPECT_FALSE(accepted.wroteOSClipboard);
    EXPECT_EQ(accepted.payloadText, "h\u00e9llo");
    EXPECT_EQ(accepted.state, model.snapshot().productClipboard);
    EXPECT_EQ(accepted.state.byteLength, 6); // the preview's UTF-8 bytes, not the offer's
    EXPECT_EQ(accepted.request, *model.snapshot().clipboard.request);
    EXPECT_EQ(accepted.request,
              ClipboardClientCore::makeUserActionRequest(*held.clipboard.offer, "req-1", 10));

    const auto copied = model.copyProductClipboardOffer("req-2", 20);
    EXPECT_TRUE(copied.wroteOSClipboard);
    EXPECT_EQ(copied.state.phase, Card::copied);
    EXPECT_EQ(copied.state.requestId, "req-2");
    EXPECT_EQ(model.snapshot().clipboard.request->requestId, "req-2");
    EXPECT_EQ(model.snapshot().clipboard.offer, held.clipboard.offer);

    const auto card = model.snapshot().productClipboard;
    const auto failed = model.recordProductClipboardFailure(std::runtime_error(" "));
    EXPECT_EQ(failed, card.failed(" "));
    EXPECT_EQ(failed.previewText, card.previewText);
    EXPECT_EQ(failed.requestId, card.requestId);
}

TEST(ClientShellClipboard, ARefusedOfferIsRecordedThenThrown) {
    ClientShellViewModel model(shellIdentity());
    model.recordProductClipboardShareState(productClipboard());
    const auto card = model.snapshot().productClipboard;
    const auto notText = offerOfBytes(Bytes{0xff, 0xfe, 0x41}, std::nullopt);
    try {
        model.recordProductClipboardOffer(notText, "Desk PC");
        ADD_FAILURE() << "recorded";
    } catch (const ClipboardClientError& error) {
        EXPECT_EQ(error, ClipboardClientError::invalidPayloadText());
    }
    const std::string reason = "payload_base64 must decode to UTF-8 text for text/plain.";
    EXPECT_EQ(model.snapshot().productClipboard, card.invalid(reason));
    EXPECT_EQ(model.snapshot().productClipboard.summary, card.summary);
    EXPECT_EQ(model.snapshot().clipboard, ClipboardClientState::failed(reason));

    // The plain record of the same offer changes nothing.
    const auto before = model.snapshot();
    EXPECT_THROW(model.recordClipboardOffer(notText), ClipboardClientError);
    EXPECT_EQ(model.snapshot(), before);

    WindowsDashboardStatus status;
    status.clipboardSharing = WindowsDashboardClipboardSharing{};
    for (int i = 0; i < 2; ++i) {
        try {
            model.recordProductClipboardShareState(status);
            ADD_FAILURE() << "recorded a status without its product record";
        } catch (const ProductClipboardPreviewUIStateError& error) {
            EXPECT_EQ(error, ProductClipboardPreviewUIStateError::missingWindowsProductClipboard());
        }
        status.clipboardSharing.reset();
    }
    EXPECT_EQ(model.snapshot(), before);

    ClientShellViewModel idle(shellIdentity());
    try {
        idle.prepareClipboardRequest("req", 1);
        ADD_FAILURE() << "prepared without an offer";
    } catch (const ClipboardClientError& error) {
        EXPECT_EQ(error, ClipboardClientError::missingField("clipboard.offer"));
    }
}

TEST(ClientShellClipboard, FailuresAndTheFramePreview) {
    ClientShellViewModel model(shellIdentity());
    model.recordClipboardOffer(clipboardOfferFixture());
    const auto request = model.prepareClipboardRequest("req-9", 99);
    EXPECT_EQ(model.snapshot().clipboard.phase, ClipboardClientPhase::requestPrepared);
    EXPECT_EQ(model.snapshot().clipboard.request, request);
    EXPECT_EQ(model.snapshot().productClipboard, ProductClipboardPreviewUIState::idle());

    EXPECT_EQ(model.recordClipboardFailure(std::runtime_error("")), ClipboardClientState::failed(""));
    EXPECT_EQ(model.snapshot().clipboard.failureReason, "Unknown failure.");
    EXPECT_EQ(model.recordDisplayPreviewFailure(std::runtime_error("bad frame")).failureReason, "bad frame");
    const auto before = model.snapshot();
    EXPECT_THROW(model.recordDisplayFrame(DisplayFrame{}), DisplayFramePreviewError);
    EXPECT_EQ(model.snapshot(), before);
    EXPECT_EQ(model.clearDisplayPreview(), DisplayPreviewState::idle());
    EXPECT_EQ(changedFields(before, model.snapshot()), Fields{"displayPreview"});
}

} // namespace
} // namespace client_shell_clipboard_tests
} // namespace quandrel
