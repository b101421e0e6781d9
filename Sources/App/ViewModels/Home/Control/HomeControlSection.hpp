#pragma once

// The home's control section: the client's control button and title over the
// viewed screen, and the pointer on the picture, sent to the host while control
// is active. The drag under way is this section's state. Presses and the pointer go
// straight to the model's control port. Main queue only.

#include "App/Model/Control/AppControlOperations.hpp"
#include "App/ViewModels/Home/Workspace/ClientWorkspaceValues.hpp"
#include "App/ViewModels/Home/Workspace/HomeWorkspaceInputs.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quandrel {

class HomeControlSection {
public:
    using Inputs = HomeWorkspaceInputs;
    // One pointer phase on the picture.
    enum class PointerPhase { press, move, release };

    // The model's control port; none: the button and the pointer do nothing.
    void setOperations(std::shared_ptr<AppControlOperations> operations) {
        operations_ = std::move(operations);
    }

    // Whether the workspace has control tools at all.
    static bool controlToolsShown(const Inputs& inputs);
    // The button over a rendering picture, by the control phase.
    static std::optional<ClientControlButton> clientControlAction(const Inputs& inputs);
    static std::string controlTitle(const Inputs& inputs);

    void performControlAction(ClientControlButton::Kind kind) const;
    // One pointer phase at (x, y), with the area's size (points) and the frame's (pixels).
    void controlPointer(PointerPhase phase, double x, double y, double areaWidth, double areaHeight,
                        double imageWidth, double imageHeight, const Inputs& inputs);

private:
    std::shared_ptr<AppControlOperations> operations_;
    std::optional<std::pair<double, double>> gestureStart_;
};

} // namespace quandrel
