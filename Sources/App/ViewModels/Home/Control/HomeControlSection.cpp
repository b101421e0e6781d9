#include "QuandrelMacApp/ViewModels/Home/Control/MacHomeControlRoom.hpp"

#include "QuandrelMacApp/Presentation/Home/MacClientViewerGeometry.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <string_view>

namespace quandrel {

namespace {

// The viewer's own rendering test: the viewer room builds on this room, not the reverse.
bool pictureRendering(const MacHomeControlRoom::Inputs& inputs) {
    return inputs.viewerSnapshot && inputs.viewerSnapshot->phase == MacUnifiedViewerPhase::rendering &&
           inputs.viewerSnapshot->renderImage != nullptr;
}

} // namespace

bool MacHomeControlRoom::controlToolsShown(const Inputs& inputs) {
    const auto& c = inputs.featureSnapshot.capabilities;
    return c.canRequestControl || c.canHostControl ||
           inputs.featureSnapshot.control.phase != MacUnifiedControlPhase::unavailable;
}

std::optional<MacClientControlButton> MacHomeControlRoom::clientControlAction(const Inputs& inputs) {
    if (!pictureRendering(inputs) || !controlToolsShown(inputs)) {
        return std::nullopt;
    }
    using Kind = MacClientControlButton::Kind;
    switch (inputs.featureSnapshot.control.phase) {
    case MacUnifiedControlPhase::unavailable:
    case MacUnifiedControlPhase::awaitingDecision:
        return std::nullopt;
    case MacUnifiedControlPhase::available:
    case MacUnifiedControlPhase::stopped:
    case MacUnifiedControlPhase::denied:
    case MacUnifiedControlPhase::failed:
        return MacClientControlButton{Kind::request, MacStrings::controlRequestAction(), "workspace.control.request"};
    case MacUnifiedControlPhase::pendingApproval:
        return MacClientControlButton{Kind::cancel, MacStrings::controlCancelRequest(), ""};
    case MacUnifiedControlPhase::active:
        return MacClientControlButton{Kind::stop, MacStrings::controlStop(), ""};
    }
    return std::nullopt;
}

std::string MacHomeControlRoom::controlTitle(const Inputs& inputs) {
    switch (inputs.featureSnapshot.control.phase) {
    case MacUnifiedControlPhase::unavailable:
        return MacStrings::controlUnavailableTitle();
    case MacUnifiedControlPhase::available:
        return MacStrings::controlAvailableTitle();
    case MacUnifiedControlPhase::pendingApproval:
        return MacStrings::controlPendingTitle();
    case MacUnifiedControlPhase::awaitingDecision:
        return MacStrings::controlIncomingTitle();
    case MacUnifiedControlPhase::active:
        return MacStrings::controlActiveTitle();
    case MacUnifiedControlPhase::stopped:
        return MacStrings::controlStoppedTitle();
    case MacUnifiedControlPhase::denied:
        return inputs.featureSnapshot.control.kind == MacUnifiedControlMessageKind::deniedInDesktopDialog
                   ? MacStrings::controlDeniedInDesktopTitle()
                   : MacStrings::controlDeniedTitle();
    case MacUnifiedControlPhase::failed:
        return MacStrings::controlFailedTitle();
    }
    return MacStrings::controlUnavailableTitle();
}

void MacHomeControlRoom::performControlAction(MacClientControlButton::Kind kind) const {
    if (!operations_) {
        return;
    }
    switch (kind) {
    case MacClientControlButton::Kind::request:
        operations_->requestControl();
        return;
    case MacClientControlButton::Kind::cancel:
    case MacClientControlButton::Kind::stop:
        operations_->stopControl();
        return;
    }
}

void MacHomeControlRoom::controlPointer(PointerPhase phase, double x, double y, double areaWidth,
                                        double areaHeight, double imageWidth, double imageHeight,
                                        const Inputs& inputs) {
    using Point = MacClientViewerGeometry::Point;
    const Point location{x, y};
    if (phase == PointerPhase::press) {
        gestureStart_ = {x, y};
    }
    const Point start = gestureStart_ ? Point{gestureStart_->first, gestureStart_->second} : location;
    if (phase == PointerPhase::release) {
        gestureStart_.reset();
    }
    if (inputs.featureSnapshot.control.phase != MacUnifiedControlPhase::active || !(areaWidth > 0) ||
        !(areaHeight > 0) || !inputs.hasWorkspaceService || !operations_) {
        return;
    }
    const auto point =
        MacClientViewerGeometry::normalizedControlPoint(location, areaWidth, areaHeight, imageWidth, imageHeight);
    const std::string_view wire =
        phase == PointerPhase::release ? std::string_view("ended") : MacClientViewerGeometry::dragPhase(start, location);
    (void)operations_->sendControlPointer(wire, point.x, point.y);
}

} // namespace quandrel
