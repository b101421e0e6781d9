#pragma once

// What the client shell keeps of a Windows host's demo package, launchpad and
// Dashboard status: dashboard actions, visible lanes, the pairing endpoint, the
// real-display capture and the real-display live lane. Plain copies.

#include "HarnessKit/HarnessSupport/WindowsDashboardStatus.hpp"
#include "HarnessKit/HarnessSupport/WindowsDemoPackage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct DashboardActionState {
    std::string name;
    std::string status;
    std::string summary;
    std::vector<std::string> commands;

    static DashboardActionState from(const WindowsDemoDashboardAction& action);

    bool operator==(const DashboardActionState&) const = default;
};

struct DashboardActionsState {
    std::vector<DashboardActionState> actions;

    static DashboardActionsState idle() { return {}; }
    static DashboardActionsState ready(const WindowsDemoPackage& package);

    std::int64_t actionCount() const { return static_cast<std::int64_t>(actions.size()); }
    // The first action with exactly this name (canonically equivalent texts are equal).
    std::optional<DashboardActionState> action(std::string_view name) const;

    bool operator==(const DashboardActionsState&) const = default;
};

struct DemoVisibleLaneState {
    std::string name;
    std::string status;
    std::string surface;
    std::string command;

    static DemoVisibleLaneState from(const WindowsDemoVisibleLane& lane);

    bool operator==(const DemoVisibleLaneState&) const = default;
};

struct DemoVisibleLanesState {
    std::vector<DemoVisibleLaneState> lanes;

    static DemoVisibleLanesState idle() { return {}; }
    static DemoVisibleLanesState ready(const WindowsDemoPackage& package);
    static DemoVisibleLanesState ready(const std::vector<WindowsDemoVisibleLane>& lanes);

    std::int64_t laneCount() const { return static_cast<std::int64_t>(lanes.size()); }
    std::optional<DemoVisibleLaneState> lane(std::string_view name) const;

    bool operator==(const DemoVisibleLanesState&) const = default;
};

struct DashboardRealDisplayLiveState {
    static constexpr std::string_view laneName = "Real display live";

    std::string status;
    std::string summary;
    std::string command;
    DemoVisibleLaneState lane;

    // Throws missingRealDisplayLiveLane when no lane has exactly that name.
    static DashboardRealDisplayLiveState from(const WindowsDashboardStatus& status);

    bool operator==(const DashboardRealDisplayLiveState&) const = default;
};

struct RealDisplayCaptureFrameState {
    std::string sessionId;
    std::string streamId;
    std::int64_t frameIndex = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string codec;
    std::string pixelFormat;
    std::int64_t byteLength = 0;
    std::string sha256;

    static RealDisplayCaptureFrameState from(const WindowsDemoRealDisplayCaptureFrame& frame);
    std::string dimensions() const;

    bool operator==(const RealDisplayCaptureFrameState&) const = default;
};

struct RealDisplayCaptureState {
    std::string marker;
    std::string command;
    std::string summary;
    std::string appleNext;
    RealDisplayCaptureFrameState frame;

    static RealDisplayCaptureState from(const WindowsDemoRealDisplayCapture& capture);

    bool operator==(const RealDisplayCaptureState&) const = default;
};

struct DemoPairingEndpointState {
    std::string summary;
    std::string service;
    std::string hostName;
    std::string port; // a text, never parsed
    std::string deviceId;
    std::string protocolVersion;

    static DemoPairingEndpointState from(const WindowsDemoPairingEndpoint& endpoint);

    bool operator==(const DemoPairingEndpointState&) const = default;
};

} // namespace quandrel
