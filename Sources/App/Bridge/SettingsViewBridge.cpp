#include "App/Bridge/SettingsViewBridge.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/Input/Input.hpp"

#include <QMetaObject>

#include <map>

namespace quandrel {

namespace {

SettingsUpdateFacts updateFacts(const std::shared_ptr<SoftwareUpdateController>& updates) {
    if (!updates) {
        return {};
    }
    const auto s = updates->snapshot();
    return {s.available, s.working, s.status, s.availableVersion, s.lastChecked, s.canOpenDownloads()};
}

} // namespace

SettingsView::ModelPort SettingsViewBridge::modelPort(const Dependencies& d) {
    const auto model = d.model;
    const auto updates = d.updates;
    SettingsView::ModelPort port;
    port.applicationTerminationPending = [model] { return model->applicationTerminationPending(); };
    port.analyticsOptedIn = d.analyticsOptedIn;
    port.refreshTrustedDevices = [model] { model->refreshTrustedDevices(); };
    port.refreshPermissionStatus = [model] { model->refreshPermissionStatus(); };
    port.cameraExtensionStatus = [model] {
        return CameraExtensionSettingsStatus::from(model->cameraExtensionSnapshot());
    };
    port.refreshCameraExtension = [model] {
        if (const auto& manager = model->cameraExtensionManager()) {
            manager->refresh();
        }
    };
    port.activateCameraExtension = [model] {
        if (const auto& manager = model->cameraExtensionManager()) {
            manager->activate();
        }
    };
    port.openCameraExtensionSettings = [model] { model->openCameraExtensionSettings(); };
    port.restartFirstRun = [model] { model->restartFirstRun(); };
    port.prepareForTutorialReplay = [model] { model->prepareForTutorialReplay(); };
    port.setLaunchAtLoginRequested = [model](bool value) { model->setLaunchAtLoginRequested(value); };
    port.openLoginItemsSettings = [model] { model->openLoginItemsSettings(); };
    port.requestScreenPermission = [model] { model->requestScreenPermission(); };
    port.requestAccessibilityPermission = [model] { model->requestAccessibilityPermission(); };
    port.checkForUpdates = [updates] {
        if (updates) {
            updates->check();
        }
    };
    port.openDownloads = [updates] {
        if (updates) {
            updates->openDownloads();
        }
    };
    port.setDiscoverable = [model](bool value) { model->setDiscoverable(value); };
    port.revokeTrustedDevice = [model](const std::string& id) { return model->revokeTrustedDevice(id); };
    port.setHostScreenTargetFPS = [model](std::int64_t fps) { model->setHostScreenTargetFPS(fps); };
    port.setExtendResolutionWidth = [model](std::int64_t width) { model->setExtendResolutionWidth(width); };
    port.setAllowControlRequests = [model](bool value) { model->setAllowControlRequests(value); };
    port.setConfirmIncomingFiles = [model](bool value) { model->setConfirmIncomingFiles(value); };
    port.openFileReceiveFolder = [model](std::function<void()> failed) {
        return model->openFileReceiveFolder(std::move(failed));
    };
    port.fileReceiveRoot = [model] { return model->fileReceiveRoot(); };
    port.fileTransferBlocksStorageChange = [model] { return model->fileTransferBlocksStorageChange(); };
    port.canWriteFolder = [](const std::filesystem::path& folder) { return AppModel::canWriteFolder(folder); };
    port.setFileReceiveFolder = [model](const std::optional<std::filesystem::path>& folder) {
        model->setFileReceiveFolder(folder);
    };
    port.openWebAddress = d.openWebAddress;
    port.portalOrigin = d.portalOrigin;
    return port;
}

SettingsView::Actions SettingsViewBridge::withStateChanged(SettingsView::Actions actions) {
    // The view lives inside this object: its late answers find it here.
    actions.stateChanged = [this, also = std::move(actions.stateChanged)] {
        if (also) {
            also();
        }
        scheduleChanged();
    };
    return actions;
}

SettingsViewBridge::SettingsViewBridge(Dependencies dependencies,
                                                           SettingsView::Actions actions, QString title,
                                                           QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)), title_(std::move(title)),
      texts_(settingsTexts()),
      view_(modelPort(dependencies_), withStateChanged(std::move(actions)),
            dependencies_.now ? dependencies_.now
                              : [] { return static_cast<double>(platform::monotonicNanoseconds()) / 1e9; },
            dependencies_.folderChooser) {
    if (dependencies_.changes) {
        subscription_ = dependencies_.changes->subscribe([this] { scheduleChanged(); });
    }
    if (dependencies_.updates) {
        updatesSubscription_ =
            dependencies_.updates->addObserver([this](const SoftwareUpdateSnapshot&) { scheduleChanged(); });
    }
    read();
}

