#pragma once

// The application model: the one object between the interface and the
// workspace service. It makes the service and its stores, republishes every
// service snapshot on its own executor, keeps the preferences and the first-run
// flow, and turns service values into the one-line notice the views show.
//
// It lives on one serial executor (AppEnvironment::executor) and is
// held by shared_ptr; every member checks that it runs there, and the model has
// no lock. Service handlers capture on the delivering thread, post one job each
// and hold the model and the service weakly. Every published write goes through
// `publish`, which calls the will-change callback once before the change, equal
// values included. Members of later model parts exist under their final names
// and fail closed.

#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Core/Diagnostics/CrashDiagnosticCollector.hpp"
#include "App/Model/Features/AppFeatureContext.hpp"
#include "App/Model/ShareLivenessModel.hpp"
#include "App/Model/AppEnvironment.hpp"
#include "App/Presentation/Home/ScreenSettingBindings.hpp"
#include "App/Presentation/Kit/CameraExtensionSettingsStatus.hpp"
#include "App/Support/SupportReportViewModel.hpp"
#include "Workspace/Discovery/Discovery+Nearby.hpp"
#include "Workspace/Features/SignaturePadSnapshot.hpp"
#include "Workspace/Preferences/FirstRunFlow.hpp"
#include "Workspace/Preferences/AppPreferences.hpp"
#include "Workspace/Presentation/BackgroundGates.hpp"
#include "Workspace/Presentation/BackgroundPresentation.hpp"
#include "Workspace/Presentation/HomePresentation.hpp"
#include "Workspace/Support/SupportIncidentTracker.hpp"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quandrel {

// The outcome panel of the last failed request this computer made.
struct RequestOutcomePresentation {
    std::string statusTitle;
    std::string title;
    std::string detail;
    std::optional<std::string> peerDeviceID; // where the request went; the retry needs it
    bool operator==(const RequestOutcomePresentation&) const = default;
};

// The application's consent service: the analytics facade's opt-in. None of
// its operations throws: a store the defaults refuse (a damaged file) shows as a
// read-back that differs, a reset that fails leaves the answer as it reads.
class UsageAnalyticsFirstRunConsent final : public FirstRunConsentService {
public:
    explicit UsageAnalyticsFirstRunConsent(std::shared_ptr<UsageAnalytics> analytics)
        : analytics_(std::move(analytics)) {}
    bool isSharing() const override { return analytics_->isOptedIn(); }
    bool isOffered() const override { return analytics_->isServiceAvailable(); }
    bool setSharing(bool wanted) override {
        try {
            analytics_->setConsent(wanted);
        } catch (const std::exception&) {
        }
        return analytics_->isOptedIn() == wanted;
    }
    void resetChoice() override {
        try {
            analytics_->resetChoice();
        } catch (const std::exception&) {
        }
    }

private:
    std::shared_ptr<UsageAnalytics> analytics_;
};

// Each feature the home holds reaches the model through its own port (Model/<Feature>/),
// built with `featureContext`.
class AppModel : public std::enable_shared_from_this<AppModel> {
public:
    using Epoch = std::optional<UsageAnalytics::Epoch>;

    // Call on the environment's executor. Builds every long-lived object, the
    // service last, and wires it; never fails (a missing identity leaves the
    // model without a service and with `identityError`).
    static std::shared_ptr<AppModel>
    make(std::shared_ptr<AppPreferencesStore> preferencesStore,
         AppEnvironment environment);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Replaces the will-change callback.
    void setWillChange(std::function<void()> willChange);

