#include "Workspace/SignaturePad/SignaturePadRegion.hpp"

#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace quandrel {

namespace {

using platform::Rect;

[[noreturn]] void malformed(std::string_view text) {
    throw WorkspaceWireError::malformed(std::string(text));
}

bool positiveSize(const Rect& rect) {
    return rect.size.width > 0 && rect.size.height > 0;
}

// A rectangle with a negative size spans the same area from its other corner.
Rect standardized(Rect rect) {
    if (rect.size.width < 0) {
        rect.origin.x += rect.size.width;
        rect.size.width = -rect.size.width;
    }
    if (rect.size.height < 0) {
        rect.origin.y += rect.size.height;
        rect.size.height = -rect.size.height;
    }
    return rect;
}

// Edges count as inside; anything not a number is outside.
bool containsRect(const Rect& outer, const Rect& inner) {
    const Rect a = standardized(outer);
    const Rect b = standardized(inner);
    return b.origin.x >= a.origin.x && b.origin.y >= a.origin.y &&
           b.origin.x + b.size.width <= a.origin.x + a.size.width &&
           b.origin.y + b.size.height <= a.origin.y + a.size.height;
}

// Rounded half away from zero, at least 1; a size that is not finite stays 1 for
// the dimension check to refuse.
std::int64_t pixelsOf(double points) {
    if (!std::isfinite(points) || points > 9.0e18) {
        return 1;
    }
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(points)));
}

// The default display list: read from the server at every call over one kept
// connection (reopened after it broke).
platform::CaptureDisplaySource& serverDisplays() {
    static platform::CachedCaptureDisplays displays(std::chrono::nanoseconds(0));
    return displays;
}

std::optional<platform::CaptureDisplay> displayWithID(platform::CaptureDisplaySource& displays,
                                                      std::uint32_t displayID) {
    for (const platform::CaptureDisplay& display : displays.displays()) {
        if (display.displayID == displayID) {
            return display;
        }
    }
    return std::nullopt;
}

// Whole numbers a double holds that also fit a signed 64-bit integer.
std::optional<std::int64_t> integral(double value) {
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!(value >= -limit && value < limit)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

SignaturePadRegion::SignaturePadRegion(std::uint32_t displayID, Rect rect, Rect sourceRect,
                                                           Rect displayBounds, double displayScale,
                                                           std::int64_t pixelWidth, std::int64_t pixelHeight)
    : displayID(displayID), rect(rect), sourceRect(sourceRect), displayBounds(displayBounds),
      displayScale(displayScale), pixelWidth(pixelWidth), pixelHeight(pixelHeight) {
    const bool finiteRect = std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) &&
                            std::isfinite(rect.size.width) && std::isfinite(rect.size.height);
    if (displayID == 0 || !finiteRect || !positiveSize(rect) || !positiveSize(sourceRect) ||
        !positiveSize(displayBounds) || pixelWidth <= 0 || pixelHeight <= 0 || !std::isfinite(displayScale) ||
        displayScale <= 0) {
        malformed(invalidDimensionsText);
    }
}

double SignaturePadRegion::displayScaleOf(const platform::CaptureDisplay& display) {
    if (!display.pixelScale || !std::isfinite(*display.pixelScale) || *display.pixelScale <= 0) {
        return 1.0;
    }
    return *display.pixelScale;
}

SignaturePadRegion SignaturePadRegion::fromDisplay(Rect rect, std::uint32_t displayID) {
    return fromDisplay(rect, displayID, serverDisplays());
}

SignaturePadRegion SignaturePadRegion::fromDisplay(Rect rect, std::uint32_t displayID,
                                                                       platform::CaptureDisplaySource& displays) {
    const std::optional<platform::CaptureDisplay> display =
        displayID == 0 ? std::nullopt : displayWithID(displays, displayID);
    if (!display) {
        malformed(displayUnavailableText);
    }
    return resolved(rect, displayID, display->bounds, displayScaleOf(*display));
}

