#include "App/Model/Viewer/AppViewerPort.hpp"

#include "App/Text/Strings.hpp"

#include <stdexcept>
#include <utility>

namespace quandrel {

AppViewerPort::AppViewerPort(AppFeatureContext context) : context_(std::move(context)) {}

void AppViewerPort::checkExecutor() const {
    if (context_.executor && !context_.executor->isCurrent()) {
        throw std::logic_error("AppViewerPort used off the model's executor");
    }
}

void AppViewerPort::publish(const ViewerSnapshot& snapshot) const {
    if (context_.publishViewer) {
        context_.publishViewer(snapshot);
    }
}

std::optional<std::string> AppViewerPort::rejectionText(ViewerTransitionCode code) {
    using Code = ViewerTransitionCode;
    switch (code) {
    case Code::applied:
        return std::nullopt;
    case Code::wrongRole:
        return Strings::viewerRejectWrongRole();
    case Code::invalidState:
        return Strings::viewerRejectAlreadyOpen();
    case Code::staleOperation:
        return Strings::viewerRejectStale();
    case Code::invalidWorkspace:
        return Strings::viewerRejectInvalidWorkspace();
    }
    return std::nullopt;
}

void AppViewerPort::openViewer() {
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

void AppViewerPort::closeViewerOnDisappearance() {
    checkExecutor();
    if (!context_.service) {
        return;
    }
    publish(context_.service->closeViewer(false).snapshot);
}

void AppViewerPort::stopViewedScreen() {
    checkExecutor();
    if (context_.stopViewedScreen) {
        context_.stopViewedScreen();
    }
}

} // namespace quandrel
