#pragma once

// The signing region: one rectangle of one display that the peer signs into, as
// the region stream captures it and the injector maps strokes into. Global
// coordinates are root-window points (origin at the framebuffer's top-left
// corner, y growing downwards); display-local ones are relative to the
// display's top-left corner.

#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/CaptureDisplayCache.hpp"
#include "Platform/Geometry/Geometry.hpp"

#include <cstdint>
#include <string_view>

namespace quandrel {

struct SignaturePadRegion {
    std::uint32_t displayID = 0;
    platform::Rect rect;          // global points
    platform::Rect sourceRect;    // `rect` relative to the display: what is captured
    platform::Rect displayBounds; // the display's bounds when the region was resolved
    double displayScale = 1.0;    // mode pixels per point when the region was resolved
    std::int64_t pixelWidth = 0;  // stream size: the size in points rounded, at least 1
    std::int64_t pixelHeight = 0;

    static constexpr std::string_view displayUnavailableText =
        "The selected Signature Pad display is unavailable.";
    static constexpr std::string_view outsideDisplayText = "Signature region must remain inside one display.";
    static constexpr std::string_view invalidDimensionsText = "Signature region dimensions are invalid.";

    // Throws WorkspaceWireError::malformed(invalidDimensionsText) unless the
    // id is set, `rect` is finite with a positive size, `sourceRect` and
    // `displayBounds` have positive sizes, the pixel sizes are positive and the
    // scale is positive and finite. Containment is not checked.
    SignaturePadRegion(std::uint32_t displayID, platform::Rect rect, platform::Rect sourceRect,
                                 platform::Rect displayBounds, double displayScale, std::int64_t pixelWidth,
                                 std::int64_t pixelHeight);

    // Resolves a global rectangle against the display's current bounds and scale.
    // Throws displayUnavailableText for id 0 or a display that is not there, then
    // whatever resolved() throws.
    static SignaturePadRegion fromDisplay(platform::Rect rect, std::uint32_t displayID);
    static SignaturePadRegion fromDisplay(platform::Rect rect, std::uint32_t displayID,
                                                    platform::CaptureDisplaySource& displays);
    // The resolution with bounds and scale given: outsideDisplayText unless the
    // bounds contain `rect` (edges included), then invalidDimensionsText.
    static SignaturePadRegion resolved(platform::Rect rect, std::uint32_t displayID,
                                                 platform::Rect displayBounds, double displayScale);

    // Whether the display is still there with the bounds and scale the region was
    // resolved with. Reads the server every time.
    bool isCurrentDisplayTopology() const;
    bool isCurrentDisplayTopology(platform::CaptureDisplaySource& displays) const;

    // Pixels of the display's mode per point: 1.0 unless a transform scales the
    // mode, and 1.0 without a mode.
    static double displayScaleOf(const platform::CaptureDisplay& display);

    bool operator==(const SignaturePadRegion&) const = default;
};

// A rectangle chosen on a preview, in whole preview pixels and on the display.
struct SignaturePadScreenRegionMapping {
    platform::Rect sourceRect; // whole preview pixels
    platform::Rect hostRect;   // global points

    bool operator==(const SignaturePadScreenRegionMapping&) const = default;
};

// Conversions between the selector's spaces and the global one. No state.
struct SignaturePadCoordinateMapper {
    SignaturePadCoordinateMapper() = delete;

    static constexpr std::string_view invalidMappingText = "Signature Pad Screen region mapping is invalid.";

    // A rectangle on one screen in bottom-left-origin global space (y growing
    // upwards; `bottomLeftScreenFrame` is that screen's frame there) to global points on
    // the display with the given bounds. Nothing is checked or rounded.
    static platform::Rect topLeftGlobalRect(platform::Rect bottomLeftGlobalRect,
                                            platform::Rect bottomLeftScreenFrame,
                                            platform::Rect topLeftDisplayBounds);

    // A normalized rectangle on a preview of previewWidth x previewHeight pixels,
    // snapped outwards to whole pixels (never empty) and scaled onto the display.
    // Throws WorkspaceWireError::malformed(invalidMappingText) for a
    // preview or bounds without a size, a rectangle outside 0...1 (u or v of 1
    // included), or a preview too large for its pixel edges to fit 64 bits.
    static SignaturePadScreenRegionMapping
    screenRegion(std::int64_t previewWidth, std::int64_t previewHeight, double regionU, double regionV,
                 double regionWidth, double regionHeight, platform::Rect topLeftDisplayBounds);
};

} // namespace quandrel