    // ---- Published state (read on the executor) ----
    const std::optional<DeviceIdentity>& identity() const { return on(identity_); }
    const std::optional<std::string>& identityError() const { return on(identityError_); }
    FirstRunFlow& firstRunFlow() const { return *firstRunFlow_; }
    bool isSearching() const { return on(isSearching_); }
    bool hasPerformedNearbySearch() const { return on(hasPerformedNearbySearch_); }
    const std::vector<NearbyDesktop>& nearbyDesktops() const { return on(nearbyDesktops_); }
    const std::vector<DnsSdWorkspaceService>& nearbyDnsSdServices() const { return on(nearbyDnsSdServices_); }
    const std::optional<DesktopWorkspaceSnapshot>& workspaceSnapshot() const {
        return on(workspaceSnapshot_);
    }
    const std::optional<ScreenSnapshot>& screenSnapshot() const { return on(screenSnapshot_); }
    const WindowReturnSnapshot& windowReturnSnapshot() const { return on(windowReturnSnapshot_); }
    const std::optional<ViewerSnapshot>& viewerSnapshot() const { return on(viewerSnapshot_); }
    bool hasDisplayedClientScreen() const { return on(hasDisplayedClientScreen_); }
    const FeatureSnapshot& featureSnapshot() const { return on(featureSnapshot_); }
    const CameraSnapshot& cameraSnapshot() const { return on(cameraSnapshot_); }
    bool cameraUseDirectView() const { return on(cameraUseDirectView_); }
    std::int64_t clipboardPasteboardChangeCount() const { return on(clipboardPasteboardChangeCount_); }
    ShareLivenessModel& shareLivenessModel() const { return *shareLivenessModel_; }
    const CameraExtensionSnapshot& cameraExtensionSnapshot() const {
        return on(cameraExtensionSnapshot_);
    }
    const std::vector<TrustedDevice>& trustedDevices() const { return on(trustedDevices_); }
    ServiceAvailability serviceAvailability() const { return on(serviceAvailability_); }
    const std::optional<RequestOutcomePresentation>& requestOutcome() const { return on(requestOutcome_); }
    const std::optional<std::string>& remoteHostEndedPeerName() const { return on(remoteHostEndedPeerName_); }
    const std::optional<std::string>& workspaceDisconnectedPeerName() const {
        return on(workspaceDisconnectedPeerName_);
    }
    // How the last established workspace ended, beside its disconnected or remote-end notice.
    WorkspaceOutcomeCause workspaceEndCause() const { return on(workspaceEndCause_); }
    bool broadcastControlInterrupted() const { return on(broadcastControlInterrupted_); }
    bool isMainWindowVisible() const { return on(isMainWindowVisible_); }
    bool isAppInForeground() const { return on(isAppInForeground_); }
    const std::optional<BackgroundInformationalStatus>& backgroundInformationalStatus() const {
        return on(backgroundInformationalStatus_);
    }
    const std::optional<std::string>& acknowledgedJourneyConflictRequestID() const {
        return on(acknowledgedJourneyConflictRequestID_);
    }
    const AppPreferences& appPreferences() const { return on(appPreferences_); }
    const LaunchAtLoginSnapshot& launchAtLoginSnapshot() const { return on(launchAtLoginSnapshot_); }
    bool hasScreenPermission() const { return on(hasScreenPermission_); }
    bool hasAccessibilityPermission() const { return on(hasAccessibilityPermission_); }
    bool screenPermissionPrompted() const { return on(screenPermissionPrompted_); }
    bool accessibilityPermissionPrompted() const { return on(accessibilityPermissionPrompted_); }
    bool hasCameraPermission() const { return on(hasCameraPermission_); }
    bool cameraPermissionRecoveryPresented() const { return on(cameraPermissionRecoveryPresented_); }
    // Whether this computer has a camera of its own to offer the host, as the
    // camera session sees it; read again as a workspace becomes active as client.
    bool ownCameraAvailable() const { return on(ownCameraAvailable_); }
    const std::optional<std::string>& notice() const { return on(notice_); }
    // Why the service needs the person (no usable address, no DNS-SD service, a listener
    // that could not start), kept past its notice's OK while it still holds.
    const std::optional<std::string>& serviceAttentionDetail() const { return on(serviceAttentionDetail_); }
    const std::optional<SupportReportLaunchContext>& supportSuggestion() const {
        return on(supportSuggestion_);
    }
    const std::optional<SupportReportLaunchContext>& supportReportContext() const {
        return on(supportReportContext_);
    }
    bool isPreparingFiles() const { return on(isPreparingFiles_); }
    const std::optional<std::string>& fileSelectionWarning() const { return on(fileSelectionWarning_); }
    bool applicationTerminationPending() const { return on(applicationTerminationPending_); }

