// Construction and wiring: every long-lived object, the service last, then its
// first snapshots, settings, handlers, the refreshes, the timer and the listener.

#include "App/Model/AppModel.hpp"

#include "Core/SecureChannelV1/SecureChannelV1IdentityStore.hpp"
#include "App/Text/Strings.hpp"
#include "Workspace/Connectivity/Reception/WorkspaceWireContracts+Validator.hpp"
#include "Workspace/Discovery/Discovery.hpp"
#include "Workspace/FileTransfer/FileReceiveOperation.hpp"
#include "Workspace/Identity/SecureChannelIdentity.hpp"
#include "Workspace/Presentation/ServiceAttention.hpp"
#include "Workspace/Screen/Screen.hpp"

#include <exception>
#include <stdexcept>

namespace quandrel {

namespace {
constexpr std::string_view screenPromptedKey = "MacPermissions.ScreenRecordingPrompted";
constexpr std::string_view accessibilityPromptedKey = "MacPermissions.AccessibilityPrompted";
constexpr double statisticsInterval = 1.0; // seconds
constexpr std::array<double, 2> cameraExtensionRefreshDelays = {2.0, 5.0};

std::string thermalStateName(int state) {
    switch (state) {
    case 0:
        return "nominal";
    case 1:
        return "fair";
    case 2:
        return "serious";
    case 3:
        return "critical";
    default:
        return "unknown";
    }
}

const char* word(bool value) {
    return value ? "true" : "false";
}
} // namespace

std::shared_ptr<AppModel>
AppModel::make(std::shared_ptr<AppPreferencesStore> preferencesStore,
                         AppEnvironment environment) {
    environment = std::move(environment).completed();
    if (!environment.executor->isCurrent()) {
        throw std::logic_error("AppModel must be made on its executor");
    }
    if (!preferencesStore) {
        preferencesStore = std::make_shared<AppPreferencesStore>(environment.userDefaults);
    }
    auto model =
        std::make_shared<AppModel>(Token{}, std::move(preferencesStore), std::move(environment));
    model->construct();
    return model;
}

AppModel::~AppModel() = default;

// Steps that set stored state without announcing it: the objects in their
// order, the settings and permission flags, the identity and the service.
AppModel::AppModel(Token, std::shared_ptr<AppPreferencesStore> preferencesStore,
                                       AppEnvironment environment)
    : environment_(std::move(environment)), willChange_(environment_.willChange) {
    firstRunFlow_ = std::make_unique<FirstRunFlow>(
        FirstRunFlowStore{environment_.userDefaults},
        std::make_shared<UsageAnalyticsFirstRunConsent>(environment_.analytics));
    shareLivenessModel_ = std::make_unique<ShareLivenessModel>();
    launchAtLoginController_ = environment_.launchAtLoginController;
    backgroundActionGate_ = std::make_shared<BackgroundExactActionGate>();
    launchStateStore_ = environment_.launchStateStore;
    supportIncidentTracker_ = environment_.supportIncidentTracker;
    cameraExtensionManager_ = environment_.cameraExtensionManager;
    cameraExtensionSnapshot_ =
        CameraExtensionSnapshot::checking(environment_.cameraReceiverEnvironment);

    preferencesStore_ = std::move(preferencesStore);
    appPreferences_ = preferencesStore_->load();
    launchAtLoginSnapshot_ = {LaunchAtLoginState::disabled, std::nullopt};
    const auto& facts = environment_.facts;
    hasScreenPermission_ = facts.screenCaptureAllowed();
    hasAccessibilityPermission_ = facts.accessibilityAllowed();
    screenPermissionPrompted_ = environment_.userDefaults->boolValue(screenPromptedKey);
    accessibilityPermissionPrompted_ = environment_.userDefaults->boolValue(accessibilityPromptedKey);

    loadDeviceIdentityAndService();
    hasCameraPermission_ = cameraAuthorizationStatus() == 3;
}

std::pair<DeviceIdentity, std::shared_ptr<const SecureChannelV1Signer>>
AppModel::loadDeviceIdentity() {
    auto deviceIdentityStore = environment_.deviceIdentityStore();
    if (!deviceIdentityStore || !environment_.keychain) {
        throw std::runtime_error("No device identity store or keychain");
    }
    auto secureChannelStore = SecureChannelIdentity::makeStore(
        deviceIdentityStore,
        KeychainSecureChannelIdentityBackend(
            environment_.keychain, KeychainSecureChannelIdentityBackend::defaultService));
    std::shared_ptr<const SecureChannelV1Signer> signer;
    try {
        auto local = secureChannelStore->loadOrCreate();
        environment_.systemLog.notice(
            "SC1 identity key ready: fingerprint=" + local.fingerprint.substr(0, 8) +
            " storage=" + local.keyStorage + " regenerated=" + word(local.regenerated));
        signer = std::make_shared<const SecureChannelV1SoftwareSigner>(std::move(local.signer));
    } catch (const std::exception& error) {
        environment_.systemLog.error(std::string("SC1 identity key unavailable: ") + error.what());
    }
    return {deviceIdentityStore->loadOrCreate(), std::move(signer)};
}

void AppModel::loadDeviceIdentityAndService() {
    std::shared_ptr<const SecureChannelV1Signer> signer;
    try {
        auto [loaded, loadedSigner] = loadDeviceIdentity();
        identity_ = std::move(loaded);
        signer = std::move(loadedSigner);
        coordinator_ = std::make_shared<DesktopWorkspaceCoordinator>(
            identity_->deviceID, std::make_shared<UUIDMacWorkspaceIDFactory>());
    } catch (const std::exception&) {
        identity_.reset();
        identityError_ = Strings::identityUnavailable();
        coordinator_.reset();
        workspaceService_.reset();
        return;
    }

    // Peers accept a name of so many bytes: the service names this machine by what fits.
    const auto name = WorkspaceWireValidator::displayNameForTheWire(displayName());
    auto trustRegistry =
        std::make_shared<TrustRegistry>(std::make_shared<KeychainTrustedDeviceStore>(
            environment_.keychain, KeychainTrustedDeviceStore::defaultService));
    auto serviceEnvironment =
        CommercialRuntimeEnvironment::resolved(environment_.processEnvironment);
    const auto readiness =
        CameraReceiverReadiness::current(environment_.cameraReceiverEnvironment, false);
    auto secureChannel = SecureChannelV1ControlConfiguration::forBuild(identity_->deviceID, signer, {});
    // A host turns on binary file chunks and large files only for words of its own
    // offer; without them a client that saw them advertised would send chunks this
    // end refuses, and every file transfer would end the connection.
    secureChannel.localCapabilities =
        DiscoveryContract::hostCapabilities(readiness, secureChannel.advertisesCapability());
    auto service = WorkspaceService::make(
        *identity_, name, coordinator_, std::move(trustRegistry), appPreferences_.hostScreenTargetFPS,
        DiscoveryContract::clientCapabilities(), readiness, nullptr, std::move(serviceEnvironment),
        std::move(secureChannel), environment_.sessionHistory, environment_.serviceDependencies());
    if (environment_.hostInterfaceSource) {
        service->setHostInterfaceSource(environment_.hostInterfaceSource);
    }
    environment_.systemLog.notice(
        std::string("SC1 control channel mode=required downgrade_allowed=false identity_key=") +
        (signer ? "ready" : "missing"));
    workspaceService_ = std::move(service);
}

std::string AppModel::displayName() const {
    if (auto name = environment_.hostName(); name && !name->empty()) {
        return *name;
    }
    return Strings::thisMac();
}

void AppModel::construct() {
    const auto service = workspaceService_;
    if (service) {
        publishFirstSnapshots(service);
        service->setDiscoverable(appPreferences_.isDiscoverable);
        service->setControlRequestsEnabled(appPreferences_.allowControlRequests);
        installEventHandlers(service);
        installCameraExtensionHandler();
        cameraExtensionManager_->refresh();
        scheduleCameraExtensionReadinessRefresh();
        startStatisticsTimer();
    } else {
        publish(workspaceSnapshot_, std::nullopt);
        publish(broadcastControlInterrupted_, false);
        publish(screenSnapshot_, std::nullopt);
        publish(viewerSnapshot_, std::nullopt);
        publish(hasDisplayedClientScreen_, false);
        publish(featureSnapshot_, FeatureSnapshot::inactive());
        publish(cameraSnapshot_, CameraSnapshot::idle());
    }
    if (service) {
        startWorkspaceListener(service);
    }
    configureSupportReporting();
    publish(launchAtLoginSnapshot_,
            launchAtLoginController_->reconcile(appPreferences_.launchAtLoginRequested));
    if (service) {
        writeStartupRows();
    }
}

void AppModel::publishFirstSnapshots(const std::shared_ptr<WorkspaceService>& service) {
    publish(workspaceSnapshot_, coordinator_->current());
    publish(screenSnapshot_, service->screenCoordinator().snapshot());
    publish(windowReturnSnapshot_, service->windowReturnSnapshot());
    publish(viewerSnapshot_, service->viewerCoordinator().snapshot());
    publish(featureSnapshot_, service->featureCoordinator().snapshot());
    publish(cameraSnapshot_, service->cameraSnapshot());
    refreshShareLiveness(service);
    publish(serviceAvailability_, service->availability());
}

void AppModel::installCameraExtensionHandler() {
    std::weak_ptr<AppModel> weak = weakSelf();
    std::weak_ptr<WorkspaceService> weakService = workspaceService_;
    auto executor = environment_.executor;
    cameraExtensionManager_->setSnapshotHandler(
        [weak, weakService, executor](const CameraExtensionSnapshot& snapshot) {
            executor->async([weak, weakService, snapshot] {
                auto model = weak.lock();
                if (model) {
                    model->publish(model->cameraExtensionSnapshot_, snapshot);
                }
                // The service learns of readiness even when the model is gone.
                if (auto service = weakService.lock()) {
                    service->updateCameraReceiverReadiness(snapshot.readiness);
                }
                if (model) {
                    model->applyCameraExtension(snapshot, model->workspaceService_ != nullptr);
                }
            });
        });
}

void AppModel::scheduleCameraExtensionReadinessRefresh() {
    checkExecutor();
    const auto generation = ++cameraExtensionRefreshGeneration_;
    std::weak_ptr<AppModel> weak = weakSelf();
    // Each step sleeps its delay, then refreshes unless a newer schedule or the
    // model's end cancelled it. The waiting job holds the steps, so they hold the
    // executor only weakly.
    std::weak_ptr<platform::SerialExecutor> weakExecutor = environment_.executor;
    auto step = std::make_shared<std::function<void(std::size_t)>>();
    *step = [weak, weakExecutor, generation, weakStep = std::weak_ptr(step)](std::size_t index) {
        auto executor = weakExecutor.lock();
        if (index >= cameraExtensionRefreshDelays.size() || !executor) {
            return;
        }
        auto next = weakStep.lock();
        executor->asyncAfter(cameraExtensionRefreshDelays[index], [weak, generation, index, next] {
            auto model = weak.lock();
            if (!model || model->cameraExtensionRefreshGeneration_ != generation) {
                return;
            }
            model->cameraExtensionManager_->refresh();
            if (next) {
                (*next)(index + 1);
            }
        });
    };
    (*step)(0);
}

void AppModel::startStatisticsTimer() {
    statisticsTimerRunning_ = true;
    std::weak_ptr<AppModel> weak = weakSelf();
    auto executor = environment_.executor;
    executor->asyncAfter(statisticsInterval, [weak] {
        if (auto model = weak.lock()) {
            model->statisticsTick();
            model->startStatisticsTimer();
        }
    });
}

void AppModel::statisticsTick() {
    checkExecutor();
    observeLocalPasteboard();
    refreshShareLivenessTick();
}

void AppModel::startWorkspaceListener(const std::shared_ptr<WorkspaceService>& service) {
    checkExecutor();
    if (workspaceListenerStarted_) {
        return;
    }
    workspaceListenerStarted_ = true;
    std::weak_ptr<AppModel> weak = weakSelf();
    std::weak_ptr<WorkspaceService> weakService = service;
    auto executor = environment_.executor;
    const auto port = environment_.listenerPort;
    auto receiveRoot = fileReceiveRoot();
    environment_.dispatchGlobal(platform::QualityOfService::utility, [weak, weakService, executor, port,
                                                                      receiveRoot = std::move(receiveRoot)] {
        auto strongService = weakService.lock();
        if (!strongService) {
            return;
        }
        // No receive runs before the listener does: whatever is staged is a leftover
        // of a run that never finished its receive.
        FileReceiveOperation::sweepStaging(receiveRoot);
        try {
            strongService->startListener(port);
        } catch (const std::exception&) {
            hop(weak, executor, [port](AppModel& model) {
                model.publish(model.notice_,
                              noticeText({WorkspaceNoticeKind::Case::connectionServiceStartFailed,
                                          std::to_string(port)}));
            });
        }
        std::vector<TrustedDevice> devices;
        try {
            devices = strongService->trustedDevices();
        } catch (const std::exception&) {
            devices.clear();
        }
        // The model, which alone may end the service, ends it on its executor.
        strongService.reset();
        hop(weak, executor, [devices = std::move(devices)](AppModel& model) {
            model.publish(model.trustedDevices_, devices);
        });
    });
}

void AppModel::recordAppRow(std::string_view category, std::string_view event,
                                      std::string_view result, DiagnosticDetails details) {
    if (!workspaceService_) {
        return;
    }
    std::string sessionID = "none";
    std::string correlationID = "none";
    if (workspaceSnapshot_) {
        sessionID = workspaceSnapshot_->sessionID.value_or("none");
        correlationID = workspaceSnapshot_->requestID.value_or("none");
    }
    workspaceService_->diagnostics().record(category, event, result, "INFO", sessionID, correlationID,
                                            details, nullptr, environment_.now());
}

void AppModel::writeStartupRows() {
    const auto& facts = environment_.facts;
    recordAppRow("app", "app_started", "started",
                 {{"reason_code", "process_started"},
                  {"release_channel", std::string(toString(facts.releaseChannel()))},
                  {"workspace_listener_started", word(workspaceListenerStarted_)}});
    recordAppRow("app", "model_ready", "ready",
                 {{"screen_permission_state", hasScreenPermission_ ? "allowed" : "not_allowed"},
                  {"accessibility_permission_state", hasAccessibilityPermission_ ? "allowed" : "not_allowed"},
                  {"camera_permission_state", cameraPermissionWord()},
                  {"launch_marker_status",
                   launchStateStore_->hasPersistentCurrentLaunchMarker() ? "persistent" : "unavailable"},
                  {"low_power_mode", word(facts.lowPowerMode())},
                  {"thermal_state", thermalStateName(facts.thermalState())}});
}

void AppModel::checkExecutor() const {
    if (!environment_.executor->isCurrent()) {
        throw std::logic_error("AppModel used off its executor");
    }
}

void AppModel::hop(const std::weak_ptr<AppModel>& weak,
                             const std::shared_ptr<platform::SerialExecutor>& executor,
                             std::function<void(AppModel&)> body) {
    executor->async([weak, body = std::move(body)] {
        if (auto model = weak.lock()) {
            body(*model);
        }
    });
}

void AppModel::setWillChange(std::function<void()> willChange) {
    checkExecutor();
    willChange_ = std::move(willChange);
}

void AppModel::setCameraUseDirectView(bool value) {
    publish(cameraUseDirectView_, value);
}

void AppModel::setCameraPermissionRecoveryPresented(bool value) {
    publish(cameraPermissionRecoveryPresented_, value);
}

void AppModel::setNotice(std::optional<std::string> notice) {
    publish(notice_, std::move(notice));
}

AppFeatureContext AppModel::featureContext(std::function<void()> changed) {
    // Filled member by member, so a member added to the context needs no edit here.
    AppFeatureContext context{};
    context.service = workspaceService();
    context.executor = executor();
    context.changed = std::move(changed);
    const std::weak_ptr<AppModel> weak = weak_from_this();
    context.notice = [weak](std::string text) {
        if (const auto model = weak.lock()) {
            model->setNotice(std::move(text));
        }
    };
    context.ownsActivity = [weak](BackgroundActivityKind kind) {
        const auto model = weak.lock();
        return model && model->matchesCurrentActivityOwner(kind, std::nullopt);
    };
    context.features = [weak] {
        const auto model = weak.lock();
        return model ? model->featureSnapshot() : FeatureSnapshot::inactive();
    };
    context.pasteboard = [weak] {
        const auto model = weak.lock();
        if (!model || !model->canObserveLocalClipboard()) {
            return AppPasteboardFacts{};
        }
        const auto facts = model->localPasteboardFacts();
        return AppPasteboardFacts{true, facts.hasImage, facts.hasText, model->canSendClipboardContent()};
    };
    fillFileFacilities(context.files);
    // What a start on the desktop and a stop of its offer read.
    context.screenCaptureAllowed = [weak] {
        const auto model = weak.lock();
        return model && model->environment_.facts.screenCaptureAllowed();
    };
    context.accessibilityAllowed = [weak] {
        const auto model = weak.lock();
        return model && model->environment_.facts.accessibilityAllowed();
    };
    context.windowSystem = environment_.windowSystem;
    context.dispatchGlobal = environment_.dispatchGlobal;
    context.ownsExactActivity = [weak](BackgroundActivityKind kind,
                                       const std::optional<BackgroundExactOwner>& expected) {
        const auto model = weak.lock();
        return model && model->matchesCurrentActivityOwner(kind, expected);
    };
    context.workspace = [weak] {
        const auto model = weak.lock();
        return model ? model->workspaceSnapshot() : std::nullopt;
    };
    context.screen = [weak] {
        const auto model = weak.lock();
        return model ? model->screenSnapshot() : std::nullopt;
    };
    context.republishFeatures = [weak] {
        if (const auto model = weak.lock(); model && model->workspaceService_) {
            model->publish(model->featureSnapshot_,
                           model->workspaceService_->featureCoordinator().snapshot());
        }
    };
    // What viewing the peer's screen reads.
    context.publishViewer = [weak](const ViewerSnapshot& snapshot) {
        if (const auto model = weak.lock()) {
            model->publish(model->viewerSnapshot_, snapshot);
        }
    };
    context.stopViewedScreen = [weak] {
        if (const auto model = weak.lock()) {
            model->stopScreen();
        }
    };
    // What the host's screen share reads.
    context.hostScreen.start = [weak] {
        if (const auto model = weak.lock()) {
            model->startScreen();
        }
    };
    context.hostScreen.stop = [weak](const std::optional<ScreenOfferFrame>& offer) {
        if (const auto model = weak.lock()) {
            model->stopScreen(std::nullopt, offer);
        }
    };
    context.hostScreen.previewWindowReturn = [weak] {
        if (const auto model = weak.lock()) {
            model->previewWindowReturn();
        }
    };
    context.hostScreen.windowReturnPhase = [weak] {
        const auto model = weak.lock();
        return model ? model->windowReturnSnapshot().phase : WindowReturnPhase::idle;
    };
    context.hostScreen.openDisplayArrangementSettings = [weak] {
        if (const auto model = weak.lock()) {
            model->openDisplayArrangementSettings();
        }
    };
    context.hostScreen.setMode = [weak](ScreenMode mode) {
        if (const auto model = weak.lock()) {
            model->screenModeBinding().set(mode);
        }
    };
    // What the camera's stream operations read.
    context.cameraSnapshot = [weak] {
        const auto model = weak.lock();
        return model ? model->cameraSnapshot() : CameraSnapshot::idle();
    };
    context.showCastingWindow = [weak] {
        const auto model = weak.lock();
        return model && model->showCastingWindowAgain();
    };
    context.launchCameraViewer = [weak] {
        const auto model = weak.lock();
        return model && model->environment_.launchApplication(model->environment_.cameraViewerDesktopIDs);
    };
    context.refreshCameraExtension = [weak] {
        if (const auto model = weak.lock()) {
            model->refreshCameraExtension();
        }
    };
    context.decideApproval = [weak](const BackgroundApprovalPresentation& approval, bool allowed) {
        if (const auto model = weak.lock()) {
            (void)model->decideBackgroundApproval(approval, allowed);
        }
    };
    context.recordAppRow = [weak](std::string_view event, std::string_view result) {
        if (const auto model = weak.lock()) {
            model->recordAppRow("app", event, result, {});
        }
    };
    context.logError = [weak](std::string text) {
        if (const auto model = weak.lock()) {
            model->environment_.systemLog.error(text);
        }
    };
    return context;
}

void AppModel::fillFileFacilities(AppFileFacilities& files) {
    const std::weak_ptr<AppModel> weak = weak_from_this();
    files.preparing = [weak] {
        const auto model = weak.lock();
        return model && model->filePreparationTask_ != nullptr;
    };
    files.beginPreparation = [weak](std::shared_ptr<platform::TaskCancellation> task, platform::Uuid id) {
        if (const auto model = weak.lock()) {
            model->filePreparationID_ = id;
            model->publish(model->isPreparingFiles_, true);
            model->publish(model->fileSelectionWarning_, std::nullopt);
            model->filePreparationTask_ = std::move(task);
        }
    };
    files.endPreparation = [weak](const platform::Uuid& id) {
        const auto model = weak.lock();
        if (!model || model->filePreparationID_ != id) {
            return false;
        }
        model->filePreparationTask_.reset();
        model->filePreparationID_.reset();
        model->publish(model->isPreparingFiles_, false);
        return true;
    };
    files.cancelPreparation = [weak] {
        if (const auto model = weak.lock(); model && model->filePreparationTask_) {
            model->filePreparationTask_->cancel();
        }
    };
    files.warn = [weak](std::optional<std::string> warning) {
        if (const auto model = weak.lock()) {
            model->publish(model->fileSelectionWarning_, std::move(warning));
        }
    };
    files.decide = [weak](bool accepted, const std::optional<FileOfferFrame>& offer) {
        const auto model = weak.lock();
        return model && model->decideFileOffer(accepted, offer);
    };
    files.showReceiveFolder = [weak] {
        const auto model = weak.lock();
        return model && model->openFileReceiveFolder();
    };
    files.chooseFiles = [chooser = environment_.fileChooser](
                            std::string title,
                            std::function<void(std::optional<std::vector<std::filesystem::path>>)> answer) {
        if (chooser) {
            chooser->chooseFiles(title, std::move(answer));
        }
    };
    files.revealFiles = environment_.revealFiles;
}

void AppModel::showServiceAttentionDetail() {
    switch (serviceAttention(on(serviceAvailability_))) {
    case ServiceAttention::none:
        return;
    case ServiceAttention::noUsableNetwork:
        publish(notice_, std::optional<std::string>(
                             serviceAttentionDetail_.value_or(Strings::noticeDiscoveryNoUsableLocalAddress())));
        return;
    case ServiceAttention::serviceStopped:
        publish(notice_, std::optional<std::string>(serviceAttentionDetail_.value_or(Strings::statusStopped())));
        return;
    }
}

void AppModel::clearRequestOutcome() {
    publish(requestOutcome_, std::optional<RequestOutcomePresentation>{});
}

void AppModel::clearSupportSuggestion() {
    publish(supportSuggestion_, std::optional<SupportReportLaunchContext>{});
}

} // namespace quandrel
