#pragma once

// The main window's home as plain values: the page under the focused layers (the
// idle home or the workspace flow), the layers with their stacking indices, the
// title bar's status pill and settings button, the idle home's three surfaces
// (start page, QR waiting page, nearby computers) and the settings window's
// presenting. The model is reached through a port and its facts arrive captured
// in `Inputs`, so evaluating is pure; every action goes through `perform`. Main
// queue only.

#include "Platform/Clock/ContinuousClock.hpp"
#include "Platform/Dispatch/SerialExecutor.hpp"
#include "Platform/QR/QR.hpp"
#include "QuandrelApple/Discovery/WorkspaceQRInvitation.hpp"
#include "QuandrelApple/Protocol/WorkspaceEntryIntent.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacHomeSheetValues.hpp"
#include "QuandrelMacApp/Presentation/Home/MacTaskPanelSteps.hpp"
#include "QuandrelMacApp/Presentation/Kit/MacSignaturePadRegionSelector.hpp"
#include "QuandrelMacApp/Shell/MacSettingsWindowController.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"
#include "QuandrelMacUnified/Presentation/MacCameraPagePresentation.hpp"
#include "QuandrelMacUnified/Presentation/MacStatusPillPresentation.hpp"
#include "QuandrelMacUnified/Presentation/MacScreenExposure.hpp"
#include "QuandrelMacUnified/Presentation/MacUnifiedHomePresentation.hpp"
#include "QuandrelMacUnified/Trust/MacUnifiedTrustRegistry.hpp"
#include "QuandrelMacUnified/Camera/MacUnifiedCameraExtensionManager.hpp"
#include "QuandrelMacUnified/Viewer/MacUnifiedViewer.hpp"
#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"
// Host screen (P)
#include "QuandrelMacApp/Presentation/Home/MacHostScreenPresentation.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedWindowReturn.hpp"
#include "QuandrelMacUnified/Workspace/MacWorkspaceAttention.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct HomeAction {
    enum class Kind {
        startMobileWaiting,
        browseNearbyComputers,
        findNearbyComputers,
        returnToIdleHome,
        requestWorkspace,
        openSettings,
        showStatusDetail,
    };
    Kind kind = Kind::returnToIdleHome;
    std::optional<WorkspaceEntryIntent> intent; // startMobileWaiting only
    std::string deviceID;                       // requestWorkspace only

    bool operator==(const HomeAction&) const = default;
};

// One card of the start page. The tints name `MacCommercialStyle` colours and take
// effect only in the row form.
struct MacHomeTaskCard {
    std::string symbol;
    std::string tint;
    std::string tintSoft;
    std::string title;
    std::string detail;
    std::string actionTitle;
    std::string actionIdentifier;
    bool rowForm = false;
    bool enabled = true;
    std::optional<int> entranceIndex;
    HomeAction action;

    bool operator==(const MacHomeTaskCard&) const = default;
};

// The symbol and texts that stand for a task on the intent card and the waiting page.
struct MacHomeIntentTask {
    std::string symbol;
    std::string title;
    std::string detail;

    bool operator==(const MacHomeIntentTask&) const = default;
};

// The start page: heading texts, the Share card, the three tool cards and, when
// enabled, the card for another computer.
struct MacIdleHomePage {
    std::string title;
    std::string summary;
    MacHomeTaskCard share;
    std::vector<MacHomeTaskCard> tools;
    std::optional<MacHomeTaskCard> anotherComputer;
    // True while the indexed elements are held in their hidden entrance state.
    bool entranceHidden = false;

    bool operator==(const MacIdleHomePage&) const = default;
};

// ---- Root view, layers, heading, pill, waiting and browse pages (F) ----

// The focused layers in the root stack's declaration order; the viewer is not a
// focused sheet. QML draws each kind through a Loader of its own.
enum class MacHomeLayerKind {
    journeyConflict,
    controlDecision,
    cameraDecision,
    clipboardDecision,
    workspaceRequest,
    requestOutcome,
    endWorkspaceConfirmation,
    windowReturnConfirmation,
    remoteHostEnded,
    workspaceDisconnected,
    cameraPermissionRecovery,
    notice,
    clientFullscreenViewer,
};
std::string_view toString(MacHomeLayerKind kind);

// Which rows of the layer table hold now.
struct MacHomeLayerConditions {
    bool journeyConflictNow = false;
    bool showsControlDecisionSheet = false;
    bool showsCameraDecisionSheet = false;
    bool showsClipboardDecisionSheet = false;
    bool showsWorkspaceRequestSheet = false;
    bool hasRequestOutcome = false;
    bool showsEndWorkspaceConfirmation = false;
    bool showsWindowReturnConfirmation = false;
    bool hasRemoteHostEndedPeerName = false;
    bool hasWorkspaceDisconnectedPeerName = false;
    bool cameraPermissionRecoveryPresented = false;
    bool hasNotice = false;
    bool isClientViewerFullScreen = false;

    bool operator==(const MacHomeLayerConditions&) const = default;
};

// One present layer. `order` is its row (0-based); among equal indices the later
// row draws on top. `frameWidth` is the focused message frame's card width.
struct MacHomeLayer {
    MacHomeLayerKind kind = MacHomeLayerKind::notice;
    int zIndex = 0;
    int order = 0;
    std::optional<double> frameWidth;
    std::optional<std::string> accessibilityIdentifier;
    bool focused = true; // counts for the blur, scrim and backdrop
    // What the layer's least form says until its sheet lands (display form).
    std::optional<std::string> message;

    bool operator==(const MacHomeLayer&) const = default;
};

// The common frame of the focused sheets: a card of `width` hanging from the top,
// square top corners and 18-point bottom ones, hairline outline, soft shadow.
struct MacFocusedMessageFrame {
    double width = 0;
    double topInset = 0;
    double sideInset = 40;
    double contentPadding = 24;
    double topCornerRadius = 0;
    double bottomCornerRadius = 18;
    double outlineOpacity = 0.55;
    double outlineWidth = 1;
    double shadowOpacity = 0.20;
    double shadowRadius = 38;
    double shadowOffsetY = 22;

    bool operator==(const MacFocusedMessageFrame&) const = default;
};

// The heading block of the home pages.
struct MacHomeHeading {
    std::optional<std::string> eyebrow; // upper-cased
    std::string title;
    std::string summary;
    double titleSize = 28;
    bool titleBold = false; // semibold otherwise
    bool titleRounded = false;
    std::optional<double> summaryMaximumWidth;

    bool operator==(const MacHomeHeading&) const = default;
};

// The capsule in the title bar. Colours name kit tokens: "muted", "accent",
// "attention", "accentSoft", "accentDeep", "primary".
struct MacHomeStatusPill {
    std::string title;
    MacStatusPillTone tone = MacStatusPillTone::neutral;
    std::string toneColor;
    std::string background;
    double backgroundOpacity = 0.12;
    std::string textColor;
    bool dotBreathes = false;
    // "Needs attention" from the service itself, with no notice up: a click shows why.
    bool opensDetail = false;
    std::string accessibilityIdentifier = "workspace.status";

    bool operator==(const MacHomeStatusPill&) const = default;
};

struct MacHomeSettingsButton {
    std::string icon = "sliders"; // a kit icon
    double size = 16;
    std::string toolTip;
    std::string accessibilityIdentifier = "settings.open";

    bool operator==(const MacHomeSettingsButton&) const = default;
};

struct MacHomeTitlebar {
    MacHomeStatusPill pill;
    std::optional<MacHomeSettingsButton> settingsButton;

    bool operator==(const MacHomeTitlebar&) const = default;
};

// The card of the task the user started, on the browse page.
struct MacHomeIntentCard {
    std::string symbol;
    std::string nextTitle;
    std::string title;
    std::string detail;
    std::string nextDetail;
    std::string buttonTitle;
    bool buttonEnabled = true;
    std::string buttonIdentifier = "home.intent.choose-computer";
    std::string accessibilityIdentifier = "home.intent.computer-selection";

    bool operator==(const MacHomeIntentCard&) const = default;
};

