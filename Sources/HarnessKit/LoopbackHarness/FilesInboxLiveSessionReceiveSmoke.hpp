#pragma once

// The receive path of the Windows "Send Files" lane end to end over loopback: a
// scripted Windows side offers one file in one chunk with its progress; the Mac
// side accepts it through an Inbox receiver, verifies it, saves it durably and only
// then acknowledges it and sends the checksum and completion evidence. Four
// negative receiver paths must never show a saved file.

#include "Core/FileTransfer/FileTransferReceiver.hpp"
#include "HarnessKit/BridgeClient/FileTransferEvidence.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionResults.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/FileTransfer/FileInboxUIState.hpp"
#include "HarnessKit/LoopbackHarness/FilesReceiverDurableSaveSmoke.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct FilesInboxLiveSessionServerEvidence {
    std::string helloType;
    std::string helloSessionId;
    std::string helloClientDeviceId;
    FileTransferFeatureAck featureAck;
    FileTransferChecksumEvidence checksum;
    FileTransferCompleteEvidence complete;

    bool operator==(const FilesInboxLiveSessionServerEvidence&) const = default;
};

struct FilesInboxLiveSessionReceiveSmokeResult {
    std::string loopbackBridgeServiceTarget;
    BridgeHubState onlineState;
    FileInboxUIState incoming;
    FileInboxUIState accepted;
    FileInboxUIState progress;
    FileInboxUIState checksum;
    FileInboxUIState completed;
    BridgeSessionFileTransferInitResult initResult;
    BridgeSessionFileTransferChunkResult chunkResult;
    BridgeSessionFileTransferProgressResult progressResult;
    FileTransferFeatureAck featureAck;
    FileTransferChecksumEvidence checksumEvidence;
    FileTransferCompleteEvidence completeEvidence;
    FilesInboxLiveSessionServerEvidence serverEvidence;
    DurableInboxSavedItem savedItem;
    std::int64_t savedItemCount = 0;
    bool checksumMismatchExposedSavedFile = false;
    bool declineExposedSavedFile = false;
    bool cancelExposedSavedFile = false;
    bool offlineFailureExposedSavedFile = false;
    ClientShellSnapshot snapshot;

    bool operator==(const FilesInboxLiveSessionReceiveSmokeResult&) const = default;
};

namespace FilesInboxLiveSessionReceiveSmoke {

inline constexpr std::string_view successMarker = "APPLE_FILES_INBOX_LIVE_SESSION_RECEIVE_SMOKE_OK";
// The folder below this user's private temporary folder that default roots go in.
inline constexpr std::string_view defaultRootFolder = "quandrel-apple-files-inbox-live-session-receive-smoke";

// Saves under `rootURL`, or a fresh folder of its own when absent; the root and
// the saved file stay after the run, whatever its outcome.
FilesInboxLiveSessionReceiveSmokeResult run(const std::optional<std::filesystem::path>& rootURL,
                                                 double timeout);

namespace detail {
// Where tests reach into a run: a client that fails before it connects.
struct Seams {
    std::function<void()> beforeConnect;
};
FilesInboxLiveSessionReceiveSmokeResult run(const std::optional<std::filesystem::path>& rootURL,
                                                 double timeout, const Seams& seams);
void validate(const FilesInboxLiveSessionReceiveSmokeResult& result);
} // namespace detail

} // namespace FilesInboxLiveSessionReceiveSmoke

namespace FilesInboxLiveSessionReceiveSmokeReport {
std::string render(const FilesInboxLiveSessionReceiveSmokeResult& result);
}

} // namespace quandrel
