#pragma once

// The file part of the feature snapshot: the phase of the current file operation,
// what the interface says about it, and the received files.

#include "Platform/Core/SharedOptional.hpp"
#include "QuandrelApple/FileTransfer/FileSendCompletionEvidence.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Files.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

enum class MacUnifiedFilePhase {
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

namespace MacUnifiedFilePhases {
inline constexpr std::array allCases = {MacUnifiedFilePhase::idle,      MacUnifiedFilePhase::sent,
                                        MacUnifiedFilePhase::offered,   MacUnifiedFilePhase::accepted,
                                        MacUnifiedFilePhase::progress,  MacUnifiedFilePhase::checksum,
                                        MacUnifiedFilePhase::completed, MacUnifiedFilePhase::declined,
                                        MacUnifiedFilePhase::cancelled, MacUnifiedFilePhase::failed};
}

std::string_view toString(MacUnifiedFilePhase phase);
std::optional<MacUnifiedFilePhase> parseMacUnifiedFilePhase(std::string_view rawValue);

// A received file once verified and saved.
class MacUnifiedReceivedFile {
public:
    // Keeps the lexically normal form of the path (no "." or ".." components).
    MacUnifiedReceivedFile(const std::filesystem::path& url, std::int64_t byteLength);

    const std::filesystem::path& url() const { return url_; }
    std::int64_t byteLength() const { return byteLength_; }

    bool operator==(const MacUnifiedReceivedFile&) const = default;

private:
    std::filesystem::path url_;
    std::int64_t byteLength_ = 0;
};

// One received item as verified and saved: the name the sender offered, the name
// it was saved under, its size and the lower-case SHA-256 of what was saved.
struct MacUnifiedFileVerification {
    std::string sourceFileName;
    std::string savedFileName;
    std::int64_t byteLength = 0;
    std::string sha256;

    bool operator==(const MacUnifiedFileVerification&) const = default;
};

// The outcome of asking the service to send files.
struct MacUnifiedFileSendResult {
    enum class Case {
        failed,      // the selection was refused or the request failed: `failure`
        sent,        // the offer went out
        cancelled,   // the request was abandoned before the offer went out
        unavailable, // the service could not start a file send now
    };

    Case kind = Case::unavailable;
    std::optional<FileSelectionFailure> failure; // with `failed` only

    static MacUnifiedFileSendResult failed(FileSelectionFailure failure) {
        return {Case::failed, std::move(failure)};
    }
    static MacUnifiedFileSendResult of(Case kind) { return {kind, std::nullopt}; }

    bool operator==(const MacUnifiedFileSendResult&) const = default;
};

// The causes a transfer's end can name, on the wire (a decision's reason code, a
// failed checksum's reason code) and in the interface.
namespace MacUnifiedFileEndReason {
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
} // namespace MacUnifiedFileEndReason

// What the interface says about the file operation. S: the sending side, R: the
// receiving side. Only the fields of its case carry a value.
struct MacUnifiedFileMessageKind {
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
    std::vector<MacUnifiedReceivedFile> files;
    // Why a transfer ended otherwise than planned, when the end says so: one of
    // MacUnifiedFileEndReason's codes, or empty.
    std::string reason;

    static MacUnifiedFileMessageKind waitingReceive(std::int64_t count, std::string summary);
    static MacUnifiedFileMessageKind receivePrompt(std::int64_t count, std::string summary);
    static MacUnifiedFileMessageKind sending(std::string byteText);
    static MacUnifiedFileMessageKind receiving(std::string byteText);
    static MacUnifiedFileMessageKind receivedAndVerified(std::vector<MacUnifiedReceivedFile> files);
    // One of the cases without values.
    static MacUnifiedFileMessageKind of(Case kind) { return MacUnifiedFileMessageKind{kind, 0, {}, {}, {}, {}}; }
    // A case without values, with the cause of the end.
    static MacUnifiedFileMessageKind ended(Case kind, std::string reason) {
        return MacUnifiedFileMessageKind{kind, 0, {}, {}, {}, std::move(reason)};
    }

    bool operator==(const MacUnifiedFileMessageKind&) const = default;
};

struct MacUnifiedFileSnapshot {
    MacUnifiedFilePhase phase = MacUnifiedFilePhase::idle;
    std::optional<std::string> operationID;
    MacUnifiedFileMessageKind kind;
    double percent = 0;                                    // 0 to 100
    // While an incoming offer waits and while it is received. Shared by the copies of
    // this snapshot: one is published for each chunk.
    platform::SharedOptional<MacUnifiedFileOfferFrame> receivedOffer;
    std::vector<std::string> savedFileNames;

    // Nothing under way.
    static MacUnifiedFileSnapshot idle() { return {}; }

    bool operator==(const MacUnifiedFileSnapshot&) const = default;
};

} // namespace quandrel
