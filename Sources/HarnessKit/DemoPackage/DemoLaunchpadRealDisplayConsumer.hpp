#pragma once

// The Mac's consumer of a Windows launchpad and its real-display capture, with its
// embedded sample launchpad so that it runs without a file. It only reads the
// metadata: no command the launchpad names is run, no file or socket is opened.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "QuandrelHarnessKit/ClientShell/MacClientShellSnapshot.hpp"
#include "QuandrelHarnessKit/HarnessSupport/WindowsMvpDemoPackage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct AppleMvpLaunchpadRealDisplayReadiness {
    std::string overallStatus;
    WindowsMvpPairingEndpoint pairingEndpoint;
    std::string command;
    WindowsMvpRealDisplayCaptureFrame frame;
    std::vector<std::string> artifactPaths; // captured frame, server, client

    std::int64_t artifactCount() const { return static_cast<std::int64_t>(artifactPaths.size()); }
    // "480x270".
    std::string dimensions() const;

    bool operator==(const AppleMvpLaunchpadRealDisplayReadiness&) const = default;
};

struct MvpLaunchpadRealDisplayConsumerSmokeResult {
    WindowsMvpLaunchpad launchpad;
    AppleMvpLaunchpadRealDisplayReadiness readiness;
    MacClientShellSnapshot snapshot;

    bool operator==(const MvpLaunchpadRealDisplayConsumerSmokeResult&) const = default;
};

class MvpLaunchpadRealDisplayConsumerError : public Error {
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

    static MvpLaunchpadRealDisplayConsumerError invalidLaunchpadMarker(std::string marker);
    static MvpLaunchpadRealDisplayConsumerError invalidPackageMarker(std::string marker);
    static MvpLaunchpadRealDisplayConsumerError invalidRealDisplayMarker(std::string marker);
    static MvpLaunchpadRealDisplayConsumerError invalidFrameField(std::string field);
    static MvpLaunchpadRealDisplayConsumerError invalidRealDisplayCommand();
    static MvpLaunchpadRealDisplayConsumerError missingArtifactPath();

    bool operator==(const MvpLaunchpadRealDisplayConsumerError& other) const {
        return kind == other.kind && text == other.text;
    }

private:
    MvpLaunchpadRealDisplayConsumerError(Case kind, std::string text, std::string description);
};

class MvpLaunchpadRealDisplayConsumerSmokeReportError : public Error {
public:
    enum class Case { missingRealDisplayCapture, invalidRealDisplayCommand };

    Case kind = Case::missingRealDisplayCapture;

    static MvpLaunchpadRealDisplayConsumerSmokeReportError missingRealDisplayCapture();
    static MvpLaunchpadRealDisplayConsumerSmokeReportError invalidRealDisplayCommand();

    bool operator==(const MvpLaunchpadRealDisplayConsumerSmokeReportError& other) const {
        return kind == other.kind;
    }

private:
    MvpLaunchpadRealDisplayConsumerSmokeReportError(Case kind, std::string description)
        : Error(std::move(description)), kind(kind) {}
};

namespace MvpLaunchpadRealDisplayConsumer {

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
MvpLaunchpadRealDisplayConsumerSmokeResult run();
// The reader's JsonReadError unchanged, or the MvpLaunchpadRealDisplayConsumerError
// of the first rule the launchpad breaks.
MvpLaunchpadRealDisplayConsumerSmokeResult run(ByteView launchpadData);
void validate(const WindowsMvpLaunchpad& launchpad);

} // namespace MvpLaunchpadRealDisplayConsumer

namespace MvpLaunchpadRealDisplayConsumerSmokeReport {

// Checks the shell's recorded capture, then the 20 lines; without a path, the
// embedded launchpad's label.
std::string render(const MvpLaunchpadRealDisplayConsumerSmokeResult& result,
                   const std::optional<std::string>& artifactPath);

} // namespace MvpLaunchpadRealDisplayConsumerSmokeReport

} // namespace quandrel
