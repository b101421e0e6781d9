// The shared screen's liveness and the pasteboard observation of the 1 s tick,
// over the model's real service with scripted packet counters and virtual time.

#include "AppModelSharingTestSupport.hpp"
#include "WorkspaceTests/ScreenTestSupport.hpp"

namespace quandrel::testing {
namespace app_model_liveness_tests {
namespace {

using Access = AppModelTestAccess;
using State = ShareLivenessState;
using Phase = ScreenPhase;

class AppModelLiveness : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        dispatchGlobal = [](platform::QualityOfService, platform::DispatchWork) {}; // no listener
        makeModel();
        executor->runUntilIdle();
        auto scripted = std::make_unique<ScriptedScreenRuntime>();
        runtime = scripted.get();
        WorkspaceServiceTestAccess::replaceHostScreenRuntime(*service(), std::move(scripted));
    }
    ShareLivenessDecision decision() {
        return on([&] { return model->shareLivenessModel().decision(); });
    }
    // One tick of the model's timer, then its decision.
    ShareLivenessDecision tick() {
        executor->advance(1.0);
        return decision();
    }
    void shareActive() { hostShare(service()->screenCoordinator(), screenWorkspace(), true); }

    ScriptedScreenRuntime* runtime = nullptr;
};

TEST_F(AppModelLiveness, FirstTickUpdatesThenThreeSecondsWithoutPacketsStallAndResumptionIsRatedOverTheGap) {
    EXPECT_EQ(decision(), ShareLivenessDecision::hidden());
    runtime->packets = 500; // a share that starts with the counter already at a value
    shareActive();
    const double start = executor->now() + 1.0;
    auto first = tick();
    EXPECT_EQ(first.state, State::updating);
    EXPECT_EQ(first.observation, (ShareLivenessObservation{500, start, 0}));

    // No packets: updating at 1 s and 2 s, stalled from 3 s.
    const std::vector<std::pair<State, double>> standing = {
        {State::updating, 1.0}, {State::updating, 2.0}, {State::stalled, 3.0}, {State::stalled, 4.0}};
    for (const auto& [state, stood] : standing) {
        const auto next = tick();
        EXPECT_EQ(next.state, state) << stood;
        EXPECT_DOUBLE_EQ(next.timeSinceLastAdvance, stood);
        EXPECT_EQ(next.observation, first.observation);
    }

    // 5 s after the last advance, 600 more packets: rated over the whole gap.
    runtime->packets = 1100;
    const auto resumed = tick();
    EXPECT_EQ(resumed.state, State::updating);
    EXPECT_DOUBLE_EQ(resumed.effectivePacketFPS(), 120.0);
    EXPECT_DOUBLE_EQ(resumed.timeSinceLastAdvance, 0.0);

    // New packets without the uptime moving keep the rate.
    runtime->packets = 1200;
    on([&] { Access::refreshShareLivenessTick(*model); });
    const auto sameInstant = decision();
    EXPECT_EQ(sameInstant.observation->frameCount, 1200u);
    EXPECT_DOUBLE_EQ(sameInstant.effectivePacketFPS(), 120.0);

    // The share leaves active: hidden, and the next share starts afresh.
    service()->screenCoordinator().beginStop();
    EXPECT_EQ(tick(), ShareLivenessDecision::hidden());
    on([&] { EXPECT_FALSE(model->shareLivenessModel().previous); });
}

// A still desktop: no packets for 30 s, but the capture keeps sampling it (idle samples), so
// the share stays live; when the capture stops too, the stall shows after the usual 3 s.
TEST_F(AppModelLiveness, AStillScreenWhoseCaptureStillSamplesStaysLiveAndAStoppedCaptureStalls) {
    runtime->packets = 300;
    shareActive();
    EXPECT_EQ(tick().state, State::updating);
    for (int second = 1; second <= 30; ++second) {
        runtime->idleSamples += 30;
        const auto still = tick();
        ASSERT_EQ(still.state, State::updating) << second;
        EXPECT_EQ(still.timeSinceLastAdvance, 0.0) << second;
        EXPECT_EQ(still.effectivePacketFPS(), 0.0) << second;
    }
    // The screen moves again: the packet rate is measured from the last sample.
    runtime->packets = 330;
    EXPECT_DOUBLE_EQ(tick().effectivePacketFPS(), 30.0);

    // The capture stops: neither count moves.
    const std::vector<std::pair<State, double>> stopped = {
        {State::updating, 1.0}, {State::updating, 2.0}, {State::stalled, 3.0}};
    for (const auto& [state, stood] : stopped) {
        const auto next = tick();
        EXPECT_EQ(next.state, state) << stood;
        EXPECT_DOUBLE_EQ(next.timeSinceLastAdvance, stood);
    }
}

TEST_F(AppModelLiveness, ACountBelowThePreviousOneIsAFreshStreamNotAStall) {
    runtime->packets = 5000;
    shareActive();
    tick();
    // A resumed stream counts from zero again.
    runtime->packets = 12;
    const auto restarted = tick();
    EXPECT_EQ(restarted.state, State::updating);
    ASSERT_TRUE(restarted.observation);
    EXPECT_EQ(restarted.observation->frameCount, 12u);
    EXPECT_EQ(restarted.effectivePacketFPS(), 0.0);
    EXPECT_EQ(restarted.timeSinceLastAdvance, 0.0);
    runtime->packets = 42;
    EXPECT_DOUBLE_EQ(tick().effectivePacketFPS(), 30.0);
}

TEST_F(AppModelLiveness, NoTelemetryCountsAsZero) {
    runtime->hasTelemetry = false;
    shareActive();
    const auto first = tick();
    EXPECT_EQ(first.state, State::updating);
    EXPECT_EQ(first.observation->frameCount, 0u);
}

TEST(AppModelLivenessPhases, OnlyActiveAndDegradedCountAsARunningShare) {
    for (const auto phase : ScreenPhases::allCases) {
        EXPECT_EQ(AppModelTestAccess::shareIsLive(phase),
                  phase == Phase::active || phase == Phase::degraded)
            << toString(phase);
    }
}

TEST_F(AppModelLiveness, WhileSharingOnlyTheLivenessRepublishesEachSecond) {
    // An active workspace on both sides, so the pasteboard is polled too.
    auto pasteboard = std::make_shared<platform::MemoryPasteboard>();
    service()->setGeneralPasteboard(pasteboard);
    pasteboard->writeString("before");
    auto coordinator = on([&] { return model->coordinator(); });
    const auto localID = on([&] { return model->identity()->deviceID; });
    const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};
    ASSERT_TRUE(
        coordinator->receiveIncomingRequest(phone, hostEndpoint(localID), "request-1", false, std::nullopt)
            .applied());
    ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
    executor->runUntilIdle();
    on([&] { Access::setWorkspace(*model, coordinator->current()); });
    ASSERT_TRUE(on([&] { return Access::canObserveLocalClipboard(*model); }));
    tick();
    const auto count = on([&] { return model->clipboardPasteboardChangeCount(); });
    EXPECT_EQ(count, pasteboard->changeCount());

