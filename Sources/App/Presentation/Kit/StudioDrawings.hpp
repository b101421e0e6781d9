#pragma once

// The studio task cards' own pictures: the task icons and the chevron as paths on
// the 24 grid stretched to their frame, and the hero card's blueprint and devices
// as ordered paint steps at fixed coordinates.

#include "App/Presentation/Kit/GeneratedWorkspaceIcons.hpp"
#include "App/Presentation/Kit/StudioStyle.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace quandrel {

struct DrawingRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool operator==(const DrawingRect&) const = default;
};

// The box around every point of a path (curve control points included); none for
// an empty path.
std::optional<DrawingRect> tessalyPathBounds(const TessalyPath& path);

// Each coordinate scaled by its own factor, about the origin.
TessalyPath stretchedTessalyPath(const TessalyPath& path, double scaleX, double scaleY);

enum class StudioHomeGlyph { share, signature, files, camera };

namespace StudioHomeGlyphs {
inline constexpr std::array<StudioHomeGlyph, 4> allCases = {
    StudioHomeGlyph::share, StudioHomeGlyph::signature, StudioHomeGlyph::files,
    StudioHomeGlyph::camera};
}

std::string_view toString(StudioHomeGlyph glyph);
std::optional<StudioHomeGlyph> parseStudioHomeGlyph(std::string_view text);

// A task icon, stroked by its users.
struct StudioHomeIcon {
    StudioHomeGlyph glyph = StudioHomeGlyph::share;

    // In a frame of that size: the grid scaled by (width / 24, height / 24).
    TessalyPath path(double width, double height) const;
};

// A right-pointing chevron, not closed.
struct StudioChevron {
    static TessalyPath path(double width, double height);
};

// One paint step of a fixed drawing.
struct StudioPaintStep {
    enum class Kind { fillEllipse, fillRect, strokeRect };
    Kind kind = Kind::fillRect;
    DrawingRect rect;
    double cornerRadius = 0;
    TessalyColor color = StudioStyle::mint;
    double opacity = 1;
    double lineWidth = 0; // strokes only, centred on the outline

    bool operator==(const StudioPaintStep&) const = default;
};

// The hero illustration's background: three glows and a grid, clipped to its frame.
namespace StudioBlueprint {
inline constexpr double width = 190;
inline constexpr double height = 130;
std::vector<StudioPaintStep> steps();
} // namespace StudioBlueprint

// The monitor and phone of the hero illustration (framed 190 x 120 by the card).
namespace StudioDevices {
inline constexpr double width = 190;
inline constexpr double height = 120;
std::vector<StudioPaintStep> steps();
} // namespace StudioDevices

} // namespace quandrel
