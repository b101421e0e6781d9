// This computer's model shares its X screen with a client service that paired with
// it over 198.18.0.1 inside the test's own namespace (scripts/run-in-veth-netns):
// media hosts may not be loopback. The client views and renders, the model's
// liveness follows the packets, and the client's stop from its viewer ends it.

#include "AppModelSharingTestSupport.hpp"
#include "TestSupport/X11Painter.hpp"

#include <cstdlib>
#include <thread>

namespace quandrel::testing {
namespace app_model_sharing_end_to_end_tests {
namespace {

using Phase = ScreenPhase;

class AppModelSharingInVethNamespace : public AppModelWithClient {
protected:
    void SetUp() override {
        const char* netns = std::getenv("QUANDREL_TEST_NETNS");
        ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth")
            << "run through scripts/run-in-veth-netns";
        AppModelWithClient::SetUp();
    }
    // Keeps the screen changing until the condition holds, so the capture has news.
    bool paintUntil(X11Painter& painter, std::uint32_t window, const std::function<bool()>& done) {
        std::uint32_t colour = 0x204080;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            colour = (colour * 2654435761u) & 0xFFFFFF;
            painter.fill(window, colour);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    ShareLivenessDecision tick() {
        executor->advance(1.0);
        return on([&] { return model->shareLivenessModel().decision(); });
    }
    std::string hostRows() const {
        std::string text;
        for (const auto& row : log->events()) {
            text += row.flow + "/" + row.eventName + " " + row.message + "\n";
        }
        return text;
    }
};

TEST_F(AppModelSharingInVethNamespace, AViewedShareIsLiveUntilTheViewerStopsIt) {
    ASSERT_NO_FATAL_FAILURE(activate({}, "198.18.0.1"));
    X11Painter painter;
    const std::uint32_t window = painter.window(100, 100, 600, 400, 0x336699);
    ASSERT_TRUE(eventually([&] { return service()->canStartHostScreen(); }, std::chrono::seconds(20)));
    EXPECT_EQ(tick().state, ShareLivenessState::hidden);

    // The painted window is on the main display: mirror it (Extend is the default where X allows one).
    on([&] { model->configureScreen(ScreenMode::mirror, std::nullopt); });
    on([&] { model->startScreen(); });
    executor->runUntilIdle();
    on([&] { EXPECT_FALSE(model->notice()) << *model->notice(); });
    ASSERT_TRUE(
        eventually([&] { return client->viewerCoordinator().snapshot().phase == ViewerPhase::available; },
                   std::chrono::seconds(20)))
        << hostRows();
    ASSERT_TRUE(client->openViewer().applied());
    ASSERT_TRUE(paintUntil(painter, window, [&] {
        executor->runUntilIdle();
        return on([&] { return model->screenSnapshot() && model->screenSnapshot()->phase == Phase::active; });
    })) << hostRows();

    // Two ticks a second apart while frames flow: updating, with a growing count.
    const auto first = tick();
    ASSERT_EQ(first.state, ShareLivenessState::updating);
    ASSERT_TRUE(paintUntil(painter, window, [&] {
        return service()->hostScreenTelemetry() &&
               service()->hostScreenTelemetry()->packetsSent > first.observation->frameCount + 5;
    }));
    const auto second = tick();
    EXPECT_EQ(second.state, ShareLivenessState::updating);
    EXPECT_GT(second.observation->frameCount, first.observation->frameCount);
    EXPECT_GT(second.effectivePacketFPS(), 0.0);

    // The viewer's stop ends this computer's share, and the liveness with it.
    ASSERT_TRUE(client->requestClientScreenStop("user_stop").applied());
    ASSERT_TRUE(eventually(
        [&] {
            executor->runUntilIdle();
            return on([&] { return model->screenSnapshot()->phase == Phase::stopped; });
        },
        std::chrono::seconds(20)))
        << hostRows();
    EXPECT_EQ(rows("screen", "remote_stop").at(0).message, "user_stop");
    EXPECT_EQ(tick(), ShareLivenessDecision::hidden());
    on([&] { EXPECT_EQ(model->workspaceSnapshot()->status, DesktopWorkspaceStatus::active); });
}

} // namespace
} // namespace app_model_sharing_end_to_end_tests
} // namespace quandrel::testing
