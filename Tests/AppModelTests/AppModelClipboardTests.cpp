// Clipboard and control operations of the model against a client service over
// 127.0.0.1, with in-memory pasteboards on both sides.

#include "AppModelSharingTestSupport.hpp"
#include "Platform/Json/Json.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "App/Model/Clipboard/AppClipboardPort.hpp"
#include "App/Model/Control/AppControlPort.hpp"
#include "App/Text/Strings.hpp"

#include <cstdio>
#include <cstdlib>

namespace quandrel::testing {
namespace app_model_clipboard_tests {
namespace {

using Access = AppModelTestAccess;
using AppModelClipboard = AppModelWithClient;

// The clipboard's port as the home's place holds it.
AppClipboardPort port(AppModel& model) {
    return AppClipboardPort(model.featureContext({}));
}

bool isOffered(const ClipboardSnapshot& clipboard) {
    return clipboard.phase == ClipboardPhase::offered;
}

TEST_F(AppModelClipboard, AnImageGoesBeforeTextAndNothingMoreWhileItIsOffered) {
    activate();
    pasteboard->write({{"image/png", smallPng()}, {"UTF8_STRING", bytesOf("words too")}});
    on([&] {
        ASSERT_TRUE(model->featureSnapshot().capabilities.canSendClipboardImage);
        EXPECT_TRUE(model->canSendClipboardContent());
        port(*model).sendClipboardContent();
        EXPECT_FALSE(model->notice());
    });
    ASSERT_TRUE(clientClipboard([](const auto& c) { return isOffered(c) && c.isImage(); }));
    ASSERT_TRUE(modelClipboard([](const auto& c) { return c.phase == ClipboardPhase::sent; }));
    const auto sent = on([&] { return model->featureSnapshot().clipboard; });
    on([&] {
        EXPECT_FALSE(model->canSendClipboardContent());
        port(*model).sendClipboardContent();
        EXPECT_EQ(model->featureSnapshot().clipboard, sent);
        EXPECT_FALSE(model->notice());
    });
}

TEST_F(AppModelClipboard, WithoutImagesNegotiatedTheSamePasteboardSendsItsText) {
    activate({ProtocolConstants::Capabilities::clipboardImageReceive});
    pasteboard->write({{"image/png", smallPng()}, {"UTF8_STRING", bytesOf("words too")}});
    on([&] {
        ASSERT_FALSE(model->featureSnapshot().capabilities.canSendClipboardImage);
        port(*model).sendClipboardContent();
    });
    ASSERT_TRUE(clientClipboard(
        [](const auto& c) { return isOffered(c) && !c.isImage() && c.acceptedText == "words too"; }));
}

TEST_F(AppModelClipboard, AnEmptyStringIsNoTextButASpaceIsSent) {
    activate();
    pasteboard->writeString("");
    on([&] {
        EXPECT_FALSE(model->canSendClipboardContent());
        port(*model).sendClipboard();
        EXPECT_EQ(model->notice(), Strings::noticeClipboardEmpty());
        port(*model).sendClipboardImage();
        EXPECT_EQ(model->notice(), Strings::noticeClipboardImageEmpty());
    });
    pasteboard->writeString(" ");
    on([&] {
        EXPECT_TRUE(model->canSendClipboardContent());
        port(*model).sendClipboardContent();
    });
    ASSERT_TRUE(clientClipboard([](const auto& c) { return isOffered(c) && c.acceptedText == " "; }));
}

TEST_F(AppModelClipboard, ACancelledSendEndsThePeersOffer) {
    activate();
    pasteboard->writeString("second thoughts");
    on([&] { port(*model).sendClipboardContent(); });
    ASSERT_TRUE(clientClipboard(isOffered));
    const auto owner = service()->cancellableClipboardOwner();
    ASSERT_TRUE(owner);
    on([&] { port(*model).cancelClipboardSend(*owner); });
    EXPECT_TRUE(clientClipboard([](const auto& c) { return c.phase == ClipboardPhase::declined; }));
    EXPECT_TRUE(eventually([&] { return !rows("clipboard", "send_cancel").empty(); }));
    EXPECT_EQ(rows("clipboard", "send_cancel").front().message, "sent");
}

TEST_F(AppModelClipboard, CopyingAnOfferWritesThePasteboardAndAnExpiredOneLeavesItAlone) {
    activate();
    ASSERT_TRUE(client->sendClipboard("from the laptop"));
    ASSERT_TRUE(modelClipboard(isOffered));
    on([&] {
        port(*model).copyOfferedClipboard();
        EXPECT_FALSE(model->notice());
    });
    EXPECT_EQ(pasteboard->readString(), "from the laptop");
    EXPECT_TRUE(clientClipboard([](const auto& c) { return c.phase == ClipboardPhase::applied; }));

    // Nothing offered any more: the expired notice, and the board as it was.
    pasteboard->writeString("mine");
    const auto count = pasteboard->changeCount();
    on([&] {
        port(*model).copyOfferedClipboard();
        EXPECT_EQ(model->notice(), Strings::noticeClipboardRequestExpired());
        port(*model).copyOfferedClipboardImage();
        EXPECT_EQ(model->notice(), Strings::noticeClipboardRequestExpired());
    });
    EXPECT_EQ(pasteboard->changeCount(), count);
    EXPECT_EQ(pasteboard->readString(), "mine");
}

TEST_F(AppModelClipboard, ARefusedCompletionKeepsTheTextAndAsksForARetry) {
    activate();
    ASSERT_TRUE(client->sendClipboard("keep me"));
    ASSERT_TRUE(modelClipboard(isOffered));
    // The workspace ends while the text is being written.
    const auto host = service();
    pasteboard->onWrite = [host] { ASSERT_TRUE(host->endWorkspace().applied()); };
    on([&] {
        port(*model).copyOfferedClipboard();
        EXPECT_EQ(model->notice(), Strings::noticeClipboardWriteFailedRetry());
    });
    EXPECT_EQ(pasteboard->readString(), "keep me");
}

TEST_F(AppModelClipboard, AFailedWriteAsksForARetry) {
    activate();
    ASSERT_TRUE(client->sendClipboard("cannot land"));
    ASSERT_TRUE(modelClipboard(isOffered));
    ASSERT_TRUE(pasteboard->writeString("was here"));
    pasteboard->setRefusesWrites(true);
    on([&] {
        port(*model).copyOfferedClipboard();
        EXPECT_EQ(model->notice(), Strings::noticeClipboardWriteFailedRetry());
    });
    // Told as a failure, with the clipboard as it was: never emptied by the attempt.
    EXPECT_EQ(pasteboard->readString(), "was here");
}

TEST_F(AppModelClipboard, ControlCanBeAskedOnlyByTheClientOfAShownScreen) {
    activate();
    on([&] {
        AppControlPort(model->featureContext({})).requestControl(); // this computer hosts
        EXPECT_EQ(model->notice(), Strings::noticeControlRequestFailed());
    });
}

using AppModelClipboardWithoutService = AppModelFixture;

TEST_F(AppModelClipboardWithoutService, NothingIsReadAndEveryAnswerIsItsNotice) {
    platform::writeFileAtomically(folder.path() / "identity", bytesOf("not a folder"));
    makeModel();
    ASSERT_FALSE(service());
    on([&] {
        Access::setWorkspace(*model, DesktopWorkspaceSnapshot::idle("mac", 1, WorkspaceOutcome::none));
        EXPECT_FALSE(model->canSendClipboardContent());
        port(*model).sendClipboardContent();
        port(*model).sendClipboard();
        port(*model).sendClipboardImage();
        EXPECT_FALSE(model->notice()); // no observation, no notice
        port(*model).copyOfferedClipboard();
        EXPECT_EQ(model->notice(), Strings::noticeClipboardRequestExpired());
        AppControlPort(model->featureContext({})).requestControl();
        EXPECT_EQ(model->notice(), Strings::noticeControlRequestFailed());
    });
}

} // namespace
} // namespace app_model_clipboard_tests
} // namespace quandrel::testing

