#pragma once

// The task pages' side panels: the status marks of a checklist row and the row's
// highlighted look.

#include "App/Presentation/Kit/CommercialStyle.hpp"

#include <array>
#include <string_view>

namespace quandrel {

enum class StudioPanelMark { done, current, upcoming, problem, note };

namespace StudioPanelMarks {
inline constexpr std::array<StudioPanelMark, 5> allCases = {
    StudioPanelMark::done, StudioPanelMark::current, StudioPanelMark::upcoming,
    StudioPanelMark::problem, StudioPanelMark::note};
}

std::string_view toString(StudioPanelMark mark);

// A mark as drawn: its symbol, point size and colour, semibold.
struct StudioPanelMarkLook {
    std::string_view symbol;
    double pointSize = 12;
    StyleColor color;
    bool operator==(const StudioPanelMarkLook&) const = default;
};
StudioPanelMarkLook look(StudioPanelMark mark);

struct StudioPanelRow {
    static constexpr double markColumnWidth = 18;
    static constexpr double horizontalPadding = 8;
    static constexpr double verticalPadding = 4;
    static constexpr double outerVerticalPadding = 2;

    bool highlighted = false;

    // Highlighting tints the band and the weight only, so text never moves.
    StyleColor band() const {
        return highlighted ? CommercialStyle::accentSoft : StyleColor::clear();
    }
    int weight() const { return highlighted ? 600 : 400; }
};

// The main window's home task row: hover changes the card and the chevron.
struct HomeTaskRow {
    static constexpr std::string_view defaultIdentifier = "workspace.home.action";

    struct Look {
        StyleColor background;
        StyleColor border;
        StyleColor chevron;
        double chevronOffset = 0;
        double animationDuration = 0.14; // ease-out
        bool operator==(const Look&) const = default;
    };
    static Look look(bool hovered);
};

} // namespace quandrel
