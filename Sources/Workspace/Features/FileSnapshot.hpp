#pragma once

// The file part of the feature snapshot: the phase of the current file operation,
// what the interface says about it, and the received files.

#include "Platform/Core/SharedOptional.hpp"
#include "Core/FileTransfer/FileSendCompletionEvidence.hpp"
#include "Workspace/Features/FeatureWireContracts+Files.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

enum class FilePhase {
    idle,
    sent,
    offered,
    accepted,
    progress,
    checksum,
    completed,
    declined,
    cancelled,
    failed,
};

namespace FilePhases {
inline constexpr std::array allCases = {FilePhase::idle,      FilePhase::sent,
                                        FilePhase::offered,   FilePhase::accepted,
                                        FilePhase::progress,  FilePhase::checksum,
                                        FilePhase::completed, FilePhase::declined,
                                        FilePhase::cancelled, FilePhase::failed};
}

std::string_view toString(FilePhase phase);
std::optional<FilePhase> parseFilePhase(std::string_view rawValue);

// A received file once verified and saved.
class ReceivedFile {
public:
    // Keeps the lexically normal form of the path (no "." or ".." components).
    ReceivedFile(const std::filesystem::path& url, std::int64_t byteLength);

    const std::filesystem::path& url() const { return url_; }
    std::int64_t byteLength() const { return byteLength_; }

    bool operator==(const ReceivedFile&) const = default;

private:
    std::filesystem::path url_;
    std::int64_t byteLength_ = 0;
};

// One received item as verified and saved: the name the sender offered, the name
// it was saved under, its size and the lower-case SHA-256 of what was saved.
struct FileVerification {
    std::string sourceFileName;
    std::string savedFileName;
    std::int64_t byteLength = 0;
    std::string sha256;

    bool operator==(const FileVerification&) const = default;
};

// The outcome of asking the service to send files.
struct FileSendResult {
    enum class Case {
        failed,      // the selection was refused or the request failed: `failure`
        sent,        // the offer went out
        cancelled,   // the request was abandoned before the offer went out
        unavailable, // the service could not start a file send now
    };

    Case kind = Case::unavailable;
    std::optional<FileSelectionFailure> failure; // with `failed` only

    static FileSendResult failed(FileSelectionFailure failure) {
        return {Case::failed, std::move(failure)};
    }
    static FileSendResult of(Case kind) { return {kind, std::nullopt}; }

    bool operator==(const FileSendResult&) const = default;
};

// The causes a transfer's end can name, on the wire (a decision's reason code, a
// failed checksum's reason code) and in the interface.
namespace FileEndReason {
inline constexpr std::string_view busy = "busy";                         // another transfer is current
inline constexpr std::string_view invalidOffer = "invalid_offer";        // a name or size the rules refuse
inline constexpr std::string_view insufficientSpace = "insufficient_space"; // the receive volume is full
inline constexpr std::string_view receiveFolderUnavailable = "receive_folder_unavailable";
inline constexpr std::string_view writeFailed = "write_failed";          // the receiver could not save
inline constexpr std::string_view checksumMismatch = "checksum_mismatch"; // what arrived is not what was offered
inline constexpr std::string_view sourceChanged = "source_changed";      // the sender's file changed while sent
inline constexpr std::string_view sourceUnreadable = "source_unreadable"; // the sender could not read its file
inline constexpr std::string_view sendFailed = "send_failed";            // the peer's send broke off
inline constexpr std::string_view connectionLost = "connection_lost";    // the workspace's connection ended
inline constexpr std::string_view offerExpired = "offer_expired";        // the offer went unanswered too long
} // namespace FileEndReason

// What the interface says about the file operation. S: the sending side, R: the
// receiving side. Only the fields of its case carry a value.
struct FileMessageKind {
    enum class Case {
        waitingReceive,      // S: count, summary
        receivePrompt,       // R: count, summary
        sending,             // S: byteText
        receiving,           // R: byteText
        receivedAndVerified, // R: files
        idle,
        preparingToReceive,
        declinedLocally,
        cancelledLocally,
        verified,
        verificationFailed,
        transferComplete,
        cancelledByPeer,
        declinedByPeer,
        acceptedByPeer,
        receiveFailed,
        sendFailed,
    };

    Case kind = Case::idle;
    std::int64_t count = 0;
    std::string summary;
    std::string byteText;
    std::vector<ReceivedFile> files;
    // Why a transfer ended otherwise than planned, when the end says so: one of
    // FileEndReason's codes, or empty.
    std::string reason;

    static FileMessageKind waitingReceive(std::int64_t count, std::string summary);
    static FileMessageKind receivePrompt(std::int64_t count, std::string summary);
    static FileMessageKind sending(std::string byteText);
    static FileMessageKind receiving(std::string byteText);
    static FileMessageKind receivedAndVerified(std::vector<ReceivedFile> files);
    // One of the cases without values.
    static FileMessageKind of(Case kind) { return FileMessageKind{kind, 0, {}, {}, {}, {}}; }
    // A case without values, with the cause of the end.
    static FileMessageKind ended(Case kind, std::string reason) {
        return FileMessageKind{kind, 0, {}, {}, {}, std::move(reason)};
    }

    bool operator==(const FileMessageKind&) const = default;
};

struct FileSnapshot {
    FilePhase phase = FilePhase::idle;
    std::optional<std::string> operationID;
    FileMessageKind kind;
    double percent = 0;                                    // 0 to 100
    // While an incoming offer waits and while it is received. Shared by the copies of
    // this snapshot: one is published for each chunk.
    platform::SharedOptional<FileOfferFrame> receivedOffer;
    std::vector<std::string> savedFileNames;

    // Nothing under way.
    static FileSnapshot idle() { return {}; }

    bool operator==(const FileSnapshot&) const = default;
};

} // namespace quandrel
