#include "HarnessKit/ClientShell/DashboardLaneStates.hpp"

#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

template <class T> std::optional<T> firstNamed(const std::vector<T>& list, std::string_view name) {
    for (const auto& each : list) {
        if (platform::canonicallyEquivalent(each.name, name)) {
            return each;
        }
    }
    return std::nullopt;
}

} // namespace

DashboardActionState DashboardActionState::from(const WindowsDemoDashboardAction& action) {
    return {action.name, action.status, action.summary, action.commands};
}

DashboardActionsState DashboardActionsState::ready(const WindowsDemoPackage& package) {
    DashboardActionsState state;
    for (const auto& action : package.dashboardActions) {
        state.actions.push_back(DashboardActionState::from(action));
    }
    return state;
}

std::optional<DashboardActionState> DashboardActionsState::action(std::string_view name) const {
    return firstNamed(actions, name);
}

DemoVisibleLaneState DemoVisibleLaneState::from(const WindowsDemoVisibleLane& lane) {
    return {lane.name, lane.status, lane.surface, lane.command};
}

DemoVisibleLanesState DemoVisibleLanesState::ready(const WindowsDemoPackage& package) {
    return ready(package.mvpVisibleLanes);
}

DemoVisibleLanesState DemoVisibleLanesState::ready(const std::vector<WindowsDemoVisibleLane>& source) {
    DemoVisibleLanesState state;
    for (const auto& lane : source) {
        state.lanes.push_back(DemoVisibleLaneState::from(lane));
    }
    return state;
}

std::optional<DemoVisibleLaneState> DemoVisibleLanesState::lane(std::string_view name) const {
    return firstNamed(lanes, name);
}

DashboardRealDisplayLiveState DashboardRealDisplayLiveState::from(const WindowsDashboardStatus& status) {
    const auto lane = status.mvpVisibleLanes.lane(laneName);
    if (!lane) {
        throw WindowsDashboardLiveRealDisplayConsumerError::missingRealDisplayLiveLane();
    }
    return {status.displayPreview.status, status.displayPreview.summary,
            status.displayPreview.realLiveCommand, DemoVisibleLaneState::from(*lane)};
}

RealDisplayCaptureFrameState
RealDisplayCaptureFrameState::from(const WindowsDemoRealDisplayCaptureFrame& frame) {
    return {frame.sessionId, frame.streamId,    frame.frameIndex, frame.width, frame.height,
            frame.codec,     frame.pixelFormat, frame.byteLength, frame.sha256};
}

std::string RealDisplayCaptureFrameState::dimensions() const {
    return platform::decimal(width) + "x" + platform::decimal(height);
}

RealDisplayCaptureState RealDisplayCaptureState::from(const WindowsDemoRealDisplayCapture& capture) {
    return {capture.marker, capture.command, capture.summary, capture.appleNext,
            RealDisplayCaptureFrameState::from(capture.frame)};
}

DemoPairingEndpointState DemoPairingEndpointState::from(const WindowsDemoPairingEndpoint& endpoint) {
    return {endpoint.summary, endpoint.service,  endpoint.hostName,
            endpoint.port,    endpoint.deviceId, endpoint.protocolVersion};
}

} // namespace quandrel
