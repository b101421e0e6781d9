#pragma once

// The main window's sheets as plain values: the published state they read, the
// buttons with what each does, and the cards and decisions the views draw (a
// registered feature's controls under the workspace are its place's). The sheet that
// captured something (an approval, an offer, a file list) carries it, so a press
// acts on what the user saw.

#include "Platform/ImageCodec/ImageCodec.hpp"
#include "QuandrelApple/Protocol/WorkspaceEntryIntent.hpp"
#include "QuandrelMacApp/Presentation/Kit/MacCardPieces.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureRuntime.hpp"
#include "QuandrelMacUnified/Presentation/MacBackgroundPresentation.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedWindowReturn.hpp"
#include "QuandrelMacUnified/Support/MacSupportIncidentTracker.hpp"
#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// The outcome panel's part of the model's request outcome.
struct MacHomeRequestOutcome {
    std::string title;
    std::string detail;
    std::optional<std::string> peerDeviceID;

    bool operator==(const MacHomeRequestOutcome&) const = default;
};

// The model's published state the sheets read, copied once per evaluation.
struct MacHomeSheetState {
    std::optional<MacDesktopWorkspaceSnapshot> workspaceSnapshot;
    MacUnifiedFeatureSnapshot featureSnapshot;
    MacUnifiedCameraSnapshot cameraSnapshot = MacUnifiedCameraSnapshot::idle();
    std::optional<MacHomeRequestOutcome> requestOutcome;
    std::optional<std::string> remoteHostEndedPeerName;
    std::optional<std::string> workspaceDisconnectedPeerName;
    // Which words those two notices use.
    MacWorkspaceOutcomeCause workspaceEndCause = MacWorkspaceOutcomeCause::unspecified;
    bool cameraPermissionRecoveryPresented = false;
    std::optional<std::string> notice;
    bool hasWorkspaceService = false;
    // Of the service: the peer's camera capability words and the transfer limit.
    std::vector<std::string> peerCameraSourceCapabilities;
    std::int64_t maximumFileTransferBytes = 0;
    // The view fills it from the snapshot, its prepared journey and the acknowledgement.
    std::optional<WorkspaceJourneyConflict> journeyConflictNow;
    std::optional<std::string> acknowledgedJourneyConflictRequestID;
    std::optional<MacBackgroundApprovalPresentation> approval;
    std::vector<MacUnifiedWindowIdentity> windowReturnCandidates;
    std::optional<std::string> fileSelectionWarning;
    bool isPreparingFiles = false;
    std::optional<MacSupportReportLaunchContext> supportSuggestion;
    // The user's home folder, abbreviated to "~" in saved locations; empty: none.
    std::string homeDirectory;
};

enum class MacSheetAction {
    requestRetry,
    requestBack,
    requestAllow,
    requestDeny,
    requestCancel,
    requestConfirm,
    endConfirm,
    endCancel,
    windowReturnMove,
    windowReturnCancel,
    remoteEndedDismiss,
    disconnectedDismiss,
    noticeOK,
    cameraOpenSettings,
    cameraLater,
    controlAllow,
    controlDeny,
    cameraAllow,
    cameraDeny,
    clipboardAccept,
    clipboardDecline,
    filesAccept,
    filesDecline,
    filesCancel,
    filesChoose,
    filesReveal,
    supportLater,
    supportReport,
    journeyConflictAcknowledge,
};

std::string_view toString(MacSheetAction action);
std::optional<MacSheetAction> parseMacSheetAction(std::string_view text);

// How a button is drawn: the three makers, the request sheet's width-filling pair,
// the file row's 42-point pair, the system bordered look and the banner's small two.
enum class MacSheetButtonStyle {
    primary,
    secondary,
    destructive,
    fillPrimary,
    fillSecondary,
    filePrimary,
    fileSecondary,
    bordered,
    smallPlain,
    smallPrimary,
};
std::string_view toString(MacSheetButtonStyle style);

enum class MacSheetShortcut { none, defaultAction, cancelAction };
std::string_view toString(MacSheetShortcut shortcut);

