// The camera operations: showing the picture (the casting window in direct output,
// else a camera viewer application), pause, resume and stop, and the offer of this
// computer's camera. Each refusal is one notice.

#include "QuandrelMacApp/Model/Camera/MacAppCameraPort.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacUnified/Camera/MacUnifiedCameraControl.hpp"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace quandrel {

void MacAppCameraPort::checkExecutor() const {
    if (context_.executor && !context_.executor->isCurrent()) {
        throw std::logic_error("MacAppCameraPort used off the model's executor");
    }
}

void MacAppCameraPort::notice(std::string text) const {
    if (context_.notice) {
        context_.notice(std::move(text));
    }
}

void MacAppCameraPort::openCameraViewer() {
    const auto& c = context_;
    if (!c.cameraSnapshot || c.cameraSnapshot().phase != MacUnifiedCameraPhase::active) {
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
        notice(MacStrings::cameraOpenViewerFailed());
    }
}

void MacAppCameraPort::stopCamera(const std::optional<MacBackgroundExactOwner>& expectedOwner) {
    if (!context_.ownsExactActivity ||
        !context_.ownsExactActivity(MacBackgroundActivityKind::camera, expectedOwner)) {
        return;
    }
    if (!context_.service || !context_.service->stopCamera("user_stop")) {
        notice(MacStrings::noticeCameraOperationInactive());
    }
}

void MacAppCameraPort::pauseCamera() {
    checkExecutor();
    if (!context_.service || !context_.service->pauseCamera()) {
        notice(MacStrings::noticeCameraPauseUnavailable());
    }
}

void MacAppCameraPort::resumeCamera() {
    checkExecutor();
    if (!context_.service || !context_.service->resumeCamera()) {
        notice(MacStrings::noticeCameraResumeFailed());
    }
}

void MacAppCameraPort::decideCameraApproval(const MacBackgroundApprovalPresentation& approval, bool allowed) {
    if (context_.decideApproval) {
        context_.decideApproval(approval, allowed);
    }
}

void MacAppCameraPort::refreshCameraExtension() {
    if (context_.refreshCameraExtension) {
        context_.refreshCameraExtension();
    }
}

void MacAppCameraPort::shareOwnCamera() {
    checkExecutor();
    if (!context_.service) {
        notice(MacStrings::noticeCameraShareUnavailable());
        return;
    }
    try {
        (void)context_.service->requestCamera(1280, 720, 30);
    } catch (const MacUnifiedCameraControlError& error) {
        using Case = MacUnifiedCameraControlError::Case;
        switch (error.kind) {
        case Case::screenOwnsMedia:
            notice(MacStrings::noticeCameraShareScreenBusy());
            return;
        case Case::operationAlreadyOwned:
            notice(MacStrings::noticeCameraShareBusy());
            return;
        default:
            notice(MacStrings::noticeCameraShareUnavailable());
            return;
        }
    } catch (const std::exception& error) {
        if (context_.logError) {
            context_.logError(std::string("camera request not sent: ") + error.what());
        }
        notice(MacStrings::noticeCameraShareSendFailed());
    }
}

} // namespace quandrel
