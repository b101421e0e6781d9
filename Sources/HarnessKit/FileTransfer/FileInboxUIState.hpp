#pragma once

// The inbox view's state built from a file transfer receiver: what the tablet-side
// peer of the harness shows and the self-checks read. Not part of the application.

#include "Core/FileTransfer/FileTransferReceiver.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

enum class InboxSourceKind { sendFiles, magicDragFallback };

std::string_view toString(InboxSourceKind kind) noexcept;
std::optional<InboxSourceKind> parseInboxSourceKind(std::string_view text) noexcept;

struct InboxSourceContext {
    InboxSourceKind kind = InboxSourceKind::sendFiles;
    std::string label;
    std::string detail;
    std::optional<std::string> targetSide;
    std::optional<std::string> targetDeviceName;
    std::string fallbackRoute;

    static InboxSourceContext sendFiles();
    static InboxSourceContext magicDragFallback(std::optional<std::string> targetSide,
                                                     std::optional<std::string> targetDeviceName);

    bool operator==(const InboxSourceContext&) const = default;
};

struct IncomingTransferPrompt {
    std::string sourceDeviceName;
    std::string sourceLabel;
    std::string sourceDetail;
    std::optional<std::string> targetSide;
    std::optional<std::string> targetDeviceName;
    std::string transferId;
    std::vector<std::string> fileNames;
    std::int64_t totalBytes = 0;
    std::string acceptTitle;
    std::string declineTitle;

    const std::string& title() const { return sourceLabel; }
    std::string summary() const;

    bool operator==(const IncomingTransferPrompt&) const = default;
};

struct InboxTransferRow {
    std::string transferId;
    std::string fileName;
    InboxSourceKind sourceKind = InboxSourceKind::sendFiles;
    std::string sourceLabel;
    std::string sourceDetail;
    std::optional<std::string> targetSide;
    std::optional<std::string> targetDeviceName;
    std::string fallbackRoute;
    FileTransferReceiverPhase status = FileTransferReceiverPhase::idle;
    std::string statusTitle;
    std::string detail;
    double percent = 0;
    bool retryable = false;
    std::optional<std::string> savedItemURL;
    std::string primaryActionTitle;
    std::optional<std::string> secondaryActionTitle;

    bool canOpen() const;
    bool canRetry() const;
    // Rounded half away from zero, then "%"; a percent that is not finite reads "0%".
    std::string progressText() const;

    bool operator==(const InboxTransferRow&) const = default;
};

struct FilesMissingSavedItemRecovery;

struct FileInboxUIState {
    static constexpr std::string_view defaultOpenActionTitle = "Show in File Manager";
    static constexpr std::string_view defaultEmptyMessage = "Files sent from Windows will appear here.";
    static constexpr std::string_view defaultSafetyNote =
        "Declined, cancelled, offline, and checksum-failed transfers are not saved to the product inbox.";

    BridgeSessionState sessionState = BridgeSessionState::noDevice;
    std::string sourceDeviceName;
    InboxSourceContext sourceContext;
    std::optional<IncomingTransferPrompt> prompt;
    std::vector<InboxTransferRow> rows;
    std::string emptyMessage;
    std::string openActionTitle;
    std::string safetyNote;

    static const FileInboxUIState& idle();
    static FileInboxUIState from(const FileTransferReceiverState& receiver,
                                      BridgeSessionState sessionState, const std::string& sourceDeviceName,
                                      const InboxSourceContext& sourceContext);
    // "n bytes" below 1 KiB, then whole "KB", then whole "MB".
    static std::string byteSummary(std::int64_t bytes);

    // Throw FileTransferReceiverError::invalidTransition; this state stays as it was.
    FileInboxUIState decliningCurrentTransfer(std::string_view reason) const;
    FileInboxUIState retryingCurrentTransfer() const;

    bool isReviewableWithoutDiagnostics() const;
    std::optional<std::string> completedSavedItemPath() const;
    FilesMissingSavedItemRecovery missingSavedItemRecovery() const;

    bool operator==(const FileInboxUIState&) const = default;
};

struct FilesMissingSavedItemRecovery {
    std::string productStatus;
    std::string diagnosticEventName;
    std::string diagnosticMessage;
    std::map<std::string, std::string> diagnosticDetails;

    static FilesMissingSavedItemRecovery from(const FileInboxUIState& inbox);

    bool operator==(const FilesMissingSavedItemRecovery&) const = default;
};

} // namespace quandrel
