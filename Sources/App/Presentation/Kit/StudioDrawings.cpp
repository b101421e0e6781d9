#include "App/Presentation/Kit/StudioDrawings.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace quandrel {

namespace {

using Point = std::pair<double, double>;

void addPolyline(TessalyPath& path, std::initializer_list<Point> points, bool closed) {
    if (points.size() == 0) {
        return;
    }
    bool first = true;
    for (const auto& [x, y] : points) {
        TessalyPathElement element;
        element.kind = first ? TessalyPathElement::Kind::move : TessalyPathElement::Kind::line;
        element.values = {x, y, 0, 0, 0, 0};
        path.push_back(element);
        first = false;
    }
    if (closed) {
        path.push_back({TessalyPathElement::Kind::close, {}});
    }
}

void addCurve(TessalyPath& path, Point c1, Point c2, Point to) {
    path.push_back(
        {TessalyPathElement::Kind::curve, {c1.first, c1.second, c2.first, c2.second, to.first, to.second}});
}

TessalyPath gridPath(StudioHomeGlyph glyph) {
    TessalyPath path;
    switch (glyph) {
    case StudioHomeGlyph::share:
        addPolyline(path, {{3, 4}, {21, 4}, {21, 16}, {3, 16}}, true);
        addPolyline(path, {{8, 20}, {16, 20}}, false);
        addPolyline(path, {{12, 16}, {12, 20}}, false);
        break;
    case StudioHomeGlyph::signature:
        addPolyline(path, {{11.5, 12.5}, {19, 5}, {21, 7}, {13.5, 14.5}, {9.5, 16.5}}, true);
        addPolyline(path, {{17.5, 6.5}, {19.5, 8.5}}, false);
        addPolyline(path, {{2, 17}}, false);
        addCurve(path, {4, 12}, {7, 12}, {5.5, 17});
        addCurve(path, {4.5, 20}, {8, 17}, {9.5, 18});
        addCurve(path, {12, 20}, {13, 16}, {16, 18});
        addPolyline(path, {{2, 21}, {21, 21}}, false);
        break;
    case StudioHomeGlyph::files:
        addPolyline(path, {{3, 6}, {9, 6}, {11, 9}, {21, 9}, {21, 20}, {3, 20}}, true);
        addPolyline(path, {{7, 14}, {17, 14}}, false);
        addPolyline(path, {{14, 11}, {17, 14}, {14, 17}}, false);
        break;
    case StudioHomeGlyph::camera:
        addPolyline(path, {{3, 7}, {15, 7}, {15, 17}, {3, 17}}, true);
        addPolyline(path, {{15, 10}, {21, 7}, {21, 17}, {15, 14}}, true);
        addPolyline(path, {{7, 4}, {12, 4}}, false);
        break;
    }
    return path;
}

constexpr std::array<std::string_view, 4> glyphNames = {"share", "signature", "files", "camera"};

StudioPaintStep fill(DrawingRect rect, double radius, TessalyColor color) {
    return {StudioPaintStep::Kind::fillRect, rect, radius, color, 1, 0};
}

StudioPaintStep stroke(DrawingRect rect, double radius, TessalyColor color) {
    return {StudioPaintStep::Kind::strokeRect, rect, radius, color, 1, 1.25};
}

} // namespace

std::optional<DrawingRect> tessalyPathBounds(const TessalyPath& path) {
    std::optional<std::array<double, 4>> box; // min x, min y, max x, max y
    auto include = [&box](double x, double y) {
        if (!box) {
            box = std::array<double, 4>{x, y, x, y};
            return;
        }
        auto& b = *box;
        b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    };
    for (const auto& element : path) {
        const auto& v = element.values;
        switch (element.kind) {
        case TessalyPathElement::Kind::move:
        case TessalyPathElement::Kind::line:
            include(v[0], v[1]);
            break;
        case TessalyPathElement::Kind::curve:
            include(v[0], v[1]);
            include(v[2], v[3]);
            include(v[4], v[5]);
            break;
        case TessalyPathElement::Kind::ellipse:
            include(v[0], v[1]);
            include(v[0] + v[2], v[1] + v[3]);
            break;
        case TessalyPathElement::Kind::close:
            break;
        }
    }
    if (!box) {
        return std::nullopt;
    }
    const auto& b = *box;
    return DrawingRect{b[0], b[1], b[2] - b[0], b[3] - b[1]};
}

