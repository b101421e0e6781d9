#include "App/ViewModels/Settings/SettingsView.hpp"

#include "Platform/Http/Url.hpp"
#include "App/Presentation/Settings/SettingsCameraExtensionRow.hpp"
#include "App/Text/Strings.hpp"

#include <utility>

namespace quandrel {

namespace {

template <class F, class... A> void call(const F& f, A&&... arguments) {
    if (f) {
        f(std::forward<A>(arguments)...);
    }
}

template <class F> bool ask(const F& f) {
    return f && f();
}

} // namespace

SettingsView::SettingsView(ModelPort port, Actions actions, std::function<double()> now,
                                               std::shared_ptr<FolderChooser> folderChooser)
    : port_(std::move(port)), actions_(std::move(actions)), now_(std::move(now)),
      folderChooser_(std::move(folderChooser)) {
    analyticsOptIn_ = ask(port_.analyticsOptedIn);
}

bool SettingsView::isInert() const {
    return ask(port_.applicationTerminationPending);
}

CameraExtensionSettingsStatus SettingsView::liveCameraStatus() const {
    return port_.cameraExtensionStatus ? port_.cameraExtensionStatus() : CameraExtensionSettingsStatus{};
}

void SettingsView::shown() {
    analyticsOptIn_ = ask(port_.analyticsOptedIn);
    call(port_.refreshTrustedDevices);
    call(port_.refreshPermissionStatus);
    cameraExtensionPresentation_.remember(liveCameraStatus());
    call(port_.refreshCameraExtension);
}

void SettingsView::cameraExtensionSnapshotChanged(const CameraExtensionSettingsStatus& status) {
    cameraExtensionPresentation_.remember(status);
}

void SettingsView::select(Section section) {
    if (isInert()) {
        return;
    }
    selection_ = section;
}

void SettingsView::close() {
    if (isInert()) {
        return;
    }
    if (actions_.onClose) {
        actions_.onClose();
    } else {
        call(actions_.dismiss);
    }
}

void SettingsView::cancelAction() {
    if (isInert()) {
        return;
    }
    if (removalCandidate_) {
        cancelRemoval();
        return;
    }
    close();
}

void SettingsView::registerVersionTap() {
    if (isInert()) {
        return;
    }
    const double now = now_ ? now_() : 0;
    if (!lastVersionTap_ || now - *lastVersionTap_ > versionTapInterval) {
        versionTaps_ = 1;
    } else {
        ++versionTaps_;
    }
    lastVersionTap_ = now;
    if (versionTaps_ >= versionTapsToRestart) {
        versionTaps_ = 0;
        call(port_.restartFirstRun);
        close();
    }
}

void SettingsView::setLaunchAtLoginRequested(bool value) {
    if (!isInert()) {
        call(port_.setLaunchAtLoginRequested, value);
    }
}

void SettingsView::openLoginItemsSettings() {
    if (!isInert()) {
        call(port_.openLoginItemsSettings);
    }
}

void SettingsView::checkForUpdates() {
    if (!isInert()) {
        call(port_.checkForUpdates);
    }
}

void SettingsView::openDownloads() {
    if (!isInert()) {
        call(port_.openDownloads);
    }
}

void SettingsView::replayTutorial() {
    if (isInert()) {
        return;
    }
    call(port_.prepareForTutorialReplay);
    close();
}

void SettingsView::requestScreenPermission() {
    if (!isInert()) {
        call(port_.requestScreenPermission);
    }
}

void SettingsView::requestAccessibilityPermission() {
    if (!isInert()) {
        call(port_.requestAccessibilityPermission);
    }
}

void SettingsView::openBetaReport() {
    if (!isInert()) {
        call(actions_.onBetaReport);
    }
}

std::optional<std::string> SettingsView::supportCasesAddress(std::string_view portalOrigin) {
    std::string address = std::string(portalOrigin) + "/account/support";
    if (!platform::Url::parse(address)) {
        return std::nullopt;
    }
    return address;
}

void SettingsView::viewMyReports() {
    if (isInert()) {
        return;
    }
    const auto address = supportCasesAddress(port_.portalOrigin);
    supportCasesOpenFailed_ = !address || !port_.openWebAddress || !port_.openWebAddress(*address);
}

void SettingsView::enableCameraExtension() {
    if (!isInert() && settingsCameraMayActivate(liveCameraStatus())) {
        call(port_.activateCameraExtension);
    }
}

void SettingsView::openCameraExtensionSettings() {
    if (!isInert() && settingsCameraMayOpenSettings(liveCameraStatus())) {
        call(port_.openCameraExtensionSettings);
    }
}

void SettingsView::refreshCameraExtensionFromSettings() {
    if (!isInert() && settingsCameraCheckAgainRefreshes(liveCameraStatus())) {
        call(port_.refreshCameraExtension);
    }
}

void SettingsView::setDiscoverable(bool value) {
    if (!isInert()) {
        call(port_.setDiscoverable, value);
    }
}

void SettingsView::requestRemoval(std::string deviceID, std::string name) {
    if (!isInert()) {
        removalCandidate_ = RemovalCandidate{std::move(deviceID), std::move(name)};
    }
}

void SettingsView::confirmRemoval() {
    if (isInert()) {
        return;
    }
    // However the dialog goes away, the candidate goes with it.
    const auto candidate = std::exchange(removalCandidate_, std::nullopt);
    if (candidate && port_.revokeTrustedDevice) {
        port_.revokeTrustedDevice(candidate->deviceID);
    }
}

void SettingsView::cancelRemoval() {
    if (!isInert()) {
        removalCandidate_.reset();
    }
}

void SettingsView::selectFrameRate(std::int64_t fps) {
    if (!isInert()) {
        call(port_.setHostScreenTargetFPS, fps);
    }
}

void SettingsView::selectResolution(std::int64_t width) {
    if (!isInert()) {
        call(port_.setExtendResolutionWidth, width);
    }
}

void SettingsView::setAllowControlRequests(bool value) {
    if (!isInert()) {
        call(port_.setAllowControlRequests, value);
    }
}

void SettingsView::setConfirmIncomingFiles(bool value) {
    if (!isInert()) {
        call(port_.setConfirmIncomingFiles, value);
    }
}

void SettingsView::revealReceiveFolder() {
    if (isInert()) {
        return;
    }
    const auto root = port_.fileReceiveRoot ? port_.fileReceiveRoot() : std::filesystem::path();
    const auto unavailable = Strings::fileManagerUnavailable() + " " + root.string();
    // The opener started, then failed (xdg-open without a file manager): said as a failed start is.
    auto failed = [this, alive = std::weak_ptr<char>(alive_), unavailable] {
        if (alive.expired()) {
            return;
        }
        storageLocationMessage_ = unavailable;
        call(actions_.stateChanged);
    };
    if (port_.openFileReceiveFolder && port_.openFileReceiveFolder(std::move(failed))) {
        storageLocationMessage_.reset();
        return;
    }
    // The folder is there: what failed is every way of showing it.
    std::error_code error;
    if (!root.empty() && std::filesystem::is_directory(root, error)) {
        storageLocationMessage_ = unavailable;
        return;
    }
    storageLocationMessage_ = Strings::fileCustomFolderUnavailable(root.string());
}

void SettingsView::chooseFileReceiveFolder() {
    if (isInert() || !folderChooser_) {
        return;
    }
    const auto root = port_.fileReceiveRoot ? port_.fileReceiveRoot() : std::filesystem::path();
    FolderChooserRequest request{root.parent_path(), Strings::settingsStorageLocationChange(), true};
    if (ask(port_.fileTransferBlocksStorageChange)) {
        return;
    }
    const auto chosen = folderChooser_->chooseFolder(request);
    if (!chosen || chosen->empty()) {
        return;
    }
    // A transfer may have started while the chooser was open.
    if (ask(port_.fileTransferBlocksStorageChange) || isInert()) {
        return;
    }
    if (!port_.canWriteFolder || !port_.canWriteFolder(*chosen)) {
        storageLocationMessage_ = Strings::settingsStorageLocationNotWritable();
        return;
    }
    storageLocationMessage_.reset();
    call(port_.setFileReceiveFolder, std::optional<std::filesystem::path>(*chosen));
}

void SettingsView::useDefaultReceiveFolder() {
    if (isInert() || ask(port_.fileTransferBlocksStorageChange)) {
        return;
    }
    storageLocationMessage_.reset();
    call(port_.setFileReceiveFolder, std::optional<std::filesystem::path>());
}

} // namespace quandrel
