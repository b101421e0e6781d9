#pragma once

// The Mac's consumer of a Windows launchpad and its real-display capture, with its
// embedded sample launchpad so that it runs without a file. It only reads the
// metadata: no command the launchpad names is run, no file or socket is opened.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "HarnessKit/ClientShell/ClientShellSnapshot.hpp"
#include "HarnessKit/HarnessSupport/WindowsDemoPackage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct DemoLaunchpadRealDisplayReadiness {
    std::string overallStatus;
    WindowsDemoPairingEndpoint pairingEndpoint;
    std::string command;
    WindowsDemoRealDisplayCaptureFrame frame;
    std::vector<std::string> artifactPaths; // captured frame, server, client

    std::int64_t artifactCount() const { return static_cast<std::int64_t>(artifactPaths.size()); }
    // "480x270".
    std::string dimensions() const;

    bool operator==(const DemoLaunchpadRealDisplayReadiness&) const = default;
};

struct DemoLaunchpadRealDisplayConsumerSmokeResult {
    WindowsDemoLaunchpad launchpad;
    DemoLaunchpadRealDisplayReadiness readiness;
    ClientShellSnapshot snapshot;

    bool operator==(const DemoLaunchpadRealDisplayConsumerSmokeResult&) const = default;
};

class DemoLaunchpadRealDisplayConsumerError : public Error {
public:
    enum class Case {
        invalidLaunchpadMarker,
        invalidPackageMarker,
        invalidRealDisplayMarker,
        invalidFrameField,
        invalidRealDisplayCommand,
        missingArtifactPath,
    };

    Case kind = Case::missingArtifactPath;
    std::string text; // the marker found, or the frame field's name

    static DemoLaunchpadRealDisplayConsumerError invalidLaunchpadMarker(std::string marker);
    static DemoLaunchpadRealDisplayConsumerError invalidPackageMarker(std::string marker);
    static DemoLaunchpadRealDisplayConsumerError invalidRealDisplayMarker(std::string marker);
    static DemoLaunchpadRealDisplayConsumerError invalidFrameField(std::string field);
    static DemoLaunchpadRealDisplayConsumerError invalidRealDisplayCommand();
    static DemoLaunchpadRealDisplayConsumerError missingArtifactPath();

    bool operator==(const DemoLaunchpadRealDisplayConsumerError& other) const {
        return kind == other.kind && text == other.text;
    }

private:
    DemoLaunchpadRealDisplayConsumerError(Case kind, std::string text, std::string description);
};

class DemoLaunchpadRealDisplayConsumerSmokeReportError : public Error {
public:
    enum class Case { missingRealDisplayCapture, invalidRealDisplayCommand };

    Case kind = Case::missingRealDisplayCapture;

    static DemoLaunchpadRealDisplayConsumerSmokeReportError missingRealDisplayCapture();
    static DemoLaunchpadRealDisplayConsumerSmokeReportError invalidRealDisplayCommand();

    bool operator==(const DemoLaunchpadRealDisplayConsumerSmokeReportError& other) const {
        return kind == other.kind;
    }

private:
    DemoLaunchpadRealDisplayConsumerSmokeReportError(Case kind, std::string description)
        : Error(std::move(description)), kind(kind) {}
};

namespace DemoLaunchpadRealDisplayConsumer {

inline constexpr std::string_view successMarker = "APPLE_MVP_LAUNCHPAD_REAL_DISPLAY_CONSUMER_SMOKE_OK";
inline constexpr std::string_view windowsLaunchpadMarker = "WINDOWS_MVP_LAUNCHPAD_OK";
inline constexpr std::string_view windowsRealDisplayMarker =
    "WINDOWS_DISPLAY_CAPTURE_SERVE_ONCE_ARTIFACTS_OK";
// The script a real-display command must name, in this letter case.
inline constexpr std::string_view captureScriptName = "windows-display-capture-serve-once-artifacts.ps1";

// The sample launchpad: pretty-printed ASCII JSON, keys in declaration order.
extern const std::string_view fixtureJSON;
// The UTF-8 bytes of fixtureJSON, made afresh on each call.
Bytes fixtureData();

// run(fixtureData()).
DemoLaunchpadRealDisplayConsumerSmokeResult run();
// The reader's JsonReadError unchanged, or the DemoLaunchpadRealDisplayConsumerError
// of the first rule the launchpad breaks.
DemoLaunchpadRealDisplayConsumerSmokeResult run(ByteView launchpadData);
void validate(const WindowsDemoLaunchpad& launchpad);

} // namespace DemoLaunchpadRealDisplayConsumer

namespace DemoLaunchpadRealDisplayConsumerSmokeReport {

// Checks the shell's recorded capture, then the 20 lines; without a path, the
// embedded launchpad's label.
std::string render(const DemoLaunchpadRealDisplayConsumerSmokeResult& result,
                   const std::optional<std::string>& artifactPath);

} // namespace DemoLaunchpadRealDisplayConsumerSmokeReport

} // namespace quandrel
