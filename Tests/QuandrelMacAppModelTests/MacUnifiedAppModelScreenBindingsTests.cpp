// The share card's mode and size bindings over the model and its real service: what
// they read, and that a live share refuses both writes with the stop-first notice.

#include "AppModelSharingTestSupport.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel::testing {
namespace {

using Access = MacUnifiedAppModelTestAccess;
using Mode = MacUnifiedScreenMode;
using Resolution = MacUnifiedScreenResolution;

class AppModelScreenBindings : public AppModelFixture {
protected:
    void hostWorkspace() {
        const auto coordinator = on([&] { return model->coordinator(); });
        const auto localID = on([&] { return model->identity()->deviceID; });
        const MacWorkspacePeer phone{"phone-1", "Ana's Phone", MacWorkspacePlatform::iPadOS};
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
        EXPECT_EQ(model->notice(), MacStrings::screenRejectDisplaySettingsChangeRequiresStop());
        Access::publishNotice(*model, std::nullopt);
        size.set(Resolution{1280, 720});
        EXPECT_EQ(model->notice(), MacStrings::screenRejectDisplaySettingsChangeRequiresStop());
        // The control returns to what it showed.
        EXPECT_EQ(mode.get(), Mode::mirror);
        EXPECT_EQ(size.get(), (Resolution{1920, 1080}));
        EXPECT_EQ(model->screenSnapshot()->phase, MacUnifiedScreenPhase::active);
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
        EXPECT_EQ(model->notice(), MacStrings::screenRejectExtendUnavailable());
        EXPECT_EQ(model->screenModeBinding().get(), Mode::mirror);
    });
}

} // namespace
} // namespace quandrel::testing