namespace quandrel::testing {
namespace app_model_clipboard_tests {
namespace {

std::string runShell(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (const auto count = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, count);
        }
        ::pclose(pipe);
    }
    return output;
}

// The X server's CLIPBOARD selection, set and read by xclip, as another program would.
class AppModelClipboardOnX11 : public AppModelWithClient {
protected:
    void SetUp() override {
        AppModelWithClient::SetUp();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr);
        useSystemPasteboard = true;
    }
};

TEST_F(AppModelClipboardOnX11, TextFromAnotherProgramIsSeenSentAndTheOffersTextLandsOnTheSelection) {
    activate();
    // The selection is watched from when the service first needs it; make that now,
    // with a round trip so the server knows before xclip takes the selection.
    service()->generalPasteboard()->types();
    const auto before = on([&] { return model->clipboardPasteboardChangeCount(); });
    runShell("printf 'from xclip' | xclip -i -selection clipboard -loops 20 >/dev/null 2>&1");
    // The 1 s tick notices the new owner.
    ASSERT_TRUE(eventually([&] {
        executor->advance(1.0);
        return on([&] { return model->clipboardPasteboardChangeCount(); }) != before;
    }));
    on([&] {
        EXPECT_TRUE(model->canSendClipboardContent());
        port(*model).sendClipboardContent();
        EXPECT_FALSE(model->notice());
    });
    ASSERT_TRUE(
        clientClipboard([](const auto& c) { return isOffered(c) && c.acceptedText == "from xclip"; }));
    ASSERT_TRUE(client->decideClipboard(true));
    ASSERT_EQ(client->acceptedClipboardText(), "from xclip");
    ASSERT_TRUE(clientPasteboard->writeString(*client->acceptedClipboardText()));
    ASSERT_TRUE(client->completeClipboardCopy());
    EXPECT_TRUE(modelClipboard([](const auto& c) { return c.phase == ClipboardPhase::applied; }));

    // The other way: the peer's text, copied here, is what other programs paste.
    ASSERT_TRUE(client->sendClipboard("to xclip"));
    ASSERT_TRUE(modelClipboard(isOffered));
    on([&] {
        port(*model).copyOfferedClipboard();
        EXPECT_FALSE(model->notice());
    });
    EXPECT_EQ(runShell("xclip -o -selection clipboard 2>/dev/null"), "to xclip");
}

} // namespace
} // namespace app_model_clipboard_tests
} // namespace quandrel::testing

