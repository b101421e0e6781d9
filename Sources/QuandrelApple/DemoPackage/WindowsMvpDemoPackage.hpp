#pragma once

// What a Windows host publishes about itself in its demo package and launchpad:
// the records the client shell copies. For now only the fields the shell reads.

#include <cstdint>
#include <string>
#include <vector>

namespace quandrel {

struct WindowsMvpPairingEndpoint {
    std::string summary;
    std::string service;
    std::string hostName;
    std::string port; // a text, never parsed here
    std::string deviceId;
    std::string protocolVersion;

    bool operator==(const WindowsMvpPairingEndpoint&) const = default;
};

struct WindowsMvpDashboardAction {
    std::string name;
    std::string status;
    std::string summary;
    std::vector<std::string> commands;

    bool operator==(const WindowsMvpDashboardAction&) const = default;
};

struct WindowsMvpVisibleLane {
    std::string name;
    std::string status;
    std::string surface;
    std::string command;

    bool operator==(const WindowsMvpVisibleLane&) const = default;
};

struct WindowsMvpDemoPackage {
    std::string marker;
    std::string purpose;
    std::string generatedFrom;
    WindowsMvpPairingEndpoint pairingEndpoint;
    std::vector<WindowsMvpVisibleLane> mvpVisibleLanes;
    std::vector<WindowsMvpDashboardAction> dashboardActions;
    std::vector<std::string> liveMvpStopConditions;

    bool operator==(const WindowsMvpDemoPackage&) const = default;
};

struct WindowsMvpRealDisplayCaptureFrame {
    std::string sessionId;
    std::string streamId;
    std::int64_t frameIndex = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string codec;
    std::string pixelFormat;
    std::int64_t byteLength = 0;
    std::string sha256;

    bool operator==(const WindowsMvpRealDisplayCaptureFrame&) const = default;
};

struct WindowsMvpRealDisplayCapture {
    std::string marker;
    std::string summary;
    std::string log;
    std::string command;
    WindowsMvpRealDisplayCaptureFrame frame;
    std::string appleNext;

    bool operator==(const WindowsMvpRealDisplayCapture&) const = default;
};

struct WindowsMvpLaunchpad {
    std::string marker;
    WindowsMvpPairingEndpoint pairingEndpoint;
    WindowsMvpRealDisplayCapture realDisplayCapture;

    bool operator==(const WindowsMvpLaunchpad&) const = default;
};

} // namespace quandrel
