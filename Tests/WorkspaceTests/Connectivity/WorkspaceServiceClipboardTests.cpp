#include "Platform/Json/Json.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestAccess.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quandrel::testing {
namespace workspace_service_clipboard_tests {
namespace {

using Notice = WorkspaceNoticeKind;
using Phase = ClipboardPhase;
using Kind = ClipboardMessageKind;

const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};

class WorkspaceServiceClipboard : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        WorkspaceServiceFixture::SetUp();
        makeService();
        service->setEventHandlers(
            {},
            [this](const Notice& notice) {
                std::lock_guard guard(mutex);
                notices.push_back(notice.kind);
            },
            {}, {},
            [this](const FeatureSnapshot& snapshot) {
                std::lock_guard guard(mutex);
                published.push_back(snapshot.clipboard);
            },
            {}, {}, {}, {});
        ASSERT_TRUE(
            coordinator
                ->receiveIncomingRequest(phone, hostEndpoint("mac-local"), "request-1", false, std::nullopt)
                .applied());
        ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
        service->featureCoordinator().begin(coordinator->current(), {"clipboard.send", "clipboard.receive"});
    }
    void connect() {
        peer = std::make_unique<HostListener>(channelConfiguration("phone-1", 0x33));
        link = std::make_unique<PeerLink>(*peer);
        WorkspaceServiceTestAccess::makeActive(*service, link->connection,
                                                         ActiveConnectionLifecycle::ready);
    }
    // The frames the peer has received, once there are `count` of them.
    std::vector<platform::Json> peerFrames(std::size_t count) {
        EXPECT_TRUE(link->peerEvents->payloads.waitForCount(count));
        std::vector<platform::Json> frames;
        for (const auto& payload : link->peerEvents->payloads.values()) {
            frames.push_back(platform::parseJsonObject(payload.text));
        }
        return frames;
    }
    // The peer's text offer, presented as the dispatch presents it.
    void incomingOffer(const std::string& operationID, const std::string& text) {
        const ClipboardOfferFrame offer(
            OperationOwner(coordinator->current(), operationID), "phone-1", text);
        service->featureCoordinator().presentClipboardOffer(offer, text);
    }
    ClipboardSnapshot clipboard() const {
        return service->featureCoordinator().snapshot().clipboard;
    }
    std::vector<Notice::Case> noticesSoFar() {
        std::lock_guard guard(mutex);
        return notices;
    }

    std::mutex mutex;
    std::vector<Notice::Case> notices;
    std::vector<ClipboardSnapshot> published;
    std::unique_ptr<HostListener> peer;
    std::unique_ptr<PeerLink> link;
};