// One step row of the QR page.
struct MacMobileWaitingStep {
    std::string symbol;
    std::string style; // "current" or "upcoming"
    bool pulses = false;
    std::string title;
    std::string detail;
    bool isLast = false;
    struct Chip {
        std::string text;
        std::string fill; // kit token names
        std::string ink;
        bool showsDot = false;
        bool operator==(const Chip&) const = default;
    };
    std::optional<Chip> chip;

    bool operator==(const MacMobileWaitingStep&) const = default;
};

// The QR waiting page. `qrImageGeneration` names the image the provider serves;
// it changes with every new image.
struct MacMobileWaitingPage {
    std::string taskSymbol;
    std::string taskTitle;
    std::string backTitle;
    bool showsCode = false; // else the preparing state
    std::uint64_t qrImageGeneration = 0;
    std::string codeAccessibilityLabel;
    std::string preparingTitle;
    // False when no code can be made (no usable network): the page says why and stops
    // its progress indicator, with what to do in `unavailableDetail`.
    bool isPreparing = true;
    std::optional<std::string> unavailableDetail;
    std::optional<std::string> deviceName; // display form, while an invitation is shown
    std::string autoRefresh;
    std::string heading;
    std::string subtitle;
    std::vector<MacMobileWaitingStep> steps;
    std::string nearbyDetail;

    bool operator==(const MacMobileWaitingPage&) const = default;
};

// One nearby computer on the browse page. Names and details are in their display
// form: a browsed name is whatever a device on the network announced.
struct MacBrowseRow {
    std::string id;
    std::string displayName;
    std::string detail;
    MacHomeComputerIcon icon;
    std::optional<std::string> unsupportedNote;
    std::string connectTitle;
    bool enabled = false;
    bool showsDivider = false;
    std::string accessibilityIdentifier = "workspace.connect";
    // What a screen reader says for the row: every line it shows, so rows of one
    // name differ by what tells them apart.
    std::string accessibilityLabel;

    bool operator==(const MacBrowseRow&) const = default;
};

struct MacBrowsePage {
    MacHomeHeading heading;
    std::optional<MacHomeIntentCard> intentCard;
    std::vector<MacBrowseRow> rows; // empty: the empty-state card
    std::string emptySymbol = "laptopcomputer.and.arrow.down";
    std::string emptyTitle;
    std::string emptyDetail;
    std::string backTitle;
    std::string searchTitle;
    bool searchEnabled = true;
    std::string searchIdentifier = "workspace.searchAgain";
    std::string accessibilityIdentifier = "workspace.browse";
    double columnMaximumWidth = 760;

    bool operator==(const MacBrowsePage&) const = default;
};

// The page under the layers and everything around the stack.
struct MacHomeRoot {
    enum class Surface { idleHomeUnderRequest, idleHome, workspaceFlow };
    Surface surface = Surface::idleHome;
    std::vector<MacHomeLayer> layers; // declaration order
    bool activeFocusedSheet = false;
    double blurRadius = 0;
    double scrimOpacity = 0;
    double animationDuration = 0.18; // ease-out; 0 with Reduce Motion
    double fadeDuration = 0.18;      // the plain fade of a layer or page, kept with Reduce Motion
    bool backdropAnimates = false;
    bool contentEnabled = true; // false while the settings window is presented
    double minimumWidth = 900;
    double minimumHeight = 540;
    bool showsSupportSuggestion = false;
    MacHomeTitlebar titlebar;

    bool operator==(const MacHomeRoot&) const = default;
};
std::string_view toString(MacHomeRoot::Surface surface);

// ---- end of the root block (F) ----

// ---- Workspace flow, active page, client viewer, camera continuation (W) ----

// The five model operations the flow's buttons call.
enum class MacWorkspaceFlowAction {
    allowIncomingRequest,
    denyIncomingRequest,
    confirmPairingAsClient,
    cancelCurrentRequest,
    endWorkspace,
};
std::string_view toString(MacWorkspaceFlowAction action);
std::optional<MacWorkspaceFlowAction> parseMacWorkspaceFlowAction(std::string_view text);

struct MacWorkspaceFlowButton {
    std::string title;
    std::string identifier;
    MacWorkspaceFlowAction action = MacWorkspaceFlowAction::cancelCurrentRequest;
    bool isDefault = false; // Return presses it

    bool operator==(const MacWorkspaceFlowButton&) const = default;
};

// The status card of every non-active flow page. The eyebrow is already upper-cased.
struct MacWorkspaceFlowCard {
    std::string symbol;
    std::string eyebrow;
    std::string title;
    std::optional<std::string> challenge;
    std::string detail;
    std::optional<MacWorkspaceFlowButton> primary;
    MacWorkspaceFlowButton secondary;
    bool showsProgress = false;

    bool operator==(const MacWorkspaceFlowCard&) const = default;
};

enum class MacWorkspaceFlowPageKind {
    empty,
    hostApproval,
    approvalWaiting,
    pairingConfirmation,
    confirmationWaiting,
    activationWaiting,
    active,
    screenContinues,
};
std::string_view toString(MacWorkspaceFlowPageKind kind);

struct MacWorkspaceFlowPage {
    MacWorkspaceFlowPageKind kind = MacWorkspaceFlowPageKind::empty;
    std::optional<MacWorkspaceFlowCard> card; // the six card pages

    bool operator==(const MacWorkspaceFlowPage&) const = default;
};

// What the active page's scrolling area shows.
enum class MacWorkspacePageKind { fileTransfer, clipboard, signature, camera, hostOverview, clientOverview, connectionStatus };
std::string_view toString(MacWorkspacePageKind kind);

struct MacActiveWorkspacePage {
    MacWorkspacePageKind page = MacWorkspacePageKind::connectionStatus;
    // The host overview fills at least the visible height; every other page takes its own.
    bool fillsVisibleHeight = false;
    double columnMaximumWidth = 1024;
    double animationDuration = 0.22; // ease-out; 0 with Reduce Motion
    std::string accessibilityIdentifier = "workspace.active";
    std::optional<std::string> pageIdentifier; // "workspace.task.layout" on the focused pages
    // The role-pending card.
    std::string statusTitle;
    std::string statusIcon = "warning";
    std::string statusDetail;

    bool operator==(const MacActiveWorkspacePage&) const = default;
};

struct MacClientControlButton {
    enum class Kind { request, cancel, stop };
    Kind kind = Kind::request;
    std::string title;
    std::string identifier; // empty: none

    bool operator==(const MacClientControlButton&) const = default;
};

struct MacClientViewerButton {
    enum class Kind { fullScreen, reopen };
    Kind kind = Kind::fullScreen;
    std::string title;
    std::string identifier; // empty: none

    bool operator==(const MacClientViewerButton&) const = default;
};

// The inline viewer: the picture, or the placeholder texts while there is none.
struct MacClientViewerCanvas {
    bool showsPicture = false;
    bool pictureRevealed = false; // full opacity; 96 % otherwise
    double aspectRatio = 16.0 / 9.0;
    std::string waitingTitle;
    std::string waitingDetail;
    std::string pictureAccessibilityLabel;
    std::string accessibilityIdentifier = "workspace.viewer";

    bool operator==(const MacClientViewerCanvas&) const = default;
};

// This computer's own camera offered to the host: a line saying where the offer
// stands and the one thing to press, when there is one.
struct MacClientCameraShare {
    enum class Action { share, stop };
    std::optional<Action> action;
    std::string title; // the button's, with an action
    std::string identifier;
    std::optional<std::string> status;

    bool operator==(const MacClientCameraShare&) const = default;
};

struct MacClientWorkspacePage {
    std::string eyebrow;
    std::string title;
    std::string detail;
    std::string pillIcon;  // a kit icon
    std::string pillColor; // "green" or "orange"
    std::string pillTitle;
    MacClientViewerCanvas canvas;
    std::optional<MacClientViewerButton> viewerButton;
    std::optional<MacClientControlButton> controlButton;
    std::optional<std::string> stopTitle; // while the screen can be stopped
    std::optional<MacClientCameraShare> cameraShare;
    std::string endTitle;

    bool operator==(const MacClientWorkspacePage&) const = default;
};

struct MacFullscreenChip {
    std::string title;
    std::string symbol;

    bool operator==(const MacFullscreenChip&) const = default;
};

