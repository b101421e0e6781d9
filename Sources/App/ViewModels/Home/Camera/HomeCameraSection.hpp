#pragma once

// The home's camera section, both roles: as host, the continuation under the peer's
// camera stream (its title, detail and row of buttons) and the camera task panels;
// as client, the offer of this computer's own camera to the host. It keeps which
// ended camera result the user has moved away from, and its presses go straight
// to the model's camera port. Main queue only.

#include "App/Model/Camera/AppCameraOperations.hpp"
#include "App/ViewModels/Home/Camera/HomeCameraValues.hpp"
#include "App/ViewModels/Home/Workspace/ClientWorkspaceValues.hpp"
#include "App/ViewModels/Home/Workspace/HomeWorkspaceInputs.hpp"
#include "Workspace/Presentation/CameraPagePresentation.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quandrel {

class HomeCameraSection {
public:
    // The model's camera port; none: the buttons do nothing.
    void setOperations(std::shared_ptr<AppCameraOperations> operations) {
        operations_ = std::move(operations);
    }

    // What the camera tab shows of an ended result; view state of the workspace tabs.
    const CameraPagePresentation& pagePresentation() const { return pagePresentation_; }
    // Every change of workspace tab, whichever tab is left or entered.
    void workspaceTabChanged(const HomeWorkspaceInputs& inputs);

    // The continuation (+Continuation.cpp).
    CameraSnapshot cameraPageSnapshot(const HomeWorkspaceInputs& inputs) const;
    static std::string cameraTaskTitle(const HomeWorkspaceInputs& inputs);
    std::string cameraIntentContinuationTitle(const HomeWorkspaceInputs& inputs) const;
    std::string cameraIntentContinuationDetail(const HomeWorkspaceInputs& inputs) const;
    // None: no view at all.
    static std::optional<CameraIntentActions>
    cameraIntentContinuationActions(const HomeWorkspaceInputs& inputs);
    // A button of `built` pressed. True for the settings button: the home then
    // presents its settings window.
    bool perform(CameraIntentButton::Action action, const CameraIntentActions& built) const;

    // The task panels (+Panels.cpp).
    static TaskPanelRow cameraStageRow(std::string text, int index, int current);
    CameraPanels cameraPanels(const HomeWorkspaceInputs& inputs) const;

    // As an active workspace's client: offering this computer's camera to the host (+Share.cpp).
    static std::optional<ClientCameraShare> clientCameraShare(const HomeWorkspaceInputs& inputs);
    // The share button, as the offer reads at the press, not as it was drawn; true
    // when it asked the model for something.
    bool pressShare(const HomeWorkspaceInputs& now) const;

private:
    std::shared_ptr<AppCameraOperations> operations_;
    CameraPagePresentation pagePresentation_;
};

} // namespace quandrel
