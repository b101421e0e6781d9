#include "App/Presentation/Kit/StudioTaskCard.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quandrel {

namespace {
// Card names, not symbol glyphs: each picks one of the studio's own drawings.
constexpr std::array<std::pair<std::string_view, StudioHomeGlyph>, 3> toolGlyphs = {{
    {"signature", StudioHomeGlyph::signature},
    {"folder", StudioHomeGlyph::files},
    {"video", StudioHomeGlyph::camera},
}};
} // namespace

StudioHomeGlyph StudioTaskCard::glyph() const {
    for (const auto& [name, glyph] : toolGlyphs) {
        if (name == symbol) {
            return glyph;
        }
    }
    return StudioHomeGlyph::share;
}

std::string StudioTaskCard::accessibilityIdentifier() const {
    return actionIdentifier.value_or(std::string(defaultIdentifier));
}

StudioTaskCard::Look StudioTaskCard::look(bool hovered, bool reduceMotion) const {
    Look look;
    look.hero = isHero();
    look.rise = !look.hero && hovered ? 4 : 0;
    look.chevronOffset = hovered ? 4 : 0;
    look.watermarkOpacity = look.hero ? 0 : (hovered ? 0.16 : 0.07);
    look.minimumHeight = look.hero ? 150 : 100;
    if (!reduceMotion) {
        look.hoverAnimation = EaseOut{0.18};
    }
    return look;
}

double StudioTaskLayout::columnWidth(double width) const {
    return stacked(width) ? width : std::max(0.0, (width - 2 * gap) / 3);
}

LayoutSize StudioTaskLayout::sizeThatFits(std::optional<double> proposedWidth,
                                                const std::vector<LayoutChild>& children) const {
    const double w = width(proposedWidth);
    const double column = columnWidth(w);
    double height = 0;
    for (const auto& child : children) {
        const double h = child.fitted(column).height;
        height = stacked(w) ? height + h : std::max(height, h);
    }
    if (stacked(w) && children.size() > 1) {
        height += gap * double(children.size() - 1);
    }
    return {w, height};
}

std::vector<LayoutPlacement>
StudioTaskLayout::place(double boundsWidth, double boundsHeight,
                           const std::vector<LayoutChild>& children) const {
    const double column = columnWidth(boundsWidth);
    std::vector<LayoutPlacement> placed;
    double y = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (stacked(boundsWidth)) {
            const double h = children[i].fitted(column).height;
            placed.push_back({{0, y}, {column, h}});
            y += h + gap;
        } else {
            placed.push_back({{double(i) * (column + gap), 0}, {column, boundsHeight}});
        }
    }
    return placed;
}

} // namespace quandrel
