#pragma once

// The Mac's check of a Windows Dashboard status for the live real-display demo,
// with its embedded default status so that it runs without a file. It only reads
// and compares texts: no command is run, no connection opened, no file touched.
// The texts the client shell also reads stand with the status records.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "HarnessKit/ClientShell/ClientShellSnapshot.hpp"
#include "HarnessKit/HarnessSupport/WindowsDashboardStatus.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// What a status that passed the check announces.
struct DashboardLiveRealDisplayReadiness {
    std::string overallStatus; // always "ready": a failed check gives no record
    std::string displayPreviewStatus;
    std::string displayPreviewSummary;
    std::string realLiveCommand;
    std::string visibleLaneSummary;
    WindowsDemoVisibleLane realDisplayLiveLane;
    std::string mvpGateStatus;             // "missing" without a gate
    std::int64_t mvpGateArtifactCount = 0; // 0 without a gate
    std::string mvpGateQuickstartArtifact; // "missing" without a gate or that artifact

    const std::string& visibleLaneName() const { return realDisplayLiveLane.name; }

    bool operator==(const DashboardLiveRealDisplayReadiness&) const = default;
};

struct WindowsDashboardLiveRealDisplayConsumerSmokeResult {
    WindowsDashboardStatus dashboard;
    DashboardLiveRealDisplayReadiness readiness;
    ClientShellSnapshot snapshot;

    bool operator==(const WindowsDashboardLiveRealDisplayConsumerSmokeResult&) const = default;
};

namespace WindowsDashboardLiveRealDisplayConsumer {

inline constexpr std::string_view successMarker = "APPLE_DASHBOARD_LIVE_REAL_DISPLAY_LANE_CONSUMER_SMOKE_OK";
inline constexpr std::string_view realDisplayLiveLaneName = "Real display live";
inline constexpr std::string_view expectedVisibleLaneSummary =
    "5/5 MVP lanes have Dashboard-visible commands for pairing, clipboard sharing, display preview, "
    "display transport, and real display live capture";
// Windows paths below: one backslash between parts, compared exactly.
inline constexpr std::string_view expectedSessionManifestArtifact =
    ".tmp\\windows-mvp-direct-live-serve-live\\direct-live-session-manifest.json";
inline constexpr std::string_view expectedMacConnectInfoArtifact =
    ".tmp\\windows-mvp-direct-live-serve-live\\mac-connect-info.txt";
inline constexpr std::string_view expectedMvpGateCommand =
    "powershell -NoProfile -ExecutionPolicy Bypass -File scripts/smoke/mvp-demo-integration-gate.ps1";
inline constexpr std::string_view expectedMvpGateSummaryJsonArtifact =
    ".tmp\\mvp-demo-integration-gate\\summary.json";
inline constexpr std::string_view expectedMvpGateSummaryMarkdownArtifact =
    ".tmp\\mvp-demo-integration-gate\\summary.md";
inline constexpr std::string_view expectedMvpGatePackageJsonArtifact =
    ".tmp\\mvp-demo-integration-gate\\windows-mvp-demo-package\\mvp-demo-package.json";
inline constexpr std::string_view expectedMvpGateLaunchpadJsonArtifact =
    ".tmp\\mvp-demo-integration-gate\\windows-mvp-launchpad\\launchpad.json";
inline constexpr std::string_view expectedMvpGateQuickstartSummaryArtifact =
    ".tmp\\mvp-demo-integration-gate\\windows-mvp-quickstart-action\\summary.json";
inline constexpr std::string_view expectedMvpGateDashboardPreliveStatusArtifact =
    ".tmp\\mvp-demo-integration-gate\\windows-dashboard-prelive-artifacts\\status.json";

// The live serve script with its ports and a 120-second time-out.
const std::string& expectedRealLiveCommand();
// The same script with its output root, its ports and a 900-second time-out.
const std::string& expectedLiveServeOperatorCommand();

// The default status: pretty-printed ASCII JSON, all nine sections, keys in
// declaration order. Its bridge service is at a loopback address, so a harness
// that follows it dials nobody's machine.
extern const std::string_view fixtureJSON;
// The UTF-8 bytes of fixtureJSON, made afresh on each call.
Bytes fixtureData();

// Decodes the status (the decoder's error unchanged), checks it (the first
// WindowsDashboardLiveRealDisplayConsumerError), and records its lanes, its real
// display live lane and its live serve operator into a fresh client shell model.
WindowsDashboardLiveRealDisplayConsumerSmokeResult run(ByteView dashboardData);
// The same on fixtureData().
WindowsDashboardLiveRealDisplayConsumerSmokeResult run();

} // namespace WindowsDashboardLiveRealDisplayConsumer

// Why a result is not rendered: its snapshot lacks what a run records.
class WindowsDashboardLiveRealDisplayConsumerSmokeReportError : public Error {
public:
    enum class Case { missingShellLiveState, invalidShellLiveCommand, missingShellServeState };

    Case kind = Case::missingShellLiveState;

    static WindowsDashboardLiveRealDisplayConsumerSmokeReportError missingShellLiveState();
    static WindowsDashboardLiveRealDisplayConsumerSmokeReportError invalidShellLiveCommand();
    static WindowsDashboardLiveRealDisplayConsumerSmokeReportError missingShellServeState();

    bool operator==(const WindowsDashboardLiveRealDisplayConsumerSmokeReportError& other) const {
        return kind == other.kind;
    }
    std::int64_t diagnosticCode() const noexcept override { return static_cast<std::int64_t>(kind); }

private:
    WindowsDashboardLiveRealDisplayConsumerSmokeReportError(Case kind, std::string description)
        : Error(std::move(description)), kind(kind) {}
};

namespace WindowsDashboardLiveRealDisplayConsumerSmokeReport {
// 28 lines; without a path, line 2 names the embedded status. Values are escaped
// so that none can end its line.
std::string render(const WindowsDashboardLiveRealDisplayConsumerSmokeResult& result,
                   const std::optional<std::string>& artifactPath);
} // namespace WindowsDashboardLiveRealDisplayConsumerSmokeReport

} // namespace quandrel
