// The three permission flags, the system settings pages that grant them or
// arrange the displays, and starting at login.

#include "App/Model/AppModel.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel {

namespace {
constexpr std::string_view screenPromptedKey = "MacPermissions.ScreenRecordingPrompted";
constexpr std::string_view accessibilityPromptedKey = "MacPermissions.AccessibilityPrompted";
constexpr std::string_view privacyPane = "x-apple.systempreferences:com.apple.preference.security?";
constexpr std::string_view screenCaptureAnchor = "Privacy_ScreenCapture";
constexpr std::string_view accessibilityAnchor = "Privacy_Accessibility";
constexpr std::string_view loginItemsPane =
    "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
constexpr std::string_view displaysPane = "x-apple.systempreferences:com.apple.Displays-Settings.extension";

const char* allowedWord(bool allowed) {
    return allowed ? "allowed" : "not_allowed";
}

} // namespace

void AppModel::refreshPermissionStatus() {
    checkExecutor();
    const bool screenBefore = hasScreenPermission_;
    const bool accessibilityBefore = hasAccessibilityPermission_;
    const bool cameraBefore = hasCameraPermission_;
    const auto& facts = environment_.facts;
    publish(hasScreenPermission_, facts.screenCaptureAllowed());
    publish(hasAccessibilityPermission_, facts.accessibilityAllowed());
    publish(hasCameraPermission_, cameraAuthorizationStatus() == 3);
    refreshOwnCamera();
    if (hasCameraPermission_) {
        publish(cameraPermissionRecoveryPresented_, false);
    }
    if (hasScreenPermission_ == screenBefore && hasAccessibilityPermission_ == accessibilityBefore &&
        hasCameraPermission_ == cameraBefore) {
        return;
    }
    recordAppRow("app", "permission_state_changed", "observed",
                 {{"screen_permission_state", allowedWord(hasScreenPermission_)},
                  {"accessibility_permission_state", allowedWord(hasAccessibilityPermission_)},
                  {"camera_permission_state", cameraPermissionWord()}});
}

// X11 shows no prompt: asking probes again, and the answer is read by the refresh.
void AppModel::requestScreenPermission() {
    checkExecutor();
    if (screenPermissionPrompted_) {
        openPrivacyPane(screenCaptureAnchor);
    } else {
        publish(screenPermissionPrompted_, true);
        environment_.userDefaults->set(screenPromptedKey, true);
        (void)environment_.facts.screenCaptureAllowed();
    }
    refreshPermissionStatus();
}

void AppModel::requestAccessibilityPermission() {
    checkExecutor();
    if (accessibilityPermissionPrompted_) {
        openPrivacyPane(accessibilityAnchor);
    } else {
        publish(accessibilityPermissionPrompted_, true);
        environment_.userDefaults->set(accessibilityPromptedKey, true);
        (void)environment_.facts.accessibilityAllowed();
    }
    refreshPermissionStatus();
}

void AppModel::openPrivacyPane(std::string_view anchor) {
    const std::string address = std::string(privacyPane) + std::string(anchor);
    if (!environment_.openSystemSettings(address)) {
        publish(notice_, Strings::settingsPermissionOpenSettingsFailed());
    }
}

void AppModel::openDisplayArrangementSettings() {
    checkExecutor();
    if (!screenSnapshot_ || !screenSnapshot_->offer || screenSnapshot_->offer->mode != "extend" ||
        (screenSnapshot_->phase != ScreenPhase::active &&
         screenSnapshot_->phase != ScreenPhase::degraded)) {
        return;
    }
    if (!environment_.openSystemSettings(displaysPane)) {
        publish(notice_, Strings::screenArrangementOpenFailed());
    }
}

void AppModel::openLoginItemsSettings() {
    checkExecutor();
    if (!environment_.openSystemSettings(loginItemsPane)) {
        publish(notice_, Strings::settingsLoginItemsOpenFailed());
    }
}

void AppModel::setLaunchAtLoginRequested(bool value) {
    checkExecutor();
    auto preferences = appPreferences_;
    preferences.launchAtLoginRequested = value;
    publish(appPreferences_, preferences);
    preferencesStore_->save(appPreferences_);
    publish(launchAtLoginSnapshot_, launchAtLoginController_->setEnabled(value));
}

void AppModel::refreshLaunchAtLoginStatus() {
    checkExecutor();
    auto observed = launchAtLoginController_->status();
    // A read that failed says nothing about the registration.
    if (observed.state == LaunchAtLoginState::failed) {
        observed.state = LaunchAtLoginState::unavailable;
    }
    publish(launchAtLoginSnapshot_, LaunchAtLoginSnapshot{observed.state, std::nullopt});
}

} // namespace quandrel
