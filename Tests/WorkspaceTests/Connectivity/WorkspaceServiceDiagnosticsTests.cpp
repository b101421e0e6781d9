#include "WorkspaceTests/FeatureWireTestSupport.hpp"
#include "Core/Diagnostics/DiagnosticRunID.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace quandrel::testing {
namespace workspace_service_diagnostics_tests {
namespace {

using Access = WorkspaceServiceTestAccess;

ControlInputFrame inputFrame(std::string phase, std::uint64_t eventID = 1) {
    return ControlInputFrame(ownerFor("control-1"), "screen-1", eventID, std::move(phase), 0.25,
                                       0.75, 1'000);
}

ControlInputSample sample(std::string phase, std::int64_t timestampNs, double x = 0.5) {
    ControlInputSample value;
    value.eventID = 7;
    value.phase = std::move(phase);
    value.x = x;
    value.y = 0.5;
    value.timestampNs = timestampNs;
    return value;
}

ControlInputBatchFrame batch(std::vector<ControlInputSample> samples) {
    ControlInputBatchFrame frame;
    frame.operationID = "control-1";
    frame.samples = std::move(samples);
    return frame;
}

class WorkspaceServiceDiagnostics : public WorkspaceServiceFixture {
protected:
    void withCursorSwitch(std::string value) {
        makeService("mac-local",
                    {{std::string(WorkspaceService::cursorDiagnosticsVariable), std::move(value)}});
    }
    std::size_t cursorRows() {
        return rows("cursor_transform", "input_sample").size() +
               rows("cursor_transform", "input_batch").size();
    }
};

TEST_F(WorkspaceServiceDiagnostics, CursorRowsNeedTheSwitchExactlyOne) {
    for (const char* value : {"true", "01", "", "1 "}) {
        withCursorSwitch(value);
        service->room<ControlRoom>().recordCursorDiagnostic(inputFrame("began"), std::nullopt);
        EXPECT_EQ(cursorRows(), 0u) << value;
    }
    makeService();
    service->room<ControlRoom>().recordCursorDiagnostic(inputFrame("began"), std::nullopt);
    EXPECT_EQ(cursorRows(), 0u);
}

TEST_F(WorkspaceServiceDiagnostics, MovesAreThrottledWhileOtherPhasesAlwaysWrite) {
    withCursorSwitch("1");
    service->room<ControlRoom>().recordCursorDiagnostic(inputFrame("moved"), std::nullopt);
    clock.advance(0.1);
    service->room<ControlRoom>().recordCursorDiagnostic(inputFrame("moved"), std::nullopt);
    EXPECT_EQ(cursorRows(), 1u);
    clock.advance(0.1);
    service->room<ControlRoom>().recordCursorDiagnostic(inputFrame("began"), std::nullopt);
    EXPECT_EQ(cursorRows(), 2u);
    clock.advance(0.1);
    service->room<ControlRoom>().recordCursorDiagnostic(inputFrame("ended"), std::nullopt);
    EXPECT_EQ(cursorRows(), 3u);

    const auto row = rows("cursor_transform", "input_sample").front();
    EXPECT_EQ(row.message, "moved");
    EXPECT_EQ(row.correlationId, "control-1");
    EXPECT_EQ(row.details.at("coordinate_space"), "legacy_desktop_pointer");
    EXPECT_EQ(row.details.at("input_x"), "0.2500");
    EXPECT_EQ(row.details.at("input_timestamp_ns"), "1000");
    EXPECT_EQ(row.details.at("mapped_x"), "unavailable"); // no display rectangle
    EXPECT_EQ(row.details.at("mapped_y"), "unavailable");

    // Batches: throttled only when they begin and end with a move.
    clock.advance(0.1);
    service->room<ControlRoom>().recordCursorDiagnostic(
        batch({sample("began", 0), sample("moved", 5)}), std::nullopt);
    EXPECT_EQ(cursorRows(), 4u);
    clock.advance(0.1);
    service->room<ControlRoom>().recordCursorDiagnostic(
        batch({sample("moved", 0), sample("moved", 5)}), std::nullopt);
    EXPECT_EQ(cursorRows(), 4u);
    service->room<ControlRoom>().recordCursorDiagnostic(batch({}), std::nullopt);
    EXPECT_EQ(cursorRows(), 4u);
}

TEST_F(WorkspaceServiceDiagnostics, BatchDeltasAndATimestampDifferenceThatDoesNotFit) {
    withCursorSwitch("1");
    constexpr auto minimum = std::numeric_limits<std::int64_t>::min();
    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    service->room<ControlRoom>().recordCursorDiagnostic(
        batch({sample("began", 1'000, 0.25), sample("moved", 1'500, 0.5), sample("ended", 4'000, 0.75)}),
        std::nullopt);
    clock.advance(1);
    service->room<ControlRoom>().recordCursorDiagnostic(
        batch({sample("began", minimum), sample("ended", maximum)}), std::nullopt);
    const auto written = rows("cursor_transform", "input_batch");
    ASSERT_EQ(written.size(), 2u);
    const auto& first = written[0].details;
    EXPECT_EQ(written[0].message, "ended");
    EXPECT_EQ(first.at("coordinate_space"), "mobile_top_left");
    EXPECT_EQ(first.at("sample_count"), "3");
    EXPECT_EQ(first.at("wire_delta_x"), "0.5000");
    EXPECT_EQ(first.at("wire_delta_timestamp_ns"), "3000");
    EXPECT_EQ(first.at("last_mapped_y"), "unavailable");
    EXPECT_EQ(written[1].details.at("wire_delta_timestamp_ns"), "unavailable");
}

TEST_F(WorkspaceServiceDiagnostics, LatencyRowsAtMostOnceASecondUnlessForced) {
    makeService();
    service->room<ControlRoom>().recordLatencyDiagnostic("control-1", false, clock.value);
    auto written = rows("control_latency", "host_injection");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].message, "measured");
    EXPECT_EQ(written[0].correlationId, "control-1");
    EXPECT_EQ(written[0].details.at("sample_count"), "0");
    for (const char* key : {"host_receive_to_inject_p50_ms", "host_receive_to_inject_p95_ms",
                            "host_receive_to_inject_max_ms"}) {
        EXPECT_EQ(written[0].details.at(key), "unavailable") << key;
    }
    EXPECT_EQ(written[0].details.at("clock_domain"), "mac_host_monotonic");

    service->room<ControlRoom>().recordLatencyDiagnostic(
        "control-1", false, clock.value + std::chrono::milliseconds(500));
    EXPECT_EQ(rows("control_latency", "host_injection").size(), 1u);
    for (std::uint64_t ns : {3'000'000u, 1'000'000u, 2'000'000u}) {
        service->room<ControlRoom>().latencyTelemetry().recordHostReceiveToInject(ns);
    }
    service->room<ControlRoom>().recordLatencyDiagnostic(
        "control-1", true, clock.value + std::chrono::milliseconds(600));
    service->room<ControlRoom>().recordLatencyDiagnostic(
        "control-1", false, clock.value + std::chrono::milliseconds(1'500));
    written = rows("control_latency", "host_injection");
    ASSERT_EQ(written.size(), 2u); // the forced row restarted the interval
    EXPECT_EQ(written[1].details.at("host_receive_to_inject_p50_ms"), "2.0000");
    EXPECT_EQ(written[1].details.at("host_receive_to_inject_max_ms"), "3.0000");
    service->room<ControlRoom>().recordLatencyDiagnostic(
        "control-1", false, clock.value + std::chrono::milliseconds(1'600));
    EXPECT_EQ(rows("control_latency", "host_injection").size(), 3u);
}

TEST_F(WorkspaceServiceDiagnostics, RowsCarryTheWorkspacesIdentifiersOrNone) {
    makeService();
    service->recordDiagnostic("workspace", "probe", "none", "INFO");
    auto row = rows("workspace", "probe").back();
    EXPECT_EQ(row.sessionId, "none");
    EXPECT_EQ(row.correlationId, "none");
    EXPECT_FALSE(row.details.contains("diagnostic_run_id"));

    ASSERT_TRUE(coordinator
                    ->receiveIncomingRequest({"phone-1", "Phone", WorkspacePlatform::iPadOS},
                                             hostEndpoint("mac-local"), "request-1", false, std::nullopt)
                    .applied());
    service->recordDiagnostic("workspace", "probe", "none", "INFO");
    EXPECT_EQ(rows("workspace", "probe").back().correlationId, "request-1");
    ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
    service->recordDiagnostic("workspace", "probe", "none", "INFO", "given",
                              {{"diagnostic_run_id", "caller's"}});
    row = rows("workspace", "probe").back();
    EXPECT_EQ(row.correlationId, "given");
    EXPECT_EQ(row.sessionId, coordinator->current().sessionID);
    EXPECT_TRUE(DiagnosticRunID::isValid(row.details.at("diagnostic_run_id")));
}

TEST_F(WorkspaceServiceDiagnostics, TelemetryDetailsWithTheirRatioInAnyLocale) {
    EXPECT_TRUE(WorkspaceService::hostScreenTelemetryDetails(std::nullopt).empty());
    VirtualDisplayStreamHostTelemetry telemetry;
    auto details = WorkspaceService::hostScreenTelemetryDetails(telemetry);
    EXPECT_EQ(details.size(), 52u);
    EXPECT_EQ(details.at("every_packet_has_distinct_capture_generation"), "false");
    EXPECT_EQ(details.at("distinct_capture_generation_packet_ratio"), "0.000000");

    CommaDecimalLocale comma(folder.path());
    ASSERT_TRUE(comma.active()) << "localedef could not build a comma-decimal locale";
    telemetry.packetsSent = 10;
    telemetry.distinctCaptureGenerationPacketCount = 10;
    telemetry.captureCallbackCount = 14;
    telemetry.tcpLossRecoveryObserved = true;
    details = WorkspaceService::hostScreenTelemetryDetails(telemetry);
    EXPECT_EQ(details.at("every_packet_has_distinct_capture_generation"), "true");
    EXPECT_EQ(details.at("distinct_capture_generation_packet_ratio"), "1.000000");
    EXPECT_EQ(details.at("capture_callbacks_without_packet"), "4");
    EXPECT_EQ(details.at("tcp_loss_recovery_observed"), "true");

    telemetry.distinctCaptureGenerationPacketCount = 3;
    telemetry.captureCallbackCount = std::numeric_limits<std::int64_t>::min();
    details = WorkspaceService::hostScreenTelemetryDetails(telemetry);
    EXPECT_EQ(details.at("distinct_capture_generation_packet_ratio"), "0.300000");
    EXPECT_EQ(details.at("capture_callbacks_without_packet"), "0");
}

TEST_F(WorkspaceServiceDiagnostics, ScreenTopologyDetailsSayWhatTheOfferLacks) {
    ScreenOfferFrame offer;
    offer.mode = "extend";
    offer.route = "idd_virtual_display";
    auto details = WorkspaceService::screenTopologyDiagnosticDetails(offer, std::nullopt, true);
    EXPECT_EQ(details.at("source_width"), "0");
    EXPECT_EQ(details.at("placement"), "unavailable");
    EXPECT_EQ(details.at("display_bounds"), "unavailable");
    EXPECT_EQ(details.at("primary_display_bounds"), "unavailable");
    EXPECT_EQ(details.at("topology_generation"), "unavailable");
    EXPECT_EQ(details.at("capture_cursor_enabled"), "false");
    EXPECT_EQ(details.at("cursor_render_source"), "receiver_remote_cursor_overlay");
    EXPECT_EQ(details.at("target_display_bounds"), "unavailable");

    offer.sourceWidth = 1920;
    offer.placement = ScreenRelativePlacement::left;
    offer.displayBounds = ScreenDisplayBounds{-1920, 0, 1920.5, 1080};
    details = WorkspaceService::screenTopologyDiagnosticDetails(offer, 5, false);
    EXPECT_EQ(details.at("source_width"), "1920");
    EXPECT_EQ(details.at("placement"), "left");
    EXPECT_EQ(details.at("display_bounds"), "x=-1920.0000,y=0.0000,w=1920.5000,h=1080.0000");
    EXPECT_EQ(details.at("cursor_scale_source"), "windowserver_display_geometry");
    EXPECT_EQ(details.at("target_display_id"), "5");
}

// ---------------------------------------------------------------------------
// Camera snapshot, tools policy and analytics accessors

TEST(CameraSnapshot, IdleEqualsItsMembersAndAnEmptyReasonIsNotAbsent) {
    const CameraSnapshot built{CameraPhase::idle,
                                         std::nullopt,
                                         std::nullopt,
                                         "Camera is ready when both Workspace devices support it.",
                                         CameraSourceKind::camera,
                                         std::nullopt};
    EXPECT_EQ(CameraSnapshot::idle(), built);
    auto withEmptyReason = built;
    withEmptyReason.reasonCode = "";
    EXPECT_NE(withEmptyReason, built);
    for (const auto phase : CameraPhases::allCases) {
        EXPECT_EQ(parseCameraPhase(toString(phase)), phase);
    }
    EXPECT_EQ(parseCameraPhase("Idle"), std::nullopt);
}

TEST(CameraToolsPolicy, VisibilityAndDirectWatchingByRolePhaseAndWords) {
    auto workspace = [](DesktopWorkspaceRole role, DesktopWorkspaceStatus status,
                        std::vector<std::string> endpointWords) {
        auto snapshot = activeWorkspace();
        snapshot.localRole = role;
        snapshot.status = status;
        snapshot.endpoint = hostEndpoint("mac-host", std::move(endpointWords));
        return std::optional(snapshot);
    };
    using Role = DesktopWorkspaceRole;
    using Status = DesktopWorkspaceStatus;
    using Phase = CameraPhase;
    const std::vector<std::string> none;
    const std::vector<std::string> source = {"camera.video.source"};
    const std::vector<std::string> directSource = {"camera.video.source", "camera.direct.source.v1"};
    auto camera = [](Phase phase) {
        auto value = CameraSnapshot::idle();
        value.phase = phase;
        return value;
    };
    struct Case {
        const char* name;
        std::optional<DesktopWorkspaceSnapshot> workspace;
        Phase phase;
        std::vector<std::string> peer;
        bool visible;
    };
    const std::vector<Case> cases = {
        {"no workspace", std::nullopt, Phase::active, directSource, false},
        {"recovering", workspace(Role::host, Status::recovering, {"camera.virtual.receive"}), Phase::active,
         directSource, false},
        {"host, failed, bare peer", workspace(Role::host, Status::active, {"workspace.host"}), Phase::failed,
         none, true},
        {"host, stopped, bare peer", workspace(Role::host, Status::active, {"workspace.host"}),
         Phase::stopped, none, false},
        {"host, virtual receive", workspace(Role::host, Status::active, {"camera.virtual.receive"}),
         Phase::idle, source, true},
        {"host, direct only", workspace(Role::host, Status::active, {"camera.direct.receive.v1"}),
         Phase::denied, directSource, true},
        {"host, direct without peer word",
         workspace(Role::host, Status::active, {"camera.direct.receive.v1"}), Phase::idle, source, false},
        {"client with receiving host", workspace(Role::client, Status::active, {"camera.virtual.receive"}),
         Phase::idle, none, true},
        {"client without", workspace(Role::client, Status::active, {"workspace.host"}), Phase::active,
         directSource, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CameraToolsPolicy::isVisible(c.workspace, camera(c.phase), c.peer), c.visible)
            << c.name;
    }
    EXPECT_TRUE(CameraToolsPolicy::canWatchDirectly(
        workspace(Role::host, Status::active, {"camera.direct.receive.v1"}), directSource));
    EXPECT_FALSE(CameraToolsPolicy::canWatchDirectly(
        workspace(Role::host, Status::recovering, {"camera.direct.receive.v1"}), directSource));
    EXPECT_FALSE(CameraToolsPolicy::canWatchDirectly(
        workspace(Role::client, Status::active, {"camera.direct.receive.v1"}), directSource));
}

TEST_F(WorkspaceServiceDiagnostics, FileMeasurementsComeFromTheOfferOfThatOperation) {
    makeService();
    const auto offer = [](const char* operationID, std::int64_t size) {
        return FileOfferFrame(
            ownerFor(operationID), "mac-host",
            {FileTransferItem{"a.txt", size, std::nullopt, std::string(64, '0'), std::nullopt},
             FileTransferItem{"b.txt", 2, std::nullopt, std::string(64, '1'), std::nullopt}});
    };
    const auto out = offer("file-out", 10);
    auto evidence = std::make_shared<FileSendCompletionEvidence<OperationOwner>>(
        ownerFor("file-out"), out.manifestSha256, 2, out.totalBytes);
    // Never accepted, so the receive touches no file.
    Access::setFiles(*service, FileSendOperation{ownerFor("file-out"), out, {}},
                     std::make_shared<FileReceiveOperation>(offer("file-in", 5), activeWorkspace(),
                                                                      "/nonexistent/receive"),
                     evidence);
    EXPECT_EQ(service->analyticsFileMeasurements("file-out"), (FileMeasurements{2, 12}));
    EXPECT_EQ(service->analyticsFileMeasurements("file-in"), (FileMeasurements{2, 7}));
    EXPECT_EQ(service->analyticsFileMeasurements("file-other"), std::nullopt);
    EXPECT_EQ(service->analyticsFileMeasurements(std::nullopt), std::nullopt);

    EXPECT_FALSE(service->fileSendWasAccepted("file-out"));
    evidence->accept(ownerFor("file-out"));
    EXPECT_TRUE(service->fileSendWasAccepted("file-out"));
    EXPECT_FALSE(service->fileSendWasAccepted("file-in"));
    EXPECT_FALSE(service->fileSendWasAccepted(std::nullopt));

    // No outgoing send: the stored evidence answers for "no operation".
    Access::setFiles(*service, std::nullopt, nullptr, evidence);
    EXPECT_TRUE(service->fileSendWasAccepted(std::nullopt));
    EXPECT_FALSE(service->fileSendWasAccepted("file-out"));
}

} // namespace
} // namespace workspace_service_diagnostics_tests
} // namespace quandrel::testing
