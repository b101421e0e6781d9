// The camera operations over a service without a workspace: what each refusal
// shows, the direct picture's row, and the viewer started from a desktop entry
// installed in the test's own data folder.

#include "AppModelTestSupport.hpp"
#include "Platform/Camera/Camera.hpp"
#include "Platform/Files/Files.hpp"
#include "App/Model/Camera/AppCameraPort.hpp"
#include "App/Text/Strings.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestAccess.hpp"

#include <fstream>
#include <sys/stat.h>

namespace quandrel::testing {
namespace app_model_camera_tests {
namespace {

using Access = AppModelTestAccess;
using ServiceAccess = WorkspaceServiceTestAccess;
using Phase = CameraPhase;
namespace fs = std::filesystem;

constexpr const char* viewerID = "org.quandrel.TestCameraViewer.desktop";

struct SettingsCalls {
    std::mutex mutex;
    std::vector<std::string> addresses;
    bool answer = true;
};

CameraSnapshot camera(Phase phase) {
    auto snapshot = CameraSnapshot::idle();
    snapshot.phase = phase;
    snapshot.operationID = "camera-op-1";
    snapshot.streamID = "camera-stream-1";
    return snapshot;
}

DesktopWorkspaceSnapshot activeWorkspace() {
    DesktopWorkspaceSnapshot snapshot;
    snapshot.status = DesktopWorkspaceStatus::active;
    snapshot.localRole = DesktopWorkspaceRole::host;
    snapshot.localDeviceID = "mac-local";
    snapshot.peer = WorkspacePeer("phone-1", "Phone", WorkspacePlatform::iPadOS);
    snapshot.hostDeviceID = "mac-local";
    snapshot.clientDeviceID = "phone-1";
    snapshot.requestID = "r1";
    snapshot.endpoint = hostEndpoint();
    snapshot.sessionID = "session-1";
    snapshot.connectionInstanceID = "connection-1";
    return snapshot;
}

// A casting window that answers a show as told.
class AnsweringCastingWindow final : public DeviceCastingWindow {
public:
    AnsweringCastingWindow(bool visible) : DeviceCastingWindow(Configuration{}), visible_(visible) {}
    void begin(std::string_view, std::string_view) override {}
    bool publish(const CameraDecodedFrame&, std::string_view, std::string_view) override {
        return false;
    }
    void end(const std::optional<std::string>&, const std::optional<std::string>&) override {}
    void setControlInterrupted() override {}
    bool showAgain() override {
        ++shows;
        return visible_;
    }
    std::atomic<int> shows{0};

private:
    bool visible_;
};

class AppModelCamera : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        dispatchGlobal = [](platform::QualityOfService, platform::DispatchWork) {}; // no listener
        adjustEnvironment = [this](AppEnvironment& e) {
            e.cameraViewerDesktopIDs = {"org.quandrel.NotInstalled.desktop", viewerID};
            e.openSystemSettings = [calls = settings](std::string_view address) {
                std::lock_guard guard(calls->mutex);
                calls->addresses.emplace_back(address);
                return calls->answer;
            };
        };
    }
    void make() {
        makeModel();
        executor->runUntilIdle();
    }
    std::optional<std::string> notice() {
        return on([&] { return model->notice(); });
    }
    // The camera's port over the model's feature context, as the registration builds it;
    // on the executor, held only for the call.
    AppCameraPort port() { return AppCameraPort(model->featureContext({})); }
    void clearNotice() {
        on([&] { Access::publishNotice(*model, std::nullopt); });
    }
    // The viewer's desktop entry in the user's data folder, running `program`
    // in `workingFolder` when one is given.
    fs::path installViewer(const std::string& program, const std::string& workingFolder = "") {
        const auto applications = folder.path() / "data" / "applications";
        fs::create_directories(applications);
        std::ofstream entry(applications / viewerID);
        entry << "[Desktop Entry]\nType=Application\nName=Test camera viewer\nExec=" << program << "\n";
        if (!workingFolder.empty()) {
            entry << "Path=" << workingFolder << "\n";
        }
        return applications / viewerID;
    }
    fs::path script(const std::string& name, const std::string& body) {
        const auto path = folder.path() / name;
        std::ofstream(path) << body;
        ::chmod(path.c_str(), 0755);
        return path;
    }

