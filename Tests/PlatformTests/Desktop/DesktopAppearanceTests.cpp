#include "Platform/Desktop/DesktopAppearance.hpp"

#include "TestSupport/FakeDesktopPortal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace quandrel::platform {
namespace desktop_appearance_tests {
namespace {

TEST(DesktopAppearance, FactsFollowOnlyTheValuesThatAskForThem) {
    struct Case {
        DesktopPortalSettings settings;
        DesktopAppearanceFacts facts;
    };
    const std::vector<Case> cases = {
        {{}, {false, false, false}},
        {{1u, std::nullopt, std::nullopt}, {true, false, false}},
        {{0u, std::nullopt, std::nullopt}, {false, false, false}}, // no preference
        {{2u, std::nullopt, std::nullopt}, {false, false, false}}, // prefer light
        {{7u, std::nullopt, std::nullopt}, {false, false, false}}, // unknown: no match, light
        {{std::nullopt, false, std::nullopt}, {false, true, false}},
        {{std::nullopt, true, std::nullopt}, {false, false, false}},
        {{std::nullopt, std::nullopt, true}, {false, false, true}},
        {{1u, false, true}, {true, true, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desktopAppearanceFacts(c.settings), c.facts)
            << (c.settings.colorScheme ? static_cast<int>(*c.settings.colorScheme) : -1);
    }
}

// Collects what the watcher reports, for a test to wait on.
class Reports {
public:
    void add(const DesktopAppearanceFacts& facts) {
        {
            std::lock_guard lock(mutex_);
            facts_.push_back(facts);
        }
        changed_.notify_all();
    }
    bool waitFor(const DesktopAppearanceFacts& wanted) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return !facts_.empty() && facts_.back() == wanted; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DesktopAppearanceFacts> facts_;
};

TEST(DesktopAppearance, WithoutABusReportsLightMotionAndStandardContrast) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string address = saved ? saved : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quandrel-bus", 1);
    Reports reports;
    {
        DesktopAppearanceWatcher watcher([&](const DesktopAppearanceFacts& facts) { reports.add(facts); });
        EXPECT_EQ(watcher.current(), DesktopAppearanceFacts{});
        EXPECT_TRUE(reports.waitFor({}));
    }
    if (saved) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

TEST(DesktopAppearance, FollowsThePortalOnPrivateSessionBus) {
    ASSERT_TRUE(std::getenv("QUANDREL_PRIVATE_SESSION_BUS")) << "run through scripts/run-with-session-bus";
    testing::FakeDesktopPortal portal;
    ASSERT_EQ(portal.failure(), "");
    portal.setColorScheme(1);
    portal.setHighContrast(true);

    Reports reports;
    DesktopAppearanceWatcher watcher([&](const DesktopAppearanceFacts& facts) { reports.add(facts); });
    EXPECT_EQ(watcher.current(), (DesktopAppearanceFacts{true, false, true}));

    portal.setColorScheme(2);
    EXPECT_TRUE(reports.waitFor({false, false, true}));
    portal.setEnableAnimations(false);
    EXPECT_TRUE(reports.waitFor({false, true, true}));
    portal.setColorScheme(1);
    EXPECT_TRUE(reports.waitFor({true, true, true}));
    EXPECT_EQ(watcher.current(), (DesktopAppearanceFacts{true, true, true}));
}

} // namespace
} // namespace desktop_appearance_tests
} // namespace quandrel::platform
