#pragma once

// The camera continuation as plain values: the row of buttons under a camera
// stream and the camera task panels.

#include "QuandrelMacApp/ViewModels/Home/Tasks/MacHomeTaskValues.hpp"
#include "QuandrelMacUnified/Presentation/MacBackgroundPresentation.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct MacCameraIntentButton {
    enum class Action { openSettings, allow, deny, resume, stop, openViewer, pause };
    Action action = Action::stop;
    std::string title;
    std::string role;
    std::string identifier;

    bool operator==(const MacCameraIntentButton&) const = default;
};
std::string_view toString(MacCameraIntentButton::Action action);

struct MacCameraIntentActions {
    bool showsPurposePicker = false;
    std::vector<MacCameraIntentButton> buttons;
    // Read when the row was built; Allow and Deny decide this one.
    std::optional<MacBackgroundApprovalPresentation> approval;

    bool operator==(const MacCameraIntentActions&) const = default;
};

struct MacCameraPanels {
    int currentStep = 0;
    std::string howHeading;
    MacTaskPanelRow screenRow;
    std::vector<MacTaskPanelRow> steps; // start, allow, use
    std::string statusHeading;
    std::string title;
    std::string detail;
    // The continuation's row; none for a screen stream or when it has none.
    std::optional<MacCameraIntentActions> actions;

    bool operator==(const MacCameraPanels&) const = default;
};

} // namespace quandrel