struct MacClientFullscreenViewer {
    bool showsPicture = false;
    std::string pictureAccessibilityLabel;
    MacFullscreenChip peerChip;
    MacFullscreenChip displayedChip;
    std::optional<MacFullscreenChip> controlChip;
    std::optional<MacClientControlButton> controlButton;
    std::optional<std::string> stopTitle;
    std::string exitTitle;
    std::string moreTitle;
    std::string endTitle;

    bool operator==(const MacClientFullscreenViewer&) const = default;
};

// One button of the camera continuation row; roles are the kit's button roles.
struct MacCameraIntentButton {
    enum class Action { openSettings, allow, deny, resume, stop, openViewer, pause };
    Action action = Action::stop;
    std::string title;
    std::string role;
    std::string identifier;

    bool operator==(const MacCameraIntentButton&) const = default;
};
std::string_view toString(MacCameraIntentButton::Action action);

struct MacCameraIntentActions {
    bool showsPurposePicker = false;
    std::vector<MacCameraIntentButton> buttons;
    // Read when the row was built; Allow and Deny decide this one.
    std::optional<MacBackgroundApprovalPresentation> approval;

    bool operator==(const MacCameraIntentActions&) const = default;
};

// A window the full-screen viewer may switch; the shell gives the real ones.
class MacViewerWindow {
public:
    virtual ~MacViewerWindow() = default;
    virtual std::string title() const = 0;
    virtual bool isFullScreen() const = 0;
    virtual void toggleFullScreen() = 0;
    virtual void setImmersiveTitlebar(bool on) = 0;
};

struct MacViewerWindows {
    std::function<std::shared_ptr<MacViewerWindow>()> keyWindow;
    std::function<std::shared_ptr<MacViewerWindow>()> mainWindow;
    std::function<std::vector<std::shared_ptr<MacViewerWindow>>()> windows; // the application's order
};

// ---- end of the workspace block (W) ----

// ---- Signature-pad and camera task panels (U) ----

// One checklist row of a task panel; `mark` names a kit panel mark.
struct MacTaskPanelRow {
    std::string text;
    MacStudioPanelMark mark = MacStudioPanelMark::upcoming;
    bool highlighted = false;

    bool operator==(const MacTaskPanelRow&) const = default;
};

// The signature journey panel's action area.
struct MacSignaturePadAction {
    // start: the region selector; stop and retryStop: end the session.
    enum class Kind { start, stop, retryStop };
    Kind kind = Kind::start;
    std::string title;
    std::string identifier;
    bool enabled = true;
    bool showsProgress = false; // the small spinner beside the button

    bool operator==(const MacSignaturePadAction&) const = default;
};
std::string_view toString(MacSignaturePadAction::Kind kind);
std::optional<MacSignaturePadAction::Kind> parseMacSignaturePadActionKind(std::string_view text);

struct MacSignaturePanels {
    WorkspaceSignatureJourneyStage stage = WorkspaceSignatureJourneyStage::waitingForRegionSelection;
    std::string beforeHeading;
    std::vector<MacTaskPanelRow> beforeRows; // never highlighted
    std::string howHeading;
    std::vector<MacTaskPanelRow> steps; // select, confirm, finish
    std::optional<std::string> detail;
    bool detailIsAttention = false; // the failed journey's colour
    MacSignaturePadAction action;

    bool operator==(const MacSignaturePanels&) const = default;
};

struct MacCameraPanels {
    int currentStep = 0;
    std::string howHeading;
    MacTaskPanelRow screenRow;
    std::vector<MacTaskPanelRow> steps; // start, allow, use
    std::string statusHeading;
    std::string title;
    std::string detail;
    // The continuation's row; none for a screen stream or when it has none.
    std::optional<MacCameraIntentActions> actions;

    bool operator==(const MacCameraPanels&) const = default;
};

// ---- end of the task panels block (U) ----
// ---- Task workspaces, file and clipboard panels (T) ----

// The controls of the task panels; each names what it does.
enum class MacTaskPanelAction {
    filesChoose,
    filesReveal,
    filesOpenFolder,
    clipboardSend,
    clipboardCancel,
    clipboardGet,
};
std::string_view toString(MacTaskPanelAction action);
std::optional<MacTaskPanelAction> parseMacTaskPanelAction(std::string_view text);

// One panel button: "primary" is the kit's 32-point semibold button, "bordered"
// the platform's standard one.
struct MacTaskPanelButton {
    MacTaskPanelAction action = MacTaskPanelAction::filesChoose;
    std::string title;
    std::string role = "primary";
    std::string identifier;
    bool enabled = true;

    bool operator==(const MacTaskPanelButton&) const = default;
};

// The frame every focused task page uses: a header tile with the task's icon and
// name above the task's panels. `panels` names them ("files", "clipboard",
// "signature", "camera"); the identifiers are the card's and, on the focused
// page, the one set over it.
struct MacWorkspaceTaskCard {
    std::string title;
    std::string icon;
    std::string panels;
    std::optional<std::string> accessibilityIdentifier;
    std::optional<std::string> outerIdentifier;

    bool operator==(const MacWorkspaceTaskCard&) const = default;
};

struct MacFileResultLine {
    std::string title;
    std::string detail;
    bool problem = false;

    bool operator==(const MacFileResultLine&) const = default;
};

struct MacFilesReceivedForPanel {
    std::vector<MacUnifiedReceivedFile> files; // never empty
    std::string operationID;

    bool operator==(const MacFilesReceivedForPanel&) const = default;
};

// The send and receive panels. Received names and the folder are in display form.
struct MacFilePanels {
    std::string sendHeading;
    std::string sendDetail;
    std::string limitLine;
    std::optional<MacFileResultLine> result;
    std::optional<MacTaskPanelButton> choose; // none without the send capability
    std::string receiveHeading;
    std::string receiveFolder;
    std::string safety;
    std::optional<std::string> receivedSummary;
    std::optional<std::string> receivedNames; // joined with ", "
    MacTaskPanelButton receiveAction;         // reveal, or open the folder
    // Captured at build: what the reveal button passes.
    std::optional<MacFilesReceivedForPanel> received;

    bool operator==(const MacFilePanels&) const = default;
};

struct MacClipboardPanels {
    std::string sendHeading;
    std::string sendDetail;
    std::optional<std::string> kindText;
    MacTaskPanelButton send;
    std::optional<MacTaskPanelButton> cancel;
    std::string getHeading;
    std::string getDetail;
    std::optional<std::string> getUnavailable;
    MacTaskPanelButton get;
    // Captured at build: the send the cancel button ends.
    std::optional<MacUnifiedOperationOwner> capturedOwner;

    bool operator==(const MacClipboardPanels&) const = default;
};

// ---- end of the task panels block (T) ----
// ---- Host workspace page, screen-share card, display arrangement (P) ----

// What the share card's buttons do; each goes to a model operation.
enum class MacHostScreenAction { start, stop, cancel, windowReturn, openDisplaySettings };
std::string_view toString(MacHostScreenAction action);
std::optional<MacHostScreenAction> parseMacHostScreenAction(std::string_view text);

struct MacHostScreenButton {
    MacHostScreenAction action = MacHostScreenAction::start;
    std::string title;
    std::string role; // the kit's button roles
    std::string identifier;
    bool enabled = true;

    bool operator==(const MacHostScreenButton&) const = default;
};

struct MacHostScreenModeChoice {
    MacUnifiedScreenMode mode = MacUnifiedScreenMode::mirror;
    std::string title;
    std::string identifier;
    bool selected = false;

    bool operator==(const MacHostScreenModeChoice&) const = default;
};

// Where the card points before Start: nothing, the incoming-media text, or the
// orange warning that the peer cannot receive.
enum class MacHostScreenHint { none, blockedByIncoming, unavailable };

struct MacHostArrangementCard {
    std::string title;
    std::string detail;
    std::optional<MacHostScreenPresentation::TopologyPicture> picture; // only with a placement
    std::string accessibilityIdentifier = "screen.topology.card";

    bool operator==(const MacHostArrangementCard&) const = default;
};

struct MacHostArrangementGuidance {
    std::string title;
    std::string detail;
    MacHostScreenButton button;

    bool operator==(const MacHostArrangementGuidance&) const = default;
};

