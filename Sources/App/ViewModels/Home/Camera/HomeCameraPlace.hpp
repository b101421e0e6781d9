#pragma once

// The camera's place on the home (registered in AppFeatureList.hpp): its section,
// reached as the home's `camera()`, and the home's slots it fills: the dock's camera
// tab, the camera task page's card, its QML page and its panels (kept as built, so a
// press does only what was drawn), their buttons, and on the client's page the offer
// of this computer's camera ("share"). Main queue only.

#include "App/Model/Camera/AppCameraOperations.hpp"
#include "App/Presentation/Home/TaskPanelSteps.hpp"
#include "App/ViewModels/Home/Camera/HomeCameraSection.hpp"
#include "App/ViewModels/Home/HomeSheetValues.hpp"
#include "App/ViewModels/Home/Tasks/HomeTaskValues.hpp"
#include "App/ViewModels/Home/Workspace/HomeFeatureSlots.hpp"
#include "App/ViewModels/Home/Workspace/HomeWorkspaceFlowValues.hpp"
#include "App/ViewModels/Home/Workspace/HomeWorkspaceInputs.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

class HomeCameraPlace {
public:
    static constexpr std::string_view feature = "camera";
    static constexpr std::string_view taskPage = "Camera/CameraTaskPanels.qml";

    HomeCameraSection& camera() { return camera_; }
    const HomeCameraSection& camera() const { return camera_; }

    // The panels as the task page's "camera" value reads them.
    static HomeSlotValue panelsValue(const CameraPanels& panels);
    // Whether the workspace offers the camera's tools (its dock tab).
    static bool hasTools(const HomeSheetState& state);

    // ---- Slots ----
    void connect(std::shared_ptr<AppCameraOperations> operations);
    static void clientPage(ClientWorkspacePage& page, const HomeWorkspaceInputs& inputs);
    static void dockTabs(std::vector<HomeDockTabEntry>& tabs, const HomeSheetState& state,
                         const HomeWorkspaceInputs& inputs);
    static std::optional<WorkspaceTaskCard> taskCard(WorkspacePageKind page,
                                                        const HomeWorkspaceInputs& inputs);
    void workspacePanels(std::vector<HomeNamedValue>& panels, const HomeWorkspaceInputs& inputs);
    // "share": the client's offer as the page reads now; else a button of the panels
    // as last drawn. True when the action is one and something was asked.
    bool press(std::string_view action, const HomeWorkspaceInputs& inputs);
    // While a screen arrives as the camera: the continuation's texts and buttons in the
    // host's receive card (the screen's value, read by its fields: status, statusDetail,
    // showsActions, actions).
    template <class Card>
    void hostContinuation(Card& card, const HomeWorkspaceInputs& inputs) const {
        // The displayed camera snapshot is read only for a screen arriving as the camera.
        if (!TaskPanelSteps::cameraStreamIsScreen(inputs.cameraSnapshot) ||
            camera_.cameraPageSnapshot(inputs).phase == CameraPhase::idle) {
            return;
        }
        card.status = camera_.cameraIntentContinuationTitle(inputs);
        card.statusDetail = camera_.cameraIntentContinuationDetail(inputs);
        card.showsActions = true;
        card.actions = HomeCameraSection::cameraIntentContinuationActions(inputs);
    }
    // Whether the last press asked for the settings window; asking clears it.
    bool takeSettingsRequest() { return std::exchange(settingsRequested_, false); }

private:
    HomeCameraSection camera_;
    CameraPanels built_;
    bool settingsRequested_ = false;
};

} // namespace quandrel
