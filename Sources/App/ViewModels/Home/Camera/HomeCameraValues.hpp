#pragma once

// The camera continuation as plain values: the row of buttons under a camera
// stream and the camera task panels.

#include "App/ViewModels/Home/Tasks/HomeTaskValues.hpp"
#include "Workspace/Presentation/BackgroundPresentation.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct CameraIntentButton {
    enum class Action { openSettings, allow, deny, resume, stop, openViewer, pause };
    Action action = Action::stop;
    std::string title;
    std::string role;
    std::string identifier;

    bool operator==(const CameraIntentButton&) const = default;
};
std::string_view toString(CameraIntentButton::Action action);

struct CameraIntentActions {
    bool showsPurposePicker = false;
    std::vector<CameraIntentButton> buttons;
    // Read when the row was built; Allow and Deny decide this one.
    std::optional<BackgroundApprovalPresentation> approval;

    bool operator==(const CameraIntentActions&) const = default;
};

struct CameraPanels {
    int currentStep = 0;
    std::string howHeading;
    TaskPanelRow screenRow;
    std::vector<TaskPanelRow> steps; // start, allow, use
    std::string statusHeading;
    std::string title;
    std::string detail;
    // The continuation's row; none for a screen stream or when it has none.
    std::optional<CameraIntentActions> actions;

    bool operator==(const CameraPanels&) const = default;
};

} // namespace quandrel
