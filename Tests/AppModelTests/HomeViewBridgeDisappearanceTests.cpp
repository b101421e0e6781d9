// The home bridge's disappearance (its window hidden) over the model and its real
// service: the viewer closes only while this computer views the peer as client.

#include "AppModelTestSupport.hpp"
#include "App/Bridge/AppShellModel.hpp"
#include "App/Bridge/HomeViewBridge.hpp"

#include <memory>

namespace quandrel::testing {
namespace home_view_bridge_disappearance_tests {
namespace {

using Access = AppModelTestAccess;
using Role = DesktopWorkspaceRole;

class HomeBridgeDisappearance : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        dispatchGlobal = [](platform::QualityOfService, platform::DispatchWork) {}; // no listener
        makeModel();
        executor->runUntilIdle();
    }
    void TearDown() override {
        on([&] { bridge.reset(); });
        AppModelFixture::TearDown();
    }

    // A rendering viewer in an active workspace where this computer has `role`; then
    // the home disappears. The viewer's phase afterwards.
    ViewerPhase disappearAs(Role role) {
        return on([&] {
            DesktopWorkspaceSnapshot workspace;
            workspace.status = DesktopWorkspaceStatus::active;
            workspace.localRole = role;
            workspace.peer = WorkspacePeer("tablet-1", "Tablet", WorkspacePlatform::iPadOS);
            Access::setWorkspace(*model, workspace);
            ViewerSnapshot viewer;
            viewer.phase = ViewerPhase::rendering;
            Access::applyViewerSnapshot(*model, viewer);
            changes = AppModelChanges::attach(*model);
            bridge = std::make_unique<HomeViewBridge>(model, changes);
            bridge->homeDisappeared();
            const auto snapshot = model->viewerSnapshot();
            bridge.reset();
            return snapshot ? snapshot->phase : ViewerPhase::unavailable;
        });
    }

    std::shared_ptr<AppModelChanges> changes;
    std::unique_ptr<HomeViewBridge> bridge;
};

TEST_F(HomeBridgeDisappearance, ClosesTheViewerOnlyAsClient) {
    EXPECT_EQ(disappearAs(Role::host), ViewerPhase::rendering);
    EXPECT_EQ(disappearAs(Role::none), ViewerPhase::rendering);
    EXPECT_NE(disappearAs(Role::client), ViewerPhase::rendering);
}

} // namespace
} // namespace home_view_bridge_disappearance_tests
} // namespace quandrel::testing