    // Two-way bindings of the views.
    void setCameraUseDirectView(bool value);
    // A tap on a purpose row: taken only if choosing is still open and the option usable now.
    void chooseCameraPurpose(bool direct);
    void setCameraPermissionRecoveryPresented(bool value);
    // The sheets' own closings: OK on a notice (or a failed accept's notice), Back on
    // the outcome panel, Later on the support banner.
    void setNotice(std::optional<std::string> notice);
    // A click on the status pill while the service needs the person: its notice again.
    void showServiceAttentionDetail();
    void clearRequestOutcome();
    void clearSupportSuggestion();
    // The home's settings button replaces the list with the service's before the window opens.
    void setTrustedDevices(std::vector<TrustedDevice> devices);

    // ---- Derived ----
    bool firstRunGateMayPresent() const;
    bool cameraCanChoosePurpose() const;
    bool cameraCanUseVirtual() const;
    // The service, while one exists (none after an identity failure).
    const std::shared_ptr<WorkspaceService>& workspaceService() const {
        return on(workspaceService_);
    }
    const std::shared_ptr<DesktopWorkspaceCoordinator>& coordinator() const { return on(coordinator_); }
    const std::shared_ptr<platform::SerialExecutor>& executor() const { return environment_.executor; }
    // What a registered feature's port is built with (Model/Features/): the service,
    // the executor, and the notice, current activity, feature snapshot and pasteboard
    // facts, which hold the model weakly; `changed` is the caller's.
    AppFeatureContext featureContext(std::function<void()> changed);

    // ---- Preferences ----
    void setDiscoverable(bool value);
    void setConfirmIncomingFiles(bool value);
    void setAllowControlRequests(bool value);

    // ---- First run ----
    void prepareForTutorialReplay();
    void restartFirstRun();

    // ---- Settings window (+Settings.cpp) ----
    // The service's paired devices; empty without a service or when the read fails.
    void refreshTrustedDevices();
    // Revokes the device's pairing (the service ends its workspace first) and reads
    // the list again. False, with the notice, when the service refused.
    bool revokeTrustedDevice(const std::string& deviceID);
    const std::shared_ptr<CameraExtensionManager>& cameraExtensionManager() const {
        return on(cameraExtensionManager_);
    }

    // ---- Snapshots ----
    // Publishes the workspace of a transition a service call returned.
    void apply(const std::optional<WorkspaceTransition>& transition);

    // ---- Texts ----
    static std::string noticeText(const WorkspaceNoticeKind& kind);
    static std::string screenRejectionText(const ScreenTransition& transition);
    static std::string windowReturnConfirmText(const WindowReturnTransition& transition);
    std::string availabilityTitle() const;

    // ---- Home (+Home.cpp) ----
    // Recomputed from the published state on every read; no side effects.
    HomePresentation home() const;

    // ---- Journey conflicts and end acknowledgements (+JourneyConflicts.cpp) ----
    void presentJourneyConflict(const std::optional<WorkspaceJourneyConflict>& conflict);
    void acknowledgeJourneyConflict(const std::optional<std::string>& requestID);
    void resetJourneyConflictAcknowledgement();
    void acknowledgeRemoteHostEnd();
    void acknowledgeWorkspaceDisconnected();

    // ---- Workspace operations the views reach the service through ----
    void allowIncomingRequest();
    void denyIncomingRequest();
    void confirmPairingAsClient();
    void cancelCurrentRequest();
    void endWorkspace();

    // ---- Background approvals and exact owners (+Background.cpp) ----
    BackgroundPresentationSnapshot backgroundPresentation() const;
    // Received files the person has not seen in the window yet (none while it shows).
    std::optional<BackgroundReceivedFiles> unseenReceivedFiles() const;
    BackgroundActionGateResult decideBackgroundApproval(const BackgroundApprovalPresentation& approval,
                                                           bool allowed);
    bool matchesCurrentActivityOwner(BackgroundActivityKind kind,
                                     const std::optional<BackgroundExactOwner>& expected) const;
    bool matchesCurrentWorkspaceOwner(const std::optional<BackgroundExactOwner>& expected) const;
    void dismissBackgroundInformationalStatus(const std::string& id);
    void recordBackgroundPanelTransition(const std::string& transition, bool isApproval);
    void recordBackgroundCardVisibility(const std::string& card, bool visible, const std::string& source);
    // The signing region on screen, for outlining it; none without a running pad.
    std::optional<platform::Rect> signatureTargetFrameInRootCoordinates() const;