SettingsViewBridge::~SettingsViewBridge() {
    if (dependencies_.changes) {
        dependencies_.changes->unsubscribe(subscription_);
    }
    if (dependencies_.updates) {
        dependencies_.updates->removeObserver(updatesSubscription_);
    }
}

SettingsViewValues SettingsViewBridge::currentValues() const {
    const auto& model = *dependencies_.model;
    SettingsViewValues values;
    values.inert = model.applicationTerminationPending();
    values.selection = view_.selection();
    values.isActiveClient = settingsIsActiveClient(model.workspaceSnapshot());
    values.analyticsOptIn = view_.analyticsOptIn();

    SettingsApplicationPageInputs app;
    app.launchAtLoginRequested = model.appPreferences().launchAtLoginRequested;
    app.launchAtLogin = model.launchAtLoginSnapshot();
    app.updates = updateFacts(dependencies_.updates);
    app.version = dependencies_.version;
    app.hasScreenPermission = model.hasScreenPermission();
    app.screenPermissionPrompted = model.screenPermissionPrompted();
    app.hasAccessibilityPermission = model.hasAccessibilityPermission();
    app.accessibilityPermissionPrompted = model.accessibilityPermissionPrompted();
    app.waylandSession = platform::desktopAsksBeforeInput();
    app.supportCasesOpenFailed = view_.supportCasesOpenFailed();
    app.trayHostRunning = !dependencies_.trayHostRunning || dependencies_.trayHostRunning();
    values.application = settingsApplicationPage(app);
    values.camera = settingsCameraExtensionRow(view_.cameraExtensionPresentation(),
                                                  CameraExtensionSettingsStatus::from(model.cameraExtensionSnapshot()));
    values.devices = settingsDevicesPage(model.home().localComputer.displayName, model.identity(),
                                            model.appPreferences().isDiscoverable, model.trustedDevices());
    if (const auto& candidate = view_.removalCandidate()) {
        values.removal = settingsRemovalDialog(candidate->name);
    }
    values.display = settingsDisplayPage(model.appPreferences(), model.screenSnapshot(), values.isActiveClient);
    values.files = settingsFilesPage(model.appPreferences(), model.fileTransferBlocksStorageChange(),
                                        view_.storageLocationMessage());
    return values;
}

void SettingsViewBridge::read() {
    // The camera row remembers every settled snapshot it sees.
    view_.cameraExtensionSnapshotChanged(
        CameraExtensionSettingsStatus::from(dependencies_.model->cameraExtensionSnapshot()));
    auto current = currentValues();
    if (shownValues_ && *shownValues_ == current) {
        return;
    }
    values_ = settingsValues(current);
    shownValues_ = std::move(current);
    emit changed();
}

void SettingsViewBridge::scheduleChanged() {
    if (changePending_) {
        return;
    }
    changePending_ = true;
    // After the model's change has landed (the callback comes before it).
    QMetaObject::invokeMethod(
        this,
        [this] {
            changePending_ = false;
            read();
        },
        Qt::QueuedConnection);
}

void SettingsViewBridge::shown() {
    view_.shown();
    scheduleChanged();
}

void SettingsViewBridge::select(const QString& section) {
    if (const auto parsed = parseSettingsSection(section.toStdString())) {
        view_.select(*parsed);
        read();
    }
}

