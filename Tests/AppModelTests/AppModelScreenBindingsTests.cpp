// The share card's mode and size bindings over the model and its real service: what
// they read, and that a live share refuses both writes with the stop-first notice.

#include "AppModelSharingTestSupport.hpp"
#include "App/Text/Strings.hpp"
#include "WorkspaceTests/ScreenTestSupport.hpp"

namespace quandrel::testing {
namespace app_model_screen_bindings_tests {
namespace {

using Access = AppModelTestAccess;
using Mode = ScreenMode;
using Resolution = ScreenResolution;

class AppModelScreenBindings : public AppModelFixture {
protected:
    void hostWorkspace() {
        const auto coordinator = on([&] { return model->coordinator(); });
        const auto localID = on([&] { return model->identity()->deviceID; });
        const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};
        ASSERT_TRUE(
            coordinator
                ->receiveIncomingRequest(phone, hostEndpoint(localID), "request-1", false, std::nullopt)
                .applied());
        ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
        executor->runUntilIdle();
        on([&] { Access::setWorkspace(*model, coordinator->current()); });
    }
};

TEST_F(AppModelScreenBindings, ReadTheSnapshotAndALiveShareKeepsBoth) {
    makeModel();
    executor->runUntilIdle();
    on([&] {
        EXPECT_EQ(model->screenModeBinding().get(), Mode::mirror);
        EXPECT_EQ(model->screenResolutionBinding().get(), (Resolution{1920, 1080}));
    });
    hostWorkspace();
    const auto coordinator = on([&] { return model->coordinator(); });
    hostShare(service()->screenCoordinator(), coordinator->current(), true);
    on([&] { Access::setScreen(*model, service()->screenCoordinator().snapshot()); });

    on([&] {
        const auto mode = model->screenModeBinding();
        const auto size = model->screenResolutionBinding();
        mode.set(Mode::extend);
        EXPECT_EQ(model->notice(), Strings::screenRejectDisplaySettingsChangeRequiresStop());
        Access::publishNotice(*model, std::nullopt);
        size.set(Resolution{1280, 720});
        EXPECT_EQ(model->notice(), Strings::screenRejectDisplaySettingsChangeRequiresStop());
        // The control returns to what it showed.
        EXPECT_EQ(mode.get(), Mode::mirror);
        EXPECT_EQ(size.get(), (Resolution{1920, 1080}));
        EXPECT_EQ(model->screenSnapshot()->phase, ScreenPhase::active);
    });
}

TEST_F(AppModelScreenBindings, AStoppedHostWritesThroughToTheService) {
    makeModel();
    executor->runUntilIdle();
    hostWorkspace();
    on([&] {
        Access::setScreen(*model, service()->screenCoordinator().snapshot());
        model->screenModeBinding().set(Mode::mirror);
        EXPECT_FALSE(model->notice());
        EXPECT_EQ(model->screenModeBinding().get(), Mode::mirror);
        // This service has no virtual display to offer: the refusal is the model's notice.
        model->screenResolutionBinding().set(Resolution{1024, 768});
        EXPECT_EQ(model->notice(), Strings::screenRejectExtendUnavailable());
        EXPECT_EQ(model->screenModeBinding().get(), Mode::mirror);
    });
}

} // namespace
} // namespace app_model_screen_bindings_tests
} // namespace quandrel::testing

// ---- What the home hears while a share runs ----

namespace quandrel::testing {
namespace app_model_screen_bindings_tests {
namespace {

class AppModelLivenessChanges : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        dispatchGlobal = [](platform::QualityOfService, platform::DispatchWork) {}; // no listener
        makeModel();
        executor->runUntilIdle();
        auto scripted = std::make_unique<ScriptedScreenRuntime>();
        runtime = scripted.get();
        WorkspaceServiceTestAccess::replaceHostScreenRuntime(*service(), std::move(scripted));
        on([&] { model->shareLivenessModel().setWillChange([this] { ++livenessChanges; }); });
    }
    // Ten seconds of the 1 s tick, `step` packets a second: the changes each model announced.
    std::pair<int, int> tenSeconds(std::uint64_t step) {
        const int model = willChanges;
        const int liveness = livenessChanges;
        for (int second = 0; second < 10; ++second) {
            runtime->packets += step;
            executor->advance(1.0);
        }
        return {willChanges - model, livenessChanges - liveness};
    }

    ScriptedScreenRuntime* runtime = nullptr;
    int livenessChanges = 0;
};

TEST_F(AppModelLivenessChanges, AtMostOneASecondAndNoneWhenTheDecisionStands) {
    // The start-up's own steps first; then, with no share, every tick decides hidden
    // again and nobody hears of it.
    tenSeconds(0);
    EXPECT_EQ(tenSeconds(0), std::make_pair(0, 0));

    runtime->packets = 100;
    hostShare(service()->screenCoordinator(), screenWorkspace(), true);
    executor->advance(1.0); // the first observation
    const auto [model, liveness] = tenSeconds(60);
    EXPECT_EQ(model, 0); // the tick never touches the model's own properties
    EXPECT_GE(liveness, 1);
    EXPECT_LE(liveness, 10);

    // The share ends: one change to hidden, then silence.
    service()->screenCoordinator().beginStop();
    EXPECT_EQ(tenSeconds(0), std::make_pair(0, 1));
}

} // namespace
} // namespace app_model_screen_bindings_tests
} // namespace quandrel::testing
