// The casting window a camera approval makes: what it is told about the peer,
// when it is made at all, and that it is ended when the service refuses it.

#include "AppModelTestSupport.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel::testing {
namespace app_model_casting_window_tests {
namespace {

using Access = AppModelTestAccess;
using ServiceAccess = WorkspaceServiceTestAccess;
using Gate = BackgroundActionGateResult;

std::string word(const std::optional<std::string>& value) {
    return value.value_or("none");
}

// Every call as one line; begin and end may come from the service's threads.
class RecordingCastingWindow final : public DeviceCastingWindow {
public:
    using DeviceCastingWindow::DeviceCastingWindow;
    void begin(std::string_view operationID, std::string_view streamID) override {
        add("begin " + std::string(operationID) + " " + std::string(streamID));
    }
    bool publish(const CameraDecodedFrame&, std::string_view, std::string_view) override {
        return false;
    }
    void end(const std::optional<std::string>& operationID,
             const std::optional<std::string>& streamID) override {
        add("end " + word(operationID) + " " + word(streamID));
    }
    void setControlInterrupted() override { add("interrupted"); }
    bool showAgain() override {
        add("showAgain");
        return true;
    }
    std::vector<std::string> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }

private:
    void add(std::string call) {
        std::lock_guard guard(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

DesktopWorkspaceSnapshot activeWorkspace(std::optional<WorkspacePeer> peer) {
    DesktopWorkspaceSnapshot snapshot;
    snapshot.status = DesktopWorkspaceStatus::active;
    snapshot.localRole = DesktopWorkspaceRole::host;
    snapshot.localDeviceID = "mac-local";
    snapshot.peer = std::move(peer);
    snapshot.hostDeviceID = "mac-local";
    snapshot.clientDeviceID = "tablet-1";
    snapshot.requestID = "r1";
    snapshot.sessionID = "session-1";
    snapshot.connectionInstanceID = "connection-1";
    snapshot.endpoint = hostEndpoint();
    return snapshot;
}

class AppModelCastingWindow : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        dispatchGlobal = [](platform::QualityOfService, platform::DispatchWork) {}; // no listener
        castingWindows = [windows = windows](DeviceCastingWindow::Configuration configuration) {
            auto window = std::make_shared<RecordingCastingWindow>(std::move(configuration));
            windows->push_back(window); // made on the model's executor only
            return window;
        };
        makeModel();
        executor->runUntilIdle();
    }

    // A camera request of `kind` waits for an answer from a peer with these words.
    void requestCamera(std::optional<WorkspacePeer> peer, std::vector<std::string> words,
                       CameraSourceKind kind) {
        ServiceAccess::setPendingPeerCapabilities(*service(), std::move(words));
        on([&] {
            Access::setWorkspace(*model, activeWorkspace(std::move(peer)));
            auto camera = CameraSnapshot::idle();
            camera.phase = CameraPhase::requested;
            camera.operationID = "cam-1";
            camera.sourceKind = kind;
            Access::setCamera(*model, camera);
            Access::publishNotice(*model, std::nullopt);
        });
    }
    Gate answer(bool allowed) {
        return on([&] {
            const auto approval = model->backgroundPresentation().approval;
            EXPECT_TRUE(approval && approval->kind == BackgroundApprovalKind::camera);
            return approval ? model->decideBackgroundApproval(*approval, allowed) : Gate::stale;
        });
    }

    std::shared_ptr<std::vector<std::shared_ptr<RecordingCastingWindow>>> windows =
        std::make_shared<std::vector<std::shared_ptr<RecordingCastingWindow>>>();
    const std::string direct{ProtocolConstants::Capabilities::cameraDirectSource};
    const std::string tablet{DeviceCastingWindow::tabletSourceCapability};
    const std::string phone{DeviceCastingWindow::phoneSourceCapability};
};

TEST_F(AppModelCastingWindow, AnAllowedDirectViewMakesAWindowForThePeerAndARefusalEndsIt) {
    const struct {
        std::string what;
        std::optional<WorkspacePeer> peer;
        std::vector<std::string> words;
        CameraSourceKind kind;
        std::string name;
        bool tablet, phone, apple, screen;
    } cases[] = {
        {"iPad screen",
         WorkspacePeer("tablet-1", "Ana's iPad", WorkspacePlatform::iPadOS),
         {direct, tablet},
         CameraSourceKind::screen,
         "Ana's iPad",
         true,
         false,
         true,
         true},
        {"Android phone camera",
         WorkspacePeer("tablet-1", "Pixel", WorkspacePlatform::android),
         {direct, phone},
         CameraSourceKind::camera,
         "Pixel",
         false,
         true,
         false,
         false},
        {"both words",
         WorkspacePeer("tablet-1", "Both", WorkspacePlatform::windows),
         {direct, phone, tablet},
         CameraSourceKind::camera,
         "Both",
         false,
         false,
         false,
         false},
        {"no peer",
         std::nullopt,
         {direct, tablet},
         CameraSourceKind::camera,
         Strings::castingDevice(),
         true,
         false,
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        windows->clear();
        requestCamera(c.peer, c.words, c.kind);
        // The service holds no such request, so it refuses: the window is ended
        // with both identifiers absent and the receiver notice shows.
        EXPECT_EQ(answer(true), Gate::notApplied);
        ASSERT_EQ(windows->size(), 1u);
        const auto& window = *windows->front();
        EXPECT_EQ(window.peer(), c.name);
        EXPECT_EQ(window.tablet(), c.tablet);
        EXPECT_EQ(window.phone(), c.phone);
        EXPECT_EQ(window.apple(), c.apple);
        EXPECT_EQ(window.screenSource(), c.screen);
        EXPECT_EQ(window.calls(), std::vector<std::string>{"end none none"});
        on([&] {
            EXPECT_EQ(model->notice(), Strings::noticeCameraReceiverNotReady());
            EXPECT_FALSE(Access::castingWindow(*model));
        });
    }
}

TEST_F(AppModelCastingWindow, NoWindowIsMadeForADenialTheVirtualCameraOrAPeerWithoutADirectSource) {
    const auto pad = WorkspacePeer("tablet-1", "Pad", WorkspacePlatform::iPadOS);
    requestCamera(pad, {direct}, CameraSourceKind::camera);
    EXPECT_EQ(answer(false), Gate::notApplied);
    on([&] { EXPECT_EQ(model->notice(), Strings::noticeCameraRequestExpired()); });

    on([&] { model->setCameraUseDirectView(false); });
    requestCamera(pad, {direct}, CameraSourceKind::camera);
    EXPECT_EQ(answer(true), Gate::notApplied);
    on([&] { model->setCameraUseDirectView(true); });

    requestCamera(pad, {tablet}, CameraSourceKind::camera); // cannot send to a window
    EXPECT_EQ(answer(true), Gate::notApplied);
    EXPECT_TRUE(windows->empty());
}

TEST_F(AppModelCastingWindow, TheWindowsCallbacksHoldOnlyTheServiceAndDoNothingOnceItIsGone) {
    requestCamera(WorkspacePeer("tablet-1", "Pad", WorkspacePlatform::iPadOS), {direct, tablet},
                  CameraSourceKind::camera);
    EXPECT_EQ(answer(true), Gate::notApplied);
    ASSERT_EQ(windows->size(), 1u);
    const auto window = windows->front();
    // Reaching a service that has no such operation changes nothing.
    window->onStop()("cam-1", "stream-1");
    window->onPresented()("cam-1", "stream-1");
    on([&] { EXPECT_EQ(model->cameraSnapshot().phase, CameraPhase::requested); });
    // The window outlives the model: the model and its service still go.
    release();
    model.reset();
    window->onStop()("cam-1", "stream-1");
    window->onPresented()("cam-1", "stream-1");
}

TEST_F(AppModelCastingWindow, ALostConnectionWhileTheBroadcastIsKeptMarksTheWindow) {
    const auto window = std::make_shared<RecordingCastingWindow>(
        DeviceCastingWindow::Configuration::make("Pad", "ipados", {}, true, {}, {}));
    // The peer's screen broadcast is kept while the connection recovers.
    const auto request = [] {
        WorkspaceCameraRequest r;
        r.requestId = "r1";
        r.cameraOperationId = "cam-1";
        r.sourceKind = CameraSourceKind::screen;
        return r;
    }();
    ServiceAccess::setRetainedScreenBroadcast(*service(), request, "stream-1");
    ASSERT_TRUE(service()->isRetainingScreenBroadcast());
    on([&] {
        Access::setCastingWindow(*model, window);
        auto recovering = activeWorkspace(WorkspacePeer("tablet-1", "Pad", WorkspacePlatform::iPadOS));
        recovering.status = DesktopWorkspaceStatus::recovering;
        Access::updateWorkspacePresentation(*model, recovering);
        EXPECT_TRUE(model->broadcastControlInterrupted());
    });
    EXPECT_EQ(window->calls(), std::vector<std::string>{"interrupted"});
}

} // namespace
} // namespace app_model_casting_window_tests
} // namespace quandrel::testing
