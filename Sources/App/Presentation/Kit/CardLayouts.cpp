#include "App/Presentation/Kit/CardLayouts.hpp"

#include <algorithm>
#include <cmath>

namespace quandrel {
namespace {

// The width a layout takes: the proposal when it is finite, else the natural
// width when that is, else 420; never below 1.
double chosenWidth(std::optional<double> proposed, double natural) {
    if (proposed && std::isfinite(*proposed)) {
        return std::max(*proposed, 1.0);
    }
    if (std::isfinite(natural)) {
        return std::max(natural, 1.0);
    }
    return 420;
}

bool visible(const LayoutSize& size) {
    return size.width > 0 || size.height > 0;
}

} // namespace

LayoutSize LayoutChild::fitted(double width) const {
    if (fittedAt) {
        return fittedAt(width);
    }
    return {std::min(ideal.width, width), ideal.height};
}

CardActionRowLayout::Positions
CardActionRowLayout::positions(double width, const std::vector<LayoutChild>& children) const {
    Positions result;
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    for (const auto& child : children) {
        const auto size = child.fitted(width);
        // The first child of a row never wraps.
        if (x > 0 && x + size.width > width) {
            y += rowHeight + gap;
            x = 0;
            rowHeight = 0;
        }
        result.sizes.push_back(size);
        result.points.push_back({x, y});
        rowHeight = std::max(rowHeight, size.height);
        x += size.width + gap;
    }
    result.height = y + rowHeight;
    return result;
}

LayoutSize CardActionRowLayout::sizeThatFits(std::optional<double> proposedWidth,
                                                   const std::vector<LayoutChild>& children) const {
    double natural = 0;
    for (const auto& child : children) {
        natural += child.ideal.width + gap; // one gap per child, the last included
    }
    const double width = chosenWidth(proposedWidth, natural);
    return {width, positions(width, children).height};
}

std::vector<LayoutPlacement>
CardActionRowLayout::place(double boundsWidth, const std::vector<LayoutChild>& children) const {
    const auto laid = positions(boundsWidth, children);
    std::vector<LayoutPlacement> result;
    for (std::size_t i = 0; i < children.size(); ++i) {
        result.push_back({laid.points[i], laid.sizes[i]});
    }
    return result;
}

CardActionsLayout::Arrangement
CardActionsLayout::arrangement(double width, const std::vector<LayoutChild>& children) const {
    std::vector<LayoutSize> ideal(3);
    std::vector<LayoutSize> fitted(3);
    for (std::size_t i = 0; i < 3 && i < children.size(); ++i) {
        ideal[i] = children[i].ideal;
        fitted[i] = children[i].fitted(width);
    }
    const bool details = visible(ideal[2]);
    const double allowance = details ? 2 * gap : gap;
    if (!details) {
        fitted[2] = {};
    }
    // Every test is greater-than-or-equal; a comparison with NaN fails and falls through.
    if (width >= ideal[0].width + ideal[1].width + ideal[2].width + allowance) {
        return {ideal, 1};
    }
    if (width >= ideal[0].width + ideal[1].width + gap) {
        return {{ideal[0], ideal[1], fitted[2]}, 2};
    }
    return {fitted, 3};
}

LayoutSize CardActionsLayout::sizeThatFits(std::optional<double> proposedWidth,
                                                 const std::vector<LayoutChild>& children) const {
    int shown = 0;
    double natural = 0;
    for (const auto& child : children) {
        shown += visible(child.ideal) ? 1 : 0;
        natural += child.ideal.width;
    }
    if (shown >= 2) {
        natural += (shown - 1) * gap;
    }
    const double width = chosenWidth(proposedWidth, natural);
    const auto laid = arrangement(width, children);
    const auto& s = laid.sizes;
    double height = 0;
    switch (laid.rows) {
    case 1:
        height = std::max({s[0].height, s[1].height, s[2].height});
        break;
    case 2:
        height = std::max(s[0].height, s[1].height) + gap + s[2].height;
        break;
    default:
        height = s[0].height + s[1].height + s[2].height + (s[2].height > 0 ? 2 * gap : gap);
        break;
    }
    return {width, height};
}

std::vector<std::optional<LayoutPlacement>>
CardActionsLayout::place(double boundsWidth, const std::vector<LayoutChild>& children) const {
    const auto laid = arrangement(boundsWidth, children);
    const auto& s = laid.sizes;
    std::vector<LayoutPoint> points(3);
    points[0] = {0, 0};
    switch (laid.rows) {
    case 1:
        points[1] = {s[0].width + gap, 0};
        points[2] = {boundsWidth - s[2].width, 0};
        break;
    case 2:
        points[1] = {s[0].width + gap, 0};
        points[2] = {boundsWidth - s[2].width, std::max(s[0].height, s[1].height) + gap};
        break;
    default:
        points[1] = {0, s[0].height + gap};
        points[2] = {boundsWidth - s[2].width, s[0].height + s[1].height + 2 * gap};
        break;
    }
    std::vector<std::optional<LayoutPlacement>> result(children.size());
    for (std::size_t i = 0; i < 3 && i < children.size(); ++i) {
        if (visible(s[i])) {
            result[i] = LayoutPlacement{points[i], s[i]};
        }
    }
    return result;
}

LayoutSize CardContentLayout::sizeThatFits(std::optional<double> proposedWidth,
                                                 std::optional<double> proposedHeight,
                                                 const std::optional<LayoutChild>& content) const {
    if (!content) {
        return {};
    }
    const auto measured = proposedWidth ? content->fitted(*proposedWidth) : content->ideal;
    const double limit = proposedHeight.value_or(maxHeight);
    const double height = std::min({measured.height, maxHeight, std::max(limit, 0.0)});
    return {proposedWidth.value_or(measured.width), height};
}

} // namespace quandrel
