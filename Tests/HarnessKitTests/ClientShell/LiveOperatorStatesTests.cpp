#include "HarnessKit/ClientShell/LiveOperatorStates.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace live_operator_states_tests {
namespace {

const std::string script = "scripts/smoke/windows-mvp-direct-live-serve.ps1";
const std::string root = ".tmp\\windows-mvp-direct-live-serve-live";

DemoRealMachineMacEvidencePacket packet(std::string command) {
    DemoRealMachineMacEvidencePacket value;
    value.windowsLiveServeCommand = std::move(command);
    value.windowsClipboardArtifact = root + "\\clipboard-offer-current.json";
    return value;
}

GuidedMvpSessionState guided(std::string command, std::string pairing = "connected",
                             std::string clipboard = "offer_received", std::string display = "frame_ready") {
    return GuidedMvpSessionState::from(packet(std::move(command)), {"192.0.2.1", 48223}, {"fe80::1", 48224},
                                       std::move(pairing), std::move(clipboard), std::move(display),
                                       "pin pending", "no frame");
}

TEST(LiveOperatorStates, OperatorRecordsAreCopiedAsTheyAre) {
    const auto serve = LiveServeOperatorState::from({"", "sum", "", "Windows-IP:48223", "bad", "do it"});
    EXPECT_EQ(serve, (LiveServeOperatorState{"", "sum", "", "Windows-IP:48223", "bad", "do it"}));
    EXPECT_EQ(serve.planCommand(), " -PlanOnly");
    EXPECT_EQ(serve.startCommand(), "");
    auto withCommand = serve;
    withCommand.command = "pwsh run.ps1";
    EXPECT_EQ(withCommand.planCommand(), "pwsh run.ps1 -PlanOnly");
    EXPECT_EQ(withCommand.startCommand(), "pwsh run.ps1");

    const auto clipboard = LiveClipboardOperatorState::from({"Ready to share", "s", "c", "", " t ", "m"});
    EXPECT_EQ(clipboard, (LiveClipboardOperatorState{"Ready to share", "s", "c", "", " t ", "m"}));
}

TEST(LiveOperatorStates, ErrorTextsAndEquality) {
    EXPECT_STREQ(LiveServeOperatorStateError::invalidDashboardOperator("displayTarget").what(),
                 "Invalid Windows Dashboard liveServeOperator field: displayTarget");
    EXPECT_STREQ(LiveServeOperatorStateError::missingDashboardOperator().what(),
                 "Missing Windows Dashboard liveServeOperator state.");
    EXPECT_STREQ(LiveClipboardOperatorStateError::invalidDashboardOperator("outputArtifact").what(),
                 "Invalid Windows Dashboard liveClipboardOperator field: outputArtifact");
    EXPECT_STREQ(LiveClipboardOperatorStateError::missingDashboardOperator().what(),
                 "Missing Windows Dashboard liveClipboardOperator state.");
    EXPECT_EQ(LiveServeOperatorStateError::invalidDashboardOperator("status"),
              LiveServeOperatorStateError::invalidDashboardOperator("status"));
    EXPECT_FALSE(LiveServeOperatorStateError::invalidDashboardOperator("status") ==
                 LiveServeOperatorStateError::invalidDashboardOperator("command"));
    EXPECT_FALSE(LiveClipboardOperatorStateError::missingDashboardOperator() ==
                 LiveClipboardOperatorStateError::invalidDashboardOperator(""));
}

TEST(LiveOperatorStates, GuidedSessionStatusAndLiveServePhase) {
    struct Row {
        const char* name;
        GuidedMvpSessionState state;
        const char* overall;
        const char* liveServe;
    };
    const std::vector<Row> rows = {
        {"all phases, no helper", guided("other"), "guided_mvp_session_ready", "direct_live_serve_missing"},
        {"both paths", guided("pwsh " + script + " -Out " + root), "guided_mvp_session_ready",
         "direct_live_serve_ready"},
        {"both paths, other order", guided(root + " then " + script), "guided_mvp_session_ready",
         "direct_live_serve_ready"},
        {"another output folder", guided(script + " .tmp\\elsewhere"), "guided_mvp_session_ready",
         "direct_live_serve_missing"},
        {"script in other case", guided("SCRIPTS/smoke/windows-mvp-direct-live-serve.ps1 " + root),
         "guided_mvp_session_ready", "direct_live_serve_missing"},
        {"pairing phase in other case", guided("", "Connected"), "guided_mvp_session_waiting_for_live_peer",
         "direct_live_serve_missing"},
        {"display pending", guided("", "connected", "offer_received", "waiting"),
         "guided_mvp_session_waiting_for_live_peer", "direct_live_serve_missing"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.state.overallStatus, row.overall) << row.name;
        EXPECT_EQ(row.state.liveServePhase, row.liveServe) << row.name;
    }
    const auto state = guided("x");
    EXPECT_EQ(
        state,
        (GuidedMvpSessionState{
            "guided_mvp_session_ready", "direct_live_serve_missing", "connected", "offer_received",
            "frame_ready", "192.0.2.1:48223", "fe80::1:48224", ".tmp\\windows-mvp-direct-live-serve-live",
            ".tmp\\windows-mvp-direct-live-serve-live\\clipboard-offer-current.json",
            ".tmp\\windows-mvp-direct-live-serve-live\\direct-live-session-manifest.json",
            ".tmp\\windows-mvp-direct-live-serve-live\\mac-connect-info.txt", "pin pending", "no frame"}));
}

} // namespace
} // namespace live_operator_states_tests
} // namespace quandrel
