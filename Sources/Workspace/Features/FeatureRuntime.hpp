#pragma once

// The per-feature state of the one active workspace (FeatureSnapshot)
// and the coordinator, the only place where it changes. The snapshot is a plain
// value, copied out and handed to the interface; the coordinator holds the live
// copy under its own lock, always the last lock taken, and never calls out.

#include "Core/Clipboard/ClipboardImageTransfer.hpp"
#include "Core/SignaturePad/SignaturePadProtocol.hpp"
#include "Workspace/Features/ClipboardSnapshot.hpp"
#include "Workspace/Features/FeatureWireContracts+Clipboard.hpp"
#include "Workspace/Features/FeatureWireContracts+Files.hpp"
#include "Workspace/Features/FileSnapshot.hpp"
#include "Workspace/Features/SignaturePadSnapshot.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

// The feature directions that the current peer and role allow. Each is derived
// from the peer capability word that makes the Mac's direction possible.
struct FeatureCapabilities {
    bool canSendClipboard = false;         // peer: "clipboard.receive"
    bool canReceiveClipboard = false;      // peer: "clipboard.send"
    bool canSendClipboardImage = false;    // peer: "clipboard.image.receive"
    bool canReceiveClipboardImage = false; // peer: "clipboard.image.send"
    bool canSendFiles = false;             // peer: "file.receive"
    bool canReceiveFiles = false;          // peer: "file.send"
    bool canRequestControl = false;        // Mac as client; peer: "input.receive"
    bool canHostControl = false;           // Mac as host; peer: "input.pointer" or "input.touch"
    bool canHostSignaturePad = false;      // Mac as host; peer: "signature.pad.client"
    bool canPullClipboard = false;         // peer: "clipboard.pull.serve"
    bool canServeClipboardPull = false;    // canSendClipboard and peer: "clipboard.pull.request"

    static FeatureCapabilities unavailable() { return {}; }

    // All false unless the workspace is active; reads only its status and role.
    // Words compare exactly; order and repetition do not matter.
    static FeatureCapabilities intersect(const DesktopWorkspaceSnapshot& workspace,
                                                   const std::vector<std::string>& peerCapabilities);

    bool operator==(const FeatureCapabilities&) const = default;
};

enum class ControlPhase {
    unavailable,
    available,        // the Mac, as client, may ask to control the peer's shared screen
    pendingApproval,  // the Mac asked; the peer has not answered
    awaitingDecision, // the peer asked to control the Mac; the local user has not decided
    active,
    stopped,
    denied,
    failed,
};

namespace ControlPhases {
inline constexpr std::array allCases = {
    ControlPhase::unavailable,     ControlPhase::available,
    ControlPhase::pendingApproval, ControlPhase::awaitingDecision,
    ControlPhase::active,          ControlPhase::stopped,
    ControlPhase::denied,          ControlPhase::failed};
}

std::string_view toString(ControlPhase phase);
std::optional<ControlPhase> parseControlPhase(std::string_view rawValue);

// Which text the interface shows for control.
enum class ControlMessageKind {
    hostNotSharing,
    clientCanRequest,
    waitingForClientRequest,
    sentAwaitingApproval,
    incomingNeedsApproval,
    active,
    denied,
    deniedOtherScreen, // the desktop's dialog gave input to another screen than the shared one
    deniedInDesktopDialog, // the peer's user refused in its desktop's own dialog after Allow
    stopped,
    stoppedByPeer,
    stoppedScreenEnded,
    stoppedScreenInterrupted,
    stoppedWorkspaceChanged,
    failed,
};

struct ControlSnapshot {
    ControlPhase phase = ControlPhase::unavailable;
    std::optional<std::string> operationID;
    std::optional<std::string> screenOperationID; // the share the control belongs to
    ControlMessageKind kind = ControlMessageKind::hostNotSharing;

    static ControlSnapshot unavailable() { return {}; }

    bool operator==(const ControlSnapshot&) const = default;
};

struct StatisticsSnapshot {
    using TimePoint = std::chrono::system_clock::time_point;

    bool isActive = false; // from the start of a session's features until they are reset
    std::optional<TimePoint> connectedAt;
    std::int64_t completedFileCount = 0; // both directions
    std::int64_t transferredBytes = 0;
    std::optional<double> renderedFrameRate; // the peer's screen on this Mac, over the last 2 s
    std::optional<double> latencyMilliseconds;
    std::optional<double> packetLossPercent;

    static StatisticsSnapshot inactive() { return {}; }

    // Seconds since connectedAt; 0 without it or when the clock reads earlier.
    double duration() const;
    double duration(TimePoint now) const;

    bool operator==(const StatisticsSnapshot&) const = default;
};

struct FeatureSnapshot {
    FeatureCapabilities capabilities;
    ClipboardSnapshot clipboard;
    FileSnapshot files;
    ControlSnapshot control;
    SignaturePadSnapshot signaturePad;
    StatisticsSnapshot statistics;

    // No active workspace.
    static FeatureSnapshot inactive() { return {}; }

    bool operator==(const FeatureSnapshot&) const = default;
};

// Each operation takes the lock, checks that it still concerns the current operation
// of its feature (so a late frame or user action cannot disturb a newer one), changes
// the snapshot and releases the lock. Refusals leave the state unchanged and throw
// WorkspaceWireError, or report false, as noted. Any thread.
class FeatureCoordinator {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = std::function<TimePoint()>;
    using LanguageCode = std::function<std::string()>;

