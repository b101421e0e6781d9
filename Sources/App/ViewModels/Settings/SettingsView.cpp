#include "QuandrelMacApp/ViewModels/Settings/MacUnifiedSettingsView.hpp"

#include "Platform/Http/Url.hpp"
#include "QuandrelMacApp/Presentation/Settings/MacSettingsCameraExtensionRow.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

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

MacUnifiedSettingsView::MacUnifiedSettingsView(ModelPort port, Actions actions, std::function<double()> now,
                                               std::shared_ptr<MacFolderChooser> folderChooser)
    : port_(std::move(port)), actions_(std::move(actions)), now_(std::move(now)),
      folderChooser_(std::move(folderChooser)) {
    analyticsOptIn_ = ask(port_.analyticsOptedIn);
}

bool MacUnifiedSettingsView::isInert() const {
    return ask(port_.applicationTerminationPending);
}

MacCameraExtensionSettingsStatus MacUnifiedSettingsView::liveCameraStatus() const {
    return port_.cameraExtensionStatus ? port_.cameraExtensionStatus() : MacCameraExtensionSettingsStatus{};
}

void MacUnifiedSettingsView::shown() {
    analyticsOptIn_ = ask(port_.analyticsOptedIn);
    call(port_.refreshTrustedDevices);
    call(port_.refreshPermissionStatus);
    cameraExtensionPresentation_.remember(liveCameraStatus());
    call(port_.refreshCameraExtension);
}

void MacUnifiedSettingsView::cameraExtensionSnapshotChanged(const MacCameraExtensionSettingsStatus& status) {
    cameraExtensionPresentation_.remember(status);
}

void MacUnifiedSettingsView::select(Section section) {
    if (isInert()) {
        return;
    }
    selection_ = section;
}

void MacUnifiedSettingsView::close() {
    if (isInert()) {
        return;
    }
    if (actions_.onClose) {
        actions_.onClose();
    } else {
        call(actions_.dismiss);
    }
}

void MacUnifiedSettingsView::cancelAction() {
    if (isInert()) {
        return;
    }
    if (removalCandidate_) {
        cancelRemoval();
        return;
    }
    close();
}

void MacUnifiedSettingsView::registerVersionTap() {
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

void MacUnifiedSettingsView::setLaunchAtLoginRequested(bool value) {
    if (!isInert()) {
        call(port_.setLaunchAtLoginRequested, value);
    }
}

void MacUnifiedSettingsView::openLoginItemsSettings() {
    if (!isInert()) {
        call(port_.openLoginItemsSettings);
    }
}

void MacUnifiedSettingsView::checkForUpdates() {
    if (!isInert()) {
        call(port_.checkForUpdates);
    }
}

void MacUnifiedSettingsView::openDownloads() {
    if (!isInert()) {
        call(port_.openDownloads);
    }
}

void MacUnifiedSettingsView::replayTutorial() {
    if (isInert()) {
        return;
    }
    call(port_.prepareForTutorialReplay);
    close();
}

void MacUnifiedSettingsView::requestScreenPermission() {
    if (!isInert()) {
        call(port_.requestScreenPermission);
    }
}

void MacUnifiedSettingsView::requestAccessibilityPermission() {
    if (!isInert()) {
        call(port_.requestAccessibilityPermission);
    }
}

void MacUnifiedSettingsView::openBetaReport() {
    if (!isInert()) {
        call(actions_.onBetaReport);
    }
}

std::optional<std::string> MacUnifiedSettingsView::supportCasesAddress(std::string_view portalOrigin) {
    std::string address = std::string(portalOrigin) + "/account/support";
    if (!platform::Url::parse(address)) {
        return std::nullopt;
    }
    return address;
}

void MacUnifiedSettingsView::viewMyReports() {
    if (isInert()) {
        return;
    }
    const auto address = supportCasesAddress(port_.portalOrigin);
    supportCasesOpenFailed_ = !address || !port_.openWebAddress || !port_.openWebAddress(*address);
}

void MacUnifiedSettingsView::enableCameraExtension() {
    if (!isInert() && macSettingsCameraMayActivate(liveCameraStatus())) {
        call(port_.activateCameraExtension);
    }
}

void MacUnifiedSettingsView::openCameraExtensionSettings() {
    if (!isInert() && macSettingsCameraMayOpenSettings(liveCameraStatus())) {
        call(port_.openCameraExtensionSettings);
    }
}

void MacUnifiedSettingsView::refreshCameraExtensionFromSettings() {
    if (!isInert() && macSettingsCameraCheckAgainRefreshes(liveCameraStatus())) {
        call(port_.refreshCameraExtension);
    }
}

void MacUnifiedSettingsView::setDiscoverable(bool value) {
    if (!isInert()) {
        call(port_.setDiscoverable, value);
    }
}

void MacUnifiedSettingsView::requestRemoval(std::string deviceID, std::string name) {
    if (!isInert()) {
        removalCandidate_ = RemovalCandidate{std::move(deviceID), std::move(name)};
    }
}

void MacUnifiedSettingsView::confirmRemoval() {
    if (isInert()) {
        return;
    }
    // However the dialog goes away, the candidate goes with it.
    const auto candidate = std::exchange(removalCandidate_, std::nullopt);
    if (candidate && port_.revokeTrustedDevice) {
        port_.revokeTrustedDevice(candidate->deviceID);
    }
}

void MacUnifiedSettingsView::cancelRemoval() {
    if (!isInert()) {
        removalCandidate_.reset();
    }
}

void MacUnifiedSettingsView::selectFrameRate(std::int64_t fps) {
    if (!isInert()) {
        call(port_.setHostScreenTargetFPS, fps);
    }
}

void MacUnifiedSettingsView::selectResolution(std::int64_t width) {
    if (!isInert()) {
        call(port_.setExtendResolutionWidth, width);
    }
}

void MacUnifiedSettingsView::setAllowControlRequests(bool value) {
    if (!isInert()) {
        call(port_.setAllowControlRequests, value);
    }
}

void MacUnifiedSettingsView::setConfirmIncomingFiles(bool value) {
    if (!isInert()) {
        call(port_.setConfirmIncomingFiles, value);
    }
}

void MacUnifiedSettingsView::revealReceiveFolder() {
    if (isInert()) {
        return;
    }
    const auto root = port_.fileReceiveRoot ? port_.fileReceiveRoot() : std::filesystem::path();
    const auto unavailable = MacStrings::fileManagerUnavailable() + " " + root.string();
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
    storageLocationMessage_ = MacStrings::fileCustomFolderUnavailable(root.string());
}

void MacUnifiedSettingsView::chooseFileReceiveFolder() {
    if (isInert() || !folderChooser_) {
        return;
    }
    const auto root = port_.fileReceiveRoot ? port_.fileReceiveRoot() : std::filesystem::path();
    MacFolderChooserRequest request{root.parent_path(), MacStrings::settingsStorageLocationChange(), true};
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
        storageLocationMessage_ = MacStrings::settingsStorageLocationNotWritable();
        return;
    }
    storageLocationMessage_.reset();
    call(port_.setFileReceiveFolder, std::optional<std::filesystem::path>(*chosen));
}

void MacUnifiedSettingsView::useDefaultReceiveFolder() {
    if (isInert() || ask(port_.fileTransferBlocksStorageChange)) {
        return;
    }
    storageLocationMessage_.reset();
    call(port_.setFileReceiveFolder, std::optional<std::filesystem::path>());
}

} // namespace quandrel
