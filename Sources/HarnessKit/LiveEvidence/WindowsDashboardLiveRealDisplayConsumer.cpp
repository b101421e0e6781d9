#include "HarnessKit/LiveEvidence/WindowsDashboardLiveRealDisplayConsumer.hpp"

#include "Platform/Text/Text.hpp"
#include "Core/Protocol/ClientIdentity.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"

#include <array>
#include <utility>

namespace quandrel {

using ConsumerError = WindowsDashboardLiveRealDisplayConsumerError;

ConsumerError ConsumerError::invalidDisplayPreviewStatus(std::string status) {
    return {Case::invalidDisplayPreviewStatus, "Invalid Windows Dashboard displayPreview status: " + status,
            status};
}
ConsumerError ConsumerError::invalidRealLiveCommand() {
    return {Case::invalidRealLiveCommand, "Invalid Windows Dashboard displayPreview.realLiveCommand"};
}
ConsumerError ConsumerError::invalidVisibleLaneSummary() {
    return {Case::invalidVisibleLaneSummary, "Invalid Windows Dashboard MVP visible lane summary"};
}
ConsumerError ConsumerError::invalidVisibleLaneCount(std::int64_t count) {
    return {Case::invalidVisibleLaneCount,
            "Expected five Windows Dashboard MVP visible lanes, got " + platform::decimal(count),
            {},
            count};
}
ConsumerError ConsumerError::missingVisibleLane(std::string lane) {
    return {Case::missingVisibleLane, "Missing Windows Dashboard MVP visible lane: " + lane, lane};
}
ConsumerError ConsumerError::invalidVisibleLaneStatus(std::string lane) {
    return {Case::invalidVisibleLaneStatus, "Invalid Windows Dashboard MVP visible lane status: " + lane,
            lane};
}
ConsumerError ConsumerError::invalidVisibleLaneCommand(std::string lane) {
    return {Case::invalidVisibleLaneCommand, "Invalid Windows Dashboard MVP visible lane command: " + lane,
            lane};
}
ConsumerError ConsumerError::missingRealDisplayLiveLane() {
    return {Case::missingRealDisplayLiveLane, "Missing Windows Dashboard Real display live lane"};
}
ConsumerError ConsumerError::invalidRealDisplayLiveLaneCommand() {
    return {Case::invalidRealDisplayLiveLaneCommand,
            "Invalid Windows Dashboard Real display live lane command"};
}
ConsumerError ConsumerError::missingMvpGate() {
    return {Case::missingMvpGate, "Missing Windows Dashboard MVP gate state"};
}
ConsumerError ConsumerError::invalidMvpGate() {
    return {Case::invalidMvpGate, "Invalid Windows Dashboard MVP gate state"};
}
ConsumerError ConsumerError::missingMvpGateArtifact(std::string artifact) {
    return {Case::missingMvpGateArtifact, "Missing Windows Dashboard MVP gate artifact: " + artifact,
            artifact};
}
ConsumerError ConsumerError::invalidMvpGateArtifact(std::string artifact) {
    return {Case::invalidMvpGateArtifact, "Invalid Windows Dashboard MVP gate artifact: " + artifact,
            artifact};
}
ConsumerError ConsumerError::missingLiveServeOperator() {
    return {Case::missingLiveServeOperator, "Missing Windows Dashboard liveServeOperator state"};
}
ConsumerError ConsumerError::invalidLiveServeOperator() {
    return {Case::invalidLiveServeOperator, "Invalid Windows Dashboard liveServeOperator state"};
}
ConsumerError ConsumerError::missingGuidedMvpSession() {
    return {Case::missingGuidedMvpSession, "Missing Windows Dashboard guidedMvpSession state"};
}
ConsumerError ConsumerError::invalidGuidedMvpSession() {
    return {Case::invalidGuidedMvpSession, "Invalid Windows Dashboard guidedMvpSession state"};
}

namespace WindowsDashboardLiveRealDisplayConsumer {

const std::string& expectedRealLiveCommand() {
    static const std::string command = "powershell -NoProfile -ExecutionPolicy Bypass -File " +
                                       std::string(expectedDirectLiveServeScript) +
                                       " -PairingPort 48223 -DisplayPort 48224 -TimeoutSeconds 120";
    return command;
}

const std::string& expectedLiveServeOperatorCommand() {
    static const std::string command = "powershell -NoProfile -ExecutionPolicy Bypass -File " +
                                       std::string(expectedDirectLiveServeScript) + " -OutputRoot " +
                                       std::string(expectedDirectLiveServeOutputRoot) +
                                       " -PairingPort 48223 -DisplayPort 48224 -TimeoutSeconds 900";
    return command;
}

namespace {

constexpr std::array<std::string_view, 5> expectedVisibleLanes{
    "Pairing", "Clipboard sharing", "Display preview", "Display transport", "Real display live"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> expectedGateArtifacts{{
    {"Package JSON", expectedMvpGatePackageJsonArtifact},
    {"Launchpad JSON", expectedMvpGateLaunchpadJsonArtifact},
    {"Quickstart child summary", expectedMvpGateQuickstartSummaryArtifact},
    {"Dashboard pre-live status JSON", expectedMvpGateDashboardPreliveStatusArtifact},
}};

bool same(const std::string& text, std::string_view expected) {
    return sameHarnessText(text, std::string(expected));
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool blank(std::string_view text) {
    return platform::trimWhitespaceAndNewlines(text).empty();
}

void validate(const WindowsDashboardStatus& status) {
    const auto& preview = status.displayPreview;
    if (!same(preview.status, "Ready")) {
        throw ConsumerError::invalidDisplayPreviewStatus(preview.status);
    }
    if (!same(preview.realLiveCommand, expectedRealLiveCommand())) {
        throw ConsumerError::invalidRealLiveCommand();
    }
    const auto& lanes = status.mvpVisibleLanes;
    if (!same(lanes.summary, expectedVisibleLaneSummary)) {
        throw ConsumerError::invalidVisibleLaneSummary();
    }
    if (lanes.lanes.size() != expectedVisibleLanes.size()) {
        throw ConsumerError::invalidVisibleLaneCount(static_cast<std::int64_t>(lanes.lanes.size()));
    }
    for (const std::string_view name : expectedVisibleLanes) {
        const auto lane = lanes.lane(name);
        if (!lane) {
            throw ConsumerError::missingVisibleLane(std::string(name));
        }
        if (!same(lane->status, "Visible")) {
            throw ConsumerError::invalidVisibleLaneStatus(std::string(name));
        }
        if (blank(lane->command)) {
            throw ConsumerError::invalidVisibleLaneCommand(std::string(name));
        }
    }
    const auto live = lanes.lane(realDisplayLiveLaneName);
    if (!live) {
        throw ConsumerError::missingRealDisplayLiveLane();
    }
    if (!sameHarnessText(live->command, preview.realLiveCommand) ||
        !contains(live->command, expectedDirectLiveServeScript)) {
        throw ConsumerError::invalidRealDisplayLiveLaneCommand();
    }

    if (!status.mvpGate) {
        throw ConsumerError::missingMvpGate();
    }
    const auto& gate = *status.mvpGate;
    // Nine: the four judged below are among them.
    if (!same(gate.status, "Local ready") || !same(gate.command, expectedMvpGateCommand) ||
        !same(gate.summaryJsonArtifact, expectedMvpGateSummaryJsonArtifact) ||
        !same(gate.summaryMarkdownArtifact, expectedMvpGateSummaryMarkdownArtifact) ||
        gate.artifacts.size() != 9) {
        throw ConsumerError::invalidMvpGate();
    }
    for (const auto& [name, path] : expectedGateArtifacts) {
        const auto artifact = gate.artifact(name);
        if (!artifact) {
            throw ConsumerError::missingMvpGateArtifact(std::string(name));
        }
        if (!same(artifact->artifact, path) || blank(artifact->evidence)) {
            throw ConsumerError::invalidMvpGateArtifact(std::string(name));
        }
    }

    if (!status.liveServeOperator) {
        throw ConsumerError::missingLiveServeOperator();
    }
    const auto& serve = *status.liveServeOperator;
    const std::string outputRootSwitch = "-OutputRoot " + std::string(expectedDirectLiveServeOutputRoot);
    if (!same(serve.status, "Ready to start") || !same(serve.command, expectedLiveServeOperatorCommand()) ||
        !contains(serve.command, expectedDirectLiveServeScript) ||
        !contains(serve.command, outputRootSwitch) || !same(serve.pairingTarget, "Windows-IP:48223") ||
        !same(serve.displayTarget, "Windows-IP:48224") || !contains(serve.macInstruction, "READY marker")) {
        throw ConsumerError::invalidLiveServeOperator();
    }

    if (!status.guidedMvpSession) {
        throw ConsumerError::missingGuidedMvpSession();
    }
    const auto& guided = *status.guidedMvpSession;
    if (!same(guided.outputFolder, expectedDirectLiveServeOutputRoot) ||
        !same(guided.clipboardOfferArtifact, expectedClipboardArtifact) ||
        !same(guided.sessionManifestArtifact, expectedSessionManifestArtifact) ||
        !same(guided.macConnectInfoArtifact, expectedMacConnectInfoArtifact) ||
        !contains(guided.macConnectInfo, "Windows-IP:48223") ||
        !contains(guided.macConnectInfo, "Windows-IP:48224")) {
        throw ConsumerError::invalidGuidedMvpSession();
    }
}

} // namespace

WindowsDashboardLiveRealDisplayConsumerSmokeResult run(ByteView dashboardData) {
    WindowsDashboardStatus dashboard = WindowsDashboardStatus::decode(dashboardData);
    validate(dashboard);
    const auto lane = dashboard.mvpVisibleLanes.lane(realDisplayLiveLaneName);
    if (!lane) {
        throw ConsumerError::missingRealDisplayLiveLane();
    }

    DashboardLiveRealDisplayReadiness readiness{
        .overallStatus = "ready",
        .displayPreviewStatus = dashboard.displayPreview.status,
        .displayPreviewSummary = dashboard.displayPreview.summary,
        .realLiveCommand = dashboard.displayPreview.realLiveCommand,
        .visibleLaneSummary = dashboard.mvpVisibleLanes.summary,
        .realDisplayLiveLane = *lane,
        .mvpGateStatus = "missing",
        .mvpGateArtifactCount = 0,
        .mvpGateQuickstartArtifact = "missing",
    };
    if (dashboard.mvpGate) {
        readiness.mvpGateStatus = dashboard.mvpGate->status;
        readiness.mvpGateArtifactCount = static_cast<std::int64_t>(dashboard.mvpGate->artifacts.size());
        if (const auto quickstart = dashboard.mvpGate->artifact("Quickstart child summary")) {
            readiness.mvpGateQuickstartArtifact = quickstart->artifact;
        }
    }

    ClientShellViewModel model(ClientIdentity::macOSDefault(
        "macos-dashboard-live-real-display-consumer", "macOS Dashboard Live Real Display Consumer"));
    model.recordMvpVisibleLanes(dashboard);
    model.recordDashboardRealDisplayLive(dashboard);
    model.recordLiveServeOperator(dashboard);
    ClientShellSnapshot snapshot = model.snapshot();
    return {std::move(dashboard), std::move(readiness), std::move(snapshot)};
}

WindowsDashboardLiveRealDisplayConsumerSmokeResult run() {
    return run(fixtureData());
}

} // namespace WindowsDashboardLiveRealDisplayConsumer

} // namespace quandrel