    // ---- Members of later model parts (fail closed until they land) ----
    // Answers the waiting incoming file offer; true when the service took the decision.
    bool decideFileOffer(bool accepted, const std::optional<FileOfferFrame>& expectedOffer);
    std::filesystem::path fileReceiveRoot() const;
    // The panel for how a request ended; a failure's reason, when known, gives it
    // its own text and next step in place of the general one.
    static std::optional<RequestOutcomePresentation>
    requestOutcomePresentation(WorkspaceOutcome outcome, const std::optional<WorkspacePeer>& peer,
                               const std::optional<WorkspaceOutcomeReason>& reason = std::nullopt);

    // ---- The receive folder (+ReceiveFolder.cpp); a file send is its feature port's, the
    // preparation it holds here the model's (featureContext) ----
    // The receive folder when the user chose none.
    std::filesystem::path defaultFileReceiveRoot() const;
    bool fileTransferBlocksStorageChange() const;
    // True when the receive folder exists and the file manager was asked to show it.
    // Should the opener fail after that, `failed` is called on the executor; without
    // one the model's notice says so.
    bool openFileReceiveFolder(std::function<void()> failed = {});
    // None: the default folder.
    void setFileReceiveFolder(const std::optional<std::filesystem::path>& url);
    // Whether a file can be created in the folder (a probe, removed again).
    static bool canWriteFolder(const std::filesystem::path& folder);

    // ---- Camera settings (+Camera.cpp); the camera's operations are its port's ----
    // The camera extension manager's refresh, when there is a manager.
    void refreshCameraExtension();
    void openCameraExtensionSettings();
    void openCameraPrivacySettings();

    // ---- Nearby computers and requests (+Nearby.cpp) ----
    // One bounded browse for other hosts, unless a search runs.
    void findNearbyComputers();
    // Asks the listed computer ("bonjour:" + instance, or a resolved desktop's id)
    // for a workspace.
    void requestWorkspace(const std::string& deviceID, std::optional<WorkspaceEntryIntent> journeyHint);
    // Searches again for the computer of the outcome panel and asks it again.
    void retryRequestOutcome();
    // ---- The local pasteboard (+Pasteboard.cpp); the clipboard's port reads it ----
    // The local pasteboard is read only while the published and the service's
    // workspace are both active; otherwise a send does nothing and says nothing.
    bool canSendClipboardContent() const;
    // ---- Pasteboard facts (T) ----
    // What the local pasteboard holds: an image type, and text that is not empty.
    // Read once per change of its count and kept, so asking again transfers
    // nothing; both false while the clipboard cannot be observed.
    struct PasteboardFacts {
        bool hasImage = false;
        bool hasText = false;
        bool operator==(const PasteboardFacts&) const = default;
    };
    PasteboardFacts localPasteboardFacts() const;
    // Both the published and the service's workspace are active.
    bool canObserveLocalClipboard() const;
    // ---- end of the pasteboard facts (T) ----
    // ---- Screen, window return and viewer (+Screen.cpp) ----
    // Start, stop and the window-return confirmation run as global-pool jobs and
    // publish their outcome on the executor while the model (and, for start and
    // stop, the same service) still exists. An expected owner that is not the
    // current one makes the call do nothing.
    void startScreen(const std::optional<BackgroundExactOwner>& expectedWorkspaceOwner = std::nullopt);
    void stopScreen(const std::optional<BackgroundExactOwner>& expectedOwner = std::nullopt,
                    const std::optional<ScreenOfferFrame>& expectedScreenOffer = std::nullopt);
    void configureScreen(ScreenMode mode,
                         const std::optional<ScreenResolution>& resolution,
                         const std::optional<BackgroundExactOwner>& expectedWorkspaceOwner = std::nullopt);
    void setHostScreenTargetFPS(
        std::int64_t fps,
        const std::optional<BackgroundExactOwner>& expectedWorkspaceOwner = std::nullopt);
    void setExtendResolutionWidth(std::int64_t width);
    void previewWindowReturn();
    void confirmWindowReturn();
    void cancelWindowReturn();
    // ---- Screen setting bindings (+ScreenBindings.cpp) (Q) ----
    // The share card's mode choice and Extend size. Each binding holds the model
    // strongly and reads its current state at every use; writes go through
    // configureScreen with no expected owner.
    ValueBinding<ScreenMode> screenModeBinding();
    ValueBinding<ScreenResolution> screenResolutionBinding();
    // ---- end of the screen setting bindings (Q) ----

