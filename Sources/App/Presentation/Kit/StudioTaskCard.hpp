#pragma once

// The idle home's task cards: which look a card takes (the hero card or a tool
// tile), its icon, identifier and hover movement; and the three-column layout of
// the tool cards that stacks on a narrow window.

#include "App/Presentation/Kit/CardLayouts.hpp"
#include "App/Presentation/Kit/StudioDrawings.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct StudioTaskCard {
    static constexpr std::string_view heroIdentifier = "home.intent.view-computer";
    static constexpr std::string_view defaultIdentifier = "workspace.home.action";

    std::string symbol;
    std::string title;
    std::string detail;
    std::string actionTitle;
    std::optional<std::string> actionIdentifier;

    bool isHero() const { return actionIdentifier && *actionIdentifier == heroIdentifier; }
    // The tool card's icon: "signature", "folder" and "video" have their own; any other
    // name (letter case counts) draws the display.
    StudioHomeGlyph glyph() const;
    std::string accessibilityIdentifier() const;

    struct Look {
        bool hero = false;
        double rise = 0;          // points up
        double chevronOffset = 0; // points right
        double watermarkOpacity = 0;
        double minimumHeight = 0;
        std::optional<EaseOut> hoverAnimation; // none under Reduce Motion
        bool operator==(const Look&) const = default;
    };
    Look look(bool hovered, bool reduceMotion) const;
};

// Three equal columns from 600 points on, a stack below.
struct StudioTaskLayout {
    static constexpr double openWidth = 800;
    static constexpr double columnsFrom = 600;
    double gap = 0;

    bool stacked(double width) const { return width < columnsFrom; }
    double columnWidth(double width) const;
    // The width a proposal stands for (open: 800).
    static double width(std::optional<double> proposedWidth) { return proposedWidth.value_or(openWidth); }

    // Every child is measured at the column width, height open.
    LayoutSize sizeThatFits(std::optional<double> proposedWidth,
                               const std::vector<LayoutChild>& children) const;
    // Relative to the bounds' origin; in columns every child gets the bounds' height.
    std::vector<LayoutPlacement> place(double boundsWidth, double boundsHeight,
                                          const std::vector<LayoutChild>& children) const;
};

} // namespace quandrel
