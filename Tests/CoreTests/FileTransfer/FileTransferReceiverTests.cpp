#include "Platform/Crypto/Base64.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/FileTransfer/FileTransferReceiver.hpp"
#include "HarnessKit/FileTransfer/FileInboxUIState.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace file_transfer_receiver_tests {
namespace {

using namespace quandrel;
using quandrel::testing::thrownError;

namespace {

using Phase = FileTransferReceiverPhase;
using Error = FileTransferReceiverError;

FileTransferItem item(std::string name, std::int64_t size, std::string sha256 = std::string(64, 'a')) {
    FileTransferItem value;
    value.fileName = std::move(name);
    value.fileSize = size;
    value.sha256 = std::move(sha256);
    return value;
}

FileTransferInit offerOf(std::vector<FileTransferItem> items) {
    FileTransferInit offer;
    offer.type = "file.transfer.init";
    offer.sessionID = "session-1";
    offer.transferID = "transfer-1";
    offer.items = std::move(items);
    return offer;
}

std::vector<FileTransferChunk> chunksOf(const Bytes& bytes) {
    FileTransferChunk chunk;
    chunk.type = "file.transfer.chunk";
    chunk.sessionID = "session-1";
    chunk.transferID = "transfer-1";
    chunk.length = static_cast<std::int64_t>(bytes.size());
    chunk.totalChunks = 1;
    chunk.sha256 = FileTransferChunkValidator::sha256Hex(bytes);
    chunk.payloadBase64 = platform::base64Encode(bytes);
    return {chunk};
}

template <class Call> Error refusal(Call&& call) {
    const auto error = thrownError<Error>(std::forward<Call>(call));
    EXPECT_TRUE(error.has_value());
    return error.value_or(Error::invalidMessage("nothing thrown"));
}

TEST(FileTransferReceiver, PhasesGuardEveryOperationAndARefusalLeavesTheStateAsItWas) {
    FileTransferReceiver receiver;
    EXPECT_EQ(refusal([&] { receiver.accept(); }), Error::invalidTransition(Phase::idle, Phase::accepted));
    EXPECT_EQ(std::string(Error::invalidTransition(Phase::idle, Phase::accepted).what()),
              "Cannot transition from idle to accepted.");
    receiver.offer(offerOf({item("a", 1)}));
    const auto offered = receiver.state();
    EXPECT_EQ(refusal([&] { receiver.offer(offerOf({item("a", 1)})); }),
              Error::invalidTransition(Phase::offered, Phase::offered));
    EXPECT_EQ(receiver.state(), offered);

    receiver.decline("  ");
    EXPECT_EQ(receiver.state().failureReason, "Unknown failure.");
    const auto declined = receiver.state();
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { receiver.cancel(); }, [&] { receiver.retry(); }, [&] { receiver.fail("x", true, 1); }}) {
        EXPECT_EQ(refusal(call).kind, Error::Case::invalidTransition);
        EXPECT_EQ(receiver.state(), declined);
    }
    for (const auto phase : allFileTransferReceiverPhases) {
        EXPECT_EQ(parseFileTransferReceiverPhase(toString(phase)), phase);
    }
    EXPECT_EQ(parseFileTransferReceiverPhase("Failed"), std::nullopt);
}

TEST(FileTransferReceiver, OffersAreValidatedRuleByRuleAndItemByItem) {
    struct Case {
        FileTransferInit offer;
        std::string text;
    };
    auto wrongType = offerOf({item("a", 1)});
    wrongType.type = "file.transfer.chunk";
    auto noSession = offerOf({item("a", 1)});
    noSession.sessionID.clear();
    const std::vector<Case> cases = {
        {wrongType, "Unexpected message type: file.transfer.chunk"},
        {noSession, "session_id must not be empty."},
        {offerOf({}), "items must not be empty."},
        {offerOf({item("a", 1, std::string(63, 'a')), item("", 1)}),
         "items[].sha256 must be 64 hex characters."},
        {offerOf({item("a", 1), item("", 1)}), "items[].file_name must not be empty."},
        {offerOf({item("a", -1)}), "items[].file_size must be non-negative."},
        // Two sizes whose sum passes the signed 64-bit range: refused, never wrapped.
        {offerOf({item("a", std::numeric_limits<std::int64_t>::max()), item("b", 1)}),
         "items[].file_size total exceeds the supported range."},
    };
    for (const auto& [offer, text] : cases) {
        FileTransferReceiver receiver;
        EXPECT_EQ(refusal([&, &offer = offer] { receiver.offer(offer); }), Error::invalidMessage(text)) << text;
        EXPECT_EQ(receiver.state(), FileTransferReceiverState::idle());
    }
    EXPECT_TRUE(FileTransferReceiverValidator::isSha256Hex(std::string(64, 'F')));
}

