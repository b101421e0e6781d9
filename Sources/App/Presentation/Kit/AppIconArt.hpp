#pragma once

// The application's icon, described once: two device outlines over the brand
// gradient. The kit's icon item, the window and tray icons and the installed icon
// files (PNG and SVG, written at build time) all draw from these numbers.
// Header-only and free of the rest of the code, so the build-time icon writer
// needs nothing else.

#include <array>
#include <charconv>
#include <string>

namespace quandrel {

struct AppIconColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

// A rounded rectangle; every length is a fraction of the icon's side.
struct AppIconRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double radius = 0;
};

struct AppIconArt {
    // The tile, filled with a left-to-right gradient.
    static constexpr double tileRadius = 0.24;
    static constexpr AppIconColor gradientStart{0.09, 0.78, 0.72, 1};
    static constexpr AppIconColor gradientEnd{0.18, 0.43, 1.0, 1};
    // The computer: an outline drawn inside its rectangle.
    static constexpr AppIconRect computer{0.18, 0.26, 0.46, 0.34, 0.05};
    static constexpr double outlineWidth = 0.05;
    // Below 40 pixels the outline keeps 2 pixels, or it would vanish.
    static constexpr double minimumOutlinePixels = 2;
    static constexpr AppIconColor outlineColor{1, 1, 1, 1};
    // The nearby device: filled, in front of the computer.
    static constexpr AppIconRect device{0.56, 0.42, 0.24, 0.36, 0.05};
    static constexpr AppIconColor deviceColor{1, 1, 1, 0.9};

    // The outline's width in pixels on an icon of `side` pixels.
    static double outlinePixels(double side) {
        const double width = side * outlineWidth;
        return width < minimumOutlinePixels ? minimumOutlinePixels : width;
    }

    // The pixel sizes installed as PNG files in the icon theme.
    static constexpr std::array<int, 9> pngSides{16, 22, 24, 32, 48, 64, 128, 256, 512};
};

namespace detail {

inline std::string appIconNumber(double value) {
    std::array<char, 32> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 3);
    std::string text(buffer.data(), result.ptr);
    // 0.500 -> 0.5, 12.000 -> 12
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

inline std::string appIconRgb(const AppIconColor& color) {
    const auto channel = [](double value) {
        const int byte = static_cast<int>(value * 255 + 0.5);
        return std::to_string(byte < 0 ? 0 : byte > 255 ? 255 : byte);
    };
    return "rgb(" + channel(color.red) + "," + channel(color.green) + "," + channel(color.blue) + ")";
}

} // namespace detail

// The icon as an SVG document on a 512 grid (the scalable icon).
inline std::string appIconSvg() {
    using detail::appIconNumber;
    using detail::appIconRgb;
    constexpr double side = 512;
    const auto rect = [&](const AppIconRect& r, double inset) {
        return "x=\"" + appIconNumber(r.x * side + inset) + "\" y=\"" + appIconNumber(r.y * side + inset) +
               "\" width=\"" + appIconNumber(r.width * side - 2 * inset) + "\" height=\"" +
               appIconNumber(r.height * side - 2 * inset) + "\" rx=\"" +
               appIconNumber(r.radius * side - inset > 0 ? r.radius * side - inset : 0) + "\"";
    };
    const double outline = AppIconArt::outlinePixels(side);
    const AppIconRect tile{0, 0, 1, 1, AppIconArt::tileRadius};
    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\" viewBox=\"0 0 512 512\">\n";
    svg += "  <defs>\n    <linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">\n";
    svg += "      <stop offset=\"0\" stop-color=\"" + appIconRgb(AppIconArt::gradientStart) + "\"/>\n";
    svg += "      <stop offset=\"1\" stop-color=\"" + appIconRgb(AppIconArt::gradientEnd) + "\"/>\n";
    svg += "    </linearGradient>\n  </defs>\n";
    svg += "  <rect " + rect(tile, 0) + " fill=\"url(#tile)\"/>\n";
    // An SVG stroke is centred on the edge; the outline lies inside the rectangle.
    svg += "  <rect " + rect(AppIconArt::computer, outline / 2) + " fill=\"none\" stroke=\"" +
           appIconRgb(AppIconArt::outlineColor) + "\" stroke-width=\"" + appIconNumber(outline) + "\"/>\n";
    svg += "  <rect " + rect(AppIconArt::device, 0) + " fill=\"" + appIconRgb(AppIconArt::deviceColor) +
           "\" fill-opacity=\"" + appIconNumber(AppIconArt::deviceColor.alpha) + "\"/>\n";
    svg += "</svg>\n";
    return svg;
}

} // namespace quandrel
