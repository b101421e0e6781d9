#include "QuandrelHarnessKit/ClientShell/DashboardLaneStates.hpp"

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

DashboardActionState DashboardActionState::from(const WindowsMvpDashboardAction& action) {
    return {action.name, action.status, action.summary, action.commands};
}

DashboardActionsState DashboardActionsState::ready(const WindowsMvpDemoPackage& package) {
    DashboardActionsState state;
    for (const auto& action : package.dashboardActions) {
        state.actions.push_back(DashboardActionState::from(action));
    }
    return state;
}

std::optional<DashboardActionState> DashboardActionsState::action(std::string_view name) const {
    return firstNamed(actions, name);
}

MvpVisibleLaneState MvpVisibleLaneState::from(const WindowsMvpVisibleLane& lane) {
    return {lane.name, lane.status, lane.surface, lane.command};
}

MvpVisibleLanesState MvpVisibleLanesState::ready(const WindowsMvpDemoPackage& package) {
    return ready(package.mvpVisibleLanes);
}

MvpVisibleLanesState MvpVisibleLanesState::ready(const std::vector<WindowsMvpVisibleLane>& source) {
    MvpVisibleLanesState state;
    for (const auto& lane : source) {
        state.lanes.push_back(MvpVisibleLaneState::from(lane));
    }
    return state;
}

std::optional<MvpVisibleLaneState> MvpVisibleLanesState::lane(std::string_view name) const {
    return firstNamed(lanes, name);
}

DashboardRealDisplayLiveState DashboardRealDisplayLiveState::from(const WindowsDashboardStatus& status) {
    const auto lane = status.mvpVisibleLanes.lane(laneName);
    if (!lane) {
        throw WindowsDashboardLiveRealDisplayConsumerError::missingRealDisplayLiveLane();
    }
    return {status.displayPreview.status, status.displayPreview.summary,
            status.displayPreview.realLiveCommand, MvpVisibleLaneState::from(*lane)};
}

RealDisplayCaptureFrameState
RealDisplayCaptureFrameState::from(const WindowsMvpRealDisplayCaptureFrame& frame) {
    return {frame.sessionId, frame.streamId,    frame.frameIndex, frame.width, frame.height,
            frame.codec,     frame.pixelFormat, frame.byteLength, frame.sha256};
}

std::string RealDisplayCaptureFrameState::dimensions() const {
    return platform::decimal(width) + "x" + platform::decimal(height);
}

RealDisplayCaptureState RealDisplayCaptureState::from(const WindowsMvpRealDisplayCapture& capture) {
    return {capture.marker, capture.command, capture.summary, capture.appleNext,
            RealDisplayCaptureFrameState::from(capture.frame)};
}

MvpPairingEndpointState MvpPairingEndpointState::from(const WindowsMvpPairingEndpoint& endpoint) {
    return {endpoint.summary, endpoint.service,  endpoint.hostName,
            endpoint.port,    endpoint.deviceId, endpoint.protocolVersion};
}

} // namespace quandrel
