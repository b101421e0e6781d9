#pragma once

// The values the home's slots carry (Features/AppFeatureList.hpp) beside the pages' own:
// a fact of the active page's strip, a named text of the workspace values, the
// pointer on the viewed picture, and a value a place hands the bridge as it stands
// (a task page's panels). Main queue only.

#include "App/ViewModels/Home/Workspace/ClientWorkspaceValues.hpp"
#include "App/ViewModels/Home/Workspace/HomeWorkspaceInputs.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quandrel {

struct HomeStripFact {
    std::string title;
    std::string value;
    bool emphasised = false;
    bool operator==(const HomeStripFact&) const = default;
};

using HomeNamedText = std::pair<std::string, std::string>;

// One pointer phase at (x, y) on the picture, with the area's size (points) and the
// frame's (pixels).
struct HomePicturePointer {
    enum class Phase { press, move, release };
    Phase phase = Phase::move;
    double x = 0;
    double y = 0;
    double areaWidth = 0;
    double areaHeight = 0;
    double imageWidth = 0;
    double imageHeight = 0;
};

// A value the bridge hands its page unchanged: nothing, a text, a flag, named
// values, a number or a list. A place builds it, so the bridge needs no type of the
// feature's.
struct HomeSlotValue {
    using Fields = std::vector<std::pair<std::string, HomeSlotValue>>;
    // Values in order (a panel's rows).
    using List = std::vector<HomeSlotValue>;
    std::variant<std::monostate, std::string, bool, Fields, double, List> value;

    HomeSlotValue() = default;
    HomeSlotValue(std::string text) : value(std::move(text)) {}
    HomeSlotValue(const char* text) : value(std::string(text)) {}
    HomeSlotValue(bool flag) : value(flag) {}
    HomeSlotValue(Fields fields) : value(std::move(fields)) {}
    HomeSlotValue(double number) : value(number) {}
    HomeSlotValue(List list) : value(std::move(list)) {}
    bool operator==(const HomeSlotValue&) const = default;
};
using HomeNamedValue = std::pair<std::string, HomeSlotValue>;

// ---- Reactions: the moment a place's `react` slot is told of ----
// A read of the workspace (the first only records what it sees and fires nothing),
// the home gone from the screen, or shown again.
struct HomeReaction {
    enum class Moment { read, disappeared, appeared };
    Moment moment = Moment::read;
    // A read: the first one the home makes.
    bool first = false;
    // A read: the workspace's tab changed since the last read.
    bool tabChanged = false;
};

// ---- The host's workspace page (the registration's hostPage and hostPageAction) ----
// What a control of a card on the host's workspace page did to the page itself.
struct HomeHostPress {
    // Whether the page's confirmation sheet shows, when the press decides it.
    std::optional<bool> showsConfirmation;
};

// ---- A dock tab a place adds (the camera's first; any feature's) ----
// One tab of the row under the active workspace page; `surface` is the name of the
// workspace surface it opens (the home's `toString` of its surface).
struct HomeDockTabEntry {
    std::string icon; // a kit icon
    std::string title;
    std::string identifier;
    std::string surface;
    bool attention = false;
    bool operator==(const HomeDockTabEntry&) const = default;
};

} // namespace quandrel
