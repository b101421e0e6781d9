// The model's idle inhibitor and low-power fact over the system's own power
// layer, with logind and the power-profiles daemon faked on a private system bus.

#include "AppModelTestSupport.hpp"
#include "TestSupport/FakeSystemServices.hpp"

#include <cstdlib>

namespace quandrel::testing {
namespace app_model_power_tests {
namespace {

using Status = DesktopWorkspaceStatus;
using Access = AppModelTestAccess;

const std::vector<std::string> inhibitArguments = {
    "idle", "Zorvalis",
    "Zorvalis keeps an active screen or camera session connected while allowing display sleep.", "block"};

DesktopWorkspaceSnapshot sharingWorkspace() {
    DesktopWorkspaceSnapshot snapshot;
    snapshot.status = Status::active;
    snapshot.localRole = DesktopWorkspaceRole::host;
    snapshot.localDeviceID = "mac-local";
    snapshot.hostDeviceID = "mac-local";
    snapshot.clientDeviceID = "tablet-1";
    snapshot.requestID = "r1";
    snapshot.sessionID = "session-1";
    snapshot.connectionInstanceID = "connection-1";
    return snapshot;
}

ScreenSnapshot screenIn(ScreenPhase phase) {
    ScreenSnapshot snapshot;
    snapshot.phase = phase;
    return snapshot;
}

class AppModelPowerOnPrivateSystemBus : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        // Run through scripts/run-with-system-bus; anywhere else this is a failure, not a skip.
        ASSERT_NE(std::getenv("QUANDREL_PRIVATE_SYSTEM_BUS"), nullptr)
            << "needs the private system bus of scripts/run-with-system-bus";
        systemPower = true;
    }
    void share(ScreenPhase phase) {
        on([&] {
            Access::setWorkspace(*model, sharingWorkspace());
            Access::setScreen(*model, screenIn(phase));
            model->updateIdleSleepAssertion();
        });
    }
    bool held() {
        return on([&] { return model->idleSleepAssertionActive(); });
    }
    std::string lowPowerRow() const {
        const auto ready = rows("app", "model_ready");
        return ready.size() == 1 ? ready[0].details.at("low_power_mode") : "(no single row)";
    }
};

TEST_F(AppModelPowerOnPrivateSystemBus, ASharedScreenHoldsLogindsInhibitorUntilItStopsAndTheModelEnds) {
    FakeSystemServices fake("power-saver");
    ASSERT_TRUE(fake.ready()) << fake.failure();
    makeModel();
    EXPECT_EQ(lowPowerRow(), "true");

    share(ScreenPhase::active);
    share(ScreenPhase::active);
    EXPECT_TRUE(held());
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, inhibitArguments);
    EXPECT_TRUE(stillOpen(calls[0].readEnd));

    share(ScreenPhase::stopped);
    EXPECT_FALSE(held());
    EXPECT_TRUE(reachesEndOfFile(calls[0].readEnd));

    // Sharing again, then quitting: the quit itself holds on; the model's end releases.
    share(ScreenPhase::active);
    calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    std::optional<std::optional<std::string>> result;
    on([&] {
        model->prepareForApplicationTermination([&](std::optional<std::string> text) { result = text; });
    });
    executor->runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
    release();
    EXPECT_TRUE(reachesEndOfFile(calls[1].readEnd));
}

TEST_F(AppModelPowerOnPrivateSystemBus, WithoutLogindNothingIsHeldAndTheNextEvaluationTriesAgain) {
    makeModel();
    EXPECT_EQ(lowPowerRow(), "false");
    share(ScreenPhase::active);
    EXPECT_FALSE(held());

    FakeSystemServices fake("balanced");
    ASSERT_TRUE(fake.ready()) << fake.failure();
    share(ScreenPhase::active);
    EXPECT_TRUE(held());
    ASSERT_EQ(fake.calls().size(), 1u);
    release();
    EXPECT_TRUE(reachesEndOfFile(fake.calls()[0].readEnd));
}

} // namespace
} // namespace app_model_power_tests
} // namespace quandrel::testing
