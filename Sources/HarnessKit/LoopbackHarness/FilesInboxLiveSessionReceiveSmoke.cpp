#include "HarnessKit/LoopbackHarness/FilesInboxLiveSessionReceiveSmoke.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Desktop/FileManager.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKit/LoopbackHarness/HarnessRoots.hpp"
#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"

#include <algorithm>
#include <array>

namespace quandrel {

namespace FilesInboxLiveSessionReceiveSmoke {

namespace {

constexpr std::string_view payloadText = "hello bridge file chunk";
// SHA-256 of the payload; the tests check it against the payload.
constexpr std::string_view sampleDigest = "5a90ecde476d502769bf7d5af1cdd9af4fd46f396e5200eda486154d1382d455";
constexpr std::string_view transferId = "transfer-live-files-001";
constexpr std::string_view validatedTag = "apple.files.live.session.validated";
constexpr std::string_view ackType = "bridge.session.feature.ack";
constexpr std::string_view checksumType = "file.transfer.checksum";
constexpr std::string_view completeType = "file.transfer.complete";

ByteView payload() {
    return ByteView(reinterpret_cast<const std::uint8_t*>(payloadText.data()), payloadText.size());
}

std::int64_t payloadLength() {
    return static_cast<std::int64_t>(payloadText.size());
}

const InboxSourceContext& sourceContext() {
    static const InboxSourceContext context = InboxSourceContext::sendFiles();
    return context;
}

FileTransferInit sampleOffer() {
    return {"file.transfer.init",
            std::string(LoopbackSmokeFrame::sessionId),
            std::string(transferId),
            {FileTransferItem{"bridge-session-sample.txt", payloadLength(), "text/plain",
                              std::string(sampleDigest), std::nullopt}}};
}

FileTransferChunk sampleChunk() {
    // The place in the transfer is the chunk's base, so it comes first.
    return {{0, 0, 0, payloadLength(), 1, std::string(sampleDigest)},
            "file.transfer.chunk",
            std::string(LoopbackSmokeFrame::sessionId),
            std::string(transferId),
            platform::base64Encode(payload())};
}

FileTransferProgressEvidence sampleProgress() {
    return {"file.transfer.progress", std::string(LoopbackSmokeFrame::sessionId),
            std::string(transferId),  payloadLength(),
            payloadLength(),          100.0,
            payloadLength()};
}

std::string chunkMessageId(const std::string& transfer, std::int64_t chunkIndex) {
    return transfer + ":chunk:" + platform::decimal(chunkIndex);
}

FilesInboxLiveSessionServerEvidence serveTransfer(int socket, const BridgeSessionHello& hello,
                                                       const FileTransferInit& offer,
                                                       const FileTransferChunk& chunk,
                                                       const FileTransferProgressEvidence& progress) {
    LoopbackSmokeFrame::sendFrame(socket, offer.toJson());
    LoopbackSmokeFrame::sendFrame(socket, chunk.toJson());
    LoopbackSmokeFrame::sendFrame(socket, progress.toJson());

    auto ack = FileTransferFeatureAck::fromJson(LoopbackSmokeFrame::readFrame(socket));
    if (ack.type != ackType || ack.sessionId != LoopbackSmokeFrame::sessionId ||
        ack.featureType != "file.transfer.chunk" || ack.channel != "files" ||
        ack.messageId != chunkMessageId(offer.transferID, chunk.chunkIndex) || !ack.accepted) {
        throw BridgeSessionClientError::unexpectedFrameType(std::string(ackType), ack.type);
    }
    auto checksum = FileTransferChecksumEvidence::fromJson(LoopbackSmokeFrame::readFrame(socket));
    if (checksum.type != checksumType || checksum.sessionId != LoopbackSmokeFrame::sessionId ||
        checksum.transferId != offer.transferID || checksum.sha256 != sampleDigest || !checksum.verified) {
        throw BridgeSessionClientError::unexpectedFrameType(std::string(checksumType), checksum.type);
    }
    auto complete = FileTransferCompleteEvidence::fromJson(LoopbackSmokeFrame::readFrame(socket));
    if (complete.type != completeType || complete.sessionId != LoopbackSmokeFrame::sessionId ||
        complete.transferId != offer.transferID || complete.savedItems.size() != 1 ||
        complete.savedItems.front().sha256 != sampleDigest) {
        throw BridgeSessionClientError::unexpectedFrameType(std::string(completeType), complete.type);
    }
    return {hello.type,     hello.sessionId,     hello.clientDeviceId,
            std::move(ack), std::move(checksum), std::move(complete)};
}

bool checksumMismatchExposedSavedFile() {
    FileTransferInit offer = sampleOffer();
    offer.items.front().sha256 = std::string(64, '0');
    FileTransferReceiver receiver;
    receiver.offer(offer);
    receiver.accept();
    const std::array chunks{sampleChunk()};
    return receiver.verifyChecksum(chunks).hasSavedFile();
}

bool declinedExposedSavedFile() {
    FileTransferReceiver receiver;
    receiver.offer(sampleOffer());
    return receiver.decline("QV_TRANSFER_DECLINED").hasSavedFile();
}

bool cancelledExposedSavedFile() {
    FileTransferReceiver receiver;
    receiver.offer(sampleOffer());
    receiver.accept();
    receiver.progress(8, 23, 0);
    return receiver.cancel().hasSavedFile();
}

bool offlineFailureExposedSavedFile() {
    FileTransferReceiver receiver;
    receiver.offer(sampleOffer());
    return receiver.fail("QV_SESSION_OFFLINE", true, std::nullopt).hasSavedFile();
}

const InboxTransferRow* firstRow(const FileInboxUIState& state) {
    return state.rows.empty() ? nullptr : &state.rows.front();
}

bool firstRowIs(const FileInboxUIState& state, FileTransferReceiverPhase phase) {
    return !state.rows.empty() && state.rows.front().status == phase;
}

} // namespace

namespace detail {

void validate(const FilesInboxLiveSessionReceiveSmokeResult& r) {
    const auto& caps = r.onlineState.capabilities;
    const auto& prompt = r.incoming.prompt;
    const auto* completedRow = firstRow(r.completed);
    const Bytes expectedPayload(payload().begin(), payload().end());
    const bool ok =
        r.onlineState.sessionState == BridgeSessionState::pairedOnline &&
        std::find(caps.begin(), caps.end(), "file.send") != caps.end() && prompt &&
        prompt->acceptTitle == "Accept" && prompt->declineTitle == "Decline" &&
        prompt->sourceDeviceName == LoopbackSmokeFrame::endpointDisplayName && !prompt->fileNames.empty() &&
        prompt->fileNames.front() == "bridge-session-sample.txt" && prompt->totalBytes == payloadLength() &&
        firstRowIs(r.incoming, FileTransferReceiverPhase::offered) &&
        firstRowIs(r.accepted, FileTransferReceiverPhase::accepted) &&
        firstRowIs(r.progress, FileTransferReceiverPhase::progress) &&
        r.progress.rows.front().progressText() == "100%" &&
        firstRowIs(r.checksum, FileTransferReceiverPhase::checksum) &&
        firstRowIs(r.completed, FileTransferReceiverPhase::completed) && completedRow->savedItemURL &&
        *completedRow->savedItemURL == r.savedItem.path().string() && completedRow->canOpen() &&
        completedRow->primaryActionTitle == "Show in File Manager" &&
        completedRow->secondaryActionTitle == std::optional<std::string>("Share") &&
        r.initResult.initMessage.type == "file.transfer.init" &&
        r.chunkResult.chunk.type == "file.transfer.chunk" &&
        r.progressResult.progress.type == "file.transfer.progress" &&
        r.chunkResult.payload == expectedPayload && r.featureAck == r.serverEvidence.featureAck &&
        r.checksumEvidence == r.serverEvidence.checksum && r.completeEvidence == r.serverEvidence.complete &&
        r.savedItemCount == 1 && r.savedItem.byteLength == payloadLength() &&
        r.savedItem.sha256 == sampleDigest && r.savedItem.revealReady && r.savedItem.openReady &&
        !r.checksumMismatchExposedSavedFile && !r.declineExposedSavedFile && !r.cancelExposedSavedFile &&
        !r.offlineFailureExposedSavedFile && !r.snapshot.productInbox.rows.empty() &&
        r.snapshot.productInbox.rows.front().status == FileTransferReceiverPhase::completed;
    if (!ok) {
        throw LoopbackSmokeFrame::validationFailure(validatedTag);
    }
}

FilesInboxLiveSessionReceiveSmokeResult run(const std::optional<std::filesystem::path>& rootURL,
                                                 double timeout, const Seams& seams) {
    const DurableInboxStore store(rootURL ? *rootURL
                                               : HarnessRoots::freshDefaultRoot(defaultRootFolder));
    const FileTransferInit offer = sampleOffer();
    const FileTransferChunk chunk = sampleChunk();
    const FileTransferProgressEvidence progressFrame = sampleProgress();

    FilesInboxLiveSessionReceiveSmokeResult result;
    LoopbackSmokeFrame::Script<FilesInboxLiveSessionServerEvidence> script;
    script.timeout = timeout;
    script.identity = LoopbackSmokeFrame::clientIdentity("macos-files-inbox-live-session-receive-smoke",
                                                         "macOS Files Inbox Live Session Receive Smoke");
    script.welcomeCapabilities = {"clipboard.send", "file.send", "display.host", "input.receive"};
    script.serve = [offer, chunk, progressFrame](int socket, const BridgeSessionHello& hello) {
        return serveTransfer(socket, hello, offer, chunk, progressFrame);
    };
    if (seams.beforeConnect) {
        script.prepare = [&](ClientShellViewModel&) { seams.beforeConnect(); };
    }
    script.clientSteps = [&](LoopbackSmokeFrame::ClientSide& client) {
        result.initResult = client.connection.receiveFileTransferInit();
        const std::string& device = result.initResult.sourceDeviceName;
        const auto record = [&](const FileTransferReceiverState& state) {
            return client.model.recordProductInboxState(state, device, sourceContext());
        };
        FileTransferReceiver receiver;
        result.incoming = record(receiver.offer(result.initResult.initMessage));
        result.accepted = record(receiver.accept());
        result.chunkResult = client.connection.receiveFileTransferChunk();
        result.progressResult = client.connection.receiveFileTransferProgress();
        const auto& received = result.progressResult.progress;
        result.progress =
            record(receiver.progress(received.bytesSent, received.totalBytes, received.lastVerifiedOffset));
        const std::array chunks{result.chunkResult.chunk};
        result.checksum = record(receiver.verifyChecksum(chunks));
        const Bytes file = FileTransferChunkReassembler::reassemble(chunks);
        const auto& message = result.initResult.initMessage;
        if (message.items.empty()) {
            throw FileTransferReceiverError::invalidMessage(
                "file.transfer.init must include at least one item.");
        }
        const FileTransferItem& item = message.items.front();
        result.savedItem = store.save(file, item.fileName, message.transferID, item.sha256);
        const std::string savedPath = result.savedItem.path().string();
        result.completed = record(receiver.complete(savedPath));

        // Windows hears of the chunk only once the file is durably saved.
        std::string ackId = chunkMessageId(message.transferID, result.chunkResult.chunk.chunkIndex);
        result.featureAck = client.connection.sendFileTransferFeatureAck(ackId);
        result.checksumEvidence = {
            std::string(checksumType), result.initResult.sessionId, "files", message.transferID + ":checksum",
            message.transferID,        result.savedItem.sha256,     true,    result.savedItem.byteLength};
        client.connection.sendFileTransferChecksum(result.checksumEvidence);
        result.completeEvidence = {
            std::string(completeType),
            result.initResult.sessionId,
            "files",
            message.transferID + ":complete",
            message.transferID,
            {FileTransferSavedItemEvidence{result.savedItem.fileName, savedPath,
                                                result.savedItem.byteLength, result.savedItem.sha256}},
            result.savedItem.sha256};
        client.connection.sendFileTransferComplete(result.completeEvidence);
    };

    auto outcome = LoopbackSmokeFrame::run(script);
    result.loopbackBridgeServiceTarget = std::move(outcome.loopbackBridgeServiceTarget);
    result.onlineState = std::move(outcome.onlineState);
    result.serverEvidence = std::move(outcome.evidence);
    result.snapshot = std::move(outcome.snapshot);
    result.savedItemCount = store.savedItemCount();
    result.checksumMismatchExposedSavedFile = checksumMismatchExposedSavedFile();
    result.declineExposedSavedFile = declinedExposedSavedFile();
    result.cancelExposedSavedFile = cancelledExposedSavedFile();
    result.offlineFailureExposedSavedFile = offlineFailureExposedSavedFile();
    validate(result);
    return result;
}

} // namespace detail

FilesInboxLiveSessionReceiveSmokeResult run(const std::optional<std::filesystem::path>& rootURL,
                                                 double timeout) {
    return detail::run(rootURL, timeout, {});
}

} // namespace FilesInboxLiveSessionReceiveSmoke

std::string
FilesInboxLiveSessionReceiveSmokeReport::render(const FilesInboxLiveSessionReceiveSmokeResult& r) {
    constexpr std::string_view missing = "missing";
    const auto& prompt = r.incoming.prompt;
    const auto rowStatus = [&](const FileInboxUIState& state) -> std::string {
        return state.rows.empty() ? std::string(missing) : std::string(toString(state.rows.front().status));
    };
    const InboxTransferRow* progressRow = r.progress.rows.empty() ? nullptr : &r.progress.rows.front();
    const InboxTransferRow* completedRow =
        r.completed.rows.empty() ? nullptr : &r.completed.rows.front();
    const auto completedOptional = [&](const std::optional<std::string> InboxTransferRow::*field) {
        return completedRow ? completedRow->*field : std::nullopt;
    };
    const bool share =
        completedRow && completedRow->secondaryActionTitle == std::optional<std::string>("Share");
    const auto boolText = [](bool value) { return value ? "true" : "false"; };

    std::string sequence =
        r.initResult.initMessage.type + "," + r.chunkResult.chunk.type + "," + r.progressResult.progress.type;
    LoopbackSmokeReport report(FilesInboxLiveSessionReceiveSmoke::successMarker);
    report.line("bridge_service_path: bridge-session-listen-file-transfer-complete-json")
        .value("loopback_bridge_service_target", r.loopbackBridgeServiceTarget)
        .line("product_json_import_step: none")
        .line("deterministic_loopback_smoke: true")
        .line("live_cross_device_transfer_claimed: false")
        .value("ui_bridge_online_state", toString(r.onlineState.sessionState))
        .value("source_device", r.incoming.sourceDeviceName)
        .value("incoming_prompt_title", prompt ? std::string_view(prompt->sourceLabel) : missing)
        .value("incoming_prompt_source_pc", prompt ? std::string_view(prompt->sourceDeviceName) : missing)
        .value("incoming_prompt_file_name",
               prompt && !prompt->fileNames.empty() ? std::string_view(prompt->fileNames.front()) : missing)
        .number("incoming_prompt_byte_length", prompt ? prompt->totalBytes : -1)
        .value("incoming_prompt_actions",
               std::string(prompt ? std::string_view(prompt->acceptTitle) : missing) + " / " +
                   std::string(prompt ? std::string_view(prompt->declineTitle) : missing))
        .value("received_frame_sequence", sequence)
        .value("ui_accept_phase", rowStatus(r.accepted))
        .value("ui_progress_phase", rowStatus(r.progress))
        .value("ui_progress_percent", progressRow ? progressRow->progressText() : std::string(missing))
        .value("ui_checksum_phase", rowStatus(r.checksum))
        .flag("checksum_verified", r.checksumEvidence.verified)
        .value("checksum_sha256", r.checksumEvidence.sha256)
        .number("checksum_last_verified_offset", r.checksumEvidence.lastVerifiedOffset)
        .number("complete_saved_item_count", r.savedItemCount)
        .value("saved_item_path", r.savedItem.path().string())
        .value("saved_item_url", platform::fileURI(r.savedItem.url))
        .number("saved_item_byte_length", r.savedItem.byteLength)
        .value("saved_item_sha256", r.savedItem.sha256)
        .flag("saved_item_reveal_ready", r.savedItem.revealReady)
        .flag("saved_item_open_ready", r.savedItem.openReady)
        .value("ui_completed_phase", rowStatus(r.completed))
        .value("ui_completed_action",
               completedRow ? std::string_view(completedRow->primaryActionTitle) : missing)
        .optionalValue("ui_completed_secondary_action",
                       completedOptional(&InboxTransferRow::secondaryActionTitle), missing)
        .optionalValue("ui_completed_saved_item_url", completedOptional(&InboxTransferRow::savedItemURL),
                       missing)
        .value("feature_ack_type", r.featureAck.type)
        .value("feature_ack_message_id", r.featureAck.messageId)
        .line("feature_ack_after_persistence: true")
        .value("server_received_feature_ack", r.serverEvidence.featureAck.messageId)
        .value("server_received_checksum", r.serverEvidence.checksum.sha256)
        .number("server_received_complete_saved_items",
                static_cast<std::int64_t>(r.serverEvidence.complete.savedItems.size()))
        .flag("checksum_mismatch_exposed_saved_file", r.checksumMismatchExposedSavedFile)
        .flag("decline_exposed_saved_file", r.declineExposedSavedFile)
        .flag("cancel_exposed_saved_file", r.cancelExposedSavedFile)
        .flag("offline_failure_exposed_saved_file", r.offlineFailureExposedSavedFile)
        .value("product_action_readiness", std::string("reveal=") + boolText(r.savedItem.revealReady) +
                                               ",open=" + boolText(r.savedItem.openReady) +
                                               ",share=" + boolText(share))
        .line("overall_status: apple_files_inbox_live_session_receive_ready")
        .line("notes: Deterministic loopback evidence uses the persistent Bridge Session hello/welcome "
              "socket to "
              "receive file.transfer.init/chunk/progress from the Windows Send Files path, then exposes the "
              "Apple "
              "Inbox completed row only after explicit Accept, checksum verification, durable save, and "
              "receiver "
              "ACK/checksum/complete evidence. No product JSON import or live cross-device transfer is "
              "claimed.");
    return report.text();
}

} // namespace quandrel