    // ---- Support reporting (+Support.cpp) ----
    void openBetaSupportReport();
    void openSuggestedSupportReport();
    void finishSupportReport(bool submitted);
    // None (and the diagnostics notice) without a service.
    std::shared_ptr<SupportReportViewModel>
    makeSupportReportViewModel(const SupportReportLaunchContext& context);
    // ---- Lifecycle, permissions and termination (+Lifecycle.cpp, +Permissions.cpp, +Termination.cpp) ----
    // What the shell reports the user can see; each writes its diagnostic row.
    void appScenePhaseChanged(std::string_view phase);
    void setMainWindowVisible(bool visible);
    void setAppInForeground(bool foreground);
    void recordReopenRequest(bool hadVisibleWindows);
    // Holds the idle-sleep inhibitor while a shared screen or a received camera is live.
    void updateIdleSleepAssertion();
    bool idleSleepAssertionActive() const;
    void refreshPermissionStatus();
    void requestScreenPermission();
    void requestAccessibilityPermission();
    void openDisplayArrangementSettings();
    void openLoginItemsSettings();
    void setLaunchAtLoginRequested(bool value);
    void refreshLaunchAtLoginStatus();
    // Tears the service down off the executor and calls `completion` on the
    // executor: nothing when it completed (or there is no service), else the
    // failure text. There is no time-out; a slow teardown leaves one warning row.
    void prepareForApplicationTermination(std::function<void(std::optional<std::string>)> completion);
    void markCleanApplicationExit();
    static constexpr double terminationWatchdogSeconds = 10.0;

private:
    struct Token {};

public:
    AppModel(Token, std::shared_ptr<AppPreferencesStore> preferencesStore,
                       AppEnvironment environment);

private:
    friend struct AppModelTestAccess;

    void checkExecutor() const;
    template <class T> const T& on(const T& field) const {
        checkExecutor();
        return field;
    }
    // The one way a published property changes.
    template <class T, class V> void publish(T& field, V&& value) {
        checkExecutor();
        if (willChange_) {
            willChange_();
        }
        field = std::forward<V>(value);
    }
    std::weak_ptr<AppModel> weakSelf() { return weak_from_this(); }
    // The file manager's late answer: a folder that was not shown calls `failed` on the
    // executor, or, without one, becomes the notice.
    AppEnvironment::ShownCallback whenNotShown(std::filesystem::path folder,
                                                         std::function<void()> failed);
    // Runs `body` with the model on its executor, if it still exists then.
    static void hop(const std::weak_ptr<AppModel>& weak,
                    const std::shared_ptr<platform::SerialExecutor>& executor,
                    std::function<void(AppModel&)> body);

    // Construction (+Construction.cpp)
    void construct();
    void loadDeviceIdentityAndService();
    std::pair<DeviceIdentity, std::shared_ptr<const SecureChannelV1Signer>> loadDeviceIdentity();
    void takeFailurePath();
    void publishFirstSnapshots(const std::shared_ptr<WorkspaceService>& service);
    void installEventHandlers(const std::shared_ptr<WorkspaceService>& service);
    void installCameraExtensionHandler();
    // The camera permission by the camera session's rule (a fact given by the
    // environment replaces it), and whether the session has a camera to open.
    int cameraAuthorizationStatus() const;
    // That permission as the diagnostics' "camera_permission_state" word.
    std::string cameraPermissionWord() const;
    void refreshOwnCamera();
    void scheduleCameraExtensionReadinessRefresh();
    void startWorkspaceListener(const std::shared_ptr<WorkspaceService>& service);
    void startStatisticsTimer();
    void statisticsTick();
    void writeStartupRows();
    void recordAppRow(std::string_view category, std::string_view event, std::string_view result,
                      DiagnosticDetails details);
    std::string displayName() const;

    // Events (+Events.cpp)
    void applyFeatures(const FeatureSnapshot& snapshot, const std::optional<std::string>& requestID,
                       Epoch epoch, bool fileSendAccepted,
                       std::optional<FileMeasurements> measurements);
    void applyVerifiedTransfer(const std::shared_ptr<WorkspaceService>& service,
                               const std::string& operationID, bool received, Epoch epoch,
                               const std::optional<std::string>& requestID);
    void applyCamera(const std::shared_ptr<WorkspaceService>& service,
                     const CameraSnapshot& snapshot, const DesktopWorkspaceSnapshot& workspace,
                     Epoch epoch);
    void applyCameraExtension(const CameraExtensionSnapshot& snapshot, bool hasService);

