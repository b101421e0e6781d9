#include "HarnessKit/FileTransfer/FileInboxUIState.hpp"

#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quandrel {

namespace {

using Phase = FileTransferReceiverPhase;

constexpr std::string_view inboxRoute = "Apple Inbox / Share Sheet / Open In";
constexpr std::string_view dragFallbackLabel = "Rorov Uver fallback";

} // namespace

std::string_view toString(InboxSourceKind kind) noexcept {
    return kind == InboxSourceKind::sendFiles ? "send_files" : "magic_drag_fallback";
}

std::optional<InboxSourceKind> parseInboxSourceKind(std::string_view text) noexcept {
    if (text == "send_files") {
        return InboxSourceKind::sendFiles;
    }
    if (text == "magic_drag_fallback") {
        return InboxSourceKind::magicDragFallback;
    }
    return std::nullopt;
}

InboxSourceContext InboxSourceContext::sendFiles() {
    return {InboxSourceKind::sendFiles,
            "Incoming transfer",
            "Review before accepting into Apple Inbox.",
            std::nullopt,
            std::nullopt,
            std::string(inboxRoute)};
}

InboxSourceContext
InboxSourceContext::magicDragFallback(std::optional<std::string> targetSide,
                                           std::optional<std::string> targetDeviceName) {
    return {InboxSourceKind::magicDragFallback,
            std::string(dragFallbackLabel),
            "Windows resolved the explicit target side to Apple Inbox. Accept to save here, then use Share "
            "Sheet / Open In.",
            std::move(targetSide),
            std::move(targetDeviceName),
            std::string(inboxRoute)};
}

std::string IncomingTransferPrompt::summary() const {
    return sourceDeviceName + " wants to send " + std::to_string(fileNames.size()) + " file(s), " +
           FileInboxUIState::byteSummary(totalBytes) + ". " + sourceDetail;
}

bool InboxTransferRow::canOpen() const {
    return status == FileTransferReceiverPhase::completed && savedItemURL && !savedItemURL->empty();
}

bool InboxTransferRow::canRetry() const {
    return status == FileTransferReceiverPhase::failed && retryable;
}

std::string InboxTransferRow::progressText() const {
    if (!std::isfinite(percent)) {
        return "0%";
    }
    return std::to_string(static_cast<long long>(std::round(percent))) + "%";
}

const FileInboxUIState& FileInboxUIState::idle() {
    static const FileInboxUIState value{BridgeSessionState::noDevice,
                                             "Windows",
                                             InboxSourceContext::sendFiles(),
                                             std::nullopt,
                                             {},
                                             std::string(defaultEmptyMessage),
                                             std::string(defaultOpenActionTitle),
                                             std::string(defaultSafetyNote)};
    return value;
}

std::string FileInboxUIState::byteSummary(std::int64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + " bytes";
    }
    if (bytes < 1'048'576) {
        return std::to_string(bytes / 1024) + " KB";
    }
    return std::to_string(bytes / 1'048'576) + " MB";
}

FileInboxUIState FileInboxUIState::from(const FileTransferReceiverState& receiver,
                                                  BridgeSessionState sessionState,
                                                  const std::string& sourceDeviceName,
                                                  const InboxSourceContext& context) {
    FileInboxUIState state{sessionState,
                                sourceDeviceName,
                                context,
                                std::nullopt,
                                {},
                                std::string(defaultEmptyMessage),
                                std::string(defaultOpenActionTitle),
                                std::string(defaultSafetyNote)};
    if (!receiver.offer) {
        return state;
    }
    const auto& offer = *receiver.offer;
    if (receiver.phase == Phase::offered) {
        std::vector<std::string> names;
        for (const auto& item : offer.items) {
            names.push_back(item.fileName);
        }
        state.prompt = IncomingTransferPrompt{sourceDeviceName,
                                                   context.label,
                                                   context.detail,
                                                   context.targetSide,
                                                   context.targetDeviceName,
                                                   offer.transferID,
                                                   std::move(names),
                                                   receiver.totalBytes,
                                                   "Accept",
                                                   "Decline"};
    }

    std::string prefix;
    if (context.kind == InboxSourceKind::magicDragFallback) {
        prefix = std::string(dragFallbackLabel) + ": " + context.targetSide.value_or("explicit target side") +
                 " resolved to Apple Inbox. ";
    }
    std::string statusTitle;
    std::string primary = "Dismiss";
    std::optional<std::string> secondary;
    std::string detail;
    switch (receiver.phase) {
    case Phase::idle:
        statusTitle = "Idle";
        break;
    case Phase::offered:
        statusTitle = "Incoming";
        primary = "Accept";
        secondary = "Decline";
        detail = "Review source, file name, and size before accepting from " + sourceDeviceName + ".";
        break;
    case Phase::accepted:
        statusTitle = "Accepted";
        secondary = "Cancel";
        detail = "Accepted; waiting for encrypted chunks over the Bridge Session.";
        break;
    case Phase::progress:
        statusTitle = "Transferring";
        secondary = "Cancel";
        detail =
            byteSummary(receiver.receivedBytes) + " of " + byteSummary(receiver.totalBytes) + " received.";
        break;
    case Phase::checksum:
        statusTitle = "Verifying";
        detail = "Checksum verification is running before the file becomes visible in Inbox.";
        break;
    case Phase::completed:
        statusTitle = "Completed";
        primary = "Show in File Manager";
        secondary = "Share";
        detail =
            "Checksum verified and saved to Inbox. Use " + context.fallbackRoute + " for the next action.";
        break;
    case Phase::failed:
        statusTitle = "Failed";
        primary = receiver.retryable ? "Retry" : "Dismiss";
        detail = receiver.failureReason.value_or("Transfer failed.") + "; no bad file was saved.";
        break;
    case Phase::declined:
        statusTitle = "Declined";
        detail = "Declined by the Apple user; no file was saved.";
        break;
    case Phase::retrying:
        statusTitle = "Retrying";
        secondary = "Cancel";
        detail = "Retry requested from " + byteSummary(receiver.lastVerifiedOffset.value_or(0)) + ".";
        break;
    case Phase::cancelled:
        statusTitle = "Cancelled";
        detail = "Cancelled; no partial file is visible in Inbox.";
        break;
    }
    detail = receiver.phase == Phase::idle ? std::string(defaultEmptyMessage) : prefix + detail;

    state.rows.push_back(InboxTransferRow{
        offer.transferID,
        offer.items.empty() ? std::to_string(offer.items.size()) + " files" : offer.items.front().fileName,
        context.kind, context.label, context.detail, context.targetSide, context.targetDeviceName,
        context.fallbackRoute, receiver.phase, std::move(statusTitle), std::move(detail), receiver.percent,
        receiver.retryable, receiver.savedItemURL, std::move(primary), std::move(secondary)});
    return state;
}

