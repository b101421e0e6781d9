// What the settings window asks of the model beyond the preferences: the paired
// devices, read and revoked through the service.

#include "AppModelPeerSupport.hpp"
#include "App/Text/Strings.hpp"
#include "Workspace/Trust/TrustRegistry.hpp"

namespace quandrel::testing {
namespace app_model_settings_window_tests {
namespace {

using AppModelSettingsWindow = AppModelFixture;
using AppModelSettingsWindowWithPeer = AppModelWithPeer;

void pairDevice(const std::shared_ptr<platform::InMemoryKeychain>& keychain, const std::string& id,
                const std::string& name) {
    TrustRegistry registry(std::make_shared<KeychainTrustedDeviceStore>(keychain));
    registry.trust(WorkspacePeer(id, name, WorkspacePlatform::android), std::string(43, 'b') + "=",
                   {"workspace.client"}, std::chrono::system_clock::now(), std::string(43, 'f'));
}

TEST_F(AppModelSettingsWindow, PairedDevicesAreReadFromTheService) {
    pairDevice(keychain, "phone-1", "Phone");
    makeModel();
    executor->runUntilIdle();
    on([&] {
        model->refreshTrustedDevices();
        ASSERT_EQ(model->trustedDevices().size(), 1u);
        EXPECT_EQ(model->trustedDevices()[0].deviceID, "phone-1");
    });
}

TEST_F(AppModelSettingsWindow, ARefusedRevocationKeepsTheListAndPostsTheNotice) {
    pairDevice(keychain, "phone-1", "Phone");
    makeModel();
    executor->runUntilIdle();
    on([&] { model->refreshTrustedDevices(); });
    keychain->setInterceptor([](const platform::InMemoryKeychain::Call& call) -> std::optional<platform::KeychainStatus> {
        if (call.operation == platform::InMemoryKeychain::Operation::update ||
            call.operation == platform::InMemoryKeychain::Operation::add) {
            return platform::KeychainStatusCode::interactionNotAllowed;
        }
        return std::nullopt;
    });
    on([&] {
        EXPECT_FALSE(model->revokeTrustedDevice("phone-1"));
        EXPECT_EQ(model->notice(), Strings::noticeTrustRemoveFailed());
        ASSERT_EQ(model->trustedDevices().size(), 1u);
    });
    keychain->setInterceptor({});
    on([&] {
        EXPECT_TRUE(model->revokeTrustedDevice("phone-1"));
        EXPECT_TRUE(model->trustedDevices().empty());
        // A device that is no longer paired: still a success, the list read again.
        EXPECT_TRUE(model->revokeTrustedDevice("phone-1"));
    });
}

TEST_F(AppModelSettingsWindow, WithoutAServiceTheListIsEmptyAndNothingFails) {
    withoutService = true;
    pairDevice(keychain, "phone-1", "Phone");
    makeModel();
    on([&] {
        ASSERT_FALSE(model->workspaceService());
        model->refreshTrustedDevices();
        EXPECT_TRUE(model->trustedDevices().empty());
        EXPECT_TRUE(model->revokeTrustedDevice("phone-1"));
        EXPECT_TRUE(model->trustedDevices().empty());
    });
}

// Settings offers the rate before any workspace: a frame-rate card chosen there is the
// next share's rate, kept in the preferences.
TEST_F(AppModelSettingsWindow, OutsideAWorkspaceAFrameRateChoiceIsStored) {
    makeModel();
    executor->runUntilIdle();
    on([&] {
        model->setHostScreenTargetFPS(30);
        EXPECT_EQ(model->appPreferences().hostScreenTargetFPS, 30);
    });
    EXPECT_EQ(store->load().hostScreenTargetFPS, 30);
}

TEST_F(AppModelSettingsWindowWithPeer, RemovingTheWorkspacePeerEndsItsWorkspaceBeforeTheListIsReadAgain) {
    activate();
    const auto host = service();
    on([&] {
        model->refreshTrustedDevices();
        ASSERT_EQ(model->trustedDevices().size(), 1u);
        EXPECT_EQ(model->trustedDevices()[0].deviceID, "mac-client");
    });
    // When the list is published again the service's workspace has already ended.
    std::optional<DesktopWorkspaceStatus> statusAtListChange;
    on([&] {
        model->setWillChange([&] {
            if (!statusAtListChange) {
                statusAtListChange = host->coordinator().current().status;
            }
        });
        EXPECT_TRUE(model->revokeTrustedDevice("mac-client"));
        EXPECT_TRUE(model->trustedDevices().empty());
        model->setWillChange({});
    });
    ASSERT_TRUE(statusAtListChange.has_value());
    EXPECT_EQ(*statusAtListChange, DesktopWorkspaceStatus::idle);
    EXPECT_TRUE(modelReaches(DesktopWorkspaceStatus::idle));
    EXPECT_TRUE(eventually([&] { return clientCoordinator->current().status == DesktopWorkspaceStatus::idle; }));
}

} // namespace
} // namespace app_model_settings_window_tests
} // namespace quandrel::testing
