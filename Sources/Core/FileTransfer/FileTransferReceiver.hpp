#pragma once

// One file transfer offered to this device over the bridge session ("file.transfer.init"
// then its chunks), as a pure state machine. The inbox view's state built from it is
// the harness's (HarnessKit/FileTransfer/FileInboxUIState.hpp). No I/O: the caller receives the
// frames, keeps the bytes and chooses where the file goes. Every refused operation throws and leaves the
// state exactly as it was.

#include "Platform/Core/Error.hpp"
#include "Core/Protocol/BridgeSessionState.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

enum class FileTransferReceiverPhase {
    idle,
    offered,
    accepted,
    progress,
    checksum,
    completed,
    failed,
    declined,
    retrying,
    cancelled,
};

inline constexpr std::array allFileTransferReceiverPhases = {
    FileTransferReceiverPhase::idle,     FileTransferReceiverPhase::offered,
    FileTransferReceiverPhase::accepted, FileTransferReceiverPhase::progress,
    FileTransferReceiverPhase::checksum, FileTransferReceiverPhase::completed,
    FileTransferReceiverPhase::failed,   FileTransferReceiverPhase::declined,
    FileTransferReceiverPhase::retrying, FileTransferReceiverPhase::cancelled,
};

std::string_view toString(FileTransferReceiverPhase phase) noexcept;
std::optional<FileTransferReceiverPhase> parseFileTransferReceiverPhase(std::string_view text) noexcept;

class FileTransferReceiverError : public Error {
public:
    enum class Case { invalidMessage, invalidTransition };

    Case kind = Case::invalidMessage;
    std::string message;                                              // invalidMessage
    FileTransferReceiverPhase from = FileTransferReceiverPhase::idle; // invalidTransition
    FileTransferReceiverPhase to = FileTransferReceiverPhase::idle;   // invalidTransition

    static FileTransferReceiverError invalidMessage(std::string message);
    static FileTransferReceiverError invalidTransition(FileTransferReceiverPhase from,
                                                       FileTransferReceiverPhase to);

    bool operator==(const FileTransferReceiverError& other) const {
        return kind == other.kind && message == other.message && from == other.from && to == other.to;
    }

private:
    FileTransferReceiverError(Case kind, std::string description);
};

struct FileTransferReceiverState {
    FileTransferReceiverPhase phase = FileTransferReceiverPhase::idle;
    std::optional<FileTransferInit> offer;
    std::int64_t receivedBytes = 0;
    std::int64_t totalBytes = 0;
    double percent = 0;
    std::optional<std::int64_t> lastVerifiedOffset; // bytes known good; a retry resumes there
    bool retryable = false;
    std::optional<std::string> savedItemURL; // only in completed
    std::optional<std::string> failureReason;

    static FileTransferReceiverState idle() { return {}; }
    bool hasSavedFile() const { return savedItemURL && !savedItemURL->empty(); }

    bool operator==(const FileTransferReceiverState&) const = default;
};

class FileTransferReceiver {
public:
    static constexpr std::string_view hashMismatchReason = "QV_TRANSFER_HASH_MISMATCH";

    FileTransferReceiver() = default;
    explicit FileTransferReceiver(FileTransferReceiverState state) : state_(std::move(state)) {}

    const FileTransferReceiverState& state() const { return state_; }

    FileTransferReceiverState offer(const FileTransferInit& offer);
    FileTransferReceiverState accept();
    FileTransferReceiverState progress(std::int64_t bytesReceived, std::optional<std::int64_t> totalBytes,
                                       std::optional<std::int64_t> lastVerifiedOffset);
    // A digest that differs from the first item's is a result: the state becomes
    // failed (retryable), nothing is thrown. Reassembly errors pass through.
    FileTransferReceiverState verifyChecksum(std::span<const FileTransferChunk> chunks);
    FileTransferReceiverState complete(std::string_view savedItemURL);
    FileTransferReceiverState complete() { return complete("Inbox"); }
    FileTransferReceiverState checksumVerified(std::span<const FileTransferChunk> chunks,
                                               std::string_view savedItemURL);
    FileTransferReceiverState fail(std::string_view reason, bool retryable,
                                   std::optional<std::int64_t> lastVerifiedOffset);
    FileTransferReceiverState decline(std::string_view reason);
    FileTransferReceiverState cancel();
    FileTransferReceiverState retry();

    // r / t as 0 ... 100 (NaN as 0); for t = 0: 100 when r > 0, else 0.
    static double progressPercentage(std::int64_t received, std::int64_t total) noexcept;

private:
    FileTransferReceiverState state_;
};

namespace FileTransferReceiverValidator {

// True when the text is exactly 64 characters, each 0-9, A-F or a-f.
bool isSha256Hex(std::string_view text) noexcept;
// Throws FileTransferReceiverError::invalidMessage naming the first rule broken.
void validate(const FileTransferInit& offer);

} // namespace FileTransferReceiverValidator

} // namespace quandrel
