#pragma once

// The Mac's consumer of a Windows demo package, with its embedded reference
// package so that it runs without a file. A run decodes the package, holds it
// against the four-lane demo, and feeds it into a fresh client shell; the report
// then checks what the shell holds and prints it. Pure: no file, socket or clock.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "HarnessKit/ClientShell/ClientShellSnapshot.hpp"
#include "HarnessKit/HarnessSupport/WindowsDemoPackage.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

struct DemoPackageReadiness {
    std::string overallStatus;
    std::map<std::string, std::string> laneStatuses;
    WindowsDemoPairingEndpoint pairingEndpoint;
    std::map<std::string, std::string> visibleLaneStatuses;
    std::map<std::string, std::string> visibleLaneCommands;
    std::vector<std::string> commandLanes;
    std::map<std::string, std::string> dashboardActionStatuses;
    std::map<std::string, std::int64_t> dashboardActionCommandCounts;
    std::vector<std::string> requiredArtifactPaths;
    std::vector<std::string> liveStopConditions;

    std::int64_t laneCount() const { return static_cast<std::int64_t>(laneStatuses.size()); }
    std::int64_t visibleLaneCount() const { return static_cast<std::int64_t>(visibleLaneStatuses.size()); }
    std::int64_t commandCount() const { return static_cast<std::int64_t>(commandLanes.size()); }
    std::int64_t dashboardActionCount() const {
        return static_cast<std::int64_t>(dashboardActionStatuses.size());
    }

    bool operator==(const DemoPackageReadiness&) const = default;
};

struct DemoPackageConsumerSmokeResult {
    WindowsDemoPackage package;
    DemoPackageReadiness readiness;
    ClientShellSnapshot snapshot;

    bool operator==(const DemoPackageConsumerSmokeResult&) const = default;
};

class DemoPackageConsumerError : public Error {
public:
    enum class Case {
        invalidMarker,
        invalidLanes,
        invalidCommandCount,
        missingCommand,
        invalidCommand,
        missingArtifact,
        invalidExpectedValue,
        invalidPairingEndpointField,
        invalidVisibleLaneCount,
        missingVisibleLane,
        invalidVisibleLaneStatus,
        invalidVisibleLaneSurface,
        invalidVisibleLaneCommand,
        invalidDashboardActionCount,
        missingDashboardAction,
        invalidDashboardActionStatus,
        invalidDashboardActionSummary,
        invalidDashboardActionCommands,
        missingStopConditions,
    };

    Case kind = Case::missingStopConditions;
    std::string text;                         // marker, lane, key, label or name
    std::int64_t count = 0;                   // the three count cases
    std::map<std::string, std::string> lanes; // invalidLanes

    static DemoPackageConsumerError invalidMarker(std::string marker);
    static DemoPackageConsumerError invalidLanes(std::map<std::string, std::string> lanes);
    static DemoPackageConsumerError invalidCommandCount(std::int64_t count);
    static DemoPackageConsumerError missingCommand(std::string lane);
    static DemoPackageConsumerError invalidCommand(std::string lane);
    static DemoPackageConsumerError missingArtifact(std::string key);
    static DemoPackageConsumerError invalidExpectedValue(std::string key);
    static DemoPackageConsumerError invalidPairingEndpointField(std::string label);
    static DemoPackageConsumerError invalidVisibleLaneCount(std::int64_t count);
    static DemoPackageConsumerError missingVisibleLane(std::string name);
    static DemoPackageConsumerError invalidVisibleLaneStatus(std::string name);
    static DemoPackageConsumerError invalidVisibleLaneSurface(std::string name);
    static DemoPackageConsumerError invalidVisibleLaneCommand(std::string name);
    static DemoPackageConsumerError invalidDashboardActionCount(std::int64_t count);
    static DemoPackageConsumerError missingDashboardAction(std::string name);
    static DemoPackageConsumerError invalidDashboardActionStatus(std::string name);
    static DemoPackageConsumerError invalidDashboardActionSummary(std::string name);
    static DemoPackageConsumerError invalidDashboardActionCommands(std::string name);
    static DemoPackageConsumerError missingStopConditions();

