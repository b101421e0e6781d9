#include "App/ViewModels/Home/Camera/HomeCameraSection.hpp"

#include "App/Text/Strings.hpp"

#include <algorithm>

namespace quandrel {

std::optional<ClientCameraShare>
HomeCameraSection::clientCameraShare(const HomeWorkspaceInputs& inputs) {
    const auto& workspace = inputs.workspaceSnapshot;
    if (!inputs.hasWorkspaceService || !workspace || workspace->status != DesktopWorkspaceStatus::active ||
        workspace->localRole != DesktopWorkspaceRole::client) {
        return std::nullopt;
    }
    using Phase = CameraPhase;
    using Action = ClientCameraShare::Action;
    const Phase phase = inputs.cameraSnapshot.phase;
    ClientCameraShare share;
    if (inputs.ownCameraOperationHeld) {
        // Only a stream can be stopped; before and after one, the host has the next word.
        switch (phase) {
        case Phase::starting:
        case Phase::active:
        case Phase::paused:
            share.action = Action::stop;
            share.title = Strings::cameraShareOwnStop();
            share.identifier = "workspace.camera.share.stop";
            share.status = phase == Phase::starting ? Strings::cameraShareOwnStarting()
                           : phase == Phase::active ? Strings::cameraShareOwnActive()
                                                    : Strings::cameraShareOwnPaused();
            break;
        case Phase::stopped:
            share.status = Strings::cameraShareOwnStopping();
            break;
        case Phase::failed:
            share.status = Strings::cameraShareOwnFailed();
            break;
        default:
            share.status = Strings::cameraShareOwnWaiting();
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
    share.title = Strings::cameraShareOwn();
    share.identifier = "workspace.camera.share";
    if (phase == Phase::denied) {
        share.status = Strings::cameraShareOwnDenied();
    } else if (phase == Phase::failed && !inputs.cameraSnapshot.reasonCode) {
        share.status = Strings::cameraShareOwnFailed(); // this end could not start it
    } else if (phase == Phase::stopped || phase == Phase::failed) {
        share.status = Strings::cameraShareOwnEnded();
    }
    return share;
}

bool HomeCameraSection::pressShare(const HomeWorkspaceInputs& now) const {
    const auto share = clientCameraShare(now);
    if (!operations_ || !share || !share->action) {
        return false;
    }
    if (*share->action == ClientCameraShare::Action::share) {
        operations_->shareOwnCamera();
    } else {
        operations_->stopCamera(std::nullopt);
    }
    return true;
}

} // namespace quandrel