TEST(FileTransferReceiver, ProgressMismatchAndRetryFollowTheVerifiedOffset) {
    FileTransferReceiver receiver;
    receiver.offer(offerOf({item("a", 100), item("b", 300)}));
    EXPECT_EQ(receiver.state().totalBytes, 400);
    receiver.accept();
    auto state = receiver.progress(100, std::nullopt, std::nullopt);
    EXPECT_EQ(state.percent, 25);
    EXPECT_EQ(state.totalBytes, 400);
    EXPECT_EQ(refusal([&] { receiver.progress(500, 400, std::nullopt); }),
              Error::invalidMessage("bytesReceived must not exceed totalBytes."));
    EXPECT_EQ(refusal([&] { receiver.progress(-1, std::nullopt, std::nullopt); }),
              Error::invalidMessage("bytesReceived must be non-negative."));
    receiver.progress(300, std::nullopt, 256);

    state = receiver.verifyChecksum(chunksOf(Bytes{1, 2, 3}));
    EXPECT_EQ(state.phase, Phase::failed);
    EXPECT_EQ(state.failureReason, "QV_TRANSFER_HASH_MISMATCH");
    EXPECT_TRUE(state.retryable);
    EXPECT_EQ(state.lastVerifiedOffset, 256);
    EXPECT_EQ(state.receivedBytes, 300);
    EXPECT_EQ(state.percent, 75);
    state = receiver.retry();
    EXPECT_EQ(state.phase, Phase::retrying);
    EXPECT_EQ(state.receivedBytes, 256);
    EXPECT_EQ(state.percent, 64);

    FileTransferReceiver empty;
    empty.offer(offerOf({item("a", 0)}));
    empty.accept();
    EXPECT_EQ(empty.progress(5, 0, std::nullopt).percent, 100);
}

TEST(FileTransferReceiver, OnlyTheFirstItemsDigestIsComparedInAnyCase) {
    const Bytes payload{'h', 'i'};
    std::string upper = FileTransferChunkValidator::sha256Hex(payload);
    for (auto& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    FileTransferReceiver receiver;
    // The second item's digest is never looked at: the bridge session carries one item.
    receiver.offer(offerOf({item("a", 2, upper), item("b", 9, std::string(64, '0'))}));
    receiver.accept();
    EXPECT_EQ(refusal([&] { receiver.checksumVerified(chunksOf(payload), " \n"); }),
              Error::invalidMessage("savedItemURL must not be empty after checksum verification."));
    EXPECT_EQ(receiver.state().phase, Phase::checksum);
    const auto state = receiver.complete(" /home/ana/Inbox/a\n");
    EXPECT_EQ(state.phase, Phase::completed);
    EXPECT_EQ(state.savedItemURL, "/home/ana/Inbox/a");
    EXPECT_EQ(state.receivedBytes, 2);
    EXPECT_TRUE(state.hasSavedFile());

    FileTransferReceiver mismatch;
    mismatch.offer(offerOf({item("a", 2)}));
    mismatch.accept();
    EXPECT_EQ(refusal([&] { mismatch.checksumVerified(chunksOf(payload), "x"); }),
              Error::invalidTransition(Phase::failed, Phase::completed));
    EXPECT_EQ(mismatch.state().phase, Phase::failed);
}

TEST(FileTransferReceiver, AFailureThatCannotBeRetriedCanStillBeCancelled) {
    FileTransferReceiver receiver;
    receiver.offer(offerOf({item("a", 1)}));
    receiver.fail(" ", false, std::nullopt);
    EXPECT_EQ(receiver.state().failureReason, "Unknown failure.");
    EXPECT_EQ(refusal([&] { receiver.retry(); }), Error::invalidTransition(Phase::failed, Phase::retrying));
    EXPECT_EQ(receiver.cancel().failureReason, "cancelled");
}

// ---------------------------------------------------------------------------
// Inbox

FileTransferReceiverState stateIn(Phase phase, std::vector<FileTransferItem> items, std::int64_t received,
                                  std::int64_t total) {
    FileTransferReceiverState state;
    state.phase = phase;
    state.offer = offerOf(std::move(items));
    state.receivedBytes = received;
    state.totalBytes = total;
    state.percent = FileTransferReceiver::progressPercentage(received, total);
    return state;
}

TEST(FileInbox, ByteSummaryUsesWholeUnitsAtTheirEdges) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {1023, "1023 bytes"}, {1024, "1 KB"},   {1'048'575, "1023 KB"},
        {1'048'576, "1 MB"},  {-5, "-5 bytes"}, {5'000'000, "4 MB"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(FileInboxUIState::byteSummary(bytes), text);
    }
}

