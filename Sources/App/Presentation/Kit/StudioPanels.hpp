#pragma once

// The task pages' side panels: the status marks of a checklist row and the row's
// highlighted look.

#include "QuandrelMacApp/Presentation/Kit/MacCommercialStyle.hpp"

#include <array>
#include <string_view>

namespace quandrel {

enum class MacStudioPanelMark { done, current, upcoming, problem, note };

namespace MacStudioPanelMarks {
inline constexpr std::array<MacStudioPanelMark, 5> allCases = {
    MacStudioPanelMark::done, MacStudioPanelMark::current, MacStudioPanelMark::upcoming,
    MacStudioPanelMark::problem, MacStudioPanelMark::note};
}

std::string_view toString(MacStudioPanelMark mark);

// A mark as drawn: its symbol, point size and colour, semibold.
struct MacStudioPanelMarkLook {
    std::string_view symbol;
    double pointSize = 12;
    MacStyleColor color;
    bool operator==(const MacStudioPanelMarkLook&) const = default;
};
MacStudioPanelMarkLook look(MacStudioPanelMark mark);

struct MacStudioPanelRow {
    static constexpr double markColumnWidth = 18;
    static constexpr double horizontalPadding = 8;
    static constexpr double verticalPadding = 4;
    static constexpr double outerVerticalPadding = 2;

    bool highlighted = false;

    // Highlighting tints the band and the weight only, so text never moves.
    MacStyleColor band() const {
        return highlighted ? MacCommercialStyle::accentSoft : MacStyleColor::clear();
    }
    int weight() const { return highlighted ? 600 : 400; }
};

// The main window's home task row: hover changes the card and the chevron.
struct HomeTaskRow {
    static constexpr std::string_view defaultIdentifier = "workspace.home.action";

    struct Look {
        MacStyleColor background;
        MacStyleColor border;
        MacStyleColor chevron;
        double chevronOffset = 0;
        double animationDuration = 0.14; // ease-out
        bool operator==(const Look&) const = default;
    };
    static Look look(bool hovered);
};

} // namespace quandrel
