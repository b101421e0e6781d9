// What the user can see of the application, as the shell reports it, and the
// idle-sleep inhibitor held while a shared screen or a received camera is live.

#include "App/Model/AppModel.hpp"

#include "App/Text/Strings.hpp"
#include "Workspace/Screen/Screen.hpp"

namespace quandrel {

// At most one inhibitor; the machine may still blank and sleep its display.
class AppModel::DisplaySleepFriendlyIdleSleepAssertion {
public:
    using Acquire = std::function<std::shared_ptr<void>(std::string_view, std::string_view)>;
    explicit DisplaySleepFriendlyIdleSleepAssertion(Acquire acquire) : acquire_(std::move(acquire)) {}

    // A failed acquisition leaves it inactive; the next call tries again.
    void setActive(bool active) {
        if (active == this->active) {
            return;
        }
        if (!active) {
            holder_.reset();
            assertionID = 0;
            this->active = false;
            return;
        }
        auto holder =
            acquire_ ? acquire_(Strings::appName(), Strings::mediaKeepAwakeReason()) : nullptr;
        if (!holder) {
            return;
        }
        holder_ = std::move(holder);
        if (++lastAssertionID_ == 0) {
            ++lastAssertionID_;
        }
        assertionID = lastAssertionID_;
        this->active = true;
    }

    std::uint32_t assertionID = 0; // this holder's serial number, 0 when none is held
    bool active = false;

private:
    Acquire acquire_;
    std::shared_ptr<void> holder_; // destroying it releases the inhibitor
    std::uint32_t lastAssertionID_ = 0;
};

namespace {
const char* visibilityWord(bool visible) {
    return visible ? "visible" : "hidden";
}
} // namespace

void AppModel::recordAppRowWithLevel(std::string_view event, std::string_view result,
                                               std::string_view level, DiagnosticDetails details,
                                               const std::exception* error) {
    if (!workspaceService_) {
        return;
    }
    std::string sessionID = "none";
    std::string correlationID = "none";
    if (workspaceSnapshot_) {
        sessionID = workspaceSnapshot_->sessionID.value_or("none");
        correlationID = workspaceSnapshot_->requestID.value_or("none");
    }
    workspaceService_->diagnostics().record("app", event, result, level, sessionID, correlationID, details,
                                            error, environment_.now());
}

void AppModel::appScenePhaseChanged(std::string_view phase) {
    checkExecutor();
    const std::string status =
        workspaceSnapshot_ ? std::string(toString(workspaceSnapshot_->status)) : std::string("unavailable");
    recordAppRow("app", "scene_phase_changed", phase,
                 {{"scene_phase", std::string(phase)}, {"workspace_status", status}});
    if (phase != "active") {
        return;
    }
    refreshPermissionStatus();
    refreshLaunchAtLoginStatus();
    cameraExtensionManager_->refresh();
    scheduleCameraExtensionReadinessRefresh();
}

void AppModel::setMainWindowVisible(bool visible) {
    checkExecutor();
    if (visible == isMainWindowVisible_) {
        return;
    }
    // Shown, or hidden after it showed them: either way the window has told the files.
    if (const auto operation = completedReceiveOperationID()) {
        publish(seenReceiveOperationID_, operation);
    }
    publish(isMainWindowVisible_, visible);
    recordAppRow("app", "main_window_visibility", visibilityWord(visible), {{"presentation_only", "true"}});
    if (!visible) {
        recordAppRow("app", "app_background", "window_hidden", {{"reason_code", "window_hidden"}});
    }
}

void AppModel::setAppInForeground(bool foreground) {
    checkExecutor();
    if (foreground == isAppInForeground_) {
        return;
    }
    publish(isAppInForeground_, foreground);
    recordAppRow("app", "app_foreground_state", foreground ? "foreground" : "background",
                 {{"presentation_only", "true"}});
    if (foreground) {
        recordAppRow("app", "app_foreground", "foreground", {{"reason_code", "app_activated"}});
    } else {
        recordAppRow("app", "app_inactive", "inactive", {{"reason_code", "app_deactivated"}});
    }
}

void AppModel::recordReopenRequest(bool hadVisibleWindows) {
    checkExecutor();
    recordAppRow("app", "reopen_requested", "received",
                 {{"previous_visibility_state", visibilityWord(hadVisibleWindows)}});
}

bool AppModel::idleSleepWanted() const {
    if (workspaceSnapshot_ && workspaceSnapshot_->localRole == DesktopWorkspaceRole::host &&
        workspaceSnapshot_->status == DesktopWorkspaceStatus::active && screenSnapshot_ &&
        screenSnapshot_->settingsLocked()) {
        return true;
    }
    const auto& service = workspaceService_;
    if (!service || !workspaceSnapshot_ || !coordinator_) {
        return false;
    }
    const auto status = workspaceSnapshot_->status;
    const bool live =
        status == DesktopWorkspaceStatus::active ||
        (status == DesktopWorkspaceStatus::recovering && service->isRetainingScreenBroadcast());
    if (!live || coordinator_->current() != *workspaceSnapshot_) {
        return false;
    }
    if (service->cameraSnapshot() != cameraSnapshot_ || !cameraSnapshot_.operationID) {
        return false;
    }
    const auto phase = cameraSnapshot_.phase;
    return phase == CameraPhase::starting || phase == CameraPhase::active ||
           phase == CameraPhase::paused;
}

void AppModel::updateIdleSleepAssertion() {
    checkExecutor();
    if (!idleSleepAssertion_) {
        idleSleepAssertion_ =
            std::make_shared<DisplaySleepFriendlyIdleSleepAssertion>(environment_.acquireIdleInhibitor);
    }
    idleSleepAssertion_->setActive(idleSleepWanted());
}

bool AppModel::idleSleepAssertionActive() const {
    checkExecutor();
    return idleSleepAssertion_ && idleSleepAssertion_->active;
}

} // namespace quandrel
