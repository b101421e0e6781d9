#pragma once

// The main window's home as plain values: which idle surface shows, the task
// cards of the start page with their texts and actions, and the task the user
// started. The model is reached through a port, so evaluating is pure and every
// action goes through `perform`.

#include "QuandrelApple/Discovery/WorkspaceQRInvitation.hpp"
#include "QuandrelApple/Protocol/WorkspaceEntryIntent.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacHomeSheetValues.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct HomeAction {
    enum class Kind { startMobileWaiting, browseNearbyComputers, findNearbyComputers, returnToIdleHome };
    Kind kind = Kind::returnToIdleHome;
    std::optional<WorkspaceEntryIntent> intent; // startMobileWaiting only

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

class MacUnifiedHomeView {
public:
    enum class IdleSurface { home, browse, waitingForMobile };

    // Facts read from the model before evaluating.
    struct Inputs {
        bool isSearching = false;
        bool reduceMotion = false;
        bool connectAnotherComputerHomeCardEnabled = false;
    };

    // What the home asks of the model and its service. `revokeWorkspaceQRInvitation`
    // and `makeWorkspaceQRInvitation` are empty without a service.
    struct ModelPort {
        std::function<void()> resetJourneyConflictAcknowledgement;
        std::function<void()> findNearbyComputers;
        std::function<void()> revokeWorkspaceQRInvitation;
        std::function<std::optional<WorkspaceQRInvitation>(std::optional<WorkspaceEntryIntent>)>
            makeWorkspaceQRInvitation;
    };

    explicit MacUnifiedHomeView(ModelPort port = {});

    // ---- State ----
    IdleSurface idleSurface() const { return idleSurface_; }
    const std::optional<WorkspaceEntryIntent>& entryIntent() const { return entryIntent_; }
    const std::optional<WorkspaceEntryIntent>& preparedEntryIntent() const { return preparedEntryIntent_; }
    const std::optional<WorkspaceQRInvitation>& mobileWaitingQRInvitation() const {
        return mobileWaitingQRInvitation_;
    }
    bool homeEntranceHidden() const { return homeEntranceHidden_; }
    void playHomeEntrance() { homeEntranceHidden_ = false; }

    // The card for another computer is offered when the variable
    // QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER is exactly "1" or the launch arguments hold
    // "-QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER". `variable` is null when unset.
    static bool connectAnotherComputerHomeCardEnabled(const char* variable,
                                                      const std::vector<std::string>& arguments);

    // ---- Idle home (+IdleHome.cpp) ----
    static MacHomeIntentTask intentTask(WorkspaceEntryIntent intent);
    static MacHomeTaskCard homeTaskCard(std::string symbol, std::string tint, std::string tintSoft,
                                        std::string title, std::string detail, std::string actionTitle,
                                        std::string actionIdentifier, HomeAction action);
    MacIdleHomePage idleHome(const Inputs& inputs) const;
    void startMobileWaiting(WorkspaceEntryIntent intent);
    void browseNearbyComputers();

    // ---- Waiting page (least form: the QR request and the way back) ----
    void prepareMobileWaitingQR(std::optional<WorkspaceEntryIntent> intent);
    void returnToIdleHome();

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
    // The peer's display name (display form), or "Nearby device".
    static std::string peerName(const std::optional<MacDesktopWorkspaceSnapshot>& snapshot);
    static std::string platformName(const std::optional<MacWorkspacePeer>& peer);
    static std::string taskEyebrow(const std::optional<WorkspaceEntryIntent>& intent);
    static std::string taskName(WorkspaceEntryIntent intent);
    std::string incomingWorkspaceDetail(const MacDesktopWorkspaceSnapshot& snapshot) const;
    static std::vector<MacCardFact> incomingTaskFacts(const MacDesktopWorkspaceSnapshot& snapshot);
    std::string incomingPanelDetail(const MacDesktopWorkspaceSnapshot& snapshot) const;
    void resetJourneyPresentation();
    // The task this computer was prepared for, as the root sets it.
    void setEntryIntent(std::optional<WorkspaceEntryIntent> intent) { entryIntent_ = intent; }

    // Confirmations and notices (+Confirmations.cpp). The two flags are the root's
    // view state; the root declares the same four accessors (keep one copy).
    bool showsEndWorkspaceConfirmation() const { return showsEndWorkspaceConfirmation_; }
    void setShowsEndWorkspaceConfirmation(bool shows) { showsEndWorkspaceConfirmation_ = shows; }
    bool showsWindowReturnConfirmation() const { return showsWindowReturnConfirmation_; }
    void setShowsWindowReturnConfirmation(bool shows) { showsWindowReturnConfirmation_ = shows; }
    static MacFocusedMessage endWorkspaceConfirmationSheet(const MacHomeSheetState& state);
    static MacFocusedMessage windowReturnConfirmationSheet(const MacHomeSheetState& state);
    static std::string windowReturnDetailText(const std::vector<MacUnifiedWindowIdentity>& candidates);
    static MacFocusedMessage remoteHostEndedSheet(const std::string& peerName);
    static MacFocusedMessage workspaceDisconnectedSheet(const std::string& peerName);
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

    // Support banner (+Support.cpp).
    static MacSupportBanner supportSuggestionBanner(const MacSupportReportLaunchContext& context);
    void performSupportAction(MacSheetAction action);

private:
    ModelPort port_;
    IdleSurface idleSurface_ = IdleSurface::home;
    std::optional<WorkspaceEntryIntent> entryIntent_;
    std::optional<WorkspaceEntryIntent> preparedEntryIntent_;
    std::optional<WorkspaceQRInvitation> mobileWaitingQRInvitation_;
    bool homeEntranceHidden_ = true;

    // ---- Sheets' state (the two flags: the root declares the same; keep one copy) ----
    SheetPort sheetPort_;
    bool showsEndWorkspaceConfirmation_ = false;
    bool showsWindowReturnConfirmation_ = false;
};

std::string_view toString(MacUnifiedHomeView::IdleSurface surface);

} // namespace quandrel