    std::shared_ptr<SettingsCalls> settings = std::make_shared<SettingsCalls>();
};

TEST_F(AppModelCamera, TheViewerOpensOnlyForAnActiveStreamAndItsFailuresShowTheViewerNotice) {
    make();
    const auto marker = folder.path() / "viewer-started";
    on([&] { Access::setCamera(*model, camera(Phase::active)); });
    on([&] { port().openCameraViewer(); });
    EXPECT_EQ(notice(), Strings::cameraOpenViewerFailed()); // none installed

    clearNotice();
    const auto viewer = script("viewer", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    installViewer(viewer.string(), (folder.path() / "no-such-folder").string());
    on([&] { port().openCameraViewer(); });
    EXPECT_EQ(notice(), Strings::cameraOpenViewerFailed()); // installed, but it cannot be started

    clearNotice();
    installViewer(viewer.string());
    for (const auto phase : {Phase::paused, Phase::starting, Phase::requested, Phase::stopped}) {
        on([&] {
            Access::setCamera(*model, camera(phase));
            port().openCameraViewer();
        });
    }
    EXPECT_FALSE(notice().has_value());
    on([&] {
        Access::setCamera(*model, camera(Phase::active));
        port().openCameraViewer();
    });
    EXPECT_FALSE(notice().has_value());
    EXPECT_TRUE(eventually([&] { return fs::exists(marker); }, std::chrono::seconds(10)));
    // Started once: the inactive phases did not reach the viewer.
    EXPECT_TRUE(rows("app", "camera_direct_view_show").empty());
}

TEST_F(AppModelCamera, InDirectOutputOnlyTheCastingWindowIsShownAndItsAnswerIsRecorded) {
    make();
    installViewer(
        script("viewer", "#!/bin/sh\ntouch '" + (folder.path() / "started").string() + "'\n").string());
    ServiceAccess::setCameraOperation(*service(), WorkspaceCameraRequest{}, "camera-stream-1", nullptr, true);
    const auto visible = std::make_shared<AnsweringCastingWindow>(true);
    const auto closed = std::make_shared<AnsweringCastingWindow>(false);
    on([&] {
        Access::setCamera(*model, camera(Phase::active));
        port().openCameraViewer(); // no window
        Access::setCastingWindow(*model, closed);
        port().openCameraViewer();
        Access::setWorkspace(*model, activeWorkspace());
        Access::setCastingWindow(*model, visible);
        port().openCameraViewer();
    });
    const auto shown = rows("app", "camera_direct_view_show");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].message, "not_active");
    EXPECT_EQ(shown[1].message, "not_active");
    EXPECT_EQ(shown[2].message, "active");
    for (const auto& [row, session, request] :
         {std::tuple{shown[0], "none", "none"}, std::tuple{shown[2], "session-1", "r1"}}) {
        EXPECT_EQ(row.sessionId, session);
        EXPECT_EQ(row.correlationId, request);
        EXPECT_EQ(row.level, "INFO");
    }
    EXPECT_EQ(closed->shows, 1);
    EXPECT_EQ(visible->shows, 1);
    EXPECT_FALSE(notice().has_value());
    executor->runUntilIdle();
    EXPECT_FALSE(fs::exists(folder.path() / "started"));
    on([&] { Access::setCastingWindow(*model, nullptr); });
}

TEST_F(AppModelCamera, RefusedStopPauseAndResumeEachShowTheirNoticeAndAStaleOwnerShowsNothing) {
    make();
    on([&] {
        Access::setWorkspace(*model, activeWorkspace());
        Access::setCamera(*model, camera(Phase::active));
        // Another operation's card: nothing happens.
        BackgroundExactOwner other{"r1",           "mac-local",   "phone-1",   "session-1",
                                      "connection-1", "camera-op-0", std::nullopt};
        port().stopCamera(other);
        EXPECT_FALSE(model->notice().has_value());
        // The service has no camera operation: each refuses.
        port().stopCamera(std::nullopt);
        EXPECT_EQ(model->notice(), Strings::noticeCameraOperationInactive());
        port().pauseCamera();
        EXPECT_EQ(model->notice(), Strings::noticeCameraPauseUnavailable());
        port().resumeCamera();
        EXPECT_EQ(model->notice(), Strings::noticeCameraResumeFailed());
    });
}

