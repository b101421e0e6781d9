#pragma once

#include "Platform/Geometry/Geometry.hpp"

namespace quandrel {

// How a mobile viewer scales a decoded picture into its viewport.
namespace TabletViewerPresentationGeometry {

// The picture's size scaled by one factor: the larger of the two axis ratios when
// filling (covers the viewport, may crop), the smaller when fitting (all of it
// shows). Unrounded; 0 x 0 when any side is not finite or not positive.
platform::Size size(platform::Size source, platform::Size viewport, bool fill);

} // namespace TabletViewerPresentationGeometry

} // namespace quandrel
