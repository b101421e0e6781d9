#pragma once

// The card kit's layouts as arithmetic over child sizes: a wrapping row of
// buttons, the one-, two- or three-row action bar, and the height-capped box.
// The views measure their children and place them where these say.

#include <functional>
#include <optional>
#include <vector>

namespace quandrel {

struct LayoutSize {
    double width = 0;
    double height = 0;
    bool operator==(const LayoutSize&) const = default;
};

struct LayoutPoint {
    double x = 0;
    double y = 0;
    bool operator==(const LayoutPoint&) const = default;
};

// One child as a layout measures it.
struct LayoutChild {
    LayoutSize ideal; // its size with nothing proposed
    // Its size for a proposed width, height unspecified. Unset: the ideal size
    // with the width capped at the proposal.
    std::function<LayoutSize(double width)> fittedAt;

    LayoutSize fitted(double width) const;
};

// A child's place and the size it is proposed there; none when it is not placed.
struct LayoutPlacement {
    LayoutPoint point;
    LayoutSize size;
    bool operator==(const LayoutPlacement&) const = default;
};

// A wrapping row; one gap between children in a row and between rows.
struct CardActionRowLayout {
    double gap = 0;

    struct Positions {
        std::vector<LayoutSize> sizes;
        std::vector<LayoutPoint> points;
        double height = 0;
    };
    Positions positions(double width, const std::vector<LayoutChild>& children) const;
    LayoutSize sizeThatFits(std::optional<double> proposedWidth,
                               const std::vector<LayoutChild>& children) const;
    // Relative to the bounds' origin.
    std::vector<LayoutPlacement> place(double boundsWidth,
                                          const std::vector<LayoutChild>& children) const;
};

// The action bar: primary, secondary and details (exactly three children).
struct CardActionsLayout {
    double gap = 0;

    struct Arrangement {
        std::vector<LayoutSize> sizes; // three
        int rows = 1;
    };
    Arrangement arrangement(double width, const std::vector<LayoutChild>& children) const;
    LayoutSize sizeThatFits(std::optional<double> proposedWidth,
                               const std::vector<LayoutChild>& children) const;
    // One entry per child; none for a child that is not placed.
    std::vector<std::optional<LayoutPlacement>> place(double boundsWidth,
                                                         const std::vector<LayoutChild>& children) const;
};

// A box as tall as its content at the offered width, never taller than a limit.
struct CardContentLayout {
    double maxHeight = 0;

    // `content` is the measuring copy (none: no children). A proposed height
    // lowers the limit.
    LayoutSize sizeThatFits(std::optional<double> proposedWidth, std::optional<double> proposedHeight,
                               const std::optional<LayoutChild>& content) const;
};

} // namespace quandrel
