#pragma once

// What a Windows host publishes about itself in its demo package and launchpad.
// The Mac only reads these documents: each record decodes itself strictly (every
// key required unless noted, no conversion between JSON types, unknown keys
// ignored) and compares its texts as Unicode text. The client shell copies them.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Json/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

// ---- The demo package ----

struct WindowsMvpDemoPackageHost {
    std::string deviceId;
    std::string displayName;
    std::string serviceName;
    std::int64_t servicePort = 0; // a JSON number

    static WindowsMvpDemoPackageHost fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpDemoPackageHost& other) const;
};

struct WindowsMvpPairingEndpoint {
    std::string summary;
    std::string service;
    std::string hostName;
    std::string port; // a JSON string of digits, never parsed here
    std::string deviceId;
    std::string protocolVersion; // key "protocol"

    static WindowsMvpPairingEndpoint fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpPairingEndpoint& other) const;
};

// Paths relative to the Windows tooling's working folder; never opened here.
struct WindowsMvpDemoPackageArtifacts {
    std::string packageJson;
    std::string packageMarkdown;
    std::string fullStackSummary;
    std::string fullStackMarkdown;
    std::string handoffJson;
    std::string commandCatalogJson;
    std::string pairingTcpSummary;
    std::string clipboardOfferJson;
    std::string displayFrameSampleJson;
    std::string displayFrameServeOnceJson;
    std::optional<std::string> displayFrameConnectOnceJson; // absent or null: none
    std::string dashboardPreliveJson;

    static WindowsMvpDemoPackageArtifacts fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpDemoPackageArtifacts& other) const;
};

struct WindowsMvpDemoPackageLane {
    std::string name;
    std::string status;
    std::string source;
    std::string commandLane;

    static WindowsMvpDemoPackageLane fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpDemoPackageLane& other) const;
};

struct WindowsMvpVisibleLane {
    std::string name;
    std::string status;
    std::string surface;
    std::string command;

    static WindowsMvpVisibleLane fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpVisibleLane& other) const;
};

struct WindowsMvpDemoPackageCommand {
    std::string lane;
    std::string command;
    std::string detail;

    static WindowsMvpDemoPackageCommand fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpDemoPackageCommand& other) const;
};

struct WindowsMvpDashboardAction {
    std::string name;
    std::string status;
    std::string summary;
    std::vector<std::string> commands;

    static WindowsMvpDashboardAction fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpDashboardAction& other) const;
};

struct WindowsMvpDemoPackageExpected {
    std::int64_t commandCount = 0;
    std::string localSampleMvpPackage;
    std::string liveDeviceValidation;

    static WindowsMvpDemoPackageExpected fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpDemoPackageExpected& other) const;
};

struct WindowsMvpDemoPackage {
    std::string marker;
    std::string purpose;
    std::string generatedFrom;
    WindowsMvpDemoPackageHost host;
    WindowsMvpPairingEndpoint pairingEndpoint;
    WindowsMvpDemoPackageArtifacts artifacts;
    std::vector<WindowsMvpDemoPackageLane> mvpLanes;
    std::vector<WindowsMvpVisibleLane> mvpVisibleLanes;
    std::vector<WindowsMvpDemoPackageCommand> demoCommands;
    std::vector<WindowsMvpDashboardAction> dashboardActions;
    std::vector<std::string> liveMvpStopConditions;
    WindowsMvpDemoPackageExpected expected;

    static WindowsMvpDemoPackage fromJson(const platform::Json& value);
    // The whole document, read through the bounded harness reader.
    static WindowsMvpDemoPackage decode(ByteView bytes);
    bool operator==(const WindowsMvpDemoPackage& other) const;
};

// ---- The launchpad ----

struct WindowsMvpLaunchpadPackage {
    std::string marker;
    std::string json;
    std::string markdown;
    std::string generatedFrom;

    static WindowsMvpLaunchpadPackage fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpLaunchpadPackage& other) const;
};

struct WindowsMvpRealDisplayCaptureEndpoint {
    std::string host;
    std::int64_t port = 0; // a JSON number
    std::string command;
    std::string clientCommand;

    static WindowsMvpRealDisplayCaptureEndpoint fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpRealDisplayCaptureEndpoint& other) const;
};

// The metadata of a display.frame in camelCase keys; the wire's snake_case keys
// do not decode.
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

    static WindowsMvpRealDisplayCaptureFrame fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpRealDisplayCaptureFrame& other) const;
};

struct WindowsMvpRealDisplayCaptureArtifacts {
    std::string capturedFrameJson;
    std::string serverJson;
    std::string serverStderr;
    std::string clientJson;

    // The paths a consumer requires: all but serverStderr, in this order.
    std::vector<std::string> requiredPaths() const;

    static WindowsMvpRealDisplayCaptureArtifacts fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpRealDisplayCaptureArtifacts& other) const;
};

struct WindowsMvpRealDisplayCapture {
    std::string marker;
    std::string summary;
    std::string log;
    std::string command;
    WindowsMvpRealDisplayCaptureEndpoint endpoint;
    WindowsMvpRealDisplayCaptureFrame frame;
    WindowsMvpRealDisplayCaptureArtifacts artifacts;
    std::string appleNext;

    static WindowsMvpRealDisplayCapture fromJson(const platform::Json& value);
    bool operator==(const WindowsMvpRealDisplayCapture& other) const;
};

struct WindowsMvpLaunchpad {
    std::string marker;
    WindowsMvpLaunchpadPackage package;
    WindowsMvpDemoPackageHost host;
    WindowsMvpPairingEndpoint pairingEndpoint;
    WindowsMvpRealDisplayCapture realDisplayCapture;

    static WindowsMvpLaunchpad fromJson(const platform::Json& value);
    // The whole document, read through the bounded harness reader.
    static WindowsMvpLaunchpad decode(ByteView bytes);
    bool operator==(const WindowsMvpLaunchpad& other) const;
};

} // namespace quandrel