    // Snapshots (+Snapshots.cpp)
    void applyWorkspaceSnapshot(const DesktopWorkspaceSnapshot& snapshot, Epoch analyticsEpoch,
                                bool retainedBroadcastEnded);
    void applyScreenSnapshot(const ScreenSnapshot& snapshot, Epoch requestEpoch);
    void applyViewerSnapshot(const ViewerSnapshot& snapshot, Epoch requestEpoch);
    void observeAnalyticsFeatures(const FeatureSnapshot& snapshot,
                                  const FeatureSnapshot& current, Epoch requestEpoch,
                                  bool fileSendAccepted,
                                  std::optional<FileMeasurements> fileMeasurements);

    // Workspace presentation (+WorkspacePresentation.cpp)
    void updateWorkspacePresentation(const DesktopWorkspaceSnapshot& snapshot, Epoch analyticsEpoch,
                                     bool retainedBroadcastEnded);
    // Its steps, in this order; each reads the snapshot published before this one.
    void followAnalyticsJourney(const DesktopWorkspaceSnapshot& snapshot,
                                const std::optional<DesktopWorkspaceSnapshot>& previous,
                                Epoch analyticsEpoch);
    // Publishes the snapshot itself (and, without a retained broadcast, ends the workspace here).
    void presentLostConnection(const DesktopWorkspaceSnapshot& snapshot,
                               const std::optional<DesktopWorkspaceSnapshot>& previous,
                               const std::shared_ptr<WorkspaceService>& service);
    void presentWorkspaceEnd(const DesktopWorkspaceSnapshot& snapshot,
                             const std::optional<DesktopWorkspaceSnapshot>& previous,
                             bool retainedBroadcastEnded);
    void presentRequestOutcome(const DesktopWorkspaceSnapshot& snapshot,
                               const std::optional<DesktopWorkspaceSnapshot>& previous,
                               const std::shared_ptr<WorkspaceService>& service);
    void dropFileSelectionOfOtherWorkspace(const DesktopWorkspaceSnapshot& snapshot,
                                           const std::optional<DesktopWorkspaceSnapshot>& previous);
    void publishInformationalCard(BackgroundInformationalKind kind,
                                  const std::optional<DesktopWorkspaceSnapshot>& owner,
                                  const std::string& peerName,
                                  std::optional<WorkspaceOutcomeReason> endReason = std::nullopt);
    // The service's word on how the request's workspace ended; unspecified when it has none.
    WorkspaceOutcomeCause endCause(const std::optional<std::string>& requestID) const;
    void noteBusyNearby(const std::string& deviceID);
    std::optional<std::string> completedReceiveOperationID() const;
    // Drops the outcome's notice, and no other, once the outcome is gone.
    void clearRequestOutcomeCard();

    // First run (+FirstRun.cpp)
    void endOrCancelWorkspaceForFirstRun();

    // Home (+Home.cpp)
    std::string nextScreenConfiguration() const;

    // Background (+Background.cpp)
    std::optional<BackgroundExactOwner> currentActivityOwner(BackgroundActivityKind kind) const;
    bool approvalEffect(const BackgroundApprovalPresentation& approval, bool allowed);

    // Nearby computers and requests (+Nearby.cpp)
    void resolveAndRequest(std::vector<DnsSdWorkspaceService> routes,
                           std::optional<WorkspaceEntryIntent> journeyHint);
    void connectResolved(const std::shared_ptr<WorkspaceService>& service,
                         const NearbyDesktop& desktop,
                         std::optional<WorkspaceEntryIntent> journeyHint, bool directPath);
    // While the list is shown it follows the network: a host whose record the watch
    // saw and then lost goes, one it finds anew is listed, each with today's routes.
    void watchNearby(const std::optional<std::string>& excluding);
    void followNearby(const std::vector<DnsSdWorkspaceService>& services,
                      const std::optional<std::string>& excluding);
    void stopWatchingNearby();
    // No route of the instance answered: its row goes and the outcome names it.
    void presentUnreachedHost(const std::string& instance, const std::string& name,
                              const std::exception_ptr& error);
    void recordDiscoveryRow(std::string_view event, std::string_view result, std::string_view level,
                            DiagnosticDetails details, const std::exception* error);

