// The three permission flags, the system settings pages that grant them or
// arrange the displays, and starting at login.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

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

void MacUnifiedAppModel::refreshPermissionStatus() {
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
void MacUnifiedAppModel::requestScreenPermission() {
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

void MacUnifiedAppModel::requestAccessibilityPermission() {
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

void MacUnifiedAppModel::openPrivacyPane(std::string_view anchor) {
    const std::string address = std::string(privacyPane) + std::string(anchor);
    if (!environment_.openSystemSettings(address)) {
        publish(notice_, MacStrings::settingsPermissionOpenSettingsFailed());
    }
}

void MacUnifiedAppModel::openDisplayArrangementSettings() {
    checkExecutor();
    if (!screenSnapshot_ || !screenSnapshot_->offer || screenSnapshot_->offer->mode != "extend" ||
        (screenSnapshot_->phase != MacUnifiedScreenPhase::active &&
         screenSnapshot_->phase != MacUnifiedScreenPhase::degraded)) {
        return;
    }
    if (!environment_.openSystemSettings(displaysPane)) {
        publish(notice_, MacStrings::screenArrangementOpenFailed());
    }
}

void MacUnifiedAppModel::openLoginItemsSettings() {
    checkExecutor();
    if (!environment_.openSystemSettings(loginItemsPane)) {
        publish(notice_, MacStrings::settingsLoginItemsOpenFailed());
    }
}

void MacUnifiedAppModel::setLaunchAtLoginRequested(bool value) {
    checkExecutor();
    auto preferences = appPreferences_;
    preferences.launchAtLoginRequested = value;
    publish(appPreferences_, preferences);
    preferencesStore_->save(appPreferences_);
    publish(launchAtLoginSnapshot_, launchAtLoginController_->setEnabled(value));
}

void MacUnifiedAppModel::refreshLaunchAtLoginStatus() {
    checkExecutor();
    auto observed = launchAtLoginController_->status();
    // A read that failed says nothing about the registration.
    if (observed.state == MacLaunchAtLoginState::failed) {
        observed.state = MacLaunchAtLoginState::unavailable;
    }
    publish(launchAtLoginSnapshot_, MacLaunchAtLoginSnapshot{observed.state, std::nullopt});
}

} // namespace quandrel
