#pragma once

// The values the home's slots carry (Features/MacAppFeatureList.hpp) beside the pages' own:
// a fact of the active page's strip, a named text of the workspace values, the
// pointer on the viewed picture, and a value a place hands the bridge as it stands
// (a task page's panels). Main queue only.

#include "QuandrelMacApp/ViewModels/Home/Workspace/MacClientWorkspaceValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeWorkspaceInputs.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quandrel {

struct MacHomeStripFact {
    std::string title;
    std::string value;
    bool emphasised = false;
    bool operator==(const MacHomeStripFact&) const = default;
};

using MacHomeNamedText = std::pair<std::string, std::string>;

// One pointer phase at (x, y) on the picture, with the area's size (points) and the
// frame's (pixels).
struct MacHomePicturePointer {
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
struct MacHomeSlotValue {
    using Fields = std::vector<std::pair<std::string, MacHomeSlotValue>>;
    // Values in order (a panel's rows).
    using List = std::vector<MacHomeSlotValue>;
    std::variant<std::monostate, std::string, bool, Fields, double, List> value;

    MacHomeSlotValue() = default;
    MacHomeSlotValue(std::string text) : value(std::move(text)) {}
    MacHomeSlotValue(const char* text) : value(std::string(text)) {}
    MacHomeSlotValue(bool flag) : value(flag) {}
    MacHomeSlotValue(Fields fields) : value(std::move(fields)) {}
    MacHomeSlotValue(double number) : value(number) {}
    MacHomeSlotValue(List list) : value(std::move(list)) {}
    bool operator==(const MacHomeSlotValue&) const = default;
};
using MacHomeNamedValue = std::pair<std::string, MacHomeSlotValue>;

// ---- Reactions: the moment a place's `react` slot is told of ----
// A read of the workspace (the first only records what it sees and fires nothing),
// the home gone from the screen, or shown again.
struct MacHomeReaction {
    enum class Moment { read, disappeared, appeared };
    Moment moment = Moment::read;
    // A read: the first one the home makes.
    bool first = false;
    // A read: the workspace's tab changed since the last read.
    bool tabChanged = false;
};

// ---- The host's workspace page (the registration's hostPage and hostPageAction) ----
// What a control of a card on the host's workspace page did to the page itself.
struct MacHomeHostPress {
    // Whether the page's confirmation sheet shows, when the press decides it.
    std::optional<bool> showsConfirmation;
};

// ---- A dock tab a place adds (the camera's first; any feature's) ----
// One tab of the row under the active workspace page; `surface` is the name of the
// workspace surface it opens (the home's `toString` of its surface).
struct MacHomeDockTabEntry {
    std::string icon; // a kit icon
    std::string title;
    std::string identifier;
    std::string surface;
    bool attention = false;
    bool operator==(const MacHomeDockTabEntry&) const = default;
};

} // namespace quandrel