void SettingsViewBridge::close() {
    view_.close();
}

void SettingsViewBridge::cancel() {
    view_.cancelAction();
    read();
}

void SettingsViewBridge::perform(const QString& action, const QVariant& argument) {
    using View = SettingsView;
    const auto flag = argument.toBool();
    const auto number = static_cast<std::int64_t>(argument.toLongLong());
    const auto name = action.toStdString();
    static const std::map<std::string, std::function<void(View&, bool, std::int64_t)>> plain = {
        {"versionTap", [](View& v, bool, std::int64_t) { v.registerVersionTap(); }},
        {"setLaunchAtLoginRequested", [](View& v, bool f, std::int64_t) { v.setLaunchAtLoginRequested(f); }},
        {"openLoginItemsSettings", [](View& v, bool, std::int64_t) { v.openLoginItemsSettings(); }},
        {"checkForUpdates", [](View& v, bool, std::int64_t) { v.checkForUpdates(); }},
        {"openDownloads", [](View& v, bool, std::int64_t) { v.openDownloads(); }},
        {"replayTutorial", [](View& v, bool, std::int64_t) { v.replayTutorial(); }},
        {"requestScreenPermission", [](View& v, bool, std::int64_t) { v.requestScreenPermission(); }},
        {"requestAccessibilityPermission", [](View& v, bool, std::int64_t) { v.requestAccessibilityPermission(); }},
        {"openBetaReport", [](View& v, bool, std::int64_t) { v.openBetaReport(); }},
        {"viewMyReports", [](View& v, bool, std::int64_t) { v.viewMyReports(); }},
        {"enableCameraExtension", [](View& v, bool, std::int64_t) { v.enableCameraExtension(); }},
        {"openCameraExtensionSettings", [](View& v, bool, std::int64_t) { v.openCameraExtensionSettings(); }},
        {"checkCameraExtensionAgain", [](View& v, bool, std::int64_t) { v.refreshCameraExtensionFromSettings(); }},
        {"setDiscoverable", [](View& v, bool f, std::int64_t) { v.setDiscoverable(f); }},
        {"confirmRemoval", [](View& v, bool, std::int64_t) { v.confirmRemoval(); }},
        {"cancelRemoval", [](View& v, bool, std::int64_t) { v.cancelRemoval(); }},
        {"selectFrameRate", [](View& v, bool, std::int64_t n) { v.selectFrameRate(n); }},
        {"selectResolution", [](View& v, bool, std::int64_t n) { v.selectResolution(n); }},
        {"setAllowControlRequests", [](View& v, bool f, std::int64_t) { v.setAllowControlRequests(f); }},
        {"setConfirmIncomingFiles", [](View& v, bool f, std::int64_t) { v.setConfirmIncomingFiles(f); }},
        {"revealReceiveFolder", [](View& v, bool, std::int64_t) { v.revealReceiveFolder(); }},
        {"useDefaultReceiveFolder", [](View& v, bool, std::int64_t) { v.useDefaultReceiveFolder(); }},
    };
    if (name == "chooseFileReceiveFolder") {
        // The chooser runs its own loop: not inside the button's click handler.
        QMetaObject::invokeMethod(
            this,
            [this] {
                view_.chooseFileReceiveFolder();
                scheduleChanged();
            },
            Qt::QueuedConnection);
        return;
    }
    if (name == "requestRemoval") {
        // The name the dialog shows is the device's name at the moment of the click.
        const auto id = argument.toString().toStdString();
        for (const auto& device : dependencies_.model->trustedDevices()) {
            if (device.deviceID == id) {
                view_.requestRemoval(device.deviceID, device.displayName);
                break;
            }
        }
    } else if (const auto found = plain.find(name); found != plain.end()) {
        found->second(view_, flag, number);
    } else {
        return;
    }
    // The window may have closed (and this object with it) inside the action: read later.
    scheduleChanged();
}

} // namespace quandrel
