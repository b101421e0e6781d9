// The camera operations: showing the picture (the casting window in direct output,
// else a camera viewer application), pause, resume and stop, and the offer of this
// computer's camera. Each refusal is one notice.

#include "App/Model/Camera/AppCameraPort.hpp"

#include "App/Text/Strings.hpp"
#include "Workspace/Camera/CameraControl.hpp"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace quandrel {

void AppCameraPort::checkExecutor() const {
    if (context_.executor && !context_.executor->isCurrent()) {
        throw std::logic_error("AppCameraPort used off the model's executor");
    }
}

void AppCameraPort::notice(std::string text) const {
    if (context_.notice) {
        context_.notice(std::move(text));
    }
}

void AppCameraPort::openCameraViewer() {
    const auto& c = context_;
    if (!c.cameraSnapshot || c.cameraSnapshot().phase != CameraPhase::active) {
        return;
    }
    if (c.service && c.service->cameraUsesDirectOutput()) {
        const bool shown = c.showCastingWindow && c.showCastingWindow();
        if (c.recordAppRow) {
            c.recordAppRow("camera_direct_view_show", shown ? "active" : "not_active");
        }
        return;
    }
    if (!c.launchCameraViewer || !c.launchCameraViewer()) {
        notice(Strings::cameraOpenViewerFailed());
    }
}

void AppCameraPort::stopCamera(const std::optional<BackgroundExactOwner>& expectedOwner) {
    if (!context_.ownsExactActivity ||
        !context_.ownsExactActivity(BackgroundActivityKind::camera, expectedOwner)) {
        return;
    }
    if (!context_.service || !context_.service->stopCamera("user_stop")) {
        notice(Strings::noticeCameraOperationInactive());
    }
}

void AppCameraPort::pauseCamera() {
    checkExecutor();
    if (!context_.service || !context_.service->pauseCamera()) {
        notice(Strings::noticeCameraPauseUnavailable());
    }
}

void AppCameraPort::resumeCamera() {
    checkExecutor();
    if (!context_.service || !context_.service->resumeCamera()) {
        notice(Strings::noticeCameraResumeFailed());
    }
}

void AppCameraPort::decideCameraApproval(const BackgroundApprovalPresentation& approval, bool allowed) {
    if (context_.decideApproval) {
        context_.decideApproval(approval, allowed);
    }
}

void AppCameraPort::refreshCameraExtension() {
    if (context_.refreshCameraExtension) {
        context_.refreshCameraExtension();
    }
}

void AppCameraPort::shareOwnCamera() {
    checkExecutor();
    if (!context_.service) {
        notice(Strings::noticeCameraShareUnavailable());
        return;
    }
    try {
        (void)context_.service->requestCamera(1280, 720, 30);
    } catch (const CameraControlError& error) {
        using Case = CameraControlError::Case;
        switch (error.kind) {
        case Case::screenOwnsMedia:
            notice(Strings::noticeCameraShareScreenBusy());
            return;
        case Case::operationAlreadyOwned:
            notice(Strings::noticeCameraShareBusy());
            return;
        default:
            notice(Strings::noticeCameraShareUnavailable());
            return;
        }
    } catch (const std::exception& error) {
        if (context_.logError) {
            context_.logError(std::string("camera request not sent: ") + error.what());
        }
        notice(Strings::noticeCameraShareSendFailed());
    }
}

} // namespace quandrel
