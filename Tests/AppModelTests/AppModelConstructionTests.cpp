// Construction and wiring of the application model over a real service.

#include "AppModelTestSupport.hpp"
#include "App/Text/Strings.hpp"
#include "Workspace/Identity/SecureChannelIdentity.hpp"

#include <netinet/in.h>

namespace quandrel::testing {
namespace app_model_construction_tests {
namespace {

using AppModelConstruction = AppModelFixture;

bool containsLine(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

TEST_F(AppModelConstruction, BuildsTheServiceWiresItAndWritesTheStartRows) {
    platform::SystemLogCapture systemLog;
    auto saved = AppPreferences::defaults();
    saved.isDiscoverable = false;
    saved.launchAtLoginRequested = true;
    store->save(saved);
    makeModel();
    const auto svc = service();
    ASSERT_TRUE(svc);

    // The saved settings reach the service; the first snapshots are the service's.
    EXPECT_FALSE(svc->isDiscoverable());
    on([&] {
        EXPECT_EQ(model->appPreferences(), saved);
        EXPECT_EQ(model->workspaceSnapshot(), svc->coordinator().current());
        EXPECT_EQ(model->featureSnapshot(), svc->featureCoordinator().snapshot());
        EXPECT_EQ(model->cameraSnapshot(), svc->cameraSnapshot());
        EXPECT_TRUE(model->identity().has_value());
        EXPECT_FALSE(model->identityError().has_value());
        EXPECT_TRUE(model->cameraUseDirectView());
        EXPECT_TRUE(model->isMainWindowVisible());
        EXPECT_TRUE(model->isAppInForeground());
        EXPECT_EQ(model->launchAtLoginSnapshot().state, LaunchAtLoginState::enabled);
        EXPECT_TRUE(model->hasScreenPermission());
        EXPECT_FALSE(model->hasAccessibilityPermission());
        EXPECT_TRUE(model->hasCameraPermission());
        EXPECT_EQ(model->shareLivenessModel().decision(), ShareLivenessDecision::hidden());
    });
    EXPECT_EQ(loginItem->reconciled, std::vector<bool>{true});
    EXPECT_EQ(svc->displayName(), "Studio");
    EXPECT_TRUE(AppModelTestAccess::listenerStarted(*on([&] { return model; })));
    EXPECT_TRUE(eventually([&] { return svc->listenerPort().has_value(); }));

    const auto lines = systemLog.messages();
    EXPECT_TRUE(containsLine(lines, "SC1 identity key ready: fingerprint="))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(
        containsLine(lines, "SC1 control channel mode=required downgrade_allowed=false identity_key=ready"));
    for (const auto& line : lines) {
        if (line.rfind("SC1 identity key ready: ", 0) == 0) {
            // Eight characters of the fingerprint, the storage and whether it was made anew.
            EXPECT_EQ(line.size(),
                      std::string("SC1 identity key ready: fingerprint=12345678 storage=software "
                                  "regenerated=false")
                          .size())
                << line;
            EXPECT_NE(line.find(" regenerated=false"), std::string::npos);
        }
    }

    const auto started = rows("app", "app_started");
    const auto ready = rows("app", "model_ready");
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(started[0].details.at("reason_code"), "process_started");
    EXPECT_EQ(started[0].details.at("release_channel"), "stable");
    EXPECT_EQ(started[0].details.at("workspace_listener_started"), "true");
    const auto& details = ready[0].details;
    EXPECT_EQ(details.at("screen_permission_state"), "allowed");
    EXPECT_EQ(details.at("accessibility_permission_state"), "not_allowed");
    EXPECT_EQ(details.at("camera_permission_state"), "allowed");
    EXPECT_EQ(details.at("launch_marker_status"), "persistent"); // this launch was recorded
    EXPECT_EQ(details.at("low_power_mode"), "false");
    EXPECT_EQ(details.at("thermal_state"), "unknown");
    EXPECT_EQ(started[0].sessionId, "none");
    EXPECT_GT(willChanges, 0);
}

TEST_F(AppModelConstruction, TheDisplayNameIsTheHostNameElseThisMac) {
    hostName = std::nullopt;
    makeModel();
    EXPECT_EQ(service()->displayName(), Strings::thisMac());
    release();
    hostName = "";
    makeModel();
    EXPECT_EQ(service()->displayName(), Strings::thisMac());
}

TEST_F(AppModelConstruction, RefreshesTheCameraExtensionAtOnceAfterTwoAndAfterSevenSecondsOnly) {
    makeModel();
    executor->runUntilIdle();
    const auto atStart = readinessChecks->size();
    EXPECT_GE(atStart, 1u);
    executor->advance(60.0);
    std::vector<double> later(readinessChecks->begin() + static_cast<std::ptrdiff_t>(atStart),
                              readinessChecks->end());
    EXPECT_EQ(later, (std::vector<double>{2.0, 7.0}));
    for (const auto at : std::vector<double>(
             readinessChecks->begin(), readinessChecks->begin() + static_cast<std::ptrdiff_t>(atStart))) {
        EXPECT_EQ(at, 0.0);
    }
    // The extension row is named by its phase.
    const auto samples = rows("app", "camera_extension_status_sample");
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.front().message.find("notEmbedded") != std::string::npos ||
                  samples.front().details.at("result_code") == "notEmbedded",
              true);
    on([&] {
        EXPECT_EQ(model->cameraExtensionSnapshot().phase, CameraExtensionPhase::notEmbedded);
    });
}

TEST_F(AppModelConstruction, ASecureChannelIdentityThatCannotLoadStillGivesAService) {
    keychain->setInterceptor(
        [](const platform::InMemoryKeychain::Call& call) -> std::optional<platform::KeychainStatus> {
            if (call.query.service == KeychainSecureChannelIdentityBackend::defaultService) {
                return platform::KeychainStatusCode::notAvailable;
            }
            return std::nullopt;
        });
    platform::SystemLogCapture systemLog;
    makeModel();
    EXPECT_TRUE(service());
    const auto lines = systemLog.messages();
    EXPECT_TRUE(containsLine(lines, "SC1 identity key unavailable: ")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(containsLine(
        lines, "SC1 control channel mode=required downgrade_allowed=false identity_key=missing"));
}

TEST_F(AppModelConstruction, WithoutAnIdentityTheModelRunsWithoutAServiceAndSaysSo) {
    // A file where the identity folder should be.
    std::filesystem::create_directories(folder.path());
    platform::writeFileAtomically(folder.path() / "identity", bytesOf("not a folder"));
    std::vector<std::string> changes;
    makeModel();
    EXPECT_FALSE(service());
    on([&] {
        EXPECT_EQ(model->identityError(), Strings::identityUnavailable());
        EXPECT_FALSE(model->identity().has_value());
        EXPECT_FALSE(model->workspaceSnapshot().has_value());
        EXPECT_FALSE(model->screenSnapshot().has_value());
        EXPECT_FALSE(model->viewerSnapshot().has_value());
        EXPECT_EQ(model->featureSnapshot(), FeatureSnapshot::inactive());
        EXPECT_EQ(model->cameraSnapshot(), CameraSnapshot::idle());
        EXPECT_FALSE(model->cameraCanChoosePurpose());
        EXPECT_FALSE(model->cameraCanUseVirtual());
        EXPECT_TRUE(model->firstRunGateMayPresent());
        EXPECT_FALSE(model->coordinator());
    });
    EXPECT_FALSE(AppModelTestAccess::listenerStarted(*model));
    EXPECT_EQ(loginItem->reconciled, std::vector<bool>{false});
    EXPECT_TRUE(rows("app", "app_started").empty());
    // No timer, no refresh: nothing waits on the executor.
    executor->runUntilIdle();
    EXPECT_EQ(executor->delayedCount(), 0u);
}

TEST_F(AppModelConstruction, ATakenPortGivesTheServiceNoticeAndStillListsTrustedDevices) {
    // A trusted device stored before start.
    TrustRegistry registry(std::make_shared<KeychainTrustedDeviceStore>(keychain));
    registry.trust(WorkspacePeer("phone-1", "Phone", WorkspacePlatform::iPadOS),
                   std::string(43, 'b') + "=", {"workspace.client"}, std::chrono::system_clock::now(),
                   std::string(43, 'f'));

    platform::UniqueFd taken(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(taken.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken.get(), 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&address), &length);
    listenerPort = ntohs(address.sin_port);

    makeModel();
    // The listener reports its failure from its own queue.
    EXPECT_TRUE(eventually([&] {
        executor->runUntilIdle();
        return on([&] { return model->notice().has_value(); });
    }));
    // It names the port it tried, not the standard one.
    on([&] {
        EXPECT_NE(model->notice()->find("TCP port " + std::to_string(listenerPort) + " "), std::string::npos);
    });
    on([&] {
        ASSERT_EQ(model->trustedDevices().size(), 1u);
        EXPECT_EQ(model->trustedDevices()[0].deviceID, "phone-1");
    });
}

TEST_F(AppModelConstruction, MembersRefuseToRunOffTheExecutor) {
    makeModel();
    EXPECT_THROW((void)model->notice(), std::logic_error);
    EXPECT_THROW(model->setDiscoverable(true), std::logic_error);
    EXPECT_THROW(AppModel::make(store, environment()), std::logic_error);
}

} // namespace
} // namespace app_model_construction_tests
} // namespace quandrel::testing
