#pragma once

// The host's workspace page as plain values: the screen-share card with its
// setup, status, display arrangement and buttons, and the receive card.

#include "App/Presentation/Home/HostScreenPresentation.hpp"
#include "App/ViewModels/Home/Camera/HomeCameraValues.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// What the share card's buttons do; each goes to a model operation.
enum class HostScreenAction { start, stop, cancel, windowReturn, openDisplaySettings };
std::string_view toString(HostScreenAction action);
std::optional<HostScreenAction> parseHostScreenAction(std::string_view text);

struct HostScreenButton {
    HostScreenAction action = HostScreenAction::start;
    std::string title;
    std::string role; // the kit's button roles
    std::string identifier;
    bool enabled = true;

    bool operator==(const HostScreenButton&) const = default;
};

struct HostScreenModeChoice {
    ScreenMode mode = ScreenMode::mirror;
    std::string title;
    std::string identifier;
    bool selected = false;

    bool operator==(const HostScreenModeChoice&) const = default;
};

// Where the card points before Start: nothing, the incoming-media text, or the
// orange warning that the peer cannot receive.
enum class HostScreenHint { none, blockedByIncoming, unavailable };

struct HostArrangementCard {
    std::string title;
    std::string detail;
    std::optional<HostScreenPresentation::TopologyPicture> picture; // only with a placement
    std::string accessibilityIdentifier = "screen.topology.card";

    bool operator==(const HostArrangementCard&) const = default;
};

struct HostArrangementGuidance {
    std::string title;
    std::string detail;
    HostScreenButton button;

    bool operator==(const HostArrangementGuidance&) const = default;
};

struct HostShareCard {
    std::string heading;
    std::string detail;
    // The status block; absent while the card is quietly idle.
    bool showsStatusBlock = false;
    std::string statusTitle;
    std::string statusDetail;
    std::optional<HostScreenPresentation::LivenessLabel> livenessLine;
    HostScreenHint hint = HostScreenHint::none;
    std::string hintText;
    // The setup: the locked Extend summary's chips, or the mode choices.
    std::optional<std::vector<std::string>> lockedSummary;
    std::string shareModeTitle;
    std::vector<HostScreenModeChoice> modes;
    // Under the choices: why Extend is not among them, when the desktop is the cause.
    std::string modesNote;
    bool setupEnabled = true;
    double setupOpacity = 1.0;
    std::optional<HostScreenPresentation::StatusRow> statusRow;
    std::optional<HostArrangementCard> arrangement;
    std::optional<HostArrangementGuidance> guidance;
    // The action row: a progress text while starting or stopping, then the buttons.
    std::optional<std::string> progressText;
    std::vector<HostScreenButton> buttons;
    // Beside the buttons, where window return would be: why the desktop keeps the windows.
    std::string windowReturnNote;
    // The offer on screen when the row was built; Cancel stops only that one.
    std::optional<ScreenOfferFrame> cancelOffer;

    bool operator==(const HostShareCard&) const = default;
};

struct HostReceiveCard {
    std::string heading;
    std::string detail;
    std::string status;
    std::string statusDetail;
    std::string exclusiveNote;
    // The actions area exists only with the camera continuation; its row may still be empty.
    bool showsActions = false;
    std::optional<CameraIntentActions> actions;

    bool operator==(const HostReceiveCard&) const = default;
};

struct HostWorkspacePage {
    std::string title;
    std::string icon = "display";
    bool fadeOnly = false; // Reduce Motion: no move from the bottom edge
    HostShareCard share;
    HostReceiveCard receive;

    bool operator==(const HostWorkspacePage&) const = default;
};

} // namespace quandrel
