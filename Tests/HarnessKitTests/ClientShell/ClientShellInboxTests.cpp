#include "HarnessKitTests/ClientShell/ClientShellTestSupport.hpp"

#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace client_shell_inbox_tests {
namespace {

using testing::changedFields;
using testing::listedEndpoint;
using testing::shellIdentity;
using Fields = std::set<std::string>;
using Phase = FileTransferReceiverPhase;

FileTransferInit offerOf(std::string_view text, std::string transferId) {
    FileTransferInit offer = FileTransferTcpLoopback::makeOffer(bytesOf(text));
    offer.transferID = std::move(transferId);
    return offer;
}

TEST(ClientShellInbox, EachOfferStartsFromAFreshReceiver) {
    ClientShellViewModel model(shellIdentity());
    const auto before = model.snapshot();
    const auto first = model.recordFileTransferOffer(offerOf("first", "transfer-1"));
    EXPECT_EQ(first.phase, Phase::offered);
    EXPECT_EQ(changedFields(before, model.snapshot()), (Fields{"fileReceive", "productInbox"}));
    EXPECT_EQ(model.snapshot().productInbox.sourceDeviceName, "Windows");
    EXPECT_EQ(model.snapshot().productInbox.sourceContext, InboxSourceContext::sendFiles());

    // The first was never answered; the second is still taken, and alone shown.
    const auto second = model.recordFileTransferOffer(offerOf("second offer", "transfer-2"));
    FileTransferReceiver fresh;
    const auto state = fresh.offer(offerOf("second offer", "transfer-2"));
    EXPECT_EQ(second, FileReceiveDiagnostics::offered(offerOf("second offer", "transfer-2"), state));
    EXPECT_EQ(model.snapshot().productInbox,
              FileInboxUIState::from(state, BridgeSessionState::noDevice, "Windows",
                                          InboxSourceContext::sendFiles()));

    // A selected endpoint names the source.
    ClientShellViewModel::Arguments arguments;
    arguments.bridgeHub.selectedEndpoint = listedEndpoint("192.0.2.4", 48225, "Desk PC");
    ClientShellViewModel named(shellIdentity(), arguments);
    named.recordFileTransferOffer(offerOf("x", "transfer-3"));
    EXPECT_EQ(named.snapshot().productInbox.sourceDeviceName, "Desk PC");

    // A refused offer keeps both records of the earlier one.
    const auto kept = model.snapshot();
    auto empty = offerOf("x", "transfer-4");
    empty.items.clear();
    try {
        model.recordFileTransferOffer(empty);
        ADD_FAILURE() << "accepted an offer without items";
    } catch (const FileTransferReceiverError& error) {
        EXPECT_EQ(error, FileTransferReceiverError::invalidMessage("items must not be empty."));
    }
    EXPECT_EQ(model.snapshot(), kept);

    // Declining acts on the shown offer; an empty inbox refuses both actions.
    const auto declined = model.declineCurrentProductInboxTransfer("Not now");
    EXPECT_EQ(declined, kept.productInbox.decliningCurrentTransfer("Not now"));
    ClientShellViewModel idle(shellIdentity());
    const auto idleBefore = idle.snapshot();
    try {
        idle.declineCurrentProductInboxTransfer("no");
        ADD_FAILURE() << "declined nothing";
    } catch (const FileTransferReceiverError& error) {
        EXPECT_EQ(error, FileTransferReceiverError::invalidTransition(Phase::idle, Phase::declined));
    }
    try {
        idle.retryCurrentProductInboxTransfer();
        ADD_FAILURE() << "retried nothing";
    } catch (const FileTransferReceiverError& error) {
        EXPECT_EQ(error, FileTransferReceiverError::invalidTransition(Phase::idle, Phase::retrying));
    }
    EXPECT_EQ(idle.snapshot(), idleBefore);
}

TEST(ClientShellInbox, InboxStateUsesTheHubsSessionStateOfTheMoment) {
    ClientShellViewModel model(shellIdentity());
    model.recordBridgeSessionOnline(testing::onlineResult());
    FileTransferReceiver receiver;
    const auto state = receiver.offer(offerOf("text", "transfer-9"));
    const auto context = InboxSourceContext::magicDragFallback(std::string("left"), std::string("Pad"));
    const auto inbox = model.recordProductInboxState(state, "Desk PC", context);
    EXPECT_EQ(inbox,
              FileInboxUIState::from(state, BridgeSessionState::pairedOnline, "Desk PC", context));
    model.recordBridgeSessionOffline("gone");
    EXPECT_EQ(model.snapshot().productInbox, inbox); // not re-derived
}

TEST(ClientShellInbox, TheLocalSelfTestRecordsItsResultOrNothing) {
    ClientShellViewModel model(shellIdentity());
    const auto before = model.snapshot();
    const auto diagnostics = model.runLocalFileTransferDiagnostics();
    EXPECT_EQ(diagnostics.phase, Phase::completed);
    EXPECT_EQ(diagnostics.lastFileName, "tcp-loopback.txt");
    EXPECT_EQ(diagnostics.payloadPreview, std::string(FileTransferTcpLoopback::payloadText));
    EXPECT_EQ(changedFields(before, model.snapshot()), Fields{"fileReceive"});

    const auto recorded = model.snapshot();
    try {
        model.runLocalFileTransferDiagnostics(
            []() -> FileTransferTcpLoopbackResult { throw FrameError::timeout(10); });
        ADD_FAILURE() << "the failing self-test passed";
    } catch (const FrameError& error) {
        EXPECT_EQ(error, FrameError::timeout(10));
    }
    EXPECT_EQ(model.snapshot(), recorded);

    const auto failed = model.recordFileTransferFailure(FrameError::timeout(10));
    EXPECT_EQ(failed, FileReceiveDiagnostics::failed(FrameError::timeout(10).what()));
    EXPECT_EQ(model.recordLoopbackResult({3, 1, "abc", Phase::completed}),
              FileReceiveDiagnostics::completed({3, 1, "abc", Phase::completed}));
}

} // namespace
} // namespace client_shell_inbox_tests
} // namespace quandrel
