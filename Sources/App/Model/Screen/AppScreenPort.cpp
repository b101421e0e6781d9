#include "App/Model/Screen/AppScreenPort.hpp"

#include <utility>

namespace quandrel {

AppScreenPort::AppScreenPort(AppFeatureContext context) : screen_(std::move(context.hostScreen)) {}

void AppScreenPort::startScreenShare() {
    if (screen_.start) {
        screen_.start();
    }
}

void AppScreenPort::stopScreenShare() {
    if (screen_.stop) {
        screen_.stop(std::nullopt);
    }
}

void AppScreenPort::cancelScreenStart(const ScreenOfferFrame& offer) {
    if (screen_.stop) {
        screen_.stop(offer);
    }
}

void AppScreenPort::previewWindowReturn() {
    if (screen_.previewWindowReturn) {
        screen_.previewWindowReturn();
    }
}

WindowReturnPhase AppScreenPort::windowReturnPhase() const {
    return screen_.windowReturnPhase ? screen_.windowReturnPhase() : WindowReturnPhase::idle;
}

void AppScreenPort::openDisplayArrangementSettings() {
    if (screen_.openDisplayArrangementSettings) {
        screen_.openDisplayArrangementSettings();
    }
}

void AppScreenPort::setScreenMode(ScreenMode mode) {
    if (screen_.setMode) {
        screen_.setMode(mode);
    }
}

} // namespace quandrel