namespace {

FileTransferInit inboxOffer(const std::string& transferId, const std::vector<std::string>& names) {
    FileTransferInit offer;
    offer.type = "file.transfer.init";
    offer.transferID = transferId;
    for (const auto& name : names) {
        FileTransferItem item;
        item.fileName = name;
        offer.items.push_back(std::move(item));
    }
    return offer;
}

} // namespace

FileInboxUIState FileInboxUIState::decliningCurrentTransfer(std::string_view) const {
    if (prompt) {
        auto names = prompt->fileNames;
        if (names.empty()) {
            names.push_back("incoming-file");
        }
        const FileTransferReceiverState declined{Phase::declined,
                                                 inboxOffer(prompt->transferId, names),
                                                 0,
                                                 prompt->totalBytes,
                                                 0,
                                                 std::nullopt,
                                                 false,
                                                 std::nullopt,
                                                 std::nullopt};
        return from(declined, sessionState, prompt->sourceDeviceName, sourceContext);
    }
    if (rows.empty()) {
        throw FileTransferReceiverError::invalidTransition(Phase::idle, Phase::declined);
    }
    const auto& row = rows.front();
    if (row.status != Phase::offered) {
        throw FileTransferReceiverError::invalidTransition(row.status, Phase::declined);
    }
    const FileTransferReceiverState declined{Phase::declined,
                                             inboxOffer(row.transferId, {row.fileName}),
                                             0,
                                             0,
                                             0,
                                             std::nullopt,
                                             false,
                                             std::nullopt,
                                             std::nullopt};
    return from(declined, sessionState, sourceDeviceName, sourceContext);
}

FileInboxUIState FileInboxUIState::retryingCurrentTransfer() const {
    if (rows.empty()) {
        throw FileTransferReceiverError::invalidTransition(Phase::idle, Phase::retrying);
    }
    const auto& row = rows.front();
    if (row.status != Phase::failed || !row.retryable) {
        throw FileTransferReceiverError::invalidTransition(row.status, Phase::retrying);
    }
    const FileTransferReceiverState retrying{Phase::retrying,
                                             inboxOffer(row.transferId, {row.fileName}),
                                             0,
                                             0,
                                             row.percent,
                                             0,
                                             false,
                                             std::nullopt,
                                             std::nullopt};
    return from(retrying, sessionState, sourceDeviceName, sourceContext);
}

bool FileInboxUIState::isReviewableWithoutDiagnostics() const {
    return prompt || !rows.empty() || !emptyMessage.empty();
}

std::optional<std::string> FileInboxUIState::completedSavedItemPath() const {
    if (rows.empty() || !rows.front().savedItemURL) {
        return std::nullopt;
    }
    auto path = platform::trimWhitespaceAndNewlines(*rows.front().savedItemURL);
    if (path.empty()) {
        return std::nullopt;
    }
    return path;
}

FilesMissingSavedItemRecovery FileInboxUIState::missingSavedItemRecovery() const {
    return FilesMissingSavedItemRecovery::from(*this);
}

FilesMissingSavedItemRecovery
FilesMissingSavedItemRecovery::from(const FileInboxUIState& inbox) {
    const auto* row = inbox.rows.empty() ? nullptr : &inbox.rows.front();
    const std::string fileName = row ? row->fileName : "unknown file";
    return {"Cannot open or share " + fileName +
                ": saved file path is missing. Retry the Files Inbox transfer.",
            "files.open_or_share.missing_saved_item_url",
            "Apple Files Inbox Open/Share action could not resolve a saved item path.",
            {{"transfer_id", row ? row->transferId : "unknown"},
             {"file_name", fileName},
             {"row_status", row ? std::string(toString(row->status)) : "none"},
             {"source_device", inbox.sourceDeviceName},
             {"fallback_route", row ? row->fallbackRoute : inbox.sourceContext.fallbackRoute}}};
}

} // namespace quandrel
