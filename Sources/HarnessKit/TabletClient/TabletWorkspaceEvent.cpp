#include "HarnessKit/TabletClient/TabletWorkspaceEvent.hpp"

#include <array>

namespace quandrel {

namespace {
using Event = TabletWorkspaceEvent;
using Kind = Event::Kind;

template <class T> Event make(Kind kind, T value) {
    Event event;
    event.kind = kind;
    event.payload = std::move(value);
    return event;
}
} // namespace

Event Event::workspaceEndWritten(TabletWorkspaceEndOwner owner) {
    return make(Kind::workspaceEndWritten, std::move(owner));
}
Event Event::state(TabletWorkspaceStateFrame frame) {
    return make(Kind::state, std::move(frame));
}
Event Event::screenOffer(TabletScreenOfferFrame frame) {
    return make(Kind::screenOffer, std::move(frame));
}
Event Event::screenState(TabletScreenStateFrame frame) {
    return make(Kind::screenState, std::move(frame));
}
Event Event::screenStop(TabletScreenStopFrame frame) {
    return make(Kind::screenStop, std::move(frame));
}
Event Event::controlState(TabletControlStateFrame frame) {
    return make(Kind::controlState, std::move(frame));
}
Event Event::controlStop(TabletControlStopFrame frame) {
    return make(Kind::controlStop, std::move(frame));
}
Event Event::signaturePadOffer(SignaturePadOfferFrame frame) {
    return make(Kind::signaturePadOffer, std::move(frame));
}
Event Event::signaturePadState(SignaturePadStateFrame frame) {
    return make(Kind::signaturePadState, std::move(frame));
}
Event Event::signaturePadInputBatch(SignaturePadInputBatchFrame frame) {
    return make(Kind::signaturePadInputBatch, std::move(frame));
}
Event Event::signaturePadStop(SignaturePadStopFrame frame) {
    return make(Kind::signaturePadStop, std::move(frame));
}
Event Event::cameraDecision(WorkspaceCameraDecision frame) {
    return make(Kind::cameraDecision, std::move(frame));
}
Event Event::cameraState(WorkspaceCameraState frame) {
    return make(Kind::cameraState, std::move(frame));
}
Event Event::cameraCommand(WorkspaceCameraCommand frame) {
    return make(Kind::cameraCommand, std::move(frame));
}
Event Event::viewerLifecycle(TabletViewerLifecycleFrame frame,
                             std::optional<TabletScreenOfferFrame> resumedOffer) {
    return make(Kind::viewerLifecycle,
                TabletViewerLifecycleEvent{std::move(frame), std::move(resumedOffer)});
}
Event Event::feature(Bytes payload) {
    return make(Kind::feature, std::move(payload));
}
Event Event::closed(std::string reason) {
    return make(Kind::closed, std::move(reason));
}
Event Event::connectionReady() {
    return make(Kind::connectionReady, std::monostate{});
}

std::string_view toString(TabletWorkspaceEvent::Kind kind) {
    static constexpr std::array<std::string_view, 18> names = {"workspaceEndWritten",
                                                               "state",
                                                               "screenOffer",
                                                               "screenState",
                                                               "screenStop",
                                                               "controlState",
                                                               "controlStop",
                                                               "signaturePadOffer",
                                                               "signaturePadState",
                                                               "signaturePadInputBatch",
                                                               "signaturePadStop",
                                                               "cameraDecision",
                                                               "cameraState",
                                                               "cameraCommand",
                                                               "viewerLifecycle",
                                                               "feature",
                                                               "closed",
                                                               "connectionReady"};
    return names.at(static_cast<std::size_t>(kind));
}

} // namespace quandrel
