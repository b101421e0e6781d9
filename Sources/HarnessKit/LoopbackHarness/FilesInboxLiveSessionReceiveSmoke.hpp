#pragma once

// The receive path of the Windows "Send Files" lane end to end over loopback: a
// scripted Windows side offers one file in one chunk with its progress; the Mac
// side accepts it through an Inbox receiver, verifies it, saves it durably and only
// then acknowledges it and sends the checksum and completion evidence. Four
// negative receiver paths must never show a saved file.

#include "QuandrelApple/FileTransfer/FileTransferReceiver.hpp"
#include "QuandrelHarnessKit/BridgeClient/AppleFileTransferEvidence.hpp"
#include "QuandrelHarnessKit/BridgeClient/BridgeSessionResults.hpp"
#include "QuandrelHarnessKit/ClientShell/MacClientShellViewModel.hpp"
#include "QuandrelHarnessKit/FileTransfer/AppleFileInboxUIState.hpp"
#include "QuandrelHarnessKit/LoopbackHarness/AppleFilesReceiverDurableSaveSmoke.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct AppleFilesInboxLiveSessionServerEvidence {
    std::string helloType;
    std::string helloSessionId;
    std::string helloClientDeviceId;
    AppleBridgeSessionFeatureAck featureAck;
    AppleFileTransferChecksumEvidence checksum;
    AppleFileTransferCompleteEvidence complete;

    bool operator==(const AppleFilesInboxLiveSessionServerEvidence&) const = default;
};

struct AppleFilesInboxLiveSessionReceiveSmokeResult {
    std::string loopbackBridgeServiceTarget;
    MacBridgeHubState onlineState;
    AppleFileInboxUIState incoming;
    AppleFileInboxUIState accepted;
    AppleFileInboxUIState progress;
    AppleFileInboxUIState checksum;
    AppleFileInboxUIState completed;
    BridgeSessionFileTransferInitResult initResult;
    BridgeSessionFileTransferChunkResult chunkResult;
    BridgeSessionFileTransferProgressResult progressResult;
    AppleBridgeSessionFeatureAck featureAck;
    AppleFileTransferChecksumEvidence checksumEvidence;
    AppleFileTransferCompleteEvidence completeEvidence;
    AppleFilesInboxLiveSessionServerEvidence serverEvidence;
    AppleDurableInboxSavedItem savedItem;
    std::int64_t savedItemCount = 0;
    bool checksumMismatchExposedSavedFile = false;
    bool declineExposedSavedFile = false;
    bool cancelExposedSavedFile = false;
    bool offlineFailureExposedSavedFile = false;
    MacClientShellSnapshot snapshot;

    bool operator==(const AppleFilesInboxLiveSessionReceiveSmokeResult&) const = default;
};

namespace AppleFilesInboxLiveSessionReceiveSmoke {

inline constexpr std::string_view successMarker = "APPLE_FILES_INBOX_LIVE_SESSION_RECEIVE_SMOKE_OK";
// The folder below this user's private temporary folder that default roots go in.
inline constexpr std::string_view defaultRootFolder = "quandrel-apple-files-inbox-live-session-receive-smoke";

// Saves under `rootURL`, or a fresh folder of its own when absent; the root and
// the saved file stay after the run, whatever its outcome.
AppleFilesInboxLiveSessionReceiveSmokeResult run(const std::optional<std::filesystem::path>& rootURL,
                                                 double timeout);

namespace detail {
// Where tests reach into a run: a client that fails before it connects.
struct Seams {
    std::function<void()> beforeConnect;
};
AppleFilesInboxLiveSessionReceiveSmokeResult run(const std::optional<std::filesystem::path>& rootURL,
                                                 double timeout, const Seams& seams);
void validate(const AppleFilesInboxLiveSessionReceiveSmokeResult& result);
} // namespace detail

} // namespace AppleFilesInboxLiveSessionReceiveSmoke

namespace AppleFilesInboxLiveSessionReceiveSmokeReport {
std::string render(const AppleFilesInboxLiveSessionReceiveSmokeResult& result);
}

} // namespace quandrel