TEST(FileInbox, AnOfferGivesAPromptAndAnIncomingRow) {
    const auto idle =
        FileInboxUIState::from(FileTransferReceiverState::idle(), BridgeSessionState::noDevice,
                                    "Windows", InboxSourceContext::sendFiles());
    EXPECT_EQ(idle, FileInboxUIState::idle());
    EXPECT_TRUE(idle.isReviewableWithoutDiagnostics());

    const auto inbox = FileInboxUIState::from(
        stateIn(Phase::offered, {item("a.txt", 1), item("b", 2), item("c", 3)}, 0, 5'000'000),
        BridgeSessionState::pairedOnline, "PC-1", InboxSourceContext::sendFiles());
    ASSERT_TRUE(inbox.prompt);
    EXPECT_EQ(inbox.prompt->summary(),
              "PC-1 wants to send 3 file(s), 4 MB. Review before accepting into Apple Inbox.");
    EXPECT_EQ(inbox.prompt->title(), "Incoming transfer");
    ASSERT_EQ(inbox.rows.size(), 1u);
    EXPECT_EQ(inbox.rows[0].statusTitle, "Incoming");
    EXPECT_EQ(inbox.rows[0].fileName, "a.txt");
    EXPECT_EQ(inbox.rows[0].primaryActionTitle, "Accept");
    EXPECT_EQ(inbox.rows[0].secondaryActionTitle, "Decline");
    EXPECT_EQ(inbox.rows[0].detail, "Review source, file name, and size before accepting from PC-1.");
}

