#pragma once

// The settings window's content as plain state: the selected section, the
// short-lived messages, the device awaiting removal, the hidden version-tap
// gesture and the camera row's remembered status. Every action is one call of
// the model, the update checker, the analytics facade or an opener, reached
// through ports; while the application quits every action is inert.

#include "App/Presentation/Kit/CameraExtensionSettingsStatus.hpp"
#include "App/Presentation/Settings/SettingsSurfacePresentation.hpp"
#include "App/ViewModels/Settings/FolderChooser.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class SettingsView {
public:
    using Section = SettingsSection;

    static constexpr double versionTapInterval = 2.0; // seconds; a tap exactly this late still counts
    static constexpr int versionTapsToRestart = 5;

    struct RemovalCandidate {
        std::string deviceID;
        std::string name;
        bool operator==(const RemovalCandidate&) const = default;
    };

    // What the view asks of the model, the checker, the analytics facade and the
    // desktop. Empty functions do nothing (and read as false or none).
    struct ModelPort {
        std::function<bool()> applicationTerminationPending;
        std::function<bool()> analyticsOptedIn;
        std::function<void()> refreshTrustedDevices;
        std::function<void()> refreshPermissionStatus;
        std::function<CameraExtensionSettingsStatus()> cameraExtensionStatus;
        std::function<void()> refreshCameraExtension;
        std::function<void()> activateCameraExtension;
        std::function<void()> openCameraExtensionSettings;
        std::function<void()> restartFirstRun;
        std::function<void()> prepareForTutorialReplay;
        std::function<void(bool)> setLaunchAtLoginRequested;
        std::function<void()> openLoginItemsSettings;
        std::function<void()> requestScreenPermission;
        std::function<void()> requestAccessibilityPermission;
        std::function<void()> checkForUpdates;
        std::function<void()> openDownloads;
        std::function<void(bool)> setDiscoverable;
        // False when the service refused; the model then shows its notice.
        std::function<bool(const std::string& deviceID)> revokeTrustedDevice;
        std::function<void(std::int64_t)> setHostScreenTargetFPS;
        std::function<void(std::int64_t)> setExtendResolutionWidth;
        std::function<void(bool)> setAllowControlRequests;
        std::function<void(bool)> setConfirmIncomingFiles;
        // True when the file manager was asked; `failed` is called on the model's
        // executor should the opener fail after it started.
        std::function<bool(std::function<void()> failed)> openFileReceiveFolder;
        std::function<std::filesystem::path()> fileReceiveRoot;
        std::function<bool()> fileTransferBlocksStorageChange;
        std::function<bool(const std::filesystem::path&)> canWriteFolder;
        std::function<void(const std::optional<std::filesystem::path>&)> setFileReceiveFolder;
        // Opens a web address in the default browser; true when it was opened.
        std::function<bool(const std::string& address)> openWebAddress;
        std::string portalOrigin;
    };

    struct Actions {
        std::function<void()> onBetaReport;
        std::function<void()> onClose; // optional: without it `dismiss` closes the view
        std::function<void()> dismiss;
        // The state changed outside an action (a late answer): optional.
        std::function<void()> stateChanged;
    };

    // `now` is monotonic seconds.
    SettingsView(ModelPort port, Actions actions, std::function<double()> now,
                           std::shared_ptr<FolderChooser> folderChooser = nullptr);

    // ---- State ----
    Section selection() const { return selection_; }
    const CameraExtensionSettingsPresentation& cameraExtensionPresentation() const {
        return cameraExtensionPresentation_;
    }
    bool supportCasesOpenFailed() const { return supportCasesOpenFailed_; }
    bool analyticsOptIn() const { return analyticsOptIn_; }
    const std::optional<std::string>& storageLocationMessage() const { return storageLocationMessage_; }
    int versionTaps() const { return versionTaps_; }
    const std::optional<RemovalCandidate>& removalCandidate() const { return removalCandidate_; }
    bool isInert() const;

    // ---- Surface ----
    // The steps each time the surface is shown.
    void shown();
    // Every change of the model's camera-extension snapshot.
    void cameraExtensionSnapshotChanged(const CameraExtensionSettingsStatus& status);
    void select(Section section);
    void close();
    // Escape: closes the removal dialog when it is open, else the settings.
    void cancelAction();
    void registerVersionTap();

    // ---- App page and its camera row ----
    void setLaunchAtLoginRequested(bool value);
    void openLoginItemsSettings();
    void checkForUpdates();
    void openDownloads();
    void replayTutorial();
    void requestScreenPermission();
    void requestAccessibilityPermission();
    void openBetaReport();
    void viewMyReports();
    // The support page's address, or none when it is not a valid address.
    static std::optional<std::string> supportCasesAddress(std::string_view portalOrigin);
    void enableCameraExtension();
    void openCameraExtensionSettings();
    void refreshCameraExtensionFromSettings();

    // ---- Devices page and the removal dialog ----
    void setDiscoverable(bool value);
    void requestRemoval(std::string deviceID, std::string name);
    void confirmRemoval();
    void cancelRemoval();

    // ---- Display & Control page ----
    void selectFrameRate(std::int64_t fps);
    void selectResolution(std::int64_t width);
    void setAllowControlRequests(bool value);

    // ---- Files & Clipboard page ----
    void setConfirmIncomingFiles(bool value);
    void revealReceiveFolder();
    void chooseFileReceiveFolder();
    void useDefaultReceiveFolder();

private:
    CameraExtensionSettingsStatus liveCameraStatus() const;

    ModelPort port_;
    Actions actions_;
    std::function<double()> now_;
    std::shared_ptr<FolderChooser> folderChooser_;

    Section selection_ = Section::application;
    CameraExtensionSettingsPresentation cameraExtensionPresentation_;
    bool supportCasesOpenFailed_ = false;
    bool analyticsOptIn_ = false;
    std::optional<std::string> storageLocationMessage_;
    // Late answers hold only this: one that comes after the view has gone does nothing.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    int versionTaps_ = 0;
    std::optional<double> lastVersionTap_; // none: the distant past
    std::optional<RemovalCandidate> removalCandidate_;
};

} // namespace quandrel
