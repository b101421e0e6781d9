#pragma once

// The card kit's layouts as arithmetic over child sizes: a wrapping row of
// buttons, the one-, two- or three-row action bar, and the height-capped box.
// The views measure their children and place them where these say.

#include <functional>
#include <optional>
#include <vector>

namespace quandrel {

struct MacLayoutSize {
    double width = 0;
    double height = 0;
    bool operator==(const MacLayoutSize&) const = default;
};

struct MacLayoutPoint {
    double x = 0;
    double y = 0;
    bool operator==(const MacLayoutPoint&) const = default;
};

// One child as a layout measures it.
struct MacLayoutChild {
    MacLayoutSize ideal; // its size with nothing proposed
    // Its size for a proposed width, height unspecified. Unset: the ideal size
    // with the width capped at the proposal.
    std::function<MacLayoutSize(double width)> fittedAt;

    MacLayoutSize fitted(double width) const;
};

// A child's place and the size it is proposed there; none when it is not placed.
struct MacLayoutPlacement {
    MacLayoutPoint point;
    MacLayoutSize size;
    bool operator==(const MacLayoutPlacement&) const = default;
};

// A wrapping row; one gap between children in a row and between rows.
struct MacCardActionRowLayout {
    double gap = 0;

    struct Positions {
        std::vector<MacLayoutSize> sizes;
        std::vector<MacLayoutPoint> points;
        double height = 0;
    };
    Positions positions(double width, const std::vector<MacLayoutChild>& children) const;
    MacLayoutSize sizeThatFits(std::optional<double> proposedWidth,
                               const std::vector<MacLayoutChild>& children) const;
    // Relative to the bounds' origin.
    std::vector<MacLayoutPlacement> place(double boundsWidth,
                                          const std::vector<MacLayoutChild>& children) const;
};

// The action bar: primary, secondary and details (exactly three children).
struct MacCardActionsLayout {
    double gap = 0;

    struct Arrangement {
        std::vector<MacLayoutSize> sizes; // three
        int rows = 1;
    };
    Arrangement arrangement(double width, const std::vector<MacLayoutChild>& children) const;
    MacLayoutSize sizeThatFits(std::optional<double> proposedWidth,
                               const std::vector<MacLayoutChild>& children) const;
    // One entry per child; none for a child that is not placed.
    std::vector<std::optional<MacLayoutPlacement>> place(double boundsWidth,
                                                         const std::vector<MacLayoutChild>& children) const;
};

// A box as tall as its content at the offered width, never taller than a limit.
struct MacCardContentLayout {
    double maxHeight = 0;

    // `content` is the measuring copy (none: no children). A proposed height
    // lowers the limit.
    MacLayoutSize sizeThatFits(std::optional<double> proposedWidth, std::optional<double> proposedHeight,
                               const std::optional<MacLayoutChild>& content) const;
};

} // namespace quandrel
