#pragma once

// The main window's sheets as plain values: the published state they read, the
// buttons with what each does, and the cards and decisions the views draw (a
// registered feature's controls under the workspace are its place's). The sheet that
// captured something (an approval, an offer, a file list) carries it, so a press
// acts on what the user saw.

#include "Platform/ImageCodec/ImageCodec.hpp"
#include "Core/Protocol/WorkspaceEntryIntent.hpp"
#include "App/Presentation/Kit/CardPieces.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"
#include "Workspace/Features/FeatureRuntime.hpp"
#include "Workspace/Presentation/BackgroundPresentation.hpp"
#include "Workspace/Screen/WindowReturn.hpp"
#include "Workspace/Support/SupportIncidentTracker.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// The outcome panel's part of the model's request outcome.
struct HomeRequestOutcome {
    std::string title;
    std::string detail;
    std::optional<std::string> peerDeviceID;

    bool operator==(const HomeRequestOutcome&) const = default;
};

// The model's published state the sheets read, copied once per evaluation.
struct HomeSheetState {
    std::optional<DesktopWorkspaceSnapshot> workspaceSnapshot;
    FeatureSnapshot featureSnapshot;
    CameraSnapshot cameraSnapshot = CameraSnapshot::idle();
    std::optional<HomeRequestOutcome> requestOutcome;
    std::optional<std::string> remoteHostEndedPeerName;
    std::optional<std::string> workspaceDisconnectedPeerName;
    // Which words those two notices use.
    WorkspaceOutcomeCause workspaceEndCause = WorkspaceOutcomeCause::unspecified;
    bool cameraPermissionRecoveryPresented = false;
    std::optional<std::string> notice;
    bool hasWorkspaceService = false;
    // Of the service: the peer's camera capability words and the transfer limit.
    std::vector<std::string> peerCameraSourceCapabilities;
    std::int64_t maximumFileTransferBytes = 0;
    // The view fills it from the snapshot, its prepared journey and the acknowledgement.
    std::optional<WorkspaceJourneyConflict> journeyConflictNow;
    std::optional<std::string> acknowledgedJourneyConflictRequestID;
    std::optional<BackgroundApprovalPresentation> approval;
    std::vector<WindowIdentity> windowReturnCandidates;
    std::optional<std::string> fileSelectionWarning;
    bool isPreparingFiles = false;
    std::optional<SupportReportLaunchContext> supportSuggestion;
    // The user's home folder, abbreviated to "~" in saved locations; empty: none.
    std::string homeDirectory;
};

enum class SheetAction {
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

std::string_view toString(SheetAction action);
std::optional<SheetAction> parseSheetAction(std::string_view text);

// How a button is drawn: the three makers, the request sheet's width-filling pair,
// the file row's 42-point pair, the system bordered look and the banner's small two.
enum class SheetButtonStyle {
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
std::string_view toString(SheetButtonStyle style);

enum class SheetShortcut { none, defaultAction, cancelAction };
std::string_view toString(SheetShortcut shortcut);

struct SheetButton {
    SheetAction action = SheetAction::noticeOK;
    std::string title;
    SheetButtonStyle style = SheetButtonStyle::primary;
    std::string identifier; // empty: none
    SheetShortcut shortcut = SheetShortcut::none;

    bool operator==(const SheetButton&) const = default;
};

// What Escape answers on a sheet with these buttons: the cancel button, else the
// Dismiss that is an ended workspace's only button. A decision without a cancel
// button (Allow / Deny, Yes / No) answers none, so an Escape typed ahead of a Return
// never decides it; nor do a notice's OK and a conflict's Got it.
std::optional<SheetAction> sheetEscapeAction(const std::vector<SheetButton>& buttons);

// One focused card: the frame's width, the eyebrow, the title block and the action row.
struct FocusedMessage {
    double width = 580;
    std::string eyebrow;
    std::string title;
    std::string detail; // empty: the title alone
    std::vector<SheetButton> buttons;

    bool operator==(const FocusedMessage&) const = default;
};

// A square tile with a computer symbol (the home's rows, the request's device summary).
struct HomeComputerIcon {
    std::string symbol;
    double tile = 32;
    double symbolSize = 16;
    double cornerRadius = 8;

    bool operator==(const HomeComputerIcon&) const = default;
};

struct WorkspaceRequestSheet {
    std::string eyebrow;
    std::string title;
    std::string detail;
    std::string symbol = "link";
    bool showsDeviceSummary = false;
    std::string peerName;
    std::string peerDetail;
    HomeComputerIcon peerIcon; // "macbook" or "pc" on a 46-point tile
    std::vector<CardFact> facts;
    std::optional<std::string> challenge;
    // With a primary button the two fill the width side by side; without, Cancel
    // stands alone at the leading edge.
    std::optional<SheetButton> primary;
    SheetButton secondary;

    bool operator==(const WorkspaceRequestSheet&) const = default;
};

// What the clipboard sheet shows of the offer: a text, or the image's thumbnail
// (none when it cannot be decoded) with its size lines.
struct ClipboardPreview {
    bool isImage = false;
    std::string text;
    std::optional<platform::RgbaImage> thumbnail;
    std::string dimensions;
    std::string byteCount;
    std::string imageLabel;

    bool operator==(const ClipboardPreview&) const = default;
};

enum class FocusedSheetKind {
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
std::string_view toString(FocusedSheetKind kind);

// The one sheet the root presents, as it was built.
struct FocusedSheet {
    FocusedSheetKind kind = FocusedSheetKind::none;
    FocusedMessage message;                       // every card kind
    std::optional<WorkspaceRequestSheet> request; // workspaceRequest
    std::optional<ClipboardPreview> clipboard;    // clipboardDecision
    // The camera body scrolls above the buttons and holds the purpose picker.
    bool cameraPurposePicker = false;
    // Captured at build: the request sheet's and the camera sheet's approval.
    std::optional<BackgroundApprovalPresentation> capturedApproval;
    // Captured at build: the journey conflict's request.
    std::optional<std::string> capturedRequestID;
    // Below the card's detail, what else its end took with it (a transfer it cut);
    // empty: nothing.
    std::string noteTitle;
    std::string noteDetail;

    bool operator==(const FocusedSheet&) const = default;
};

struct SupportBanner {
    std::string headline;
    std::string detail;
    SheetButton later;
    SheetButton report;

    bool operator==(const SupportBanner&) const = default;
};

} // namespace quandrel
