#include "QuandrelMacApp/Model/Viewer/MacAppViewerPort.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <stdexcept>
#include <utility>

namespace quandrel {

MacAppViewerPort::MacAppViewerPort(MacAppFeatureContext context) : context_(std::move(context)) {}

void MacAppViewerPort::checkExecutor() const {
    if (context_.executor && !context_.executor->isCurrent()) {
        throw std::logic_error("MacAppViewerPort used off the model's executor");
    }
}

void MacAppViewerPort::publish(const MacUnifiedViewerSnapshot& snapshot) const {
    if (context_.publishViewer) {
        context_.publishViewer(snapshot);
    }
}

std::optional<std::string> MacAppViewerPort::rejectionText(MacUnifiedViewerTransitionCode code) {
    using Code = MacUnifiedViewerTransitionCode;
    switch (code) {
    case Code::applied:
        return std::nullopt;
    case Code::wrongRole:
        return MacStrings::viewerRejectWrongRole();
    case Code::invalidState:
        return MacStrings::viewerRejectAlreadyOpen();
    case Code::staleOperation:
        return MacStrings::viewerRejectStale();
    case Code::invalidWorkspace:
        return MacStrings::viewerRejectInvalidWorkspace();
    }
    return std::nullopt;
}

void MacAppViewerPort::openViewer() {
    checkExecutor();
    if (!context_.service) {
        return;
    }
    const auto transition = context_.service->openViewer();
    publish(transition.snapshot);
    if (auto text = rejectionText(transition.code); text && context_.notice) {
        context_.notice(std::move(*text));
    }
}

void MacAppViewerPort::closeViewerOnDisappearance() {
    checkExecutor();
    if (!context_.service) {
        return;
    }
    publish(context_.service->closeViewer(false).snapshot);
}

void MacAppViewerPort::stopViewedScreen() {
    checkExecutor();
    if (context_.stopViewedScreen) {
        context_.stopViewedScreen();
    }
}

} // namespace quandrel
