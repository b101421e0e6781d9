#include "App/Views/Kit/FirstRunKit.hpp"

#include "App/ViewModels/FirstRun/FirstRunDiagrams.hpp"

namespace quandrel {

int FirstRunKit::wirePassMilliseconds() {
    return FirstRunLinkWire::passMilliseconds;
}

QVariantMap FirstRunKit::wireDot(double width, bool reduceMotion, bool arrived) {
    const auto dot = FirstRunLinkWire::dot(width, reduceMotion, arrived);
    return {{"x", dot.x}, {"opacity", dot.opacity}};
}

} // namespace quandrel