TEST_F(AppModelCamera, SettingsPagesOpenByTheirAddressesAndTheRecoveryPromptClosesEitherWay) {
    make();
    {
        std::lock_guard guard(settings->mutex);
        settings->answer = false;
    }
    on([&] {
        model->setCameraPermissionRecoveryPresented(true);
        model->openCameraPrivacySettings();
        EXPECT_FALSE(model->cameraPermissionRecoveryPresented());
        EXPECT_EQ(model->notice(), Strings::cameraSettingsOpenFailed());
        model->openCameraExtensionSettings();
        EXPECT_EQ(model->notice(), Strings::cameraExtensionOpenSettingsFailed());
    });
    EXPECT_TRUE(rows("app", "camera_permission_recovery").empty());

    clearNotice();
    {
        std::lock_guard guard(settings->mutex);
        settings->answer = true;
    }
    on([&] {
        model->setCameraPermissionRecoveryPresented(true);
        model->openCameraPrivacySettings();
        model->openCameraExtensionSettings();
        EXPECT_FALSE(model->cameraPermissionRecoveryPresented());
        EXPECT_FALSE(model->notice().has_value());
    });
    const auto recovery = rows("app", "camera_permission_recovery");
    ASSERT_EQ(recovery.size(), 1u);
    EXPECT_EQ(recovery[0].message, "settings_opened");
    EXPECT_EQ(recovery[0].details.at("camera_permission_state"), "allowed");
    std::lock_guard guard(settings->mutex);
    const std::string privacy = "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera";
    const std::string extension = "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
    EXPECT_EQ(settings->addresses, (std::vector<std::string>{privacy, extension, privacy, extension}));
}

// Without a fact from the environment the page shows the permission and the camera the
// camera session itself would open, never a rule of its own.
TEST_F(AppModelCamera, WithoutAFactThePermissionAndTheOwnCameraAreTheCameraSessions) {
    auto capture = std::make_shared<platform::SyntheticCameraBackend>(0.0);
    capture->status = platform::CameraAuthorizationStatus::denied;
    capture->deviceAvailable = false;
    adjustEnvironment = [previous = adjustEnvironment, capture](AppEnvironment& e) {
        previous(e);
        e.facts.cameraAuthorizationStatus = {};
        e.serviceDependencies = [dependencies = e.serviceDependencies, capture] {
            auto d = dependencies();
            d.cameraCapture = capture;
            return d;
        };
    };
    make();
    ASSERT_TRUE(service());
    on([&] {
        EXPECT_FALSE(model->hasCameraPermission());
        EXPECT_FALSE(model->ownCameraAvailable());
    });
    capture->status = platform::CameraAuthorizationStatus::authorized;
    capture->deviceAvailable = true;
    on([&] {
        model->refreshPermissionStatus();
        EXPECT_TRUE(model->hasCameraPermission());
        EXPECT_TRUE(model->ownCameraAvailable());
    });
}

using AppModelCameraWithoutService = AppModelCamera;

TEST_F(AppModelCameraWithoutService, EveryStreamOperationShowsItsNoticeAndNoRowIsWritten) {
    platform::writeFileAtomically(folder.path() / "identity", bytesOf("not a folder"));
    make();
    ASSERT_FALSE(service());
    on([&] {
        Access::setWorkspace(*model, activeWorkspace());
        Access::setCamera(*model, camera(Phase::active));
        port().stopCamera(std::nullopt);
        EXPECT_EQ(model->notice(), Strings::noticeCameraOperationInactive());
        port().pauseCamera();
        EXPECT_EQ(model->notice(), Strings::noticeCameraPauseUnavailable());
        port().resumeCamera();
        EXPECT_EQ(model->notice(), Strings::noticeCameraResumeFailed());
        model->openCameraPrivacySettings(); // opened, but no service to log to
        EXPECT_EQ(model->notice(), Strings::noticeCameraResumeFailed());
    });
}

} // namespace
} // namespace app_model_camera_tests
} // namespace quandrel::testing