    // Casting window (+Background.cpp)
    std::shared_ptr<DeviceCastingWindow>
    makeCastingWindow(const std::shared_ptr<WorkspaceService>& service) const;

    // Later parts, doing nothing until they land.
    void refreshShareLiveness(const std::shared_ptr<WorkspaceService>& service);
    void refreshShareLivenessTick();
    void configureSupportReporting();
    void resolveRepeatedSupportSuggestion(std::string_view category);

    // ---- Liveness, clipboard, screen and support helpers (part A) ----
    // Whether the screen phase counts as a running share.
    static bool shareIsLive(ScreenPhase phase);
    void applyShareLiveness(bool screenActive, std::uint64_t frameCount,
                            std::optional<std::int64_t> idleCaptureSamples = std::nullopt);
    // The 1 s tick's read of the pasteboard's change count.
    void observeLocalPasteboard();
    std::shared_ptr<platform::Pasteboard> localPasteboard() const;
    bool localPasteboardHasImage() const;
    bool localPasteboardHasText() const;
    void applyScreenTransition(const ScreenTransition& transition);
    // A host start that failed once it had begun: the share card names the cause,
    // so no notice is laid over it.
    static bool startFailureShownByCard(const ScreenTransition& transition);
    void recordSupportRow(std::string_view category, std::string_view event, std::string_view result,
                          std::string_view level, DiagnosticDetails details);
    void installSupportObserver(const std::shared_ptr<WorkspaceService>& service);

    AppEnvironment environment_;
    std::function<void()> willChange_;