    bool operator==(const DemoPackageConsumerError& other) const {
        return kind == other.kind && text == other.text && count == other.count && lanes == other.lanes;
    }

private:
    DemoPackageConsumerError(Case kind, std::string text, std::int64_t count,
                                std::map<std::string, std::string> lanes);
};

class DemoPackageConsumerSmokeReportError : public Error {
public:
    enum class Case {
        missingDashboardAction,
        invalidDashboardActionStatus,
        invalidDashboardActionCommands,
        missingVisibleLane,
        invalidVisibleLaneStatus,
        invalidVisibleLaneCommand,
        missingPairingEndpoint,
        invalidPairingEndpoint,
    };

    Case kind = Case::missingPairingEndpoint;
    std::string name; // the action's name or the lane's display name

    static DemoPackageConsumerSmokeReportError missingDashboardAction(std::string name);
    static DemoPackageConsumerSmokeReportError invalidDashboardActionStatus(std::string name);
    static DemoPackageConsumerSmokeReportError invalidDashboardActionCommands(std::string name);
    static DemoPackageConsumerSmokeReportError missingVisibleLane(std::string displayName);
    static DemoPackageConsumerSmokeReportError invalidVisibleLaneStatus(std::string displayName);
    static DemoPackageConsumerSmokeReportError invalidVisibleLaneCommand(std::string displayName);
    static DemoPackageConsumerSmokeReportError missingPairingEndpoint();
    static DemoPackageConsumerSmokeReportError invalidPairingEndpoint();

    bool operator==(const DemoPackageConsumerSmokeReportError& other) const {
        return kind == other.kind && name == other.name;
    }

private:
    DemoPackageConsumerSmokeReportError(Case kind, std::string name, std::string description);
};

namespace DemoPackageConsumer {

inline constexpr std::string_view successMarker = "APPLE_MVP_DEMO_PACKAGE_CONSUMER_SMOKE_OK";
inline constexpr std::string_view windowsPackageMarker = "WINDOWS_MVP_DEMO_PACKAGE_OK";

// The reference package: pretty-printed ASCII JSON, keys in declaration order.
extern const std::string_view fixtureJSON;
// The UTF-8 bytes of fixtureJSON, made afresh on each call.
Bytes fixtureData();

// run(fixtureData()).
DemoPackageConsumerSmokeResult run();
// The reader's JsonReadError unchanged, or the DemoPackageConsumerError of the
// first rule the package breaks.
DemoPackageConsumerSmokeResult run(ByteView packageData);
// The package's rules in their fixed order; the first that fails throws.
void validate(const WindowsDemoPackage& package);

} // namespace DemoPackageConsumer

namespace DemoPackageConsumerSmokeReport {

struct ExpectedVisibleLane {
    std::string_view displayName;
    std::string_view key;
};

inline constexpr std::array<std::string_view, 3> expectedDashboardActionNames = {
    "pairing", "clipboard_sharing", "display_preview"};
inline constexpr std::array<ExpectedVisibleLane, 4> expectedVisibleLanes = {{
    {"Pairing", "pairing"},
    {"Clipboard sharing", "clipboard_sharing"},
    {"Display preview", "display_preview"},
    {"Display transport", "display_transport"},
}};

// The snapshot's pairing endpoint, present and with no blank field but the summary.
DemoPairingEndpointState endpoint(const ClientShellSnapshot& snapshot);
// Checks the snapshot's actions, lanes and endpoint first (the first failure
// throws); then the 34 lines. Without a path, the embedded package's label.
std::string render(const DemoPackageConsumerSmokeResult& result,
                   const std::optional<std::string>& artifactPath);

} // namespace DemoPackageConsumerSmokeReport

} // namespace quandrel
