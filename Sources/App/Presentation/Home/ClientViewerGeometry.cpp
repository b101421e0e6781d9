#include "App/Presentation/Home/ClientViewerGeometry.hpp"

#include <algorithm>

namespace quandrel::ClientViewerGeometry {

namespace {

double clampUnit(double value) {
    // NaN fails the first test too.
    if (!(value >= 0)) {
        return 0;
    }
    return std::min(value, 1.0);
}

} // namespace

Point normalizedControlPoint(Point point, double containerWidth, double containerHeight, double imageWidth,
                             double imageHeight) {
    if (!(imageWidth > 0) || !(imageHeight > 0)) {
        return {};
    }
    const double scale = std::min(containerWidth / imageWidth, containerHeight / imageHeight);
    const double fittedWidth = scale * imageWidth;
    const double fittedHeight = scale * imageHeight;
    const double originX = (containerWidth - fittedWidth) / 2;
    const double originY = (containerHeight - fittedHeight) / 2;
    return {clampUnit((point.x - originX) / fittedWidth), clampUnit((point.y - originY) / fittedHeight)};
}

double aspectRatio(double imageWidth, double imageHeight) {
    if (imageWidth > 0 && imageHeight > 0) {
        return imageWidth / imageHeight;
    }
    return 16.0 / 9.0;
}

std::string_view dragPhase(Point start, Point current) {
    return current == start ? "began" : "moved";
}

} // namespace quandrel::ClientViewerGeometry
