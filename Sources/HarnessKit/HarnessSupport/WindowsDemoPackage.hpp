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

struct WindowsDemoPackageHost {
    std::string deviceId;
    std::string displayName;
    std::string serviceName;
    std::int64_t servicePort = 0; // a JSON number

    static WindowsDemoPackageHost fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoPackageHost& other) const;
};

struct WindowsDemoPairingEndpoint {
    std::string summary;
    std::string service;
    std::string hostName;
    std::string port; // a JSON string of digits, never parsed here
    std::string deviceId;
    std::string protocolVersion; // key "protocol"

    static WindowsDemoPairingEndpoint fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoPairingEndpoint& other) const;
};

// Paths relative to the Windows tooling's working folder; never opened here.
struct WindowsDemoPackageArtifacts {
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

    static WindowsDemoPackageArtifacts fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoPackageArtifacts& other) const;
};

struct WindowsDemoPackageLane {
    std::string name;
    std::string status;
    std::string source;
    std::string commandLane;

    static WindowsDemoPackageLane fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoPackageLane& other) const;
};

struct WindowsDemoVisibleLane {
    std::string name;
    std::string status;
    std::string surface;
    std::string command;

    static WindowsDemoVisibleLane fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoVisibleLane& other) const;
};

struct WindowsDemoPackageCommand {
    std::string lane;
    std::string command;
    std::string detail;

    static WindowsDemoPackageCommand fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoPackageCommand& other) const;
};

struct WindowsDemoDashboardAction {
    std::string name;
    std::string status;
    std::string summary;
    std::vector<std::string> commands;

    static WindowsDemoDashboardAction fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoDashboardAction& other) const;
};

struct WindowsDemoPackageExpected {
    std::int64_t commandCount = 0;
    std::string localSampleMvpPackage;
    std::string liveDeviceValidation;

    static WindowsDemoPackageExpected fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoPackageExpected& other) const;
};

struct WindowsDemoPackage {
    std::string marker;
    std::string purpose;
    std::string generatedFrom;
    WindowsDemoPackageHost host;
    WindowsDemoPairingEndpoint pairingEndpoint;
    WindowsDemoPackageArtifacts artifacts;
    std::vector<WindowsDemoPackageLane> mvpLanes;
    std::vector<WindowsDemoVisibleLane> mvpVisibleLanes;
    std::vector<WindowsDemoPackageCommand> demoCommands;
    std::vector<WindowsDemoDashboardAction> dashboardActions;
    std::vector<std::string> liveMvpStopConditions;
    WindowsDemoPackageExpected expected;

    static WindowsDemoPackage fromJson(const platform::Json& value);
    // The whole document, read through the bounded harness reader.
    static WindowsDemoPackage decode(ByteView bytes);
    bool operator==(const WindowsDemoPackage& other) const;
};

// ---- The launchpad ----

struct WindowsDemoLaunchpadPackage {
    std::string marker;
    std::string json;
    std::string markdown;
    std::string generatedFrom;

    static WindowsDemoLaunchpadPackage fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoLaunchpadPackage& other) const;
};

struct WindowsDemoRealDisplayCaptureEndpoint {
    std::string host;
    std::int64_t port = 0; // a JSON number
    std::string command;
    std::string clientCommand;

    static WindowsDemoRealDisplayCaptureEndpoint fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoRealDisplayCaptureEndpoint& other) const;
};

// The metadata of a display.frame in camelCase keys; the wire's snake_case keys
// do not decode.
struct WindowsDemoRealDisplayCaptureFrame {
    std::string sessionId;
    std::string streamId;
    std::int64_t frameIndex = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string codec;
    std::string pixelFormat;
    std::int64_t byteLength = 0;
    std::string sha256;

    static WindowsDemoRealDisplayCaptureFrame fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoRealDisplayCaptureFrame& other) const;
};

struct WindowsDemoRealDisplayCaptureArtifacts {
    std::string capturedFrameJson;
    std::string serverJson;
    std::string serverStderr;
    std::string clientJson;

    // The paths a consumer requires: all but serverStderr, in this order.
    std::vector<std::string> requiredPaths() const;

    static WindowsDemoRealDisplayCaptureArtifacts fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoRealDisplayCaptureArtifacts& other) const;
};

struct WindowsDemoRealDisplayCapture {
    std::string marker;
    std::string summary;
    std::string log;
    std::string command;
    WindowsDemoRealDisplayCaptureEndpoint endpoint;
    WindowsDemoRealDisplayCaptureFrame frame;
    WindowsDemoRealDisplayCaptureArtifacts artifacts;
    std::string appleNext;

    static WindowsDemoRealDisplayCapture fromJson(const platform::Json& value);
    bool operator==(const WindowsDemoRealDisplayCapture& other) const;
};

struct WindowsDemoLaunchpad {
    std::string marker;
    WindowsDemoLaunchpadPackage package;
    WindowsDemoPackageHost host;
    WindowsDemoPairingEndpoint pairingEndpoint;
    WindowsDemoRealDisplayCapture realDisplayCapture;

    static WindowsDemoLaunchpad fromJson(const platform::Json& value);
    // The whole document, read through the bounded harness reader.
    static WindowsDemoLaunchpad decode(ByteView bytes);
    bool operator==(const WindowsDemoLaunchpad& other) const;
};

} // namespace quandrel