TEST(FileInbox, RowsReadByPhaseWithTheDragFallbackPrefix) {
    const auto progress = stateIn(Phase::progress, {item("a", 2'097'152)}, 524'288, 2'097'152);
    auto row = FileInboxUIState::from(progress, BridgeSessionState::pairedOnline, "PC-1",
                                           InboxSourceContext::sendFiles())
                   .rows.at(0);
    EXPECT_EQ(row.detail, "512 KB of 2 MB received.");
    EXPECT_EQ(row.progressText(), "25%");
    row = FileInboxUIState::from(progress, BridgeSessionState::pairedOnline, "PC-1",
                                      InboxSourceContext::magicDragFallback(std::nullopt, std::nullopt))
              .rows.at(0);
    EXPECT_EQ(row.detail, "Rorov Uver fallback: explicit target side resolved to Apple Inbox. 512 KB of 2 MB "
                          "received.");

    auto failed = stateIn(Phase::failed, {item("a", 4)}, 1, 4);
    row = FileInboxUIState::from(failed, BridgeSessionState::pairedOnline, "PC-1",
                                      InboxSourceContext::sendFiles())
              .rows.at(0);
    EXPECT_EQ(row.detail, "Transfer failed.; no bad file was saved.");
    EXPECT_EQ(row.primaryActionTitle, "Dismiss");
    failed.failureReason = "QV_TRANSFER_HASH_MISMATCH";
    failed.retryable = true;
    const auto retryable = FileInboxUIState::from(failed, BridgeSessionState::pairedOnline, "PC-1",
                                                       InboxSourceContext::sendFiles());
    EXPECT_EQ(retryable.rows.at(0).detail, "QV_TRANSFER_HASH_MISMATCH; no bad file was saved.");
    EXPECT_TRUE(retryable.rows.at(0).canRetry());
    EXPECT_EQ(retryable.rows.at(0).primaryActionTitle, "Retry");
    const auto retried = retryable.retryingCurrentTransfer();
    EXPECT_EQ(retried.rows.at(0).statusTitle, "Retrying");
    EXPECT_EQ(retried.rows.at(0).detail, "Retry requested from 0 bytes.");
    EXPECT_EQ(retried.rows.at(0).percent, 25);
    EXPECT_EQ(retried.rows.at(0).secondaryActionTitle, "Cancel");

    InboxTransferRow rounding;
    rounding.percent = 49.5;
    EXPECT_EQ(rounding.progressText(), "50%");
    rounding.percent = 12.4;
    EXPECT_EQ(rounding.progressText(), "12%");
}

TEST(FileInbox, CompletedRowsOpenOnlyWithAPathAndRecoveryNamesWhatIsMissing) {
    auto completed = stateIn(Phase::completed, {item("a.txt", 4)}, 4, 4);
    completed.savedItemURL = "";
    auto inbox = FileInboxUIState::from(completed, BridgeSessionState::pairedOnline, "PC-1",
                                             InboxSourceContext::sendFiles());
    EXPECT_FALSE(inbox.rows.at(0).canOpen());
    EXPECT_EQ(inbox.completedSavedItemPath(), std::nullopt);
    completed.savedItemURL = " /home/ana/a.txt\n";
    inbox = FileInboxUIState::from(completed, BridgeSessionState::pairedOnline, "PC-1",
                                        InboxSourceContext::sendFiles());
    EXPECT_TRUE(inbox.rows.at(0).canOpen());
    EXPECT_EQ(inbox.completedSavedItemPath(), "/home/ana/a.txt");
    EXPECT_EQ(refusal([&] { (void)inbox.retryingCurrentTransfer(); }),
              Error::invalidTransition(Phase::completed, Phase::retrying));

    const auto recovery = FileInboxUIState::idle().missingSavedItemRecovery();
    EXPECT_EQ(
        recovery.productStatus,
        "Cannot open or share unknown file: saved file path is missing. Retry the Files Inbox transfer.");
    EXPECT_EQ(recovery.diagnosticDetails.at("row_status"), "none");
    EXPECT_EQ(recovery.diagnosticDetails.at("transfer_id"), "unknown");
    EXPECT_EQ(recovery.diagnosticDetails.at("fallback_route"), "Apple Inbox / Share Sheet / Open In");
    EXPECT_EQ(inbox.missingSavedItemRecovery().diagnosticDetails.at("row_status"), "completed");
}

TEST(FileInbox, DecliningUsesThePromptOrAnOfferedRow) {
    const auto offered = FileInboxUIState::from(stateIn(Phase::offered, {item("a", 1)}, 0, 1),
                                                     BridgeSessionState::pairedOnline, "PC-1",
                                                     InboxSourceContext::sendFiles());
    auto withoutNames = offered;
    withoutNames.prompt->fileNames.clear();
    const auto declined = withoutNames.decliningCurrentTransfer("no");
    EXPECT_FALSE(declined.prompt);
    ASSERT_EQ(declined.rows.size(), 1u);
    EXPECT_EQ(declined.rows[0].fileName, "incoming-file");
    EXPECT_EQ(declined.rows[0].statusTitle, "Declined");
    EXPECT_EQ(declined.rows[0].primaryActionTitle, "Dismiss");
    EXPECT_EQ(declined.rows[0].secondaryActionTitle, std::nullopt);

    auto rowOnly = offered;
    rowOnly.prompt.reset();
    EXPECT_EQ(rowOnly.decliningCurrentTransfer("no").rows.at(0).fileName, "a");
    EXPECT_EQ(refusal([&] { (void)FileInboxUIState::idle().decliningCurrentTransfer("no"); }),
              Error::invalidTransition(Phase::idle, Phase::declined));
}

TEST(BridgeSessionState, TextsRoundTripExactly) {
    for (const auto state : allBridgeSessionStates) {
        EXPECT_EQ(parseBridgeSessionState(toString(state)), state);
    }
    EXPECT_EQ(toString(BridgeSessionState::pairedOnline), "paired_online");
    EXPECT_EQ(parseBridgeSessionState("Paired_online"), std::nullopt);
}

} // namespace

} // namespace
} // namespace file_transfer_receiver_tests