struct MacSheetButton {
    MacSheetAction action = MacSheetAction::noticeOK;
    std::string title;
    MacSheetButtonStyle style = MacSheetButtonStyle::primary;
    std::string identifier; // empty: none
    MacSheetShortcut shortcut = MacSheetShortcut::none;

    bool operator==(const MacSheetButton&) const = default;
};

// What Escape answers on a sheet with these buttons: the cancel button, else the
// Dismiss that is an ended workspace's only button. A decision without a cancel
// button (Allow / Deny, Yes / No) answers none, so an Escape typed ahead of a Return
// never decides it; nor do a notice's OK and a conflict's Got it.
std::optional<MacSheetAction> sheetEscapeAction(const std::vector<MacSheetButton>& buttons);

// One focused card: the frame's width, the eyebrow, the title block and the action row.
struct MacFocusedMessage {
    double width = 580;
    std::string eyebrow;
    std::string title;
    std::string detail; // empty: the title alone
    std::vector<MacSheetButton> buttons;

    bool operator==(const MacFocusedMessage&) const = default;
};

// A square tile with a computer symbol (the home's rows, the request's device summary).
struct MacHomeComputerIcon {
    std::string symbol;
    double tile = 32;
    double symbolSize = 16;
    double cornerRadius = 8;

    bool operator==(const MacHomeComputerIcon&) const = default;
};

struct MacWorkspaceRequestSheet {
    std::string eyebrow;
    std::string title;
    std::string detail;
    std::string symbol = "link";
    bool showsDeviceSummary = false;
    std::string peerName;
    std::string peerDetail;
    MacHomeComputerIcon peerIcon; // "macbook" or "pc" on a 46-point tile
    std::vector<MacCardFact> facts;
    std::optional<std::string> challenge;
    // With a primary button the two fill the width side by side; without, Cancel
    // stands alone at the leading edge.
    std::optional<MacSheetButton> primary;
    MacSheetButton secondary;

    bool operator==(const MacWorkspaceRequestSheet&) const = default;
};

// What the clipboard sheet shows of the offer: a text, or the image's thumbnail
// (none when it cannot be decoded) with its size lines.
struct MacClipboardPreview {
    bool isImage = false;
    std::string text;
    std::optional<platform::RgbaImage> thumbnail;
    std::string dimensions;
    std::string byteCount;
    std::string imageLabel;

    bool operator==(const MacClipboardPreview&) const = default;
};

enum class MacFocusedSheetKind {
    none,
    journeyConflict,
    controlDecision,
    cameraDecision,
    clipboardDecision,
    workspaceRequest,
    requestOutcome,
    endWorkspace,
    windowReturn,
    remoteHostEnded,
    workspaceDisconnected,
    notice,
    cameraPermissionRecovery,
};
std::string_view toString(MacFocusedSheetKind kind);

// The one sheet the root presents, as it was built.
struct MacFocusedSheet {
    MacFocusedSheetKind kind = MacFocusedSheetKind::none;
    MacFocusedMessage message;                       // every card kind
    std::optional<MacWorkspaceRequestSheet> request; // workspaceRequest
    std::optional<MacClipboardPreview> clipboard;    // clipboardDecision
    // The camera body scrolls above the buttons and holds the purpose picker.
    bool cameraPurposePicker = false;
    // Captured at build: the request sheet's and the camera sheet's approval.
    std::optional<MacBackgroundApprovalPresentation> capturedApproval;
    // Captured at build: the journey conflict's request.
    std::optional<std::string> capturedRequestID;
    // Below the card's detail, what else its end took with it (a transfer it cut);
    // empty: nothing.
    std::string noteTitle;
    std::string noteDetail;

    bool operator==(const MacFocusedSheet&) const = default;
};

struct MacSupportBanner {
    std::string headline;
    std::string detail;
    MacSheetButton later;
    MacSheetButton report;

    bool operator==(const MacSupportBanner&) const = default;
};

} // namespace quandrel