struct MacHostShareCard {
    std::string heading;
    std::string detail;
    // The status block; absent while the card is quietly idle.
    bool showsStatusBlock = false;
    std::string statusTitle;
    std::string statusDetail;
    std::optional<MacHostScreenPresentation::LivenessLabel> livenessLine;
    MacHostScreenHint hint = MacHostScreenHint::none;
    std::string hintText;
    // The setup: the locked Extend summary's chips, or the mode choices.
    std::optional<std::vector<std::string>> lockedSummary;
    std::string shareModeTitle;
    std::vector<MacHostScreenModeChoice> modes;
    bool setupEnabled = true;
    double setupOpacity = 1.0;
    std::optional<MacHostScreenPresentation::StatusRow> statusRow;
    std::optional<MacHostArrangementCard> arrangement;
    std::optional<MacHostArrangementGuidance> guidance;
    // The action row: a progress text while starting or stopping, then the buttons.
    std::optional<std::string> progressText;
    std::vector<MacHostScreenButton> buttons;
    // The offer on screen when the row was built; Cancel stops only that one.
    std::optional<MacUnifiedScreenOfferFrame> cancelOffer;

    bool operator==(const MacHostShareCard&) const = default;
};

struct MacHostReceiveCard {
    std::string heading;
    std::string detail;
    std::string status;
    std::string statusDetail;
    std::string exclusiveNote;
    // The actions area exists only with the camera continuation; its row may still be empty.
    bool showsActions = false;
    std::optional<MacCameraIntentActions> actions;

    bool operator==(const MacHostReceiveCard&) const = default;
};

struct MacHostWorkspacePage {
    std::string title;
    std::string icon = "display";
    bool fadeOnly = false; // Reduce Motion: no move from the bottom edge
    MacHostShareCard share;
    MacHostReceiveCard receive;

    bool operator==(const MacHostWorkspacePage&) const = default;
};

// ---- end of the host block (P) ----

class MacUnifiedHomeView {
public:
    enum class IdleSurface { home, browse, waitingForMobile };
    enum class WorkspaceSurface { overview, clipboard, signature, camera, fileTransfer };
    enum class CommercialHeadingScale { regular, compact };

    // Facts read from the model before evaluating.
    struct Inputs {
        bool isSearching = false;
        bool reduceMotion = false;
        bool connectAnotherComputerHomeCardEnabled = false;
        // ---- Root, pill and browse facts (F) ----
        std::optional<MacDesktopWorkspaceStatus> workspaceStatus{}; // none without a snapshot
        MacDesktopWorkspaceRole localRole = MacDesktopWorkspaceRole::none;
        MacUnifiedScreenPhase screenPhase = MacUnifiedScreenPhase::stopped;
        bool canStartHostScreen = false; // false without a service
        MacUnifiedServiceAvailability serviceAvailability = MacUnifiedServiceAvailability::starting;
        bool hasIdentityError = false;
        std::optional<std::string> notice{};
        std::optional<std::string> requestOutcomeStatusTitle{}; // set while there is an outcome
        std::optional<std::string> remoteHostEndedPeerName{};
        std::optional<std::string> workspaceDisconnectedPeerName{};
        bool cameraPermissionRecoveryPresented = false;
        bool hasSupportSuggestion = false;
        bool isAppInForeground = true;
        bool isMainWindowVisible = true;
        MacUnifiedHomePresentation home{};
        // The sheets' own state, as read with the rest; none: the root's least forms decide.
        std::optional<MacHomeSheetState> sheets{};
    };

    // What the home asks of the model, its service and the shell. The service's
    // calls are empty without a service.
    struct ModelPort {
        std::function<void()> resetJourneyConflictAcknowledgement;
        std::function<void()> findNearbyComputers;
        // Shows again why the service needs the person (the pill's click).
        std::function<void()> showServiceAttentionDetail;
        std::function<void()> revokeWorkspaceQRInvitation;
        std::function<std::optional<WorkspaceQRInvitation>(std::optional<WorkspaceEntryIntent>)>
            makeWorkspaceQRInvitation;
        // ---- Root, settings and pages (F) ----
        std::function<void(const std::string&, std::optional<WorkspaceEntryIntent>)> requestWorkspace;
        // May throw; empty without a service.
        std::function<std::vector<MacUnifiedTrustedDevice>()> trustedDevices;
        std::function<void(std::vector<MacUnifiedTrustedDevice>)> setTrustedDevices;
        std::function<void()> refreshLaunchAtLoginStatus;
        // Holds the model weakly: does nothing once it is gone.
        std::function<void()> openBetaSupportReport;
        // The QR bitmap of a URL; the level "M" generator when empty.
        std::function<std::optional<platform::GrayImage>(const std::string&)> renderQRCode;
        // The main queue: the entrance steps, the QR loop, the report action.
        std::shared_ptr<platform::SerialExecutor> mainQueue;
        const platform::ContinuousTimeSource* clock = nullptr; // the system's when null
        // The settings window: the application its controller works through, and the
        // content the window hosts (presentation, close, report action).
        std::shared_ptr<MacShellApplication> application;
        std::function<MacShellContent(std::shared_ptr<MacSettingsWindowPresentation>, std::function<void()>,
                                      std::function<void()>)>
            settingsContent;
        // After a write the view made by itself (a queued step, the QR loop, the
        // settings window's presenting): read again.
        std::function<void()> viewChanged;
    };

    MacUnifiedHomeView();
    explicit MacUnifiedHomeView(ModelPort port);
    ~MacUnifiedHomeView();
    MacUnifiedHomeView(const MacUnifiedHomeView&) = delete;
    MacUnifiedHomeView& operator=(const MacUnifiedHomeView&) = delete;

    // ---- State ----
    IdleSurface idleSurface() const { return idleSurface_; }
    const std::optional<WorkspaceEntryIntent>& entryIntent() const { return entryIntent_; }
    const std::optional<WorkspaceEntryIntent>& preparedEntryIntent() const { return preparedEntryIntent_; }
    const std::optional<WorkspaceQRInvitation>& mobileWaitingQRInvitation() const {
        return mobileWaitingQRInvitation_;
    }
    const std::optional<platform::GrayImage>& mobileWaitingQRCodeImage() const {
        return mobileWaitingQRCodeImage_;
    }
    std::uint64_t mobileWaitingQRImageGeneration() const { return qrImageGeneration_; }
    bool homeEntranceHidden() const { return homeEntranceHidden_; }

    // The card for another computer is offered when the variable
    // QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER is exactly "1" or the launch arguments hold
    // "-QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER". `variable` is null when unset.
    static bool connectAnotherComputerHomeCardEnabled(const char* variable,
                                                      const std::vector<std::string>& arguments);

    // ---- Root view and layers (+Root.cpp) (F) ----
    bool showsEndWorkspaceConfirmation() const { return showsEndWorkspaceConfirmation_; }
    void setShowsEndWorkspaceConfirmation(bool shows) { showsEndWorkspaceConfirmation_ = shows; }
    bool showsWindowReturnConfirmation() const { return showsWindowReturnConfirmation_; }
    void setShowsWindowReturnConfirmation(bool shows) { showsWindowReturnConfirmation_ = shows; }
    bool isClientViewerFullScreen() const { return isClientViewerFullScreen_; }
    void setClientViewerFullScreen(bool on) { isClientViewerFullScreen_ = on; }
    WorkspaceSurface workspaceSurface() const { return workspaceSurface_; }
    void setWorkspaceSurface(WorkspaceSurface surface) { workspaceSurface_ = surface; }
    bool intentJourneyStarted() const { return intentJourneyStarted_; }
    const MacCameraPagePresentation& cameraPagePresentation() const { return cameraPagePresentation_; }
    // The reactions move between the idle surfaces too.
    void setIdleSurface(IdleSurface surface) { idleSurface_ = surface; }
    // The reactions hold the entrance back again when the start page leaves.
    void setHomeEntranceHidden(bool hidden) { homeEntranceHidden_ = hidden; }

    MacHomeRoot root(const Inputs& inputs) const;
    MacHomeRoot::Surface commercialSurface(const Inputs& inputs) const;
    MacHomeLayerConditions layerConditions(const Inputs& inputs) const;
    static std::vector<MacHomeLayer> focusedLayers(const MacHomeLayerConditions& conditions);
    static bool activeFocusedSheet(const MacHomeLayerConditions& conditions);
    // The backdrop drifts only while all six conditions hold.
    bool backdropAnimates(const Inputs& inputs) const;
    // Releases the start page's entrance: at the next turn of the main queue and again 2.0 s later.
    void playHomeEntrance();