TessalyPath stretchedTessalyPath(const TessalyPath& path, double scaleX, double scaleY) {
    TessalyPath result = path;
    for (auto& element : result) {
        for (std::size_t i = 0; i < element.values.size(); ++i) {
            element.values[i] *= i % 2 == 0 ? scaleX : scaleY;
        }
    }
    return result;
}

std::string_view toString(StudioHomeGlyph glyph) {
    return glyphNames.at(static_cast<std::size_t>(glyph));
}

std::optional<StudioHomeGlyph> parseStudioHomeGlyph(std::string_view text) {
    for (const auto glyph : StudioHomeGlyphs::allCases) {
        if (toString(glyph) == text) {
            return glyph;
        }
    }
    return std::nullopt;
}

TessalyPath StudioHomeIcon::path(double width, double height) const {
    return stretchedTessalyPath(gridPath(glyph), width / 24.0, height / 24.0);
}

TessalyPath StudioChevron::path(double width, double height) {
    TessalyPath path;
    addPolyline(path, {{9, 6}, {15, 12}, {9, 18}}, false);
    return stretchedTessalyPath(path, width / 24.0, height / 24.0);
}

std::vector<StudioPaintStep> StudioBlueprint::steps() {
    using Kind = StudioPaintStep::Kind;
    const auto mint = StudioStyle::mint;
    std::vector<StudioPaintStep> steps = {
        {Kind::fillEllipse, {10, -20, 170, 170}, 0, mint, 16.0 / 255, 0},
        {Kind::fillEllipse, {32, 2, 126, 126}, 0, mint, 26.0 / 255, 0},
        {Kind::fillEllipse, {54, 24, 82, 82}, 0, mint, 36.0 / 255, 0},
    };
    for (int i = 0; i <= 10; ++i) {
        steps.push_back({Kind::fillRect, {19.0 * i, 0, 1, 130}, 0, mint, 34.0 / 255, 0});
    }
    for (int j = 0; j <= 6; ++j) {
        steps.push_back({Kind::fillRect, {0, 19.0 * j, 190, 1}, 0, mint, 34.0 / 255, 0});
    }
    return steps;
}

std::vector<StudioPaintStep> StudioDevices::steps() {
    namespace S = StudioStyle;
    return {
        fill({5, 10, 136, 84}, 7, S::heroHover),   stroke({5, 10, 136, 84}, 7, S::drawingLine),
        fill({13, 19, 120, 64}, 2, S::hero),       fill({20, 26, 62, 3}, 1, S::drawingLine),
        fill({20, 36, 104, 1}, 0, S::drawingLine), fill({20, 44, 43, 29}, 3, S::drawingSoft),
        fill({70, 44, 54, 5}, 2, S::drawingLine),  fill({70, 55, 39, 3}, 1, S::drawingSoft),
        fill({70, 64, 46, 3}, 1, S::drawingSoft),  fill({70, 94, 7, 13}, 0, S::drawingLine),
        fill({51, 107, 45, 2}, 1, S::drawingLine), fill({132, 43, 45, 73}, 8, S::hero),
        stroke({132, 43, 45, 73}, 8, S::mint),     fill({138, 52, 33, 51}, 3, S::drawingSoft),
        fill({146, 108, 17, 2}, 1, S::mint),       fill({147, 57, 15, 2}, 1, S::drawingLine),
        fill({143, 65, 23, 29}, 2, S::heroHover),  fill({119, 87, 5, 5}, 3, S::mint),
    };
}

} // namespace quandrel
