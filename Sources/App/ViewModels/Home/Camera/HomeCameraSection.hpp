#pragma once

// The home's camera room, both roles: as host, the continuation under the peer's
// camera stream (its title, detail and row of buttons) and the camera task panels;
// as client, the offer of this computer's own camera to the host. It keeps which
// ended camera result the user has moved away from, and its presses go straight
// to the model's camera port. Main queue only.

#include "QuandrelMacApp/Model/Camera/MacAppCameraOperations.hpp"
#include "QuandrelMacApp/ViewModels/Home/Camera/MacHomeCameraValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacClientWorkspaceValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeWorkspaceInputs.hpp"
#include "QuandrelMacUnified/Presentation/MacCameraPagePresentation.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quandrel {

class MacHomeCameraRoom {
public:
    // The model's camera port; none: the buttons do nothing.
    void setOperations(std::shared_ptr<MacAppCameraOperations> operations) {
        operations_ = std::move(operations);
    }

    // What the camera tab shows of an ended result; view state of the workspace tabs.
    const MacCameraPagePresentation& pagePresentation() const { return pagePresentation_; }
    // Every change of workspace tab, whichever tab is left or entered.
    void workspaceTabChanged(const MacHomeWorkspaceInputs& inputs);

    // The continuation (+Continuation.cpp).
    MacUnifiedCameraSnapshot cameraPageSnapshot(const MacHomeWorkspaceInputs& inputs) const;
    static std::string cameraTaskTitle(const MacHomeWorkspaceInputs& inputs);
    std::string cameraIntentContinuationTitle(const MacHomeWorkspaceInputs& inputs) const;
    std::string cameraIntentContinuationDetail(const MacHomeWorkspaceInputs& inputs) const;
    // None: no view at all.
    static std::optional<MacCameraIntentActions>
    cameraIntentContinuationActions(const MacHomeWorkspaceInputs& inputs);
    // A button of `built` pressed. True for the settings button: the home then
    // presents its settings window.
    bool perform(MacCameraIntentButton::Action action, const MacCameraIntentActions& built) const;

    // The task panels (+Panels.cpp).
    static MacTaskPanelRow cameraStageRow(std::string text, int index, int current);
    MacCameraPanels cameraPanels(const MacHomeWorkspaceInputs& inputs) const;

    // As an active workspace's client: offering this computer's camera to the host (+Share.cpp).
    static std::optional<MacClientCameraShare> clientCameraShare(const MacHomeWorkspaceInputs& inputs);
    // The share button, as the offer reads at the press, not as it was drawn; true
    // when it asked the model for something.
    bool pressShare(const MacHomeWorkspaceInputs& now) const;

private:
    std::shared_ptr<MacAppCameraOperations> operations_;
    MacCameraPagePresentation pagePresentation_;
};

} // namespace quandrel