    // ---- Focused message frame (+Root.cpp) (F) ----
    static MacFocusedMessageFrame focusedMessageFrame(double width);

    // ---- Heading, computer icon, status pill (+Heading.cpp) (F) ----
    static MacHomeHeading commercialHeading(std::optional<std::string> eyebrow, std::string title,
                                            std::string summary, CommercialHeadingScale scale);
    static MacHomeComputerIcon computerIcon(std::string symbol, double tile);
    static MacHomeStatusPill titlebarStatusPill(const MacStatusPillPresentation::Input& input,
                                                std::string statusTitle, bool reduceMotion);
    bool settingsAvailable(const Inputs& inputs) const;
    MacStatusPillPresentation::Input statusPillInput(const Inputs& inputs) const;
    std::string statusTitle(const Inputs& inputs) const;
    bool statusOpensDetail(const Inputs& inputs) const;
    MacStatusPillQRPresenter qrPresenterPillState() const;

    // ---- Idle home (+IdleHome.cpp) ----
    static MacHomeIntentTask intentTask(WorkspaceEntryIntent intent);
    static MacHomeTaskCard homeTaskCard(std::string symbol, std::string tint, std::string tintSoft,
                                        std::string title, std::string detail, std::string actionTitle,
                                        std::string actionIdentifier, HomeAction action);
    MacIdleHomePage idleHome(const Inputs& inputs) const;
    static MacHomeIntentCard intentComputerSelectionCard(WorkspaceEntryIntent intent, const Inputs& inputs);
    void startMobileWaiting(WorkspaceEntryIntent intent);
    void browseNearbyComputers();

    // ---- QR waiting page (+MobileWaiting.cpp) (F) ----
    MacMobileWaitingPage waitingForMobileSurface(const Inputs& inputs) const;
    static std::pair<std::string, std::string> mobileWaitingStep3(std::optional<WorkspaceEntryIntent> intent);
    void prepareMobileWaitingQR(std::optional<WorkspaceEntryIntent> intent);
    void refreshMobileWaitingQRIfNeeded();
    void returnToIdleHome();
    // The page came on screen: one refresh, then the 1 s loop until it goes away.
    void mobileWaitingAppeared();
    void mobileWaitingDisappeared();
    bool mobileWaitingLoopRunning() const { return mobileWaitingShown_; }
    // The model's service availability changed: one refresh while the page shows.
    void serviceAvailabilityChanged();

    // ---- Browse page (+Browse.cpp) (F) ----
    MacBrowsePage browseDevicesSurface(const Inputs& inputs) const;
    static std::vector<MacBrowseRow> nearbyComputers(const MacUnifiedHomePresentation& home,
                                                     const std::optional<WorkspaceEntryIntent>& entryIntent);

    // ---- Settings window presenting (+Settings.cpp) (F) ----
    // True shows the settings window (creating it when needed); false closes it.
    void setShowsSettings(bool shows);
    // The title bar's button: trusted devices, launch at login, then the window.
    void openSettingsFromButton();
    const std::shared_ptr<MacSettingsWindowController>& settingsWindow() const { return settingsWindow_; }
    bool settingsPresented() const { return settingsWindow_ && settingsWindow_->isPresented(); }
    // The first window titled "Zorvalis" of the application's list.
    static std::shared_ptr<MacShellWindow> findOwnerWindow(const MacShellApplication& application);
    // The report entry of the settings pages: closes them, then opens the report at the next turn.
    static std::function<void()> betaReportAction(std::weak_ptr<MacSettingsWindowController> controller,
                                                  std::shared_ptr<platform::SerialExecutor> mainQueue,
                                                  std::function<void()> openBetaSupportReport);

    // ---- Sheets' conditions (the sheets' own sources) ----
    std::optional<WorkspaceJourneyConflict> journeyConflictNow(const Inputs& inputs) const;
    bool showsWorkspaceRequestSheet(const Inputs& inputs) const;
    bool showsControlDecisionSheet(const Inputs& inputs) const;
    bool showsCameraDecisionSheet(const Inputs& inputs) const;
    bool showsClipboardDecisionSheet(const Inputs& inputs) const;

    // Runs one action; a card's action is ignored while its card is disabled.
    void perform(const HomeAction& action, const Inputs& inputs);
    // The action of the card with this identifier, if the start page shows one enabled.
    static std::optional<HomeAction> actionForIdentifier(const MacIdleHomePage& page,
                                                         std::string_view identifier);

    // ---- Sheets (+Precedence, +FocusedMessage, +RequestSheet, +Confirmations, +Decisions, +Files, +Support) ----
    // What the sheets' buttons ask of the model and its service. The view tests for
    // the service itself where a step is skipped without one.
    struct SheetPort {
        std::function<void(const MacBackgroundApprovalPresentation&, bool)> decideBackgroundApproval;
        std::function<void()> retryRequestOutcome;
        std::function<void()> clearRequestOutcome;
        std::function<void()> cancelCurrentRequest;
        std::function<void()> confirmPairingAsClient;
        std::function<void()> endWorkspace;
        std::function<void()> confirmWindowReturn;
        std::function<void()> cancelWindowReturn;
        std::function<void()> acknowledgeRemoteHostEnd;
        std::function<void()> acknowledgeWorkspaceDisconnected;
        std::function<void(std::optional<std::string>)> setNotice;
        std::function<void()> openCameraPrivacySettings;
        std::function<void(bool)> setCameraPermissionRecoveryPresented;
        std::function<void()> copyOfferedClipboard;
        std::function<void()> copyOfferedClipboardImage;
        std::function<void(bool)> declineClipboard; // isImage; the service's decide
        std::function<bool(bool, const std::optional<MacUnifiedFileOfferFrame>&)> decideFileOffer;
        std::function<void(const std::filesystem::path&, const std::optional<MacUnifiedFileOfferFrame>&)>
            declineFiles; // the service's decideFiles(false, ...)
        std::function<void()> cancelFilePreparation;
        std::function<void(std::string_view)> cancelFileTransfer;
        std::function<void()> chooseAndSendFiles;
        std::function<void(const std::string&, const std::vector<MacUnifiedReceivedFile>&)> revealReceivedFiles;
        std::function<void()> clearSupportSuggestion;
        std::function<void()> openSuggestedSupportReport;
        // ---- Journey conflict (G) ----
        std::function<void(const std::optional<std::string>&)> acknowledgeJourneyConflict;
    };
    void setSheetPort(SheetPort port) { sheetPort_ = std::move(port); }

    // Precedence and tool visibility (+Precedence.cpp).
    static bool showsControlDecisionSheet(const MacHomeSheetState& state);
    static bool showsCameraDecisionSheet(const MacHomeSheetState& state);
    static bool showsClipboardDecisionSheet(const MacHomeSheetState& state);
    static bool showsWorkspaceRequestSheet(const MacHomeSheetState& state);
    static bool fileOfferNeedsAnswer(const MacHomeSheetState& state);
    MacFocusedSheetKind focusedSheetKind(const MacHomeSheetState& state) const;
    bool activeFocusedSheet(const MacHomeSheetState& state) const {
        return focusedSheetKind(state) != MacFocusedSheetKind::none;
    }
    static bool hasClipboardTools(const MacHomeSheetState& state);
    static bool hasSignatureTools(const MacHomeSheetState& state);
    static bool hasFileTools(const MacHomeSheetState& state);
    static bool hasControlTools(const MacHomeSheetState& state);
    static bool hasCameraTools(const MacHomeSheetState& state);

    // Message blocks and the outcome panel (+FocusedMessage.cpp).
    static MacSheetButton requestPrimaryButton(std::string title, MacSheetAction action);
    static MacSheetButton requestSecondaryButton(std::string title, MacSheetAction action);
    static MacSheetButton requestDestructiveButton(std::string title, MacSheetAction action);
    static MacFocusedMessage requestOutcomePanel(const MacHomeRequestOutcome& outcome);
    // The sheet the root presents now, built with what its buttons capture.
    MacFocusedSheet focusedSheet(const MacHomeSheetState& state) const;
    // A button of `built` pressed; `now` is the state at the press.
    void perform(MacSheetAction action, const MacFocusedSheet& built, const MacHomeSheetState& now);

