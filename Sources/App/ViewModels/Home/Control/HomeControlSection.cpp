#include "App/ViewModels/Home/Control/HomeControlSection.hpp"

#include "App/Presentation/Home/ClientViewerGeometry.hpp"
#include "App/Text/Strings.hpp"

#include <string_view>

namespace quandrel {

namespace {

// The viewer's own rendering test: the viewer section builds on this section, not the reverse.
bool pictureRendering(const HomeControlSection::Inputs& inputs) {
    return inputs.viewerSnapshot && inputs.viewerSnapshot->phase == ViewerPhase::rendering &&
           inputs.viewerSnapshot->renderImage != nullptr;
}

} // namespace

bool HomeControlSection::controlToolsShown(const Inputs& inputs) {
    const auto& c = inputs.featureSnapshot.capabilities;
    return c.canRequestControl || c.canHostControl ||
           inputs.featureSnapshot.control.phase != ControlPhase::unavailable;
}

std::optional<ClientControlButton> HomeControlSection::clientControlAction(const Inputs& inputs) {
    if (!pictureRendering(inputs) || !controlToolsShown(inputs)) {
        return std::nullopt;
    }
    using Kind = ClientControlButton::Kind;
    switch (inputs.featureSnapshot.control.phase) {
    case ControlPhase::unavailable:
    case ControlPhase::awaitingDecision:
        return std::nullopt;
    case ControlPhase::available:
    case ControlPhase::stopped:
    case ControlPhase::denied:
    case ControlPhase::failed:
        return ClientControlButton{Kind::request, Strings::controlRequestAction(), "workspace.control.request"};
    case ControlPhase::pendingApproval:
        return ClientControlButton{Kind::cancel, Strings::controlCancelRequest(), ""};
    case ControlPhase::active:
        return ClientControlButton{Kind::stop, Strings::controlStop(), ""};
    }
    return std::nullopt;
}

std::string HomeControlSection::controlTitle(const Inputs& inputs) {
    switch (inputs.featureSnapshot.control.phase) {
    case ControlPhase::unavailable:
        return Strings::controlUnavailableTitle();
    case ControlPhase::available:
        return Strings::controlAvailableTitle();
    case ControlPhase::pendingApproval:
        return Strings::controlPendingTitle();
    case ControlPhase::awaitingDecision:
        return Strings::controlIncomingTitle();
    case ControlPhase::active:
        return Strings::controlActiveTitle();
    case ControlPhase::stopped:
        return Strings::controlStoppedTitle();
    case ControlPhase::denied:
        return inputs.featureSnapshot.control.kind == ControlMessageKind::deniedInDesktopDialog
                   ? Strings::controlDeniedInDesktopTitle()
                   : Strings::controlDeniedTitle();
    case ControlPhase::failed:
        return Strings::controlFailedTitle();
    }
    return Strings::controlUnavailableTitle();
}

void HomeControlSection::performControlAction(ClientControlButton::Kind kind) const {
    if (!operations_) {
        return;
    }
    switch (kind) {
    case ClientControlButton::Kind::request:
        operations_->requestControl();
        return;
    case ClientControlButton::Kind::cancel:
    case ClientControlButton::Kind::stop:
        operations_->stopControl();
        return;
    }
}

void HomeControlSection::controlPointer(PointerPhase phase, double x, double y, double areaWidth,
                                        double areaHeight, double imageWidth, double imageHeight,
                                        const Inputs& inputs) {
    using Point = ClientViewerGeometry::Point;
    const Point location{x, y};
    if (phase == PointerPhase::press) {
        gestureStart_ = {x, y};
    }
    const Point start = gestureStart_ ? Point{gestureStart_->first, gestureStart_->second} : location;
    if (phase == PointerPhase::release) {
        gestureStart_.reset();
    }
    if (inputs.featureSnapshot.control.phase != ControlPhase::active || !(areaWidth > 0) ||
        !(areaHeight > 0) || !inputs.hasWorkspaceService || !operations_) {
        return;
    }
    const auto point =
        ClientViewerGeometry::normalizedControlPoint(location, areaWidth, areaHeight, imageWidth, imageHeight);
    const std::string_view wire =
        phase == PointerPhase::release ? std::string_view("ended") : ClientViewerGeometry::dragPhase(start, location);
    (void)operations_->sendControlPointer(wire, point.x, point.y);
}

} // namespace quandrel
