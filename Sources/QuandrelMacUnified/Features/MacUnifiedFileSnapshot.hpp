#pragma once

// The file part of the feature snapshot: the phase of the current file operation,
// what the interface says about it, and the received files.

#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Files.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

    static MacUnifiedFileMessageKind waitingReceive(std::int64_t count, std::string summary);
    static MacUnifiedFileMessageKind receivePrompt(std::int64_t count, std::string summary);
    static MacUnifiedFileMessageKind sending(std::string byteText);
    static MacUnifiedFileMessageKind receiving(std::string byteText);
    static MacUnifiedFileMessageKind receivedAndVerified(std::vector<MacUnifiedReceivedFile> files);
    // One of the cases without values.
    static MacUnifiedFileMessageKind of(Case kind) { return MacUnifiedFileMessageKind{kind, 0, {}, {}, {}}; }

    bool operator==(const MacUnifiedFileMessageKind&) const = default;
};

struct MacUnifiedFileSnapshot {
    MacUnifiedFilePhase phase = MacUnifiedFilePhase::idle;
    std::optional<std::string> operationID;
    MacUnifiedFileMessageKind kind;
    double percent = 0;                                    // 0 to 100
    std::optional<MacUnifiedFileOfferFrame> receivedOffer; // while an incoming offer waits
    std::vector<std::string> savedFileNames;

    // Nothing under way.
    static MacUnifiedFileSnapshot idle() { return {}; }

    bool operator==(const MacUnifiedFileSnapshot&) const = default;
};

} // namespace quandrel