    // Stored state, in declaration order.
    std::optional<DeviceIdentity> identity_;
    std::optional<std::string> identityError_;
    std::unique_ptr<FirstRunFlow> firstRunFlow_;
    bool isSearching_ = false;
    bool hasPerformedNearbySearch_ = false;
    std::vector<NearbyDesktop> nearbyDesktops_;
    std::vector<DnsSdWorkspaceService> nearbyDnsSdServices_;
    // Rows (by their list identifier) whose computer answered busy: left out of the
    // list, which shows only computers that can be connected to, until the next search.
    std::set<std::string> busyNearbyIDs_;
    // The last receive the window showed: the tray stops telling it.
    std::optional<std::string> seenReceiveOperationID_;
    std::optional<DesktopWorkspaceSnapshot> workspaceSnapshot_;
    std::optional<ScreenSnapshot> screenSnapshot_;
    WindowReturnSnapshot windowReturnSnapshot_ = WindowReturnSnapshot::idle();
    std::optional<ViewerSnapshot> viewerSnapshot_;
    bool hasDisplayedClientScreen_ = false;
    FeatureSnapshot featureSnapshot_ = FeatureSnapshot::inactive();
    CameraSnapshot cameraSnapshot_ = CameraSnapshot::idle();
    bool cameraUseDirectView_ = true;
    std::optional<std::string> cameraPurposeOperationID_;
    std::int64_t clipboardPasteboardChangeCount_ = 0;
    // The facts of one pasteboard at one change count (T).
    struct PasteboardFactsRead {
        std::weak_ptr<platform::Pasteboard> pasteboard;
        std::int64_t changeCount = 0;
        PasteboardFacts facts;
    };
    mutable std::optional<PasteboardFactsRead> pasteboardFacts_;
    std::unique_ptr<ShareLivenessModel> shareLivenessModel_;
    CameraExtensionStatusLogPolicy cameraExtensionStatusLogPolicy_;
    CameraExtensionSnapshot cameraExtensionSnapshot_;
    std::vector<TrustedDevice> trustedDevices_;
    ServiceAvailability serviceAvailability_ = ServiceAvailability::starting;
    std::optional<RequestOutcomePresentation> requestOutcome_;
    std::optional<std::string> remoteHostEndedPeerName_;
    std::optional<std::string> workspaceDisconnectedPeerName_;
    WorkspaceOutcomeCause workspaceEndCause_ = WorkspaceOutcomeCause::unspecified;
    bool broadcastControlInterrupted_ = false;
    bool isMainWindowVisible_ = true;
    bool isAppInForeground_ = true;
    std::optional<BackgroundInformationalStatus> backgroundInformationalStatus_;
    std::optional<std::string> acknowledgedJourneyConflictRequestID_;
    AppPreferences appPreferences_;
    LaunchAtLoginSnapshot launchAtLoginSnapshot_;
    bool hasScreenPermission_ = false;
    bool hasAccessibilityPermission_ = false;
    bool screenPermissionPrompted_ = false;
    bool accessibilityPermissionPrompted_ = false;
    bool hasCameraPermission_ = false;
    bool cameraPermissionRecoveryPresented_ = false;
    bool ownCameraAvailable_ = false;
    std::optional<std::string> notice_;
    // The shown notice that the peer's share did not start: a picture that then
    // arrives makes it untrue, and it goes by itself.
    std::optional<std::string> peerShareFailedNotice_;
    std::optional<std::string> serviceAttentionDetail_;
    // Host starts this model asked for and has not heard back from; the service's
    // failure notice of such a start is the card's to tell.
    int hostScreenStartsInFlight_ = 0;
    std::optional<SupportReportLaunchContext> supportSuggestion_;
    std::optional<SupportReportLaunchContext> supportReportContext_;
    std::shared_ptr<DesktopWorkspaceCoordinator> coordinator_;
    std::shared_ptr<WorkspaceService> workspaceService_;
    std::shared_ptr<AppPreferencesStore> preferencesStore_;
    std::shared_ptr<LaunchAtLoginController> launchAtLoginController_;
    std::shared_ptr<BackgroundExactActionGate> backgroundActionGate_;
    std::shared_ptr<LaunchStateStore> launchStateStore_;
    std::shared_ptr<SupportIncidentTracker> supportIncidentTracker_;
    std::shared_ptr<CameraExtensionManager> cameraExtensionManager_;
    std::map<std::string, std::vector<DnsSdWorkspaceService>> nearbyDnsSdRoutesByInstanceID_;
    std::shared_ptr<void> nearbyWatch_;
    std::uint64_t nearbyWatchGeneration_ = 0; // a report of an earlier watch is dropped
    std::set<std::string> nearbyWatchSeen_;   // instances the current watch reported
    bool statisticsTimerRunning_ = false;
    bool isPreparingFiles_ = false;
    std::optional<platform::Uuid> filePreparationID_;
    std::optional<std::string> fileSelectionWarning_;
    std::uint64_t cameraExtensionRefreshGeneration_ = 0; // a newer schedule cancels the older
    bool workspaceListenerStarted_ = false;
    bool localWorkspaceEndInProgress_ = false;
    // The newest workspace state the service delivered.
    std::optional<std::uint64_t> lastDeliveredWorkspaceVersion_;
    std::shared_ptr<AppAnalyticsJourney> analyticsJourney_;
    std::optional<std::string> analyticsRequestID_;
    bool applicationTerminationPending_ = false;
    // Incoming file offers already decided without asking, by operation.
    std::optional<std::string> autoDecidedFileOfferID_;

    // ---- What the files and the camera keep in the model (private) ----
    bool fileReceiveFolderExists() const;
    // The feature context's files: the preparation, the decision and the receive folder.
    void fillFileFacilities(AppFileFacilities& files);
    // The running preparation's cancellation; set while one runs.
    std::shared_ptr<platform::TaskCancellation> filePreparationTask_;
    // Brings the direct-output casting window forward; true when it is visible and key.
    bool showCastingWindowAgain();
    // Casting window
    // The window a peer's camera is watched in, while one was allowed.
    std::shared_ptr<DeviceCastingWindow> castingWindow_;
    // ---- Crash diagnostics ----
    std::shared_ptr<CrashDiagnosticCollector> crashDiagnosticCollector_;
    // ---- Lifecycle, permissions and termination ----
    class DisplaySleepFriendlyIdleSleepAssertion;
    void openPrivacyPane(std::string_view anchor);
    bool idleSleepWanted() const;
    void recordAppRowWithLevel(std::string_view event, std::string_view result, std::string_view level,
                               DiagnosticDetails details, const std::exception* error);
    std::shared_ptr<DisplaySleepFriendlyIdleSleepAssertion> idleSleepAssertion_;
};

} // namespace quandrel
