#pragma once

// The inbox view's state built from a file transfer receiver: what the tablet-side
// peer of the harness shows and the self-checks read. Not part of the application.

#include "QuandrelApple/FileTransfer/FileTransferReceiver.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

enum class AppleInboxSourceKind { sendFiles, magicDragFallback };

std::string_view toString(AppleInboxSourceKind kind) noexcept;
std::optional<AppleInboxSourceKind> parseAppleInboxSourceKind(std::string_view text) noexcept;

struct AppleInboxSourceContext {
    AppleInboxSourceKind kind = AppleInboxSourceKind::sendFiles;
    std::string label;
    std::string detail;
    std::optional<std::string> targetSide;
    std::optional<std::string> targetDeviceName;
    std::string fallbackRoute;

    static AppleInboxSourceContext sendFiles();
    static AppleInboxSourceContext magicDragFallback(std::optional<std::string> targetSide,
                                                     std::optional<std::string> targetDeviceName);

    bool operator==(const AppleInboxSourceContext&) const = default;
};

struct AppleIncomingTransferPrompt {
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

    bool operator==(const AppleIncomingTransferPrompt&) const = default;
};

struct AppleInboxTransferRow {
    std::string transferId;
    std::string fileName;
    AppleInboxSourceKind sourceKind = AppleInboxSourceKind::sendFiles;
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

    bool operator==(const AppleInboxTransferRow&) const = default;
};

struct AppleFilesMissingSavedItemRecovery;

struct AppleFileInboxUIState {
    static constexpr std::string_view defaultOpenActionTitle = "Show in File Manager";
    static constexpr std::string_view defaultEmptyMessage = "Files sent from Windows will appear here.";
    static constexpr std::string_view defaultSafetyNote =
        "Declined, cancelled, offline, and checksum-failed transfers are not saved to the product inbox.";

    BridgeSessionState sessionState = BridgeSessionState::noDevice;
    std::string sourceDeviceName;
    AppleInboxSourceContext sourceContext;
    std::optional<AppleIncomingTransferPrompt> prompt;
    std::vector<AppleInboxTransferRow> rows;
    std::string emptyMessage;
    std::string openActionTitle;
    std::string safetyNote;

    static const AppleFileInboxUIState& idle();
    static AppleFileInboxUIState from(const FileTransferReceiverState& receiver,
                                      BridgeSessionState sessionState, const std::string& sourceDeviceName,
                                      const AppleInboxSourceContext& sourceContext);
    // "n bytes" below 1 KiB, then whole "KB", then whole "MB".
    static std::string byteSummary(std::int64_t bytes);

    // Throw FileTransferReceiverError::invalidTransition; this state stays as it was.
    AppleFileInboxUIState decliningCurrentTransfer(std::string_view reason) const;
    AppleFileInboxUIState retryingCurrentTransfer() const;

    bool isReviewableWithoutDiagnostics() const;
    std::optional<std::string> completedSavedItemPath() const;
    AppleFilesMissingSavedItemRecovery missingSavedItemRecovery() const;

    bool operator==(const AppleFileInboxUIState&) const = default;
};

struct AppleFilesMissingSavedItemRecovery {
    std::string productStatus;
    std::string diagnosticEventName;
    std::string diagnosticMessage;
    std::map<std::string, std::string> diagnosticDetails;

    static AppleFilesMissingSavedItemRecovery from(const AppleFileInboxUIState& inbox);

    bool operator==(const AppleFilesMissingSavedItemRecovery&) const = default;
};

} // namespace quandrel