TEST_F(WorkspaceServiceClipboard, TextUpTo64KiBIsOfferedAndOneByteMoreFailsWithANotice) {
    connect();
    EXPECT_FALSE(service->sendClipboard(""));
    EXPECT_TRUE(noticesSoFar().empty());
    EXPECT_FALSE(service->sendClipboard(std::string(65'537, 'x')));
    EXPECT_EQ(noticesSoFar(), std::vector<Notice::Case>{Notice::Case::clipboardSendFailed});
    EXPECT_EQ(clipboard(), ClipboardSnapshot::idle());

    const std::string text(65'536, 'y');
    ASSERT_TRUE(service->sendClipboard(text));
    const auto offer = peerFrames(1).at(0);
    EXPECT_EQ(offer.at("type"), "workspace.clipboard.offer");
    EXPECT_EQ(offer.at("byte_length"), 65'536);
    EXPECT_EQ(offer.at("sender_device_id"), "mac-local");
    const std::string operationID = offer.at("operation_id");
    EXPECT_EQ(operationID.rfind("clipboard-", 0), 0u);
    EXPECT_EQ(operationID.size(), 46u);
    EXPECT_EQ(clipboard().phase, Phase::sent);
    EXPECT_EQ(clipboard().kind, Kind::waitingAccept);
    EXPECT_EQ(clipboard().operationID, operationID);
    EXPECT_FALSE(clipboard().acceptedText);
    const auto logged = rows("clipboard", "offer");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, "sent");
    EXPECT_EQ(logged[0].correlationId, operationID);

    // While the first waits for the peer, a second send is refused and changes nothing.
    EXPECT_FALSE(service->sendClipboard("second"));
    EXPECT_EQ(clipboard().operationID, operationID);
    EXPECT_EQ(service->acceptedClipboardText(), std::nullopt);
}

TEST_F(WorkspaceServiceClipboard, AThrowingHookFailsTheSendAndNoOfferIsWritten) {
    connect();
    std::optional<std::string> hooked;
    EXPECT_FALSE(
        service->sendClipboard("hello", "clipboard-hooked", [&](const ClipboardOfferFrame& offer) {
            hooked = offer.operationID;
            throw std::runtime_error("pull response failed");
        }));
    EXPECT_EQ(hooked, "clipboard-hooked");
    EXPECT_EQ(clipboard().phase, Phase::failed);
    EXPECT_EQ(clipboard().kind, Kind::sendFailed);
    EXPECT_EQ(clipboard().operationID, "clipboard-hooked");
    EXPECT_EQ(noticesSoFar(), std::vector<Notice::Case>{Notice::Case::clipboardSendFailed});
    {
        std::lock_guard guard(mutex);
        ASSERT_FALSE(published.empty());
        EXPECT_EQ(published.back().phase, Phase::failed);
    }

    // A failed send rests: the next one goes out, and it is the first thing the peer sees.
    ASSERT_TRUE(service->sendClipboard("again", "clipboard-next", {}));
    const auto frames = peerFrames(1);
    EXPECT_EQ(frames.at(0).at("operation_id"), "clipboard-next");
    EXPECT_TRUE(rows("clipboard", "offer").size() == 1u);
}

TEST_F(WorkspaceServiceClipboard, TwoSendsAtOnceRegisterOne) {
    connect();
    for (int round = 0; round < 5; ++round) {
        std::atomic<int> sent = 0;
        std::thread a([&] { sent += service->sendClipboard("a") ? 1 : 0; });
        std::thread b([&] { sent += service->sendClipboard("b") ? 1 : 0; });
        a.join();
        b.join();
        EXPECT_EQ(sent.load(), 1);
        // Back to a resting phase for the next round.
        service->featureCoordinator().clipboardDecision(*clipboard().operationID, false, true);
    }
}

TEST_F(WorkspaceServiceClipboard, AcceptingThenCopyingTellsThePeerAppliedOnlyAfterTheCopy) {
    connect();
    const std::string text = std::string(300, 'l') + " the end";
    incomingOffer("clip-1", text);
    EXPECT_FALSE(service->completeClipboardCopy()); // not accepted yet
    EXPECT_EQ(service->acceptedClipboardText(), std::nullopt);

    ASSERT_TRUE(service->decideClipboard(true));
    EXPECT_EQ(clipboard().phase, Phase::accepted);
    EXPECT_EQ(clipboard().kind, Kind::acceptedNotWritten);
    EXPECT_EQ(service->acceptedClipboardText(), text); // the full text, not the preview
    const auto decision = peerFrames(1).at(0);
    EXPECT_EQ(decision.at("type"), "workspace.clipboard.decision");
    EXPECT_EQ(decision.at("accepted"), true);
    EXPECT_EQ(decision.at("message"), "Clipboard accepted; explicit copy is still required.");
    EXPECT_FALSE(decision.contains("reason_code"));
    EXPECT_FALSE(service->decideClipboard(true)); // no longer offered

    ASSERT_TRUE(service->completeClipboardCopy());
    const auto frames = peerFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].at("type"), "workspace.clipboard.state");
    EXPECT_EQ(frames[1].at("state"), "applied");
    EXPECT_EQ(frames[1].at("message"), "Copied by explicit user action.");
    EXPECT_EQ(frames[1].at("operation_id"), "clip-1");
    EXPECT_EQ(clipboard().phase, Phase::applied);
    EXPECT_EQ(clipboard().kind, Kind::appliedLocal);
    EXPECT_EQ(rows("clipboard", "decision").at(0).message, "accepted");
    EXPECT_EQ(rows("clipboard", "copy").at(0).message, "applied");
    EXPECT_FALSE(service->completeClipboardCopy());
}

TEST_F(WorkspaceServiceClipboard, DecliningForgetsTheTextAndSendsNoState) {
    connect();
    incomingOffer("clip-1", "secret");
    ASSERT_TRUE(service->decideClipboard(false));
    EXPECT_EQ(clipboard().phase, Phase::declined);
    EXPECT_EQ(service->acceptedClipboardText(), std::nullopt);
    const auto decision = peerFrames(1).at(0);
    EXPECT_EQ(decision.at("accepted"), false);
    EXPECT_EQ(decision.at("message"), "Clipboard declined.");
    EXPECT_FALSE(service->completeClipboardCopy());
    EXPECT_EQ(rows("clipboard", "decision").at(0).message, "declined");
}

TEST_F(WorkspaceServiceClipboard, WithoutAConnectionTheCopyIsStillRecordedButNothingIsDecidedOrSent) {
    incomingOffer("clip-1", "hello");
    EXPECT_FALSE(service->sendClipboard("mine"));
    EXPECT_FALSE(service->decideClipboard(true));
    EXPECT_EQ(clipboard().phase, Phase::offered);
    service->featureCoordinator().clipboardDecision("clip-1", true, false);
    ASSERT_TRUE(service->completeClipboardCopy());
    EXPECT_EQ(clipboard().phase, Phase::applied);
    EXPECT_EQ(clipboard().kind, Kind::appliedLocal);
}

TEST_F(WorkspaceServiceClipboard, AfterTheWorkspaceEndedADecisionIsRefused) {
    connect();
    incomingOffer("clip-1", "hello");
    const auto workspace = coordinator->current();
    ASSERT_TRUE(coordinator->endWorkspace(*workspace.sessionID, *workspace.connectionInstanceID).applied());
    EXPECT_FALSE(service->decideClipboard(true));
    EXPECT_EQ(clipboard().phase, Phase::offered);
}

} // namespace
} // namespace workspace_service_clipboard_tests
} // namespace quandrel::testing
