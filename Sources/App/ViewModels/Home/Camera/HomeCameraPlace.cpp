#include "QuandrelMacApp/ViewModels/Home/Camera/MacHomeCameraPlace.hpp"

#include <string>
#include <utility>

namespace quandrel {

namespace {

MacHomeSlotValue cameraSlotRow(const MacTaskPanelRow& row) {
    return MacHomeSlotValue::Fields{
        {"text", row.text}, {"mark", std::string(toString(row.mark))}, {"highlighted", row.highlighted}};
}

} // namespace

MacHomeSlotValue MacHomeCameraPlace::panelsValue(const MacCameraPanels& panels) {
    MacHomeSlotValue::List buttons;
    bool showsPurposePicker = false;
    if (panels.actions) {
        showsPurposePicker = panels.actions->showsPurposePicker;
        for (const auto& button : panels.actions->buttons) {
            buttons.push_back(MacHomeSlotValue::Fields{{"action", std::string(toString(button.action))},
                                                       {"title", button.title},
                                                       {"role", button.role},
                                                       {"identifier", button.identifier}});
        }
    }
    MacHomeSlotValue::List steps;
    for (const auto& row : panels.steps) {
        steps.push_back(cameraSlotRow(row));
    }
    return MacHomeSlotValue::Fields{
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

bool MacHomeCameraPlace::hasTools(const MacHomeSheetState& state) {
    // The bridge leaves the capability words empty when the model has no service.
    return MacUnifiedCameraToolsPolicy::isVisible(
        state.workspaceSnapshot, state.cameraSnapshot,
        state.hasWorkspaceService ? state.peerCameraSourceCapabilities : std::vector<std::string>{});
}

void MacHomeCameraPlace::clientPage(MacClientWorkspacePage& page, const MacHomeWorkspaceInputs& inputs) {
    page.cameraShare = MacHomeCameraRoom::clientCameraShare(inputs);
}

void MacHomeCameraPlace::dockTabs(std::vector<MacHomeDockTabEntry>& tabs, const MacHomeSheetState& state,
                                  const MacHomeWorkspaceInputs& inputs) {
    if (hasTools(state)) {
        tabs.push_back(
            {"camera", MacHomeCameraRoom::cameraTaskTitle(inputs), "workspace.camera.open", "camera", false});
    }
}

std::optional<MacWorkspaceTaskCard> MacHomeCameraPlace::taskCard(MacWorkspacePageKind page,
                                                                 const MacHomeWorkspaceInputs& inputs) {
    if (page != MacWorkspacePageKind::camera) {
        return std::nullopt;
    }
    return MacWorkspaceTaskCard{MacHomeCameraRoom::cameraTaskTitle(inputs), "camera", "camera",
                                "workspace.intent.continuation", "workspace.secondary-tools"};
}

void MacHomeCameraPlace::connect(std::shared_ptr<MacAppCameraOperations> operations) {
    camera_.setOperations(std::move(operations));
}

void MacHomeCameraPlace::workspacePanels(std::vector<MacHomeNamedValue>& panels,
                                         const MacHomeWorkspaceInputs& inputs) {
    built_ = camera_.cameraPanels(inputs);
    panels.emplace_back("camera", panelsValue(built_));
}

bool MacHomeCameraPlace::press(std::string_view action, const MacHomeWorkspaceInputs& inputs) {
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
