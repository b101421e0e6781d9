#pragma once

// The durable inbox store: one received file saved under an inbox root as
// <root>/<transfer>/<file>, proven on disk by reading it back and comparing its
// digest with the one the sender announced before it is given its name.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Core/FileTransfer/FileTransferReceiver.hpp"
#include "HarnessKit/BridgeClient/FileTransferEvidence.hpp"
#include "HarnessKit/FileTransfer/FileInboxUIState.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class FilesReceiverDurableSaveSmokeError : public Error {
public:
    enum class Case { invalidDurableSaveEvidence, persistedChecksumMismatch };

    Case kind = Case::invalidDurableSaveEvidence;

    static FilesReceiverDurableSaveSmokeError invalidDurableSaveEvidence();
    static FilesReceiverDurableSaveSmokeError persistedChecksumMismatch();

    bool operator==(const FilesReceiverDurableSaveSmokeError& other) const { return kind == other.kind; }
    std::int64_t diagnosticCode() const noexcept override { return static_cast<std::int64_t>(kind); }

private:
    FilesReceiverDurableSaveSmokeError(Case kind, std::string description)
        : Error(std::move(description)), kind(kind) {}
};

struct DurableInboxSavedItem {
    std::string fileName;      // the stored (safe) name
    std::filesystem::path url; // root / safe transfer id / safe file name
    std::int64_t byteLength = 0;
    std::string sha256;       // of the bytes read back, lower case
    bool revealReady = false; // the file exists at its path
    bool openReady = false;   // and this user can read it

    const std::filesystem::path& path() const { return url; }
    bool operator==(const DurableInboxSavedItem&) const = default;
};

class DurableInboxStore {
public:
    explicit DurableInboxStore(std::filesystem::path rootURL) : rootURL_(std::move(rootURL)) {}

    // Makes the root and the transfer folder when missing, writes the bytes to a
    // hidden new file in the transfer folder, syncs and reads it back. Its digest
    // must equal `expectedSha256` (any letter case; empty never does): then the file
    // takes the final name, replacing an earlier regular file of that name (another
    // kind of entry there is refused and left alone); otherwise it is removed and
    // persistedChecksumMismatch is thrown, an earlier file untouched.
    DurableInboxSavedItem save(ByteView payload, std::string_view fileName, std::string_view transferId,
                                    std::string_view expectedSha256) const;

    // Regular files anywhere below the root, hidden names and all below them left
    // out, links and folders not counted; 0 when the root is missing.
    std::int64_t savedItemCount() const;

    const std::filesystem::path& rootURL() const { return rootURL_; }

    // One path component from a name a peer sent: its last component, with every
    // scalar but letters, marks, digits, "-", "." and "_" made "_", and the dots at
    // both ends removed; "inbox-item" when nothing is left.
    static std::string safePathComponent(std::string_view name);

    bool operator==(const DurableInboxStore&) const = default;

private:
    std::filesystem::path rootURL_;
};

// The Files receive path played locally, without a peer: the three frames a
// Windows host sends and the three the Mac answers each go through the frame codec,
// the receiver is driven with them and the file is saved with the store; four
// negative receiver paths must never show a saved file.
struct FilesReceiverDurableSaveSmokeResult {
    std::vector<std::string> inputFrameTypes;
    std::vector<std::string> emittedFrameTypes;
    FileTransferFeatureAck featureAck;
    FileTransferChecksumEvidence checksum;
    FileTransferCompleteEvidence complete;
    DurableInboxSavedItem savedItem;
    std::int64_t savedItemCount = 0;
    FileInboxUIState completedInbox;
    bool checksumMismatchExposedSavedFile = false;
    bool declineExposedSavedFile = false;
    bool cancelExposedSavedFile = false;
    bool offlineFailureExposedSavedFile = false;
    bool deterministicLocalSmoke = true;

    bool operator==(const FilesReceiverDurableSaveSmokeResult&) const = default;
};

namespace FilesReceiverDurableSaveSmoke {

inline constexpr std::string_view successMarker = "APPLE_FILES_RECEIVER_DURABLE_SAVE_SMOKE_OK";
// The folder below this user's private temporary folder that default roots go in.
inline constexpr std::string_view defaultRootFolder = "quandrel-apple-files-receiver-durable-save-smoke";

// Saves under `rootURL`, or a fresh folder of its own when absent; the root and
// the saved file stay after the run, whatever its outcome.
FilesReceiverDurableSaveSmokeResult run(const std::optional<std::filesystem::path>& rootURL);

namespace detail {
// invalidDurableSaveEvidence at the first check that fails.
void validate(const FilesReceiverDurableSaveSmokeResult& result);
} // namespace detail

} // namespace FilesReceiverDurableSaveSmoke

namespace FilesReceiverDurableSaveSmokeReport {
std::string render(const FilesReceiverDurableSaveSmokeResult& result);
}

} // namespace quandrel
