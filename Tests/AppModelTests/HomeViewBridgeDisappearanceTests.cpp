// The home bridge's disappearance (its window hidden) over the model and its real
// service: the viewer closes only while this computer views the peer as client.

#include "AppModelTestSupport.hpp"
#include "QuandrelMacApp/Bridge/MacUnifiedAppShellModel.hpp"
#include "QuandrelMacApp/Bridge/MacUnifiedHomeViewBridge.hpp"

#include <memory>

namespace quandrel::testing {
namespace mac_unified_home_view_bridge_disappearance_tests {
namespace {

using Access = MacUnifiedAppModelTestAccess;
using Role = MacDesktopWorkspaceRole;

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
    MacUnifiedViewerPhase disappearAs(Role role) {
        return on([&] {
            MacDesktopWorkspaceSnapshot workspace;
            workspace.status = MacDesktopWorkspaceStatus::active;
            workspace.localRole = role;
            workspace.peer = MacWorkspacePeer("tablet-1", "Tablet", MacWorkspacePlatform::iPadOS);
            Access::setWorkspace(*model, workspace);
            MacUnifiedViewerSnapshot viewer;
            viewer.phase = MacUnifiedViewerPhase::rendering;
            Access::applyViewerSnapshot(*model, viewer);
            changes = MacAppModelChanges::attach(*model);
            bridge = std::make_unique<MacUnifiedHomeViewBridge>(model, changes);
            bridge->homeDisappeared();
            const auto snapshot = model->viewerSnapshot();
            bridge.reset();
            return snapshot ? snapshot->phase : MacUnifiedViewerPhase::unavailable;
        });
    }

    std::shared_ptr<MacAppModelChanges> changes;
    std::unique_ptr<MacUnifiedHomeViewBridge> bridge;
};

TEST_F(HomeBridgeDisappearance, ClosesTheViewerOnlyAsClient) {
    EXPECT_EQ(disappearAs(Role::host), MacUnifiedViewerPhase::rendering);
    EXPECT_EQ(disappearAs(Role::none), MacUnifiedViewerPhase::rendering);
    EXPECT_NE(disappearAs(Role::client), MacUnifiedViewerPhase::rendering);
}

} // namespace
} // namespace mac_unified_home_view_bridge_disappearance_tests
} // namespace quandrel::testing