    hostShare(service()->screenCoordinator(), coordinator->current(), true);
    executor->advance(8.0); // past the camera extension's refreshes, which publish on their own
    int livenessChanges = 0;
    on([&] { model->shareLivenessModel().setWillChange([&] { ++livenessChanges; }); });
    const int before = willChanges;
    for (int second = 0; second < 10; ++second) {
        runtime->packets += 60;
        tick();
    }
    EXPECT_EQ(willChanges, before);
    EXPECT_EQ(livenessChanges, 10);

    // A change on the pasteboard is published once.
    pasteboard->writeString("after");
    tick();
    EXPECT_EQ(willChanges, before + 1);
    on([&] { EXPECT_EQ(model->clipboardPasteboardChangeCount(), pasteboard->changeCount()); });
}

TEST_F(AppModelLiveness, ThePasteboardIsPolledOnlyWhenBothWorkspacesAreActive) {
    auto pasteboard = std::make_shared<platform::MemoryPasteboard>();
    service()->setGeneralPasteboard(pasteboard);
    pasteboard->writeString("text");
    // Published active, the service's coordinator idle.
    on([&] { Access::setWorkspace(*model, screenWorkspace()); });
    tick();
    on([&] {
        EXPECT_FALSE(Access::canObserveLocalClipboard(*model));
        EXPECT_EQ(model->clipboardPasteboardChangeCount(), 0);
    });
    // The service's coordinator active, the published one idle.
    auto coordinator = on([&] { return model->coordinator(); });
    const auto localID = on([&] { return model->identity()->deviceID; });
    const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};
    ASSERT_TRUE(
        coordinator->receiveIncomingRequest(phone, hostEndpoint(localID), "request-1", false, std::nullopt)
            .applied());
    ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
    executor->runUntilIdle();
    on([&] {
        Access::setWorkspace(*model,
                             DesktopWorkspaceSnapshot::idle(localID, 1, WorkspaceOutcome::none));
    });
    tick();
    on([&] {
        EXPECT_FALSE(Access::canObserveLocalClipboard(*model));
        EXPECT_EQ(model->clipboardPasteboardChangeCount(), 0);
    });
}

using AppModelLivenessWithoutService = AppModelFixture;

TEST_F(AppModelLivenessWithoutService, StaysHiddenAndNeverPublishes) {
    platform::writeFileAtomically(folder.path() / "identity", bytesOf("not a folder"));
    makeModel();
    ASSERT_FALSE(service());
    int livenessChanges = 0;
    on([&] { model->shareLivenessModel().setWillChange([&] { ++livenessChanges; }); });
    const int before = willChanges;
    executor->advance(5.0);
    on([&] {
        EXPECT_EQ(model->shareLivenessModel().decision(), ShareLivenessDecision::hidden());
        EXPECT_EQ(model->clipboardPasteboardChangeCount(), 0);
    });
    EXPECT_EQ(livenessChanges, 0);
    EXPECT_EQ(willChanges, before);
}

} // namespace
} // namespace app_model_liveness_tests
} // namespace quandrel::testing