    static constexpr std::string_view selectRegionMessage = "Select the screen region to sign.";
    static constexpr std::string_view regionSentMessage =
        "The signing region was sent; waiting for the mobile device to confirm.";
    static constexpr double renderedFrameWindow = 2.0; // seconds

    static constexpr std::string_view controlStaleText = "Control state is stale.";
    static constexpr std::string_view clipboardDecisionStaleText = "Clipboard decision is stale.";
    static constexpr std::string_view clipboardCompletionStaleText = "Clipboard completion is stale.";
    static constexpr std::string_view fileStaleText = "File operation is stale.";
    static constexpr std::string_view fileTerminalText = "File operation is terminal.";
    static constexpr std::string_view signaturePadNoOfferText = "Signature Pad state has no current offer.";
    static constexpr std::string_view signaturePadUnsupportedText = "Unsupported Signature Pad state.";

    // `now` dates a session's start; `languageCode` chooses the file summary's separator.
    explicit FeatureCoordinator(Clock now = std::chrono::system_clock::now,
                                          LanguageCode languageCode = defaultLanguageCode);
    FeatureCoordinator(const FeatureCoordinator&) = delete;
    FeatureCoordinator& operator=(const FeatureCoordinator&) = delete;

    FeatureSnapshot snapshot() const;
    // snapshot().files.phase, without a copy of the snapshot.
    FilePhase currentFilePhase() const;

    // ---- Session ----
    // For an active workspace with session and connection instance: the same session
    // key only refreshes the capabilities; a new key starts the features afresh.
    void begin(const DesktopWorkspaceSnapshot& workspace,
               const std::vector<std::string>& peerCapabilities);
    void reset();
    // reset(), and the interrupted transfer it keeps is forgotten too: as made.
    void clear();

    // ---- Screen and control ----
    void screenAvailability(const std::optional<std::string>& screenOperationID,
                            DesktopWorkspaceRole localRole);
    void controlRequested(const std::string& operationID, const std::string& screenOperationID,
                          bool incoming);
    // Throws stale(controlStaleText) unless both identifiers are the current ones.
    void controlState(const std::string& operationID, const std::string& screenOperationID,
                      ControlPhase phase, ControlMessageKind kind);
    void forceStopControl(ControlMessageKind kind);

    // ---- Clipboard ----
    void presentClipboardSent(const ClipboardOfferFrame& offer);
    // `text` is the offer's validated text; the preview shown is made from it, never
    // taken from the peer's preview field, so the user sees what will be copied.
    void presentClipboardOffer(const ClipboardOfferFrame& offer, std::string text);
    void presentClipboardImageSent(const ClipboardImageOfferFrame& offer);
    void presentClipboardImageOffer(const ClipboardImageOfferFrame& offer);
    bool failClipboardSend(const std::string& operationID);
    bool cancelClipboard(const std::string& operationID);
    // Throws stale(clipboardDecisionStaleText) for another operation.
    void clipboardDecision(const std::string& operationID, bool accepted, bool remote);
    // Throws stale(clipboardCompletionStaleText) for another operation.
    void clipboardApplied(const std::string& operationID, ClipboardMessageKind kind);

    // ---- Files ----
    void presentFileSent(const FileOfferFrame& offer);
    void presentFileOffer(const FileOfferFrame& offer);
    void failFileRequest(const std::string& operationID);
    // Throws stale(fileStaleText) for another operation and stale(fileTerminalText)
    // for a change out of completed, cancelled or declined. Progress after a
    // terminal phase, checksum or failure is ignored; the percent is clamped to 0...100.
    void filePhase(const std::string& operationID, FilePhase phase, FileMessageKind kind,
                   double percent, std::vector<std::string> savedFileNames);
    // True once per operation and session; false before any session.
    bool recordCompletedTransfer(const std::string& operationID, std::int64_t fileCount, std::int64_t bytes);

    // ---- Signature pad ----
    void signaturePadSelecting(std::string message);
    void signaturePadStarted(const SignaturePadOfferFrame& offer);
    // Throws stale(signaturePadNoOfferText) without an offer, then
    // malformed(signaturePadUnsupportedText) for a state word the peer may not report.
    void signaturePadState(std::string_view state, std::string message);
    void signaturePadStopped(std::string message, SignaturePadPhase terminalPhase);

    // ---- Statistics ----
    void recordRenderedFrame(TimePoint at);

    // The one-line summary of an offer's files: the first three names, " +N" for
    // the rest, " · " and the total size. Names are joined by "、" for the language
    // "zh", else by ", ".
    static std::string fileSummary(const FileOfferFrame& offer, std::string_view languageCode);

private:
    static std::string defaultLanguageCode();

    bool currentClipboard(const std::string& operationID) const;
    bool currentFile(const std::string& operationID) const;

    const Clock now_;
    const LanguageCode languageCode_;

    mutable std::mutex mutex_;
    FeatureSnapshot value_;
    std::optional<std::string> sessionKey_;
    // A transfer cut by the loss of its connection (session identifier, what its
    // panel says), kept for the same workspace's return on a new connection.
    std::optional<std::pair<std::string, FileSnapshot>> interruptedTransfer_;
    std::set<std::string> completedTransfers_;
    std::vector<TimePoint> renderedFrameTimes_; // inside the window, in recording order
};

} // namespace quandrel
