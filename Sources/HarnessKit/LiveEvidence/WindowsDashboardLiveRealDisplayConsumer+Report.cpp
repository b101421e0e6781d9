#include "HarnessKit/LiveEvidence/WindowsDashboardLiveRealDisplayConsumer.hpp"

#include "HarnessKit/HarnessSupport/HarnessReport.hpp"

namespace quandrel {

using ReportError = WindowsDashboardLiveRealDisplayConsumerSmokeReportError;

ReportError ReportError::missingShellLiveState() {
    return {Case::missingShellLiveState, "Missing dashboard real display live state in Apple shell snapshot"};
}
ReportError ReportError::invalidShellLiveCommand() {
    return {Case::invalidShellLiveCommand,
            "Unexpected dashboard real display live command in Apple shell snapshot"};
}
ReportError ReportError::missingShellServeState() {
    return {Case::missingShellServeState,
            "Missing dashboard live serve operator state in Apple shell snapshot"};
}

std::string WindowsDashboardLiveRealDisplayConsumerSmokeReport::render(
    const WindowsDashboardLiveRealDisplayConsumerSmokeResult& r,
    const std::optional<std::string>& artifactPath) {
    const auto& live = r.snapshot.dashboardRealDisplayLive;
    if (!live) {
        throw ReportError::missingShellLiveState();
    }
    if (live->command != r.readiness.realLiveCommand) {
        throw ReportError::invalidShellLiveCommand();
    }
    const auto& serve = r.snapshot.liveServeOperator;
    if (!serve) {
        throw ReportError::missingShellServeState();
    }
    const auto& guided = r.dashboard.guidedMvpSession;
    const auto& readiness = r.readiness;
    HarnessReport report(WindowsDashboardLiveRealDisplayConsumer::successMarker);
    report.optionalValue("artifact_path", artifactPath, "embedded-windows-dashboard-prelive-fixture")
        .value("display_preview_status", readiness.displayPreviewStatus)
        .value("display_preview_summary", readiness.displayPreviewSummary)
        .value("real_display_live_command", readiness.realLiveCommand)
        .value("live_serve_operator_status", serve->status)
        .value("live_serve_operator_command", serve->command)
        .value("live_serve_plan_command", serve->planCommand())
        .value("live_serve_start_command", serve->startCommand())
        .value("live_serve_pairing_target", serve->pairingTarget)
        .value("live_serve_display_target", serve->displayTarget)
        .line("live_serve_button_semantics: Plan | Start Live Serve")
        .value("guided_session_manifest_artifact",
               guided ? std::string_view(guided->sessionManifestArtifact) : "missing")
        .value("guided_mac_connect_info_artifact",
               guided ? std::string_view(guided->macConnectInfoArtifact) : "missing")
        .number("mvp_visible_lane_count", static_cast<std::int64_t>(r.dashboard.mvpVisibleLanes.lanes.size()))
        .value("mvp_visible_lane_summary", readiness.visibleLaneSummary)
        .value("mvp_gate_status", readiness.mvpGateStatus)
        .number("mvp_gate_artifact_count", readiness.mvpGateArtifactCount)
        .value("mvp_gate_quickstart_artifact", readiness.mvpGateQuickstartArtifact)
        .value("real_display_live_lane_name", live->lane.name)
        .value("real_display_live_lane_status", live->lane.status)
        .value("real_display_live_lane_surface", live->lane.surface)
        .value("real_display_live_lane_command", live->lane.command)
        .value("shell_real_display_live_status", live->status)
        .value("shell_real_display_live_command", live->command)
        .number("shell_visible_lane_count", r.snapshot.mvpVisibleLanes.laneCount())
        .value("overall_status", readiness.overallStatus)
        .line("notes: Apple consumed Windows Dashboard displayPreview.realLiveCommand and the fifth MVP "
              "visible "
              "lane into Mac/tool readiness state without executing Windows live capture, changing shared "
              "protocol, signing, entitlements, secrets, destructive migrations, or production launch.");
    return report.text();
}

} // namespace quandrel