namespace quandrel::testing {
namespace app_model_clipboard_tests {
namespace {

// The model's service hosting a workspace whose connection ends at a raw peer,
// so the frames it writes can be read as they are.
using AppModelClipboardToARawPeer = AppModelFixture;

TEST_F(AppModelClipboardToARawPeer, ACancelTellsThePeerWhy) {
    dispatchGlobal = [](platform::QualityOfService, platform::DispatchWork) {}; // no listener
    makeModel();
    executor->runUntilIdle();
    const auto host = service();
    auto pasteboard = std::make_shared<platform::MemoryPasteboard>();
    host->setGeneralPasteboard(pasteboard);
    auto coordinator = on([&] { return model->coordinator(); });
    const auto localID = on([&] { return model->identity()->deviceID; });
    const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};
    ASSERT_TRUE(
        coordinator->receiveIncomingRequest(phone, hostEndpoint(localID), "request-1", false, std::nullopt)
            .applied());
    ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    WorkspaceServiceTestAccess::makeActive(*host, link.connection,
                                                     ActiveConnectionLifecycle::ready);
    host->featureCoordinator().begin(coordinator->current(),
                                     {std::string(ProtocolConstants::Capabilities::clipboardReceive)});
    // What the service's handlers would publish; the coordinators alone tell no one.
    on([&] {
        Access::setWorkspace(*model, coordinator->current());
        Access::setFeatures(*model, host->featureCoordinator().snapshot());
    });

    pasteboard->writeString("changed my mind");
    on([&] { port(*model).sendClipboardContent(); });
    ASSERT_TRUE(link.peerEvents->payloads.waitForCount(1));
    const auto owner = host->cancellableClipboardOwner();
    ASSERT_TRUE(owner);
    on([&] { port(*model).cancelClipboardSend(*owner); });
    EXPECT_EQ(link.peerEvents->payloads.values().size(), 1u); // sent from its own job, not at once
    executor->runUntilIdle();
    ASSERT_TRUE(link.peerEvents->payloads.waitForCount(2));
    const auto cancel = platform::parseJsonObject(link.peerEvents->payloads.values().at(1).text);
    EXPECT_EQ(cancel.at("state"), "failed");
    EXPECT_EQ(cancel.at("message"), Strings::clipboardSendCancelled());
}

} // namespace
} // namespace app_model_clipboard_tests
} // namespace quandrel::testing