SignaturePadRegion SignaturePadRegion::resolved(Rect rect, std::uint32_t displayID,
                                                                    Rect displayBounds, double displayScale) {
    if (!containsRect(displayBounds, rect)) {
        malformed(outsideDisplayText);
    }
    const Rect source{{rect.origin.x - displayBounds.origin.x, rect.origin.y - displayBounds.origin.y},
                      rect.size};
    // The constructor's checks are this resolution's dimension checks.
    return SignaturePadRegion(displayID, rect, source, displayBounds, displayScale,
                                        pixelsOf(rect.size.width), pixelsOf(rect.size.height));
}

bool SignaturePadRegion::isCurrentDisplayTopology() const {
    return isCurrentDisplayTopology(serverDisplays());
}

bool SignaturePadRegion::isCurrentDisplayTopology(platform::CaptureDisplaySource& displays) const {
    const std::optional<platform::CaptureDisplay> display = displayWithID(displays, displayID);
    return display && display->bounds == displayBounds && displayScaleOf(*display) == displayScale;
}

Rect SignaturePadCoordinateMapper::topLeftGlobalRect(Rect bottomLeftGlobalRect, Rect bottomLeftScreenFrame,
                                                              Rect topLeftDisplayBounds) {
    const Rect& g = bottomLeftGlobalRect;
    const Rect& s = bottomLeftScreenFrame;
    const Rect& q = topLeftDisplayBounds;
    return Rect{{g.origin.x - s.origin.x + q.origin.x,
                 (s.origin.y + s.size.height) - (g.origin.y + g.size.height) + q.origin.y},
                g.size};
}

SignaturePadScreenRegionMapping
SignaturePadCoordinateMapper::screenRegion(std::int64_t previewWidth, std::int64_t previewHeight,
                                                     double regionU, double regionV, double regionWidth,
                                                     double regionHeight, Rect topLeftDisplayBounds) {
    const double u = regionU;
    const double v = regionV;
    const double w = regionWidth;
    const double h = regionHeight;
    const Rect& b = topLeftDisplayBounds;
    const bool valid = previewWidth > 0 && previewHeight > 0 && positiveSize(b) && std::isfinite(u) &&
                       std::isfinite(v) && std::isfinite(w) && std::isfinite(h) && u >= 0 && u < 1 &&
                       v >= 0 && v < 1 && w > 0 && w <= 1 && h > 0 && h <= 1 && u + w <= 1 && v + h <= 1;
    if (!valid) {
        malformed(invalidMappingText);
    }
    const auto pw = static_cast<double>(previewWidth);
    const auto ph = static_cast<double>(previewHeight);
    const std::optional<std::int64_t> left = integral(std::floor(u * pw));
    const std::optional<std::int64_t> top = integral(std::floor(v * ph));
    const std::optional<std::int64_t> rightEdge = integral(std::ceil((u + w) * pw));
    const std::optional<std::int64_t> bottomEdge = integral(std::ceil((v + h) * ph));
    if (!left || !top || !rightEdge || !bottomEdge) {
        malformed(invalidMappingText);
    }
    const std::int64_t x0 = std::clamp<std::int64_t>(*left, 0, previewWidth - 1);
    const std::int64_t y0 = std::clamp<std::int64_t>(*top, 0, previewHeight - 1);
    const std::int64_t right = std::max(std::min(*rightEdge, previewWidth), x0 + 1);
    const std::int64_t bottom = std::max(std::min(*bottomEdge, previewHeight), y0 + 1);

    SignaturePadScreenRegionMapping mapping;
    mapping.sourceRect = Rect{{static_cast<double>(x0), static_cast<double>(y0)},
                              {static_cast<double>(right - x0), static_cast<double>(bottom - y0)}};
    mapping.hostRect = Rect{{b.origin.x + b.size.width * static_cast<double>(x0) / pw,
                             b.origin.y + b.size.height * static_cast<double>(y0) / ph},
                            {b.size.width * static_cast<double>(right - x0) / pw,
                             b.size.height * static_cast<double>(bottom - y0) / ph}};
    return mapping;
}

} // namespace quandrel
