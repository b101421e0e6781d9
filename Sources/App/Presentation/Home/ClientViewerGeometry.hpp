#pragma once

// The client viewer's geometry: where a point on the drawn picture lies in the
// peer's frame, and which phase a pointer sample carries. Pure; any thread.

#include <string_view>

namespace quandrel::ClientViewerGeometry {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// The picture is fitted into the area and centred; a point in the letterbox or
// outside the area is pulled to the nearest edge. A frame without pixels maps
// everything to (0, 0); a coordinate that is not a number becomes 0.
Point normalizedControlPoint(Point point, double containerWidth, double containerHeight, double imageWidth,
                             double imageHeight);

// Width over height; 16/9 without a frame or for a frame without pixels.
double aspectRatio(double imageWidth, double imageHeight);

// A drag sample's phase: "began" while the pointer sits exactly at the drag's start
// (so a drag back to its start begins again), "moved" elsewhere.
std::string_view dragPhase(Point start, Point current);

} // namespace quandrel::ClientViewerGeometry
