#include "Workspace/Presentation/CameraPagePresentation.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace camera_page_presentation_tests {
namespace {

WorkspaceLease leaseOf(std::string sessionID) {
    const WorkspaceEndpointContract endpoint("mac-host", "bridge_session",
                                                "bridge-session://10.0.0.2:48225", "tcp.length-prefixed-json",
                                                {"workspace.host"});
    return WorkspaceLease{"mac-host", "phone-client",       "request-1",
                             endpoint,   std::move(sessionID), "connection-1"};
}

CameraSnapshot cameraIn(CameraPhase phase) {
    return {phase,
            "camera-op-1",
            "camera-stream-1",
            "Camera could not start.",
            CameraSourceKind::camera,
            "capture_failed"};
}

const CameraSnapshot idle = CameraSnapshot::idle();

TEST(CameraPagePresentation, AnEndedResultLeftBehindShowsAsIdleInItsOwnWorkspaceOnly) {
    const auto lease = leaseOf("session-1");
    const auto failed = cameraIn(CameraPhase::failed);
    CameraPagePresentation page;
    EXPECT_EQ(page, CameraPagePresentation{});
    EXPECT_EQ(page.displayed(failed, lease), failed);

    page.leaveOrEnterPage(failed, lease);
    const auto shown = page.displayed(failed, lease);
    EXPECT_EQ(shown, idle);
    EXPECT_EQ(shown.message, "Camera is ready when both Workspace devices support it.");

    // Another session, a changed message or reason code: no longer the dismissed result.
    EXPECT_EQ(page.displayed(failed, leaseOf("session-2")), failed);
    EXPECT_EQ(page.displayed(failed, std::nullopt), failed);
    auto reworded = failed;
    reworded.message = "Camera stopped on the phone.";
    EXPECT_EQ(page.displayed(reworded, lease), reworded);
    auto recoded = failed;
    recoded.reasonCode = "permission_denied";
    EXPECT_EQ(page.displayed(recoded, lease), recoded);
}

TEST(CameraPagePresentation, OnlyEndedResultsInsideAWorkspaceAreRecorded) {
    const auto lease = leaseOf("session-1");
    const auto stopped = cameraIn(CameraPhase::stopped);
    CameraPagePresentation page;
    page.leaveOrEnterPage(stopped, std::nullopt);
    EXPECT_EQ(page, CameraPagePresentation{});
    EXPECT_EQ(page.displayed(stopped, lease), stopped);

    page.leaveOrEnterPage(stopped, lease);
    const auto recorded = page;
    // A live operation never hides and never clears the earlier dismissal.
    for (auto phase : {CameraPhase::active, CameraPhase::paused,
                       CameraPhase::requested, CameraPhase::starting}) {
        page.leaveOrEnterPage(cameraIn(phase), lease);
        EXPECT_EQ(page, recorded) << toString(phase);
        EXPECT_EQ(page.displayed(cameraIn(phase), lease), cameraIn(phase)) << toString(phase);
    }
    EXPECT_EQ(page.displayed(stopped, lease), idle);

    // A newer ended result replaces the dismissal.
    const auto denied = cameraIn(CameraPhase::denied);
    page.leaveOrEnterPage(denied, lease);
    EXPECT_EQ(page.dismissedResult, denied);
    EXPECT_EQ(page.displayed(denied, lease), idle);
    EXPECT_EQ(page.displayed(stopped, lease), stopped);
}

} // namespace
} // namespace camera_page_presentation_tests
} // namespace quandrel
