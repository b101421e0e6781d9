#include "App/ViewModels/Home/Camera/HomeCameraPlace.hpp"

#include <string>
#include <utility>

namespace quandrel {

namespace {

HomeSlotValue cameraSlotRow(const TaskPanelRow& row) {
    return HomeSlotValue::Fields{
        {"text", row.text}, {"mark", std::string(toString(row.mark))}, {"highlighted", row.highlighted}};
}

} // namespace

HomeSlotValue HomeCameraPlace::panelsValue(const CameraPanels& panels) {
    HomeSlotValue::List buttons;
    bool showsPurposePicker = false;
    if (panels.actions) {
        showsPurposePicker = panels.actions->showsPurposePicker;
        for (const auto& button : panels.actions->buttons) {
            buttons.push_back(HomeSlotValue::Fields{{"action", std::string(toString(button.action))},
                                                       {"title", button.title},
                                                       {"role", button.role},
                                                       {"identifier", button.identifier}});
        }
    }
    HomeSlotValue::List steps;
    for (const auto& row : panels.steps) {
        steps.push_back(cameraSlotRow(row));
    }
    return HomeSlotValue::Fields{
        {"currentStep", static_cast<double>(panels.currentStep)},
        {"howHeading", panels.howHeading},
        {"screenRow", cameraSlotRow(panels.screenRow)},
        {"steps", std::move(steps)},
        {"statusHeading", panels.statusHeading},
        {"title", panels.title},
        {"detail", panels.detail},
        {"showsPurposePicker", showsPurposePicker},
        {"buttons", std::move(buttons)},
    };
}

bool HomeCameraPlace::hasTools(const HomeSheetState& state) {
    // The bridge leaves the capability words empty when the model has no service.
    return CameraToolsPolicy::isVisible(
        state.workspaceSnapshot, state.cameraSnapshot,
        state.hasWorkspaceService ? state.peerCameraSourceCapabilities : std::vector<std::string>{});
}

void HomeCameraPlace::clientPage(ClientWorkspacePage& page, const HomeWorkspaceInputs& inputs) {
    page.cameraShare = HomeCameraSection::clientCameraShare(inputs);
}

void HomeCameraPlace::dockTabs(std::vector<HomeDockTabEntry>& tabs, const HomeSheetState& state,
                                  const HomeWorkspaceInputs& inputs) {
    if (hasTools(state)) {
        tabs.push_back(
            {"camera", HomeCameraSection::cameraTaskTitle(inputs), "workspace.camera.open", "camera", false});
    }
}

std::optional<WorkspaceTaskCard> HomeCameraPlace::taskCard(WorkspacePageKind page,
                                                                 const HomeWorkspaceInputs& inputs) {
    if (page != WorkspacePageKind::camera) {
        return std::nullopt;
    }
    return WorkspaceTaskCard{HomeCameraSection::cameraTaskTitle(inputs), "camera", "camera",
                                "workspace.intent.continuation", "workspace.secondary-tools"};
}

void HomeCameraPlace::connect(std::shared_ptr<AppCameraOperations> operations) {
    camera_.setOperations(std::move(operations));
}

void HomeCameraPlace::workspacePanels(std::vector<HomeNamedValue>& panels,
                                         const HomeWorkspaceInputs& inputs) {
    built_ = camera_.cameraPanels(inputs);
    panels.emplace_back("camera", panelsValue(built_));
}

bool HomeCameraPlace::press(std::string_view action, const HomeWorkspaceInputs& inputs) {
    if (action == "share") {
        return camera_.pressShare(inputs);
    }
    if (!built_.actions) {
        return false;
    }
    for (const auto& button : built_.actions->buttons) {
        if (toString(button.action) == action) {
            settingsRequested_ = camera_.perform(button.action, *built_.actions);
            return true;
        }
    }
    return false;
}

} // namespace quandrel
