#include "Platform/Power/Power.hpp"
#include "TestSupport/FakeSystemServices.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quandrel::platform {
namespace power_tests {
namespace {

using quandrel::testing::FakeSystemServices;
using quandrel::testing::reachesEndOfFile;
using quandrel::testing::stillOpen;

class PowerOnPrivateSystemBus : public ::testing::Test {
protected:
    void SetUp() override {
        // Run through scripts/run-with-system-bus; anywhere else this is a failure, not a skip.
        ASSERT_NE(std::getenv("QUANDREL_PRIVATE_SYSTEM_BUS"), nullptr)
            << "needs the private system bus of scripts/run-with-system-bus";
    }
};

TEST_F(PowerOnPrivateSystemBus, InhibitorIsHeldWithTheGivenTextsUntilReleased) {
    FakeSystemServices fake("balanced");
    ASSERT_TRUE(fake.ready()) << fake.failure();

    auto inhibitor = IdleInhibitor::acquire("Quandrel", "Sharing keeps this computer awake");
    ASSERT_NE(inhibitor, nullptr);
    EXPECT_TRUE(inhibitor->isHeld());
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments,
              (std::vector<std::string>{"idle", "Quandrel", "Sharing keeps this computer awake", "block"}));
    EXPECT_TRUE(stillOpen(calls[0].readEnd));

    inhibitor->release();
    EXPECT_FALSE(inhibitor->isHeld());
    EXPECT_TRUE(reachesEndOfFile(calls[0].readEnd));
    inhibitor->release(); // a second release is harmless
}

TEST_F(PowerOnPrivateSystemBus, DestroyingTheInhibitorReleasesIt) {
    FakeSystemServices fake("balanced");
    ASSERT_TRUE(fake.ready()) << fake.failure();
    auto inhibitor = IdleInhibitor::acquire("Quandrel", "why");
    ASSERT_NE(inhibitor, nullptr);
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    inhibitor.reset();
    EXPECT_TRUE(reachesEndOfFile(calls[0].readEnd));
}

TEST_F(PowerOnPrivateSystemBus, WithoutLogindNothingIsHeldAndLowPowerIsOff) {
    EXPECT_EQ(IdleInhibitor::acquire("Quandrel", "why"), nullptr);
    EXPECT_FALSE(lowPowerModeEnabled());
    // Once logind appears, the next attempt holds one: nothing was cached.
    FakeSystemServices fake("power-saver");
    ASSERT_TRUE(fake.ready()) << fake.failure();
    EXPECT_NE(IdleInhibitor::acquire("Quandrel", "why"), nullptr);
}

TEST_F(PowerOnPrivateSystemBus, LowPowerModeIsThePowerSaverProfile) {
    for (const auto& [profile, expected] : std::vector<std::pair<std::string, bool>>{
             {"power-saver", true}, {"balanced", false}, {"performance", false}, {"", false}}) {
        FakeSystemServices fake(profile);
        ASSERT_TRUE(fake.ready()) << fake.failure();
        EXPECT_EQ(lowPowerModeEnabled(), expected) << profile;
    }
}

// Without any reachable system bus: nothing held, no error, no stall.
TEST(Power, WithoutASystemBusNothingIsHeld) {
    const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quandrel-test-bus", 1);
    EXPECT_EQ(IdleInhibitor::acquire("Quandrel", "why"), nullptr);
    EXPECT_FALSE(lowPowerModeEnabled());
    if (previous) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previous->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

} // namespace
} // namespace power_tests
} // namespace quandrel::platform
