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
#include "Core/Discovery/WorkspaceQRInvitation.hpp"
#include "Core/Protocol/WorkspaceEntryIntent.hpp"
// The values the home builds, one header per part of it, and the feature sections.
#include "App/Presentation/Home/TaskPanelSteps.hpp"
#include "App/Shell/SettingsWindowController.hpp"
#include "App/ViewModels/Home/Features/AppFeatureList.hpp"
#include "App/ViewModels/Home/HomeSheetValues.hpp"
#include "App/ViewModels/Home/Root/HomeRootValues.hpp"
#include "App/ViewModels/Home/Tasks/HomeTaskValues.hpp"
#include "App/ViewModels/Home/Workspace/ClientWorkspaceValues.hpp"
#include "App/ViewModels/Home/Workspace/HomeWorkspaceFlowValues.hpp"
#include "App/ViewModels/Home/Workspace/HomeWorkspaceInputs.hpp"
#include "Workspace/Camera/CameraExtensionManager.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"
#include "Workspace/Presentation/ScreenExposure.hpp"
#include "Workspace/Presentation/StatusPillPresentation.hpp"
#include "Workspace/Presentation/HomePresentation.hpp"
#include "Workspace/Trust/TrustRegistry.hpp"
#include "Workspace/Viewer/Viewer.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"
// Host screen (P)
#include "App/Presentation/Home/HostScreenPresentation.hpp"
#include "Workspace/Screen/WindowReturn.hpp"
#include "Workspace/Presentation/WorkspaceAttention.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// The registered features' places are its bases (Features/AppFeatureList.hpp):
// each holds its section and fills the slots its pages read.
class HomeView : public AppFeatureList::HomePlaces {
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
        std::optional<DesktopWorkspaceStatus> workspaceStatus{}; // none without a snapshot
        DesktopWorkspaceRole localRole = DesktopWorkspaceRole::none;
        ScreenPhase screenPhase = ScreenPhase::stopped;
        bool canStartHostScreen = false; // false without a service
        ServiceAvailability serviceAvailability = ServiceAvailability::starting;
        bool hasIdentityError = false;
        std::optional<std::string> notice{};
        std::optional<std::string> requestOutcomeStatusTitle{}; // set while there is an outcome
        std::optional<std::string> remoteHostEndedPeerName{};
        std::optional<std::string> workspaceDisconnectedPeerName{};
        bool cameraPermissionRecoveryPresented = false;
        bool hasSupportSuggestion = false;
        bool isAppInForeground = true;
        bool isMainWindowVisible = true;
        HomePresentation home{};
        // The sheets' own state, as read with the rest; none: the root's least forms decide.
        std::optional<HomeSheetState> sheets{};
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
        std::function<std::vector<TrustedDevice>()> trustedDevices;
        std::function<void(std::vector<TrustedDevice>)> setTrustedDevices;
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
        std::shared_ptr<ShellApplication> application;
        std::function<ShellContent(std::shared_ptr<SettingsWindowPresentation>, std::function<void()>,
                                      std::function<void()>)>
            settingsContent;
        // After a write the view made by itself (a queued step, the QR loop, the
        // settings window's presenting): read again.
        std::function<void()> viewChanged;
    };

    HomeView();
    explicit HomeView(ModelPort port);
    ~HomeView();
    HomeView(const HomeView&) = delete;
    HomeView& operator=(const HomeView&) = delete;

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
    // The reactions move between the idle surfaces too.
    void setIdleSurface(IdleSurface surface) { idleSurface_ = surface; }
    // The reactions hold the entrance back again when the start page leaves.
    void setHomeEntranceHidden(bool hidden) { homeEntranceHidden_ = hidden; }

    HomeRoot root(const Inputs& inputs) const;
    HomeRoot::Surface commercialSurface(const Inputs& inputs) const;
    HomeLayerConditions layerConditions(const Inputs& inputs) const;
    static std::vector<HomeLayer> focusedLayers(const HomeLayerConditions& conditions);
    static bool activeFocusedSheet(const HomeLayerConditions& conditions);
    // The backdrop drifts only while all six conditions hold.
    bool backdropAnimates(const Inputs& inputs) const;
    // Releases the start page's entrance: at the next turn of the main queue and again 2.0 s later.
    void playHomeEntrance();

    // ---- Focused message frame (+Root.cpp) (F) ----
    static FocusedMessageFrame focusedMessageFrame(double width);

    // ---- Heading, computer icon, status pill (+Heading.cpp) (F) ----
    static HomeHeading commercialHeading(std::optional<std::string> eyebrow, std::string title,
                                            std::string summary, CommercialHeadingScale scale);
    static HomeComputerIcon computerIcon(std::string symbol, double tile);
    static HomeStatusPill titlebarStatusPill(const StatusPillPresentation::Input& input,
                                                std::string statusTitle, bool reduceMotion);
    bool settingsAvailable(const Inputs& inputs) const;
    StatusPillPresentation::Input statusPillInput(const Inputs& inputs) const;
    std::string statusTitle(const Inputs& inputs) const;
    bool statusOpensDetail(const Inputs& inputs) const;
    StatusPillQRPresenter qrPresenterPillState() const;

    // ---- Idle home (+IdleHome.cpp) ----
    static HomeIntentTask intentTask(WorkspaceEntryIntent intent);
    static HomeTaskCard homeTaskCard(std::string symbol, std::string tint, std::string tintSoft,
                                        std::string title, std::string detail, std::string actionTitle,
                                        std::string actionIdentifier, HomeAction action);
    IdleHomePage idleHome(const Inputs& inputs) const;
    static HomeIntentCard intentComputerSelectionCard(WorkspaceEntryIntent intent, const Inputs& inputs);
    void startMobileWaiting(WorkspaceEntryIntent intent);
    void browseNearbyComputers();

    // ---- QR waiting page (+MobileWaiting.cpp) (F) ----
    MobileWaitingPage waitingForMobileSurface(const Inputs& inputs) const;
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
    BrowsePage browseDevicesSurface(const Inputs& inputs) const;
    static std::vector<BrowseRow> nearbyComputers(const HomePresentation& home,
                                                     const std::optional<WorkspaceEntryIntent>& entryIntent);

    // ---- Settings window presenting (+Settings.cpp) (F) ----
    // True shows the settings window (creating it when needed); false closes it.
    void setShowsSettings(bool shows);
    // The title bar's button: trusted devices, launch at login, then the window.
    void openSettingsFromButton();
    const std::shared_ptr<SettingsWindowController>& settingsWindow() const { return settingsWindow_; }
    bool settingsPresented() const { return settingsWindow_ && settingsWindow_->isPresented(); }
    // The first window titled "Zorvalis" of the application's list.
    static std::shared_ptr<ShellWindow> findOwnerWindow(const ShellApplication& application);
    // The report entry of the settings pages: closes them, then opens the report at the next turn.
    static std::function<void()> betaReportAction(std::weak_ptr<SettingsWindowController> controller,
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
    static std::optional<HomeAction> actionForIdentifier(const IdleHomePage& page,
                                                         std::string_view identifier);

    // ---- Sheets (+Precedence, +FocusedMessage, +RequestSheet, +Confirmations, +Decisions, +Support) ----
    // What the sheets' buttons ask of the model and its service. The view tests for
    // the service itself where a step is skipped without one. A registered
    // feature's decision buttons and the controls it draws under the workspace are its place's.
    struct SheetPort {
        std::function<void(const BackgroundApprovalPresentation&, bool)> decideBackgroundApproval;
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
        std::function<void()> clearSupportSuggestion;
        std::function<void()> openSuggestedSupportReport;
        // ---- Journey conflict (G) ----
        std::function<void(const std::optional<std::string>&)> acknowledgeJourneyConflict;
    };
    void setSheetPort(SheetPort port) { sheetPort_ = std::move(port); }

    // Precedence and tool visibility (+Precedence.cpp).
    static bool showsControlDecisionSheet(const HomeSheetState& state);
    static bool showsCameraDecisionSheet(const HomeSheetState& state);
    static bool showsClipboardDecisionSheet(const HomeSheetState& state);
    static bool showsWorkspaceRequestSheet(const HomeSheetState& state);
    static bool fileOfferNeedsAnswer(const HomeSheetState& state);
    FocusedSheetKind focusedSheetKind(const HomeSheetState& state) const;
    bool activeFocusedSheet(const HomeSheetState& state) const {
        return focusedSheetKind(state) != FocusedSheetKind::none;
    }
    static bool hasClipboardTools(const HomeSheetState& state);
    static bool hasSignatureTools(const HomeSheetState& state);
    static bool hasFileTools(const HomeSheetState& state);
    static bool hasControlTools(const HomeSheetState& state);

    // Message blocks and the outcome panel (+FocusedMessage.cpp).
    static SheetButton requestPrimaryButton(std::string title, SheetAction action);
    static SheetButton requestSecondaryButton(std::string title, SheetAction action);
    static SheetButton requestDestructiveButton(std::string title, SheetAction action);
    static FocusedMessage requestOutcomePanel(const HomeRequestOutcome& outcome);
    // The sheet the root presents now, built with what its buttons capture.
    FocusedSheet focusedSheet(const HomeSheetState& state) const;
    // A button of `built` pressed; `now` is the state at the press.
    void perform(SheetAction action, const FocusedSheet& built, const HomeSheetState& now);

    // Request sheet (+RequestSheet.cpp).
    std::optional<WorkspaceRequestSheet> workspaceRequestSheet(const HomeSheetState& state) const;
    static std::string requestSecondaryIdentifier(const std::string& secondaryTitle);
    // The peer's display name (display form, its short id where the name draws
    // nothing), or "Nearby device".
    static std::string peerName(const std::optional<DesktopWorkspaceSnapshot>& snapshot);
    // The peer's display name in a first-strong isolate, for a name inside a sentence.
    static std::string peerNameInSentence(const WorkspacePeer& peer);
    static std::string platformName(const std::optional<WorkspacePeer>& peer);
    static std::string taskEyebrow(const std::optional<WorkspaceEntryIntent>& intent);
    static std::string taskName(WorkspaceEntryIntent intent);
    std::string incomingWorkspaceDetail(const DesktopWorkspaceSnapshot& snapshot) const;
    static std::vector<CardFact> incomingTaskFacts(const DesktopWorkspaceSnapshot& snapshot);
    std::string incomingPanelDetail(const DesktopWorkspaceSnapshot& snapshot) const;
    void resetJourneyPresentation();
    // The task this computer was prepared for, as the root sets it.
    void setEntryIntent(std::optional<WorkspaceEntryIntent> intent) { entryIntent_ = intent; }

    // Confirmations and notices (+Confirmations.cpp). Their two flags are the root's
    // view state (above).
    static FocusedMessage endWorkspaceConfirmationSheet(const HomeSheetState& state);
    static FocusedMessage windowReturnConfirmationSheet(const HomeSheetState& state);
    static std::string windowReturnDetailText(const std::vector<WindowIdentity>& candidates,
                                              const std::optional<WorkspacePeer>& peer);
    // `cause`: how it ended (peerQuit reads as a quit; anything else as the other device's end).
    static FocusedMessage
    remoteHostEndedSheet(const std::string& peerName,
                         WorkspaceOutcomeCause cause = WorkspaceOutcomeCause::endedByPeer);
    // `cause`: peerClosed reads as the other device's close; anything else as a lost connection.
    static FocusedMessage
    workspaceDisconnectedSheet(const std::string& peerName,
                               WorkspaceOutcomeCause cause = WorkspaceOutcomeCause::unspecified);
    static FocusedMessage noticeSheet(const std::string& message);
    static FocusedMessage cameraPermissionRecoverySheet();

    // Control, camera and clipboard decisions (+Decisions.cpp).
    static FocusedMessage controlDecisionSheet(const HomeSheetState& state);
    static FocusedMessage cameraDecisionSheet(const HomeSheetState& state);
    static FocusedMessage clipboardDecisionSheet(const HomeSheetState& state);

    // ---- Feature sections: each owns its panels' state and operations and reaches
    // the model's port for its feature directly; a registered feature's section is its
    // place's (a base) ----

    // ---- Journey conflict (+JourneyConflict.cpp) (G) ----
    // The clash between the prepared journey and the one the requester asked for;
    // none once this request is acknowledged. No status test here.
    std::optional<WorkspaceJourneyConflict>
    activeJourneyConflict(const DesktopWorkspaceSnapshot& snapshot,
                          const std::optional<std::string>& acknowledgedRequestID) const;
    // The conflict to show now: only while the workspace is active.
    std::optional<WorkspaceJourneyConflict> journeyConflictNow(const HomeSheetState& state) const;
    FocusedMessage journeyConflictSheet(const HomeSheetState& state) const;
    // ---- end of the journey conflict block (G) ----

    // Support banner (+Support.cpp).
    static SupportBanner supportSuggestionBanner(const SupportReportLaunchContext& context);
    void performSupportAction(SheetAction action);

    // ---- Workspace flow, active page, client viewer, camera continuation, reactions (W) ----
    // The model's facts the workspace pages read, captured before evaluating; the
    // feature sections read the same capture.
    using WorkspaceInputs = HomeWorkspaceInputs;
    // What the workspace pages ask of the model and its service.
    struct WorkspacePort {
        std::function<void(WorkspaceFlowAction)> flow;
        std::function<void(const std::optional<WorkspaceJourneyConflict>&)> presentJourneyConflict;
        // The shell's windows, for the full-screen viewer.
        ViewerWindows windows;
    };
    void setWorkspacePort(WorkspacePort port) { workspacePort_ = std::move(port); }

    // Flow (+WorkspaceFlow.cpp). None: no page at all.
    std::optional<WorkspaceFlowPage> workspaceFlow(const WorkspaceInputs& inputs) const;
    static std::string workspaceFlowSecondaryIdentifier(const std::string& title);
    void perform(WorkspaceFlowAction action);

    // Active page (+ActiveWorkspace.cpp).
    ActiveWorkspacePage activeWorkspace(const DesktopWorkspaceSnapshot& snapshot, bool reduceMotion) const;
    WorkspacePageKind workspacePage(const DesktopWorkspaceSnapshot& snapshot) const;

    // Client page (+ClientWorkspace.cpp): the registered features fill it from `inputs`,
    // whose workspace is `workspace`.
    ClientWorkspacePage clientWorkspaceMain(const DesktopWorkspaceSnapshot& workspace,
                                               const WorkspaceInputs& inputs) const;

    // The full-screen viewer (+ClientViewer.cpp): its values are the registered
    // features' (their slot), and its window. The layer shows only a picture being drawn.
    static ClientFullscreenViewer clientFullscreenViewer(const WorkspaceInputs& inputs);
    void enterClientViewerFullScreen(const WorkspaceInputs& inputs);
    void leaveClientViewerFullScreen();
    std::shared_ptr<ViewerWindow> activeMacWindow() const;

    // A button of the camera continuation, handed to the camera section; its settings
    // button also presents the settings window.
    void perform(CameraIntentButton::Action action, const CameraIntentActions& built) {
        if (camera().perform(action, built)) {
            setShowsSettings(true);
        }
    }

    // Reactions (+Reactions.cpp). `react` compares the watched values with those seen
    // at the last call; the first call only records them. True when view state changed.
    bool react(const Inputs& inputs, const WorkspaceInputs& workspace);
    void openSettingsRequested(const Inputs& inputs, const WorkspaceInputs& workspace);
    void windowLeftFullScreen(const std::shared_ptr<ViewerWindow>& window);
    void windowEnteredFullScreen(const std::shared_ptr<ViewerWindow>& window);
    void disappeared(const WorkspaceInputs& workspace);
    // The home is shown again: a viewer that its disappearance closed opens again.
    void appeared(const WorkspaceInputs& workspace);
    // ---- end of the workspace members (W) ----

    // ---- Task workspaces (+TaskWorkspaces); a registered feature's panels are its place's (T) ----
    using TaskInputs = HomeTaskInputs;

    // Task workspaces (+TaskWorkspaces.cpp). None for a page that is not a task.
    static std::optional<WorkspaceTaskCard> taskWorkspace(WorkspacePageKind page,
                                                             const WorkspaceInputs& inputs);

    // A control of the panels as built, handed to the place that built its panels;
    // `now` is read at the press. A control the built panels do not show, or show
    // disabled, does nothing.
    void performTaskAction(TaskPanelAction action, const TaskInputs& now);
    // ---- end of the task panel members (T) ----
    // ---- Host workspace page (+HostWorkspace.cpp) (P) ----
    HostWorkspacePage hostWorkspaceMain(const DesktopWorkspaceSnapshot& workspace,
                                           const WorkspaceInputs& inputs) const;
    HostReceiveCard hostReceiveCard(const WorkspaceInputs& inputs) const;
    static bool cameraStreamIsScreen(const WorkspaceInputs& inputs);
    static std::optional<WorkspaceAttention> workspaceAttention(const DesktopWorkspaceSnapshot& workspace,
                                                                   const WorkspaceInputs& inputs);
    // ---- The host page's cards: the registered places' (P) ----
    // A control of a card of `built`, handed to the place of that feature; its press
    // may open or close the page's confirmation. False when no place took it.
    bool pressHostPage(std::string_view feature, std::string_view action, const HostWorkspacePage& built);
    // ---- end of the host members (P) ----
    // ---- Pill attention, information strip and dock (Q); the share's status is the screen section's ----
    // +Attention.cpp:
    // Something in the workspace waits for the user: a control request (host only),
    // a camera request, offered files or an offered clipboard.
    static bool hasPendingAttention(const std::optional<DesktopWorkspaceSnapshot>& workspace,
                                    const FeatureSnapshot& features,
                                    const CameraSnapshot& camera);
    static bool hasPendingAttention(const Inputs& inputs);
    // "Screen", then Control, Signature Pad, Files and Clipboard where the tools exist.
    static std::string capabilitySummary(const WorkspaceInputs& workspace);
    // The sheet state the tool predicates read, made from the workspace pages' facts.
    static HomeSheetState toolState(const WorkspaceInputs& workspace);

    // +InfoStrip.cpp: the card at the top of the active page.
    using StripFact = HomeStripFact;
    struct InfoStrip {
        std::string peerName; // display form
        std::string peerPlatform;
        std::string trustedTitle;
        std::string capabilitySummary;
        ScreenExposure exposure = ScreenExposure::notShared;
        std::vector<StripFact> facts; // the screen, then the registered features' (their slot)
        std::optional<std::string> endTitle; // the end control, only as host
        std::string accessibilityIdentifier = "workspace.connection.card";
        bool operator==(const InfoStrip&) const = default;
    };
    // A member: the registered places' facts read their own ports.
    InfoStrip workspaceInfoStrip(const DesktopWorkspaceSnapshot& snapshot,
                                 const WorkspaceInputs& workspace) const;
    // The strip's end control: raises the confirmation, only where the strip shows it.
    void pressEndConnection(const DesktopWorkspaceSnapshot& snapshot);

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
    std::shared_ptr<SettingsWindowController> settingsWindow_;
    bool showsEndWorkspaceConfirmation_ = false;
    bool showsWindowReturnConfirmation_ = false;
    bool isClientViewerFullScreen_ = false;
    IdleSurface idleSurface_ = IdleSurface::home;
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
        std::optional<DesktopWorkspaceStatus> status;
        WorkspaceSurface workspaceSurface = WorkspaceSurface::overview;
        std::optional<ViewerPhase> viewerPhase;
    };
    WorkspacePort workspacePort_;
    std::optional<Watched> watched_;
    // ---- Feature sections (T) ----
    // ---- QR page loop (F) ----
    std::uint64_t qrImageGeneration_ = 0;
    bool mobileWaitingShown_ = false;
    std::uint64_t mobileWaitingLoop_ = 0; // a new loop or the page's leaving ends the older
};

std::string_view toString(HomeView::IdleSurface surface);
// ---- Dock surfaces (Q) ----
std::string_view toString(HomeView::WorkspaceSurface surface);
std::optional<HomeView::WorkspaceSurface> parseWorkspaceSurface(std::string_view text);

} // namespace quandrel
