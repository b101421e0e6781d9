#pragma once

// The camera's place on the home (registered in MacAppFeatureList.hpp): its room,
// reached as the home's `camera()`, and the home's slots it fills: the dock's camera
// tab, the camera task page's card, its QML page and its panels (kept as built, so a
// press does only what was drawn), their buttons, and on the client's page the offer
// of this computer's camera ("share"). Main queue only.

#include "QuandrelMacApp/Model/Camera/MacAppCameraOperations.hpp"
#include "QuandrelMacApp/Presentation/Home/MacTaskPanelSteps.hpp"
#include "QuandrelMacApp/ViewModels/Home/Camera/MacHomeCameraRoom.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacHomeSheetValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Tasks/MacHomeTaskValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeFeatureSlots.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeWorkspaceFlowValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeWorkspaceInputs.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

class MacHomeCameraPlace {
public:
    static constexpr std::string_view feature = "camera";
    static constexpr std::string_view taskPage = "Camera/CameraTaskPanels.qml";

    MacHomeCameraRoom& camera() { return camera_; }
    const MacHomeCameraRoom& camera() const { return camera_; }

    // The panels as the task page's "camera" value reads them.
    static MacHomeSlotValue panelsValue(const MacCameraPanels& panels);
    // Whether the workspace offers the camera's tools (its dock tab).
    static bool hasTools(const MacHomeSheetState& state);

    // ---- Slots ----
    void connect(std::shared_ptr<MacAppCameraOperations> operations);
    static void clientPage(MacClientWorkspacePage& page, const MacHomeWorkspaceInputs& inputs);
    static void dockTabs(std::vector<MacHomeDockTabEntry>& tabs, const MacHomeSheetState& state,
                         const MacHomeWorkspaceInputs& inputs);
    static std::optional<MacWorkspaceTaskCard> taskCard(MacWorkspacePageKind page,
                                                        const MacHomeWorkspaceInputs& inputs);
    void workspacePanels(std::vector<MacHomeNamedValue>& panels, const MacHomeWorkspaceInputs& inputs);
    // "share": the client's offer as the page reads now; else a button of the panels
    // as last drawn. True when the action is one and something was asked.
    bool press(std::string_view action, const MacHomeWorkspaceInputs& inputs);
    // While a screen arrives as the camera: the continuation's texts and buttons in the
    // host's receive card (the screen's value, read by its fields: status, statusDetail,
    // showsActions, actions).
    template <class Card>
    void hostContinuation(Card& card, const MacHomeWorkspaceInputs& inputs) const {
        // The displayed camera snapshot is read only for a screen arriving as the camera.
        if (!MacTaskPanelSteps::cameraStreamIsScreen(inputs.cameraSnapshot) ||
            camera_.cameraPageSnapshot(inputs).phase == MacUnifiedCameraPhase::idle) {
            return;
        }
        card.status = camera_.cameraIntentContinuationTitle(inputs);
        card.statusDetail = camera_.cameraIntentContinuationDetail(inputs);
        card.showsActions = true;
        card.actions = MacHomeCameraRoom::cameraIntentContinuationActions(inputs);
    }
    // Whether the last press asked for the settings window; asking clears it.
    bool takeSettingsRequest() { return std::exchange(settingsRequested_, false); }

private:
    MacHomeCameraRoom camera_;
    MacCameraPanels built_;
    bool settingsRequested_ = false;
};

} // namespace quandrel
