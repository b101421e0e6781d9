#include "HarnessKit/Screen/TabletViewerPresentationGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace quandrel::TabletViewerPresentationGeometry {

platform::Size size(platform::Size source, platform::Size viewport, bool fill) {
    for (const double side : {source.width, source.height, viewport.width, viewport.height}) {
        if (!std::isfinite(side) || side <= 0) {
            return {};
        }
    }
    const double sx = viewport.width / source.width;
    const double sy = viewport.height / source.height;
    const double scale = fill ? std::max(sx, sy) : std::min(sx, sy);
    return {source.width * scale, source.height * scale};
}

} // namespace quandrel::TabletViewerPresentationGeometry
