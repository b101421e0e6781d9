#include "QuandrelMacApp/ViewModels/Home/Camera/MacHomeCameraRoom.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <algorithm>

namespace quandrel {

std::optional<MacClientCameraShare>
MacHomeCameraRoom::clientCameraShare(const MacHomeWorkspaceInputs& inputs) {
    const auto& workspace = inputs.workspaceSnapshot;
    if (!inputs.hasWorkspaceService || !workspace || workspace->status != MacDesktopWorkspaceStatus::active ||
        workspace->localRole != MacDesktopWorkspaceRole::client) {
        return std::nullopt;
    }
    using Phase = MacUnifiedCameraPhase;
    using Action = MacClientCameraShare::Action;
    const Phase phase = inputs.cameraSnapshot.phase;
    MacClientCameraShare share;
    if (inputs.ownCameraOperationHeld) {
        // Only a stream can be stopped; before and after one, the host has the next word.
        switch (phase) {
        case Phase::starting:
        case Phase::active:
        case Phase::paused:
            share.action = Action::stop;
            share.title = MacStrings::cameraShareOwnStop();
            share.identifier = "workspace.camera.share.stop";
            share.status = phase == Phase::starting ? MacStrings::cameraShareOwnStarting()
                           : phase == Phase::active ? MacStrings::cameraShareOwnActive()
                                                    : MacStrings::cameraShareOwnPaused();
            break;
        case Phase::stopped:
            share.status = MacStrings::cameraShareOwnStopping();
            break;
        case Phase::failed:
            share.status = MacStrings::cameraShareOwnFailed();
            break;
        default:
            share.status = MacStrings::cameraShareOwnWaiting();
            break;
        }
        return share;
    }
    const auto hostWords =
        workspace->endpoint ? workspace->endpoint->capabilities() : std::vector<std::string>{};
    if (!inputs.ownCameraAvailable ||
        std::find(hostWords.begin(), hostWords.end(),
                  ProtocolConstants::Capabilities::cameraVirtualReceive) == hostWords.end()) {
        return std::nullopt;
    }
    share.action = Action::share;
    share.title = MacStrings::cameraShareOwn();
    share.identifier = "workspace.camera.share";
    if (phase == Phase::denied) {
        share.status = MacStrings::cameraShareOwnDenied();
    } else if (phase == Phase::failed && !inputs.cameraSnapshot.reasonCode) {
        share.status = MacStrings::cameraShareOwnFailed(); // this end could not start it
    } else if (phase == Phase::stopped || phase == Phase::failed) {
        share.status = MacStrings::cameraShareOwnEnded();
    }
    return share;
}

bool MacHomeCameraRoom::pressShare(const MacHomeWorkspaceInputs& now) const {
    const auto share = clientCameraShare(now);
    if (!operations_ || !share || !share->action) {
        return false;
    }
    if (*share->action == MacClientCameraShare::Action::share) {
        operations_->shareOwnCamera();
    } else {
        operations_->stopCamera(std::nullopt);
    }
    return true;
}

} // namespace quandrel