    // Request sheet (+RequestSheet.cpp).
    std::optional<MacWorkspaceRequestSheet> workspaceRequestSheet(const MacHomeSheetState& state) const;
    static std::string requestSecondaryIdentifier(const std::string& secondaryTitle);
    // The peer's display name (display form, its short id where the name draws
    // nothing), or "Nearby device".
    static std::string peerName(const std::optional<MacDesktopWorkspaceSnapshot>& snapshot);
    // The peer's display name in a first-strong isolate, for a name inside a sentence.
    static std::string peerNameInSentence(const MacWorkspacePeer& peer);
    static std::string platformName(const std::optional<MacWorkspacePeer>& peer);
    static std::string taskEyebrow(const std::optional<WorkspaceEntryIntent>& intent);
    static std::string taskName(WorkspaceEntryIntent intent);
    std::string incomingWorkspaceDetail(const MacDesktopWorkspaceSnapshot& snapshot) const;
    static std::vector<MacCardFact> incomingTaskFacts(const MacDesktopWorkspaceSnapshot& snapshot);
    std::string incomingPanelDetail(const MacDesktopWorkspaceSnapshot& snapshot) const;
    void resetJourneyPresentation();
    // The task this computer was prepared for, as the root sets it.
    void setEntryIntent(std::optional<WorkspaceEntryIntent> intent) { entryIntent_ = intent; }

    // Confirmations and notices (+Confirmations.cpp). Their two flags are the root's
    // view state (above).
    static MacFocusedMessage endWorkspaceConfirmationSheet(const MacHomeSheetState& state);
    static MacFocusedMessage windowReturnConfirmationSheet(const MacHomeSheetState& state);
    static std::string windowReturnDetailText(const std::vector<MacUnifiedWindowIdentity>& candidates);
    // `cause`: how it ended (peerQuit reads as a quit; anything else as the other device's end).
    static MacFocusedMessage
    remoteHostEndedSheet(const std::string& peerName,
                         MacWorkspaceOutcomeCause cause = MacWorkspaceOutcomeCause::endedByPeer);
    // `cause`: peerClosed reads as the other device's close; anything else as a lost connection.
    static MacFocusedMessage
    workspaceDisconnectedSheet(const std::string& peerName,
                               MacWorkspaceOutcomeCause cause = MacWorkspaceOutcomeCause::unspecified);
    static MacFocusedMessage noticeSheet(const std::string& message);
    static MacFocusedMessage cameraPermissionRecoverySheet();

    // Control, camera and clipboard decisions (+Decisions.cpp).
    static MacFocusedMessage controlDecisionSheet(const MacHomeSheetState& state);
    static MacFocusedMessage cameraDecisionSheet(const MacHomeSheetState& state);
    static MacFocusedMessage clipboardDecisionSheet(const MacHomeSheetState& state);
    static MacClipboardPreview clipboardPreview(const MacUnifiedClipboardSnapshot& clipboard);
    static MacClipboardPreview clipboardImagePreview(const MacUnifiedClipboardImagePreview& image);
    static std::string clipboardMessage(MacUnifiedClipboardMessageKind kind);

    // Files (+Files.cpp).
    static std::string fileTitle(const MacUnifiedFileMessageKind& kind);
    static std::string fileDetail(const MacUnifiedFileMessageKind& kind, const MacHomeSheetState& state);
    static std::int64_t fileSizeLimitMebibytes(const MacHomeSheetState& state);
    static std::string abbreviatingHome(const std::string& path, const std::string& home);
    static MacFileControls fileControls(const MacHomeSheetState& state);
    void performFileAction(MacSheetAction action, const MacFileControls& built, const MacHomeSheetState& now);

    // ---- Journey conflict (+JourneyConflict.cpp) (G) ----
    // The clash between the prepared journey and the one the requester asked for;
    // none once this request is acknowledged. No status test here.
    std::optional<WorkspaceJourneyConflict>
    activeJourneyConflict(const MacDesktopWorkspaceSnapshot& snapshot,
                          const std::optional<std::string>& acknowledgedRequestID) const;
    // The conflict to show now: only while the workspace is active.
    std::optional<WorkspaceJourneyConflict> journeyConflictNow(const MacHomeSheetState& state) const;
    MacFocusedMessage journeyConflictSheet(const MacHomeSheetState& state) const;
    // ---- end of the journey conflict block (G) ----

    // Support banner (+Support.cpp).
    static MacSupportBanner supportSuggestionBanner(const MacSupportReportLaunchContext& context);
    void performSupportAction(MacSheetAction action);

    // ---- Workspace flow, active page, client viewer, camera continuation, reactions (W) ----
    // The model's facts the workspace pages read, captured before evaluating.
    struct WorkspaceInputs {
        std::optional<MacDesktopWorkspaceSnapshot> workspaceSnapshot;
        bool broadcastControlInterrupted = false;
        std::optional<MacUnifiedViewerSnapshot> viewerSnapshot;
        std::optional<MacUnifiedScreenSnapshot> screenSnapshot;
        MacUnifiedFeatureSnapshot featureSnapshot = MacUnifiedFeatureSnapshot::inactive();
        bool hasDisplayedClientScreen = false;
        bool hasWorkspaceService = false;
        MacUnifiedCameraSnapshot cameraSnapshot = MacUnifiedCameraSnapshot::idle();
        MacUnifiedCameraExtensionSnapshot cameraExtensionSnapshot;
        std::optional<MacBackgroundApprovalPresentation> approval; // the background presentation's
        bool cameraCanChoosePurpose = false;
        bool cameraUsesDirectOutput = false; // false without a service
        std::vector<std::string> cameraSourceCapabilities; // empty without a service
        bool ownCameraAvailable = false;                   // this computer has a camera to offer
        bool ownCameraOperationHeld = false;               // a camera operation of this workspace is current
        bool supportReportOpen = false;
        bool reduceMotion = false;
        // ---- Host screen (P) ----
        bool canStartHostScreen = false;              // false without a service
        bool incomingMediaBlocksHostScreen = false;   // false without a service
        std::vector<MacUnifiedScreenMode> availableScreenModes; // empty without a service
        MacShareLivenessDecision shareLiveness = MacShareLivenessDecision::hidden();
        // The two-way screen settings as they read now.
        MacUnifiedScreenMode screenModeBinding = MacUnifiedScreenMode::mirror;
        MacUnifiedScreenResolution screenResolutionBinding{1920, 1080};
    };
    // What the workspace pages ask of the model and its service.
    struct WorkspacePort {
        std::function<void(MacWorkspaceFlowAction)> flow;
        std::function<void()> openViewer;
        std::function<void()> stopScreen; // no expected owner or offer
        std::function<void()> requestControl;
        // Stops control when the model's control owner check passes and a service exists.
        std::function<void()> stopControl;
        // Empty or false without a service.
        std::function<bool(std::string_view, double, double)> sendControlPointer;
        std::function<void(const MacBackgroundApprovalPresentation&, bool)> decideBackgroundApproval;
        std::function<void()> resumeCamera;
        std::function<void()> pauseCamera;
        std::function<void()> stopCamera; // no expected owner
        std::function<void()> openCameraViewer;
        std::function<void()> refreshCameraExtension;
        std::function<void(const std::optional<WorkspaceJourneyConflict>&)> presentJourneyConflict;
        // As client with a service: closes the viewer (the screen not stopped) and publishes it.
        std::function<void()> closeViewer;
        MacViewerWindows windows;
        // ---- Host screen (P) ----
        std::function<void()> startScreen; // no expected owner
        // Stops only the share whose offer this is.
        std::function<void(const MacUnifiedScreenOfferFrame&)> cancelScreenStart;
        std::function<void()> previewWindowReturn;
        std::function<MacUnifiedWindowReturnPhase()> windowReturnPhase; // read afresh
        std::function<void()> openDisplayArrangementSettings;
        std::function<void(MacUnifiedScreenMode)> setScreenModeBinding;
    };
    void setWorkspacePort(WorkspacePort port) { workspacePort_ = std::move(port); }

