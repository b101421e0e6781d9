#include "QuandrelMacApp/Bridge/MacStartupSplashBridge.hpp"

#include <cmath>

namespace quandrel {

MacStartupSplashBridge::MacStartupSplashBridge(std::shared_ptr<MacStartupSplashPresentation> presentation,
                                               QObject* parent)
    : QObject(parent), presentation_(std::move(presentation)) {
    presentation_->setChanged([this] { emit changed(); });
}

MacStartupSplashBridge::~MacStartupSplashBridge() {
    presentation_->setChanged({});
}

int MacStartupSplashBridge::durationMilliseconds() const {
    return static_cast<int>(std::lround(MacStartupSplashPresentation::playDuration * 1000));
}

QList<qreal> MacStartupSplashBridge::bezierCurve() const {
    using P = MacStartupSplashPresentation;
    return {P::curveX1, P::curveY1, P::curveX2, P::curveY2, 1.0, 1.0};
}

} // namespace quandrel
