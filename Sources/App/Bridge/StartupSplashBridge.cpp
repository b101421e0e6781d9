#include "App/Bridge/StartupSplashBridge.hpp"

#include <cmath>

namespace quandrel {

StartupSplashBridge::StartupSplashBridge(std::shared_ptr<StartupSplashPresentation> presentation,
                                               QObject* parent)
    : QObject(parent), presentation_(std::move(presentation)) {
    presentation_->setChanged([this] { emit changed(); });
}

StartupSplashBridge::~StartupSplashBridge() {
    presentation_->setChanged({});
}

int StartupSplashBridge::durationMilliseconds() const {
    return static_cast<int>(std::lround(StartupSplashPresentation::playDuration * 1000));
}

QList<qreal> StartupSplashBridge::bezierCurve() const {
    using P = StartupSplashPresentation;
    return {P::curveX1, P::curveY1, P::curveX2, P::curveY2, 1.0, 1.0};
}

} // namespace quandrel