    // Flow (+WorkspaceFlow.cpp). None: no page at all.
    std::optional<MacWorkspaceFlowPage> workspaceFlow(const WorkspaceInputs& inputs) const;
    static std::string workspaceFlowSecondaryIdentifier(const std::string& title);
    void perform(MacWorkspaceFlowAction action);

    // Active page (+ActiveWorkspace.cpp).
    MacActiveWorkspacePage activeWorkspace(const MacDesktopWorkspaceSnapshot& snapshot, bool reduceMotion) const;
    MacWorkspacePageKind workspacePage(const MacDesktopWorkspaceSnapshot& snapshot) const;

    // Client page (+ClientWorkspace.cpp).
    MacClientWorkspacePage clientWorkspaceMain(const MacDesktopWorkspaceSnapshot& workspace,
                                               const WorkspaceInputs& inputs) const;

    // Client viewer (+ClientViewer.cpp).
    static bool clientViewerIsRendering(const WorkspaceInputs& inputs);
    static double clientViewerAspectRatio(const WorkspaceInputs& inputs);
    static bool clientScreenCanOpenViewer(const WorkspaceInputs& inputs);
    static bool canStopClientScreen(const WorkspaceInputs& inputs);
    static std::string clientViewerBadgeTitle(const WorkspaceInputs& inputs);
    static std::string clientViewerWaitingTitle(const WorkspaceInputs& inputs);
    static std::string clientViewerWaitingDetail(const WorkspaceInputs& inputs);
    // The peer's name (display form), or "the other device".
    static std::string viewerPeerName(const WorkspaceInputs& inputs);
    static std::optional<MacClientControlButton> clientControlAction(const WorkspaceInputs& inputs);
    // As an active workspace's client: offering this computer's camera to the host.
    static std::optional<MacClientCameraShare> clientCameraShare(const WorkspaceInputs& inputs);
    static MacClientViewerCanvas clientViewerCanvas(const WorkspaceInputs& inputs);
    static MacClientFullscreenViewer clientFullscreenViewer(const WorkspaceInputs& inputs);
    void performControlAction(MacClientControlButton::Kind kind);
    // One pointer phase on the picture, with the area's size (points) and the frame's (pixels).
    enum class PointerPhase { press, move, release };
    void controlPointer(PointerPhase phase, double x, double y, double areaWidth, double areaHeight,
                        double imageWidth, double imageHeight, const WorkspaceInputs& inputs);
    void enterClientViewerFullScreen(const WorkspaceInputs& inputs);
    void leaveClientViewerFullScreen();
    std::shared_ptr<MacViewerWindow> activeMacWindow() const;

    // Control title and settings lock (+ClientViewer.cpp).
    static std::string controlTitle(const WorkspaceInputs& inputs);
    static bool screenSettingsLocked(const WorkspaceInputs& inputs);

    // Camera continuation (+CameraContinuation.cpp).
    MacUnifiedCameraSnapshot cameraPageSnapshot(const WorkspaceInputs& inputs) const;
    static std::string cameraTaskTitle(const WorkspaceInputs& inputs);
    std::string cameraIntentContinuationTitle(const WorkspaceInputs& inputs) const;
    std::string cameraIntentContinuationDetail(const WorkspaceInputs& inputs) const;
    // None: no view at all.
    static std::optional<MacCameraIntentActions> cameraIntentContinuationActions(const WorkspaceInputs& inputs);
    void perform(MacCameraIntentButton::Action action, const MacCameraIntentActions& built);

    // Reactions (+Reactions.cpp). `react` compares the watched values with those seen
    // at the last call; the first call only records them. True when view state changed.
    bool react(const Inputs& inputs, const WorkspaceInputs& workspace);
    void openSettingsRequested(const Inputs& inputs, const WorkspaceInputs& workspace);
    void windowLeftFullScreen(const std::shared_ptr<MacViewerWindow>& window);
    void windowEnteredFullScreen(const std::shared_ptr<MacViewerWindow>& window);
    void disappeared(const WorkspaceInputs& workspace);
    // The home is shown again: a viewer that its disappearance closed opens again.
    void appeared(const WorkspaceInputs& workspace);
    // ---- end of the workspace members (W) ----

    // ---- Signature-pad and camera task panels (+SignaturePanels, +CameraPanels) (U) ----
    // The region selector and the model's signature-pad operations.
    struct SignaturePort {
        std::shared_ptr<MacSignaturePadRegionSelector> regionSelector; // none: nothing is offered
        std::function<std::vector<MacSignaturePadSelectorScreen>()> targetScreens;
        // The model's start, run on `executor`: the selector has put the windows back by then.
        std::function<void(const MacSignaturePadRegionSelection&)> startSignaturePad;
        std::shared_ptr<platform::SerialExecutor> executor;
        std::function<void()> stopSignaturePad; // "user_stop", no expected owner
    };
    void setSignaturePort(SignaturePort port) { signaturePort_ = std::move(port); }
    const SignaturePort& signaturePort() const { return signaturePort_; }

    static bool screenSharingIsOff(const WorkspaceInputs& inputs);
    static std::string signatureJourneyDetail(WorkspaceSignatureJourneyStage stage, const WorkspaceInputs& inputs);
    static MacTaskPanelRow signatureStageRow(std::string text, SignatureJourneyStepState state);
    static MacSignaturePadAction signatureActions(WorkspaceSignatureJourneyStage stage, const WorkspaceInputs& inputs,
                                                  bool canStartSignaturePad);
    // `canStartSignaturePad` is the model's rule, read with the inputs.
    static MacSignaturePanels signaturePanels(const WorkspaceInputs& inputs, bool canStartSignaturePad);
    // The selector over every capture monitor; a selection starts the pad, a cancel does nothing.
    void startSignaturePadSelection();
    // A button of `built` pressed; a disabled start does nothing.
    void perform(MacSignaturePadAction::Kind kind, const MacSignaturePanels& built);

    static MacTaskPanelRow cameraStageRow(std::string text, int index, int current);
    MacCameraPanels cameraPanels(const WorkspaceInputs& inputs) const;
    // ---- end of the task panel members (U) ----
    // ---- Task workspaces, file and clipboard panels (+TaskWorkspaces, +FilePanels, +ClipboardPanels) (T) ----
    // The model's facts the task panels read, captured before evaluating.
    struct TaskInputs {
        std::optional<MacDesktopWorkspaceSnapshot> workspaceSnapshot;
        MacUnifiedFeatureSnapshot featureSnapshot = MacUnifiedFeatureSnapshot::inactive();
        std::optional<std::string> fileSelectionWarning;
        bool isPreparingFiles = false;
        std::filesystem::path fileReceiveRoot;
        std::string homeDirectory; // empty: none
        bool canSendClipboardContent = false;
        bool canObserveLocalClipboard = false;
        bool pasteboardHasImage = false; // the model's facts of this change
        bool pasteboardHasText = false;
        // Of the service; false or none without one.
        bool hasWorkspaceService = false;
        std::int64_t maximumFileTransferBytes = 0;
        std::optional<MacUnifiedOperationOwner> cancellableClipboardOwner;
        bool serviceCanPullClipboard = false;
    };
    struct TaskPort {
        std::function<void()> chooseAndSendFiles;
        std::function<void(const std::string&, const std::vector<MacUnifiedReceivedFile>&)> revealReceivedFiles;
        std::function<bool()> openFileReceiveFolder;
        std::function<void()> sendClipboardContent;
        std::function<void(const MacUnifiedOperationOwner&)> cancelClipboardSend;
        std::function<bool()> requestClipboardPull; // the service's; empty without one
    };
    void setTaskPort(TaskPort port) { taskPort_ = std::move(port); }

    // Task workspaces (+TaskWorkspaces.cpp). None for a page that is not a task.
    static std::optional<MacWorkspaceTaskCard> taskWorkspace(MacWorkspacePageKind page,
                                                             const WorkspaceInputs& inputs);

    // File panels (+FilePanels.cpp).
    static bool filesShowPanels(const TaskInputs& inputs);
    static std::optional<MacFileResultLine> filesResultLine(const TaskInputs& inputs);
    static std::optional<MacFilesReceivedForPanel> filesReceivedForPanel(const TaskInputs& inputs);
    static MacFilePanels filePanels(const TaskInputs& inputs);

