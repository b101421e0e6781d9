#include "QuandrelMacUnified/Viewer/MacUnifiedViewer.hpp"
#include "ScreenTestSupport.hpp"

#include <gtest/gtest.h>

namespace quandrel::testing {
namespace {

using Code = MacUnifiedViewerTransitionCode;
using Phase = MacUnifiedViewerPhase;

MacDesktopWorkspaceSnapshot client() {
    return screenWorkspace(MacDesktopWorkspaceRole::client);
}

MacUnifiedViewerFrame frame(std::int64_t decoded) {
    return {nullptr, decoded, decoded * 2, 1};
}

std::string begun(MacUnifiedViewerCoordinator& viewer) {
    auto result = viewer.begin(client());
    EXPECT_TRUE(std::holds_alternative<std::string>(result));
    return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : std::string();
}

std::optional<MacUnifiedViewerTransition> refusalOfBegin(MacUnifiedViewerCoordinator& viewer,
                                                         const MacDesktopWorkspaceSnapshot& workspace) {
    auto result = viewer.begin(workspace);
    if (auto* error = std::get_if<MacUnifiedViewerTransitionError>(&result)) {
        return error->transition;
    }
    return std::nullopt;
}

TEST(ViewerCoordinator, OneOperationRunsFromBeginThroughFramesToClose) {
    MacUnifiedViewerCoordinator viewer;
    EXPECT_EQ(viewer.snapshot(), MacUnifiedViewerSnapshot::unavailable());
    const auto available = viewer.offerAvailable(screenOffer(), client());
    EXPECT_EQ(available.code, Code::applied);
    EXPECT_EQ(available.message, "Viewer is available for the current Screen operation.");

    const auto id = begun(viewer);
    EXPECT_EQ(id.rfind("viewer-", 0), 0u);
    EXPECT_EQ(id.size(), 7u + 36u);
    EXPECT_EQ(viewer.snapshot().phase, Phase::connecting);
    EXPECT_EQ(refusalOfBegin(viewer, client())->message, "Viewer is already open.");

    EXPECT_EQ(viewer.connected(id).snapshot.phase, Phase::waitingForFirstFrame);
    EXPECT_EQ(refusalOfBegin(viewer, client())->code, Code::invalidState);
    const auto rendered = viewer.record(id, screenOffer(), frame(3));
    EXPECT_EQ(rendered.message, "Viewer rendered the current Screen operation.");
    EXPECT_EQ(rendered.snapshot.phase, Phase::rendering);
    EXPECT_EQ(rendered.snapshot.packetCount, 6);
    EXPECT_EQ(refusalOfBegin(viewer, client())->code, Code::invalidState);

    // Another stream identifier is another operation's offer.
    const auto stale = viewer.record(id, screenOffer(MacUnifiedScreenMode::extend, "stream-2"), frame(4));
    EXPECT_EQ(stale.code, Code::staleOperation);
    EXPECT_EQ(stale.message, "Decoded frame belongs to a stale Viewer operation.");
    EXPECT_EQ(stale.snapshot.decodedFrameCount, 3);

    const auto failed = viewer.fail(id, "stream broke");
    EXPECT_EQ(failed.snapshot.phase, Phase::failed);
    EXPECT_EQ(failed.snapshot.lastError, "stream broke");
    EXPECT_EQ(failed.snapshot.decodedFrameCount, 3); // kept for the user
    EXPECT_FALSE(failed.snapshot.viewerOperationID);

    const auto again = begun(viewer); // a failed viewer may reopen
    EXPECT_NE(again, id);
    const auto closed = viewer.close(false);
    EXPECT_EQ(closed.message, "Viewer closed; Screen and Workspace remain active.");
    EXPECT_EQ(closed.snapshot.phase, Phase::available);
    EXPECT_EQ(closed.snapshot.decodedFrameCount, 0);
    EXPECT_EQ(viewer.connected(again).message, "Viewer callback belongs to an old operation.");
    EXPECT_EQ(viewer.fail(again, "late").code, Code::staleOperation);

    const auto cleared = viewer.close(true);
    EXPECT_EQ(cleared.message, "Screen stopped and Viewer pixels were cleared.");
    EXPECT_EQ(cleared.snapshot, MacUnifiedViewerSnapshot::unavailable());
}

TEST(ViewerCoordinator, ANewOfferWhileRenderingMakesTheRunningOperationStale) {
    MacUnifiedViewerCoordinator viewer;
    viewer.offerAvailable(screenOffer(), client());
    const auto id = begun(viewer);
    viewer.record(id, screenOffer(), frame(1));
    const auto replaced =
        viewer.offerAvailable(screenOffer(MacUnifiedScreenMode::extend, "stream-2"), client());
    EXPECT_EQ(replaced.snapshot.phase, Phase::available);
    EXPECT_FALSE(replaced.snapshot.viewerOperationID);
    EXPECT_EQ(viewer.record(id, screenOffer(), frame(2)).code, Code::staleOperation);
}

TEST(ViewerCoordinator, RefusalsLeaveTheStateAsItWas) {
    MacUnifiedViewerCoordinator viewer;
    const auto noOffer = refusalOfBegin(viewer, client());
    ASSERT_TRUE(noOffer);
    EXPECT_EQ(noOffer->code, Code::invalidWorkspace);
    EXPECT_EQ(noOffer->message, "Viewer requires an active Client Screen offer.");

    const auto host = viewer.offerAvailable(screenOffer(), screenWorkspace());
    EXPECT_EQ(host.code, Code::wrongRole);
    EXPECT_EQ(host.message, "Viewer requires the active Client Workspace.");
    auto inactive = client();
    inactive.status = MacDesktopWorkspaceStatus::recovering;
    EXPECT_EQ(viewer.offerAvailable(screenOffer(), inactive).code, Code::invalidWorkspace);
    auto otherSession = client();
    otherSession.sessionID = "session-2";
    const auto stale = viewer.offerAvailable(screenOffer(), otherSession);
    EXPECT_EQ(stale.code, Code::staleOperation);
    EXPECT_EQ(stale.message, MacUnifiedScreenWireValidator::offerStaleText);
    EXPECT_EQ(viewer.snapshot(), MacUnifiedViewerSnapshot::unavailable());

    // The workspace reconnected after the offer: the offer no longer opens.
    viewer.offerAvailable(screenOffer(), client());
    EXPECT_EQ(refusalOfBegin(viewer, otherSession)->code, Code::staleOperation);
    EXPECT_EQ(viewer.close(false).snapshot.phase, Phase::available);
}

} // namespace
} // namespace quandrel::testing
