#include "QuandrelMacApp/Model/Screen/MacAppScreenPort.hpp"

#include <utility>

namespace quandrel {

MacAppScreenPort::MacAppScreenPort(MacAppFeatureContext context) : screen_(std::move(context.hostScreen)) {}

void MacAppScreenPort::startScreenShare() {
    if (screen_.start) {
        screen_.start();
    }
}

void MacAppScreenPort::stopScreenShare() {
    if (screen_.stop) {
        screen_.stop(std::nullopt);
    }
}

void MacAppScreenPort::cancelScreenStart(const MacUnifiedScreenOfferFrame& offer) {
    if (screen_.stop) {
        screen_.stop(offer);
    }
}

void MacAppScreenPort::previewWindowReturn() {
    if (screen_.previewWindowReturn) {
        screen_.previewWindowReturn();
    }
}

MacUnifiedWindowReturnPhase MacAppScreenPort::windowReturnPhase() const {
    return screen_.windowReturnPhase ? screen_.windowReturnPhase() : MacUnifiedWindowReturnPhase::idle;
}

void MacAppScreenPort::openDisplayArrangementSettings() {
    if (screen_.openDisplayArrangementSettings) {
        screen_.openDisplayArrangementSettings();
    }
}

void MacAppScreenPort::setScreenMode(MacUnifiedScreenMode mode) {
    if (screen_.setMode) {
        screen_.setMode(mode);
    }
}

} // namespace quandrel