    // Clipboard panels (+ClipboardPanels.cpp).
    static std::optional<std::string> clipboardKindText(const TaskInputs& inputs);
    static MacClipboardPanels clipboardPanels(const TaskInputs& inputs);

    // A control of the panels as built; `now` is read at the press. A control the
    // built panels do not show, or show disabled, does nothing.
    void performTaskAction(MacTaskPanelAction action, const MacFilePanels& files,
                           const MacClipboardPanels& clipboard, const TaskInputs& now);
    // ---- end of the task panel members (T) ----
    // ---- Host workspace page (+HostWorkspace.cpp) (P) ----
    MacHostWorkspacePage hostWorkspaceMain(const MacDesktopWorkspaceSnapshot& workspace,
                                           const WorkspaceInputs& inputs) const;
    MacHostReceiveCard hostReceiveCard(const WorkspaceInputs& inputs) const;
    static bool cameraStreamIsScreen(const WorkspaceInputs& inputs);
    static std::optional<MacWorkspaceAttention> workspaceAttention(const MacDesktopWorkspaceSnapshot& workspace,
                                                                   const WorkspaceInputs& inputs);
    // ---- Host screen-share card (+HostScreenCard.cpp) (P) ----
    static MacHostShareCard hostShareCard(const WorkspaceInputs& inputs);
    static std::vector<MacHostScreenModeChoice> hostScreenSetupControls(const WorkspaceInputs& inputs);
    static std::vector<std::string> hostScreenLockedSummary(const WorkspaceInputs& inputs);
    static std::optional<MacHostScreenPresentation::StatusRow> hostScreenStatusRow(const WorkspaceInputs& inputs);
    static std::vector<MacHostScreenButton> hostScreenActionRow(MacUnifiedScreenPhase phase,
                                                                const WorkspaceInputs& inputs);
    static std::optional<MacHostScreenPresentation::LivenessLabel> livenessLabel(const WorkspaceInputs& inputs);
    static bool screenQuietIdle(const WorkspaceInputs& inputs);
    // A button of `built` pressed; one the card did not show enabled does nothing.
    void perform(MacHostScreenAction action, const MacHostShareCard& built);
    // A mode choice of `built`; only a mode it listed, and only while it was enabled.
    void chooseScreenMode(MacUnifiedScreenMode mode, const MacHostShareCard& built);
    // ---- Host display arrangement (+Arrangement.cpp) (P) ----
    static bool hostScreenUsesExtend(const WorkspaceInputs& inputs);
    static MacHostArrangementCard hostScreenArrangement(const WorkspaceInputs& inputs);
    // ---- end of the host members (P) ----
    // ---- Screen status, pill attention, information strip and dock (Q) ----
    // +ScreenStatus.cpp: the share card's title and detail; `canStartHostScreen` is
    // the service's (false without one).
    static std::string screenStatusTitle(const WorkspaceInputs& workspace);
    static std::string screenStatusDetail(const WorkspaceInputs& workspace, bool canStartHostScreen);
    // Something in the workspace waits for the user: a control request (host only),
    // a camera request, offered files or an offered clipboard.
    static bool hasPendingAttention(const std::optional<MacDesktopWorkspaceSnapshot>& workspace,
                                    const MacUnifiedFeatureSnapshot& features,
                                    const MacUnifiedCameraSnapshot& camera);
    static bool hasPendingAttention(const Inputs& inputs);
    // "Screen", then Control, Signature Pad, Files and Clipboard where the tools exist.
    static std::string capabilitySummary(const WorkspaceInputs& workspace);
    // The sheet state the tool predicates read, made from the workspace pages' facts.
    static MacHomeSheetState toolState(const WorkspaceInputs& workspace);

    // +InfoStrip.cpp: the card at the top of the active page.
    struct StripFact {
        std::string title;
        std::string value;
        bool emphasised = false;
        bool operator==(const StripFact&) const = default;
    };
    struct InfoStrip {
        std::string peerName; // display form
        std::string peerPlatform;
        std::string trustedTitle;
        std::string capabilitySummary;
        MacScreenExposure exposure = MacScreenExposure::notShared;
        std::vector<StripFact> facts; // the screen, then control while its tools exist
        std::optional<std::string> endTitle; // the end control, only as host
        std::string accessibilityIdentifier = "workspace.connection.card";
        bool operator==(const InfoStrip&) const = default;
    };
    static std::string controlFactText(const WorkspaceInputs& workspace);
    static InfoStrip workspaceInfoStrip(const MacDesktopWorkspaceSnapshot& snapshot, const WorkspaceInputs& workspace);
    // The strip's end control: raises the confirmation, only where the strip shows it.
    void pressEndConnection(const MacDesktopWorkspaceSnapshot& snapshot);

    // +Dock.cpp: the tabs under the active page.
    struct DockTab {
        std::string icon; // a kit icon
        std::string title;
        std::string identifier;
        WorkspaceSurface surface = WorkspaceSurface::overview;
        bool attention = false;
        bool selected = false;
        bool pulses = false; // attention while not selected
        bool operator==(const DockTab&) const = default;
    };
    struct Dock {
        std::vector<DockTab> tabs;
        std::string accessibilityIdentifier = "workspace.tools.card";
        bool operator==(const Dock&) const = default;
    };
    Dock workspaceDock(const WorkspaceInputs& workspace) const;
    // A tab pressed: switches the surface only in an active workspace and to another
    // surface. True when it changed.
    bool performDockTab(WorkspaceSurface surface, const WorkspaceInputs& workspace);
    // ---- end of the screen status, strip and dock members (Q) ----

private:
    void clearMobileWaitingQR();
    void scheduleMobileWaitingTick(std::uint64_t loop);
    void notifyChanged() const;
    const platform::ContinuousTimeSource& clock() const;

    ModelPort port_;
    // Queued steps hold this weakly: none runs once the view is gone.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    std::shared_ptr<MacSettingsWindowController> settingsWindow_;
    bool showsEndWorkspaceConfirmation_ = false;
    bool showsWindowReturnConfirmation_ = false;
    bool isClientViewerFullScreen_ = false;
    IdleSurface idleSurface_ = IdleSurface::home;
    MacCameraPagePresentation cameraPagePresentation_;
    WorkspaceSurface workspaceSurface_ = WorkspaceSurface::overview;
    std::optional<WorkspaceEntryIntent> entryIntent_;
    std::optional<WorkspaceEntryIntent> preparedEntryIntent_;
    std::optional<WorkspaceQRInvitation> mobileWaitingQRInvitation_;
    std::optional<platform::GrayImage> mobileWaitingQRCodeImage_;
    bool intentJourneyStarted_ = false;
    bool homeEntranceHidden_ = true;

    // ---- Sheets' state ----
    SheetPort sheetPort_;
    // ---- Workspace state (W) ----
    struct Watched {
        std::optional<WorkspaceJourneyConflict> journeyConflict;
        IdleSurface idleSurface = IdleSurface::home;
        std::optional<MacDesktopWorkspaceStatus> status;
        std::optional<std::string> screenOperationID;
        WorkspaceSurface workspaceSurface = WorkspaceSurface::overview;
        std::optional<MacUnifiedViewerPhase> viewerPhase;
    };
    WorkspacePort workspacePort_;
    std::optional<Watched> watched_;
    std::optional<std::pair<double, double>> gestureStart_;
    // ---- Task panels (T) ----
    TaskPort taskPort_;
    // ---- QR page loop (F) ----
    std::uint64_t qrImageGeneration_ = 0;
    bool mobileWaitingShown_ = false;
    std::uint64_t mobileWaitingLoop_ = 0; // a new loop or the page's leaving ends the older
    // ---- Task panels (U) ----
    SignaturePort signaturePort_;
};

std::string_view toString(MacUnifiedHomeView::IdleSurface surface);
// ---- Dock surfaces (Q) ----
std::string_view toString(MacUnifiedHomeView::WorkspaceSurface surface);
std::optional<MacUnifiedHomeView::WorkspaceSurface> parseWorkspaceSurface(std::string_view text);

} // namespace quandrel
