// The home bridge over the model and its real service while this computer shares
// its screen: how often QML hears `changed` as the 1 s tick decides the liveness.

#include "AppModelSharingTestSupport.hpp"
#include "App/Bridge/AppShellModel.hpp"
#include "App/Bridge/HomeViewBridge.hpp"
#include "WorkspaceTests/ScreenTestSupport.hpp"

#include <QCoreApplication>

#include <memory>
#include <vector>

namespace quandrel::testing {
namespace home_view_bridge_liveness_tests {
namespace {

using Access = AppModelTestAccess;

class HomeBridgeLiveness : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        dispatchGlobal = [](platform::QualityOfService, platform::DispatchWork) {}; // no listener
        makeModel();
        executor->runUntilIdle();
        auto scripted = std::make_unique<ScriptedScreenRuntime>();
        runtime = scripted.get();
        WorkspaceServiceTestAccess::replaceHostScreenRuntime(*service(), std::move(scripted));

        // Hosting a workspace with a phone, sharing an extended display of 1920 × 1080.
        const auto coordinator = on([&] { return model->coordinator(); });
        const auto localID = on([&] { return model->identity()->deviceID; });
        const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};
        ASSERT_TRUE(
            coordinator
                ->receiveIncomingRequest(phone, hostEndpoint(localID), "request-1", false, std::nullopt)
                .applied());
        ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
        executor->runUntilIdle();
        hostShare(service()->screenCoordinator(), coordinator->current(), true);
        auto screen = service()->screenCoordinator().snapshot();
        screen.preferences = ScreenPreferences(ScreenMode::extend,
                                                         ScreenResolution{1920, 1080}, 60);
        on([&] {
            Access::setWorkspace(*model, coordinator->current());
            Access::setScreen(*model, screen);
            changes = AppModelChanges::attach(*model);
            bridge = std::make_unique<HomeViewBridge>(model, changes);
        });
        QObject::connect(bridge.get(), &HomeViewBridge::changed, [this] { ++emitted; });
        // Past the camera extension's refreshes, which publish on their own.
        for (int second = 0; second < 8; ++second) {
            tick(60);
        }
    }
    void TearDown() override {
        on([&] { bridge.reset(); });
        AppModelFixture::TearDown();
    }

    // One tick of the model's timer with `packets` more sent, then Qt's queue
    // drained on the model's thread: how many `changed` QML heard.
    int tick(std::uint64_t packets) {
        const int before = emitted;
        runtime->packets += packets;
        executor->advance(1.0);
        on([] {
            // A queued check may queue the redraw: drain twice over.
            for (int pass = 0; pass < 3; ++pass) {
                QCoreApplication::sendPostedEvents();
            }
        });
        return emitted - before;
    }
    // `changed` per tick over ten seconds, `packets[i]` sent in second i.
    std::vector<int> tenSeconds(const std::vector<std::uint64_t>& packets) {
        std::vector<int> perTick;
        for (int second = 0; second < 10; ++second) {
            perTick.push_back(tick(packets[std::size_t(second) % packets.size()]));
        }
        return perTick;
    }
    QString statusLiveness() const {
        return bridge->workspace()["screenStatus"].toMap()["liveness"].toMap()["text"].toString();
    }

    int argc = 1;
    char name[16] = "bridge-test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    ScriptedScreenRuntime* runtime = nullptr;
    std::shared_ptr<AppModelChanges> changes;
    std::unique_ptr<HomeViewBridge> bridge;
    int emitted = 0;
};

TEST_F(HomeBridgeLiveness, ASteadyShareIsSilentAndAChangingOneRedrawsAtMostOnceASecond) {
    // The decision moves every second (new frames), the line it draws does not.
    EXPECT_EQ(tenSeconds({60}), std::vector<int>(10, 0));
    EXPECT_EQ(statusLiveness(), "60.0 FPS · 1920×1080");

    // A rate that changes every second: one redraw for each, never more.
    EXPECT_EQ(tenSeconds({30, 60}), std::vector<int>(10, 1));

    // The frames stop: two seconds still updating at the last rate read the same,
    // then one redraw a second as the stall's count of seconds grows.
    const std::vector<int> stalling = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(tenSeconds({0}), stalling);
    EXPECT_EQ(statusLiveness(), "Screen may have stopped updating (10 seconds ago)");
}

TEST_F(HomeBridgeLiveness, AnEndedShareRedrawsOnceAndThenNotAtAll) {
    service()->screenCoordinator().beginStop();
    const auto perTick = tenSeconds({0});
    EXPECT_EQ(perTick[0], 1);
    EXPECT_EQ(std::vector<int>(perTick.begin() + 1, perTick.end()), std::vector<int>(9, 0));
    EXPECT_EQ(statusLiveness(), "");
}

} // namespace
} // namespace home_view_bridge_liveness_tests
} // namespace quandrel::testing
