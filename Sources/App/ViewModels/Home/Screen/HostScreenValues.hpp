#pragma once

// The host's workspace page as plain values: the screen-share card with its
// setup, status, display arrangement and buttons, and the receive card.

#include "QuandrelMacApp/Presentation/Home/MacHostScreenPresentation.hpp"
#include "QuandrelMacApp/ViewModels/Home/Camera/MacHomeCameraValues.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// What the share card's buttons do; each goes to a model operation.
enum class MacHostScreenAction { start, stop, cancel, windowReturn, openDisplaySettings };
std::string_view toString(MacHostScreenAction action);
std::optional<MacHostScreenAction> parseMacHostScreenAction(std::string_view text);

struct MacHostScreenButton {
    MacHostScreenAction action = MacHostScreenAction::start;
    std::string title;
    std::string role; // the kit's button roles
    std::string identifier;
    bool enabled = true;

    bool operator==(const MacHostScreenButton&) const = default;
};

struct MacHostScreenModeChoice {
    MacUnifiedScreenMode mode = MacUnifiedScreenMode::mirror;
    std::string title;
    std::string identifier;
    bool selected = false;

    bool operator==(const MacHostScreenModeChoice&) const = default;
};

// Where the card points before Start: nothing, the incoming-media text, or the
// orange warning that the peer cannot receive.
enum class MacHostScreenHint { none, blockedByIncoming, unavailable };

struct MacHostArrangementCard {
    std::string title;
    std::string detail;
    std::optional<MacHostScreenPresentation::TopologyPicture> picture; // only with a placement
    std::string accessibilityIdentifier = "screen.topology.card";

    bool operator==(const MacHostArrangementCard&) const = default;
};

struct MacHostArrangementGuidance {
    std::string title;
    std::string detail;
    MacHostScreenButton button;

    bool operator==(const MacHostArrangementGuidance&) const = default;
};

struct MacHostShareCard {
    std::string heading;
    std::string detail;
    // The status block; absent while the card is quietly idle.
    bool showsStatusBlock = false;
    std::string statusTitle;
    std::string statusDetail;
    std::optional<MacHostScreenPresentation::LivenessLabel> livenessLine;
    MacHostScreenHint hint = MacHostScreenHint::none;
    std::string hintText;
    // The setup: the locked Extend summary's chips, or the mode choices.
    std::optional<std::vector<std::string>> lockedSummary;
    std::string shareModeTitle;
    std::vector<MacHostScreenModeChoice> modes;
    // Under the choices: why Extend is not among them, when the desktop is the cause.
    std::string modesNote;
    bool setupEnabled = true;
    double setupOpacity = 1.0;
    std::optional<MacHostScreenPresentation::StatusRow> statusRow;
    std::optional<MacHostArrangementCard> arrangement;
    std::optional<MacHostArrangementGuidance> guidance;
    // The action row: a progress text while starting or stopping, then the buttons.
    std::optional<std::string> progressText;
    std::vector<MacHostScreenButton> buttons;
    // Beside the buttons, where window return would be: why the desktop keeps the windows.
    std::string windowReturnNote;
    // The offer on screen when the row was built; Cancel stops only that one.
    std::optional<MacUnifiedScreenOfferFrame> cancelOffer;

    bool operator==(const MacHostShareCard&) const = default;
};

struct MacHostReceiveCard {
    std::string heading;
    std::string detail;
    std::string status;
    std::string statusDetail;
    std::string exclusiveNote;
    // The actions area exists only with the camera continuation; its row may still be empty.
    bool showsActions = false;
    std::optional<MacCameraIntentActions> actions;

    bool operator==(const MacHostReceiveCard&) const = default;
};

struct MacHostWorkspacePage {
    std::string title;
    std::string icon = "display";
    bool fadeOnly = false; // Reduce Motion: no move from the bottom edge
    MacHostShareCard share;
    MacHostReceiveCard receive;

    bool operator==(const MacHostWorkspacePage&) const = default;
};

} // namespace quandrel
