#pragma once

// The camera's place on the home (registered in MacAppFeatureList.hpp): its room,
// reached as the home's `camera()`, and the home's slots it fills: the task page's
// camera panels (kept as built, so a press does only what was drawn), their buttons
// and the client's offer of this computer's camera ("share"). Main queue only.

#include "QuandrelMacApp/Model/Camera/MacAppCameraOperations.hpp"
#include "QuandrelMacApp/ViewModels/Home/Camera/MacHomeCameraRoom.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeFeatureSlots.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeWorkspaceInputs.hpp"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

class MacHomeCameraPlace {
public:
    static constexpr std::string_view feature = "camera";

    MacHomeCameraRoom& camera() { return camera_; }
    const MacHomeCameraRoom& camera() const { return camera_; }

    // The panels as the task page's "camera" value reads them.
    static MacHomeSlotValue panelsValue(const MacCameraPanels& panels);

    // ---- Slots ----
    void connect(std::shared_ptr<MacAppCameraOperations> operations);
    void workspacePanels(std::vector<MacHomeNamedValue>& panels, const MacHomeWorkspaceInputs& inputs);
    // "share": the client's offer as the page reads now; else a button of the panels
    // as last drawn. True when the action is one and something was asked.
    bool press(std::string_view action, const MacHomeWorkspaceInputs& inputs);
    // Whether the last press asked for the settings window; asking clears it.
    bool takeSettingsRequest() { return std::exchange(settingsRequested_, false); }

private:
    MacHomeCameraRoom camera_;
    MacCameraPanels built_;
    bool settingsRequested_ = false;
};

} // namespace quandrel
