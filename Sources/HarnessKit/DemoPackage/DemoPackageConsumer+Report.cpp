// The demo package consumer's report: what the client shell holds after a run,
// checked before a line is written.
#include "HarnessKit/DemoPackage/DemoPackageConsumer.hpp"

#include "Platform/Text/Text.hpp"
#include "HarnessKit/HarnessSupport/HarnessReport.hpp"

#include <algorithm>

namespace quandrel {

namespace {

using ReportError = DemoPackageConsumerSmokeReportError;

bool blank(std::string_view text) {
    return platform::trimWhitespaceAndNewlines(text).empty();
}

} // namespace

DemoPackageConsumerSmokeReportError::DemoPackageConsumerSmokeReportError(Case kind, std::string name,
                                                                               std::string description)
    : Error(std::move(description)), kind(kind), name(std::move(name)) {}

ReportError ReportError::missingDashboardAction(std::string name) {
    auto description = "Missing MVP dashboard action in Apple shell snapshot: " + name;
    return {Case::missingDashboardAction, std::move(name), std::move(description)};
}
ReportError ReportError::invalidDashboardActionStatus(std::string name) {
    auto description = "Invalid MVP dashboard action status in Apple shell snapshot: " + name;
    return {Case::invalidDashboardActionStatus, std::move(name), std::move(description)};
}
ReportError ReportError::invalidDashboardActionCommands(std::string name) {
    auto description = "Invalid MVP dashboard action commands in Apple shell snapshot: " + name;
    return {Case::invalidDashboardActionCommands, std::move(name), std::move(description)};
}
ReportError ReportError::missingVisibleLane(std::string displayName) {
    auto description = "Missing MVP visible lane in Apple shell snapshot: " + displayName;
    return {Case::missingVisibleLane, std::move(displayName), std::move(description)};
}
ReportError ReportError::invalidVisibleLaneStatus(std::string displayName) {
    auto description = "Invalid MVP visible lane status in Apple shell snapshot: " + displayName;
    return {Case::invalidVisibleLaneStatus, std::move(displayName), std::move(description)};
}
ReportError ReportError::invalidVisibleLaneCommand(std::string displayName) {
    auto description = "Invalid MVP visible lane command in Apple shell snapshot: " + displayName;
    return {Case::invalidVisibleLaneCommand, std::move(displayName), std::move(description)};
}
ReportError ReportError::missingPairingEndpoint() {
    return {Case::missingPairingEndpoint, {}, "Missing MVP pairing endpoint in Apple shell snapshot"};
}
ReportError ReportError::invalidPairingEndpoint() {
    return {Case::invalidPairingEndpoint, {}, "Invalid MVP pairing endpoint in Apple shell snapshot"};
}

namespace DemoPackageConsumerSmokeReport {

DemoPairingEndpointState endpoint(const ClientShellSnapshot& snapshot) {
    if (!snapshot.pairingEndpoint) {
        throw ReportError::missingPairingEndpoint();
    }
    const DemoPairingEndpointState& found = *snapshot.pairingEndpoint;
    for (const std::string* field :
         {&found.service, &found.hostName, &found.port, &found.deviceId, &found.protocolVersion}) {
        if (blank(*field)) {
            throw ReportError::invalidPairingEndpoint();
        }
    }
    return found;
}

std::string render(const DemoPackageConsumerSmokeResult& result,
                   const std::optional<std::string>& artifactPath) {
    const ClientShellSnapshot& snapshot = result.snapshot;
    const DemoPackageReadiness& readiness = result.readiness;

    std::vector<DashboardActionState> actions;
    for (const std::string_view name : expectedDashboardActionNames) {
        auto action = snapshot.dashboardActions.action(name);
        if (!action) {
            throw ReportError::missingDashboardAction(std::string(name));
        }
        if (blank(action->status)) {
            throw ReportError::invalidDashboardActionStatus(std::string(name));
        }
        if (action->commands.empty() || std::any_of(action->commands.begin(), action->commands.end(),
                                                    [](const auto& c) { return blank(c); })) {
            throw ReportError::invalidDashboardActionCommands(std::string(name));
        }
        actions.push_back(std::move(*action));
    }
    std::vector<DemoVisibleLaneState> lanes;
    for (const auto& expected : expectedVisibleLanes) {
        auto lane = snapshot.mvpVisibleLanes.lane(expected.displayName);
        if (!lane) {
            throw ReportError::missingVisibleLane(std::string(expected.displayName));
        }
        if (lane->status != "Visible") {
            throw ReportError::invalidVisibleLaneStatus(std::string(expected.displayName));
        }
        if (blank(lane->command)) {
            throw ReportError::invalidVisibleLaneCommand(std::string(expected.displayName));
        }
        lanes.push_back(std::move(*lane));
    }
    const DemoPairingEndpointState pairing = endpoint(snapshot);

    HarnessReport report(DemoPackageConsumer::successMarker);
    report.value("artifact_path", artifactPath.value_or("embedded-windows-mvp-demo-package-fixture"))
        .value("package_marker", result.package.marker)
        .value("host_display_name", result.package.host.displayName)
        .value("pairing_endpoint_service", pairing.service)
        .value("pairing_endpoint_host", pairing.hostName)
        .value("pairing_endpoint_port", pairing.port)
        .value("pairing_endpoint_device_id", pairing.deviceId)
        .value("pairing_endpoint_protocol", pairing.protocolVersion)
        .number("mvp_lane_count", readiness.laneCount())
        .number("mvp_visible_lane_count", readiness.visibleLaneCount())
        .number("demo_command_count", readiness.commandCount())
        .number("dashboard_action_count", readiness.dashboardActionCount());
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const std::string prefix = "dashboard_action_" + std::string(expectedDashboardActionNames[i]);
        report.value(prefix + "_status", actions[i].status)
            .number(prefix + "_command_count", static_cast<std::int64_t>(actions[i].commands.size()));
    }
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        const std::string prefix = "mvp_visible_lane_" + std::string(expectedVisibleLanes[i].key);
        report.value(prefix + "_status", lanes[i].status)
            .number(prefix + "_command_count", lanes[i].command.empty() ? 0 : 1);
    }
    report
        .number("display_preview_dashboard_command_count",
                static_cast<std::int64_t>(actions[2].commands.size()))
        .value("overall_status", readiness.overallStatus)
        .value("pairing_state", toString(snapshot.readiness.pairing))
        .value("discovery_state", toString(snapshot.readiness.discovery))
        .number("required_artifact_count", static_cast<std::int64_t>(readiness.requiredArtifactPaths.size()))
        .number("live_stop_condition_count", static_cast<std::int64_t>(readiness.liveStopConditions.size()))
        .line("notes: Apple consumed the Windows MVP demo package artifact shape into Mac/UI readiness state "
              "without live LAN pairing, OS clipboard automation, real capture, signing, entitlements, "
              "secrets, "
              "or production launch.");
    return report.text();
}

} // namespace DemoPackageConsumerSmokeReport

} // namespace quandrel
