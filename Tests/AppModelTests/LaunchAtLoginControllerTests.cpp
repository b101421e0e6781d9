#include "App/Shell/LaunchAtLoginController.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace quandrel {
namespace launch_at_login_controller_tests {
namespace {

namespace fs = std::filesystem;

enum class Entry { none, ours, oursHidden, other };

// A temporary XDG_CONFIG_HOME and an executable launcher, removed afterwards.
class LaunchAtLoginControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quandrel-launch-at-login-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        if (const char* saved = std::getenv("XDG_CONFIG_HOME")) {
            savedConfig_ = saved;
        }
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        launcher_ = root_ / "bin" / "launcher";
        fs::create_directories(launcher_.parent_path());
        std::ofstream(launcher_) << "#!/bin/sh\n";
        fs::permissions(launcher_, fs::perms::owner_all);
    }
    void TearDown() override {
        if (savedConfig_) {
            ::setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        fs::remove_all(root_);
    }

    fs::path entry() const {
        return root_ / "config" / "autostart" / (std::string(applicationDesktopId) + ".desktop");
    }
    void prepare(Entry kind) const {
        fs::remove(entry());
        if (kind == Entry::none) {
            return;
        }
        fs::create_directories(entry().parent_path());
        std::ofstream file(entry());
        file << "[Desktop Entry]\nType=Application\nName=x\n";
        if (kind == Entry::other) {
            file << "Exec=/usr/bin/true\n";
        } else {
            file << "Exec=" << platform::desktopEntryExec(launcher_.native()) << "\n";
        }
        if (kind == Entry::oursHidden) {
            file << "Hidden=true\n";
        }
    }
    static std::string read(const fs::path& path) {
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }

    fs::path root_;
    fs::path launcher_;
    std::optional<std::string> savedConfig_;
};

TEST_F(LaunchAtLoginControllerTest, ReconcileBringsTheEntryInLineWithTheRequest) {
    struct Case {
        const char* name;
        Entry before;
        bool launcherPresent;
        bool requested;
        LaunchAtLoginState state;
        bool entryOursAfter; // the entry afterwards starts our launcher, not hidden
        bool entryExistsAfter;
    };
    using S = LaunchAtLoginState;
    const std::vector<Case> cases = {
        {"requested, none", Entry::none, true, true, S::enabled, true, true},
        {"requested, ours", Entry::ours, true, true, S::enabled, true, true},
        {"requested, hidden", Entry::oursHidden, true, true, S::enabled, true, true},
        {"requested, stale", Entry::other, true, true, S::enabled, true, true},
        {"requested, no launcher", Entry::none, false, true, S::unavailable, false, true},
        {"not requested, ours", Entry::ours, true, false, S::disabled, false, false},
        {"not requested, none", Entry::none, true, false, S::disabled, false, false},
        {"not requested, hidden", Entry::oursHidden, true, false, S::disabled, false, true},
        {"not requested, no launcher: left alone", Entry::ours, false, false, S::unavailable, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path launcher = c.launcherPresent ? launcher_ : root_ / "bin" / "absent";
        prepare(c.before);
        LaunchAtLoginController controller(
            platform::LoginItem(std::string(applicationDesktopId), launcher));
        EXPECT_EQ(controller.reconcile(c.requested), (LaunchAtLoginSnapshot{c.state, std::nullopt}));
        EXPECT_EQ(fs::exists(entry()), c.entryExistsAfter);
        EXPECT_EQ(platform::LoginItem(std::string(applicationDesktopId), launcher_).status() ==
                      platform::LoginItemStatus::enabled,
                  c.entryOursAfter);
    }
}

TEST_F(LaunchAtLoginControllerTest, SetEnabledReportsTheStateReadAfterwards) {
    LaunchAtLoginController controller(
        platform::LoginItem(std::string(applicationDesktopId), launcher_));
    EXPECT_EQ(controller.setEnabled(true),
              (LaunchAtLoginSnapshot{LaunchAtLoginState::enabled, std::nullopt}));
    EXPECT_EQ(controller.setEnabled(true),
              (LaunchAtLoginSnapshot{LaunchAtLoginState::enabled, std::nullopt}));
    EXPECT_EQ(controller.setEnabled(false),
              (LaunchAtLoginSnapshot{LaunchAtLoginState::disabled, std::nullopt}));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(controller.setEnabled(false),
              (LaunchAtLoginSnapshot{LaunchAtLoginState::disabled, std::nullopt}));
}

TEST_F(LaunchAtLoginControllerTest, AFileWhereTheAutostartFolderShouldBeFailsWithItsText) {
    fs::create_directories(root_ / "config");
    std::ofstream(root_ / "config" / "autostart") << "keep me";
    LaunchAtLoginController controller(
        platform::LoginItem(std::string(applicationDesktopId), launcher_));
    for (const auto& snapshot : {controller.reconcile(true), controller.setEnabled(true)}) {
        EXPECT_EQ(snapshot.state, LaunchAtLoginState::failed);
        ASSERT_TRUE(snapshot.detail.has_value());
        EXPECT_NE(snapshot.detail->find("Not a directory"), std::string::npos) << *snapshot.detail;
    }
    EXPECT_EQ(read(root_ / "config" / "autostart"), "keep me");
}

// A login item whose status and failures the test sets; counts the calls.
class FakeLoginItem final : public LoginItemService {
public:
    using Status = LoginItemServiceStatus;
    explicit FakeLoginItem(Status status) : current(status) {}

    Status status() const override { return current; }
    void registerItem() override {
        ++registers;
        if (failure) {
            throw std::runtime_error(*failure);
        }
        current = afterRegister;
    }
    void unregisterItem() override {
        ++unregisters;
        if (failure) {
            throw std::runtime_error(*failure);
        }
        current = Status::notRegistered;
    }

    Status current;
    Status afterRegister = Status::enabled;
    std::optional<std::string> failure;
    int registers = 0;
    int unregisters = 0;
};

// A status the service does not define.
constexpr auto otherStatus = static_cast<LoginItemServiceStatus>(7);

TEST(LaunchAtLoginControllerOverAService, FollowsTheTablesForEveryStatus) {
    using Status = LoginItemServiceStatus;
    using S = LaunchAtLoginState;
    struct Case {
        const char* name;
        bool reconcile; // else setEnabled
        bool value;
        Status before;
        int registers;
        int unregisters;
        S state;
    };
    const std::vector<Case> cases = {
        {"set on, not registered", false, true, Status::notRegistered, 1, 0, S::enabled},
        {"set on, enabled: no call", false, true, Status::enabled, 0, 0, S::enabled},
        {"set on, approval pending", false, true, Status::requiresApproval, 1, 0, S::enabled},
        {"set on, not found", false, true, Status::notFound, 1, 0, S::enabled},
        {"set off, not registered: no call", false, false, Status::notRegistered, 0, 0, S::disabled},
        {"set off, enabled", false, false, Status::enabled, 0, 1, S::disabled},
        {"set off, approval pending", false, false, Status::requiresApproval, 0, 1, S::disabled},
        {"set off, not found", false, false, Status::notFound, 0, 1, S::disabled},
        {"set off, other", false, false, otherStatus, 0, 1, S::disabled},
        {"requested, not registered", true, true, Status::notRegistered, 1, 0, S::enabled},
        {"requested, not found", true, true, Status::notFound, 1, 0, S::enabled},
        {"requested, enabled", true, true, Status::enabled, 0, 0, S::enabled},
        {"requested, approval pending stays pending", true, true, Status::requiresApproval, 0, 0,
         S::requiresApproval},
        {"requested, other", true, true, otherStatus, 0, 0, S::unavailable},
        {"not requested, enabled", true, false, Status::enabled, 0, 1, S::disabled},
        {"not requested, approval pending", true, false, Status::requiresApproval, 0, 1, S::disabled},
        {"not requested, not registered", true, false, Status::notRegistered, 0, 0, S::disabled},
        {"not requested, not found", true, false, Status::notFound, 0, 0, S::unavailable},
        {"not requested, other", true, false, otherStatus, 0, 0, S::unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = std::make_shared<FakeLoginItem>(c.before);
        LaunchAtLoginController controller(item);
        const auto snapshot = c.reconcile ? controller.reconcile(c.value) : controller.setEnabled(c.value);
        EXPECT_EQ(snapshot, (LaunchAtLoginSnapshot{c.state, std::nullopt}));
        EXPECT_EQ(item->registers, c.registers);
        EXPECT_EQ(item->unregisters, c.unregisters);
    }
}

TEST(LaunchAtLoginControllerOverAService, ReportsTheStatusReadAfterTheCall) {
    using Status = LoginItemServiceStatus;
    for (const auto& [after, state] : std::vector<std::pair<Status, LaunchAtLoginState>>{
             {Status::requiresApproval, LaunchAtLoginState::requiresApproval},
             {Status::notFound, LaunchAtLoginState::unavailable},
             {otherStatus, LaunchAtLoginState::unavailable}}) {
        auto item = std::make_shared<FakeLoginItem>(Status::notRegistered);
        item->afterRegister = after;
        EXPECT_EQ(LaunchAtLoginController(item).setEnabled(true),
                  (LaunchAtLoginSnapshot{state, std::nullopt}));
    }
}

TEST(LaunchAtLoginControllerOverAService, AFailedCallIsReportedAndTriedAgainLater) {
    using Status = LoginItemServiceStatus;
    auto item = std::make_shared<FakeLoginItem>(Status::notRegistered);
    item->failure = "requires approval";
    LaunchAtLoginController controller(item);
    EXPECT_EQ(controller.setEnabled(true),
              (LaunchAtLoginSnapshot{LaunchAtLoginState::failed, "requires approval"}));
    EXPECT_EQ(item->current, Status::notRegistered);
    item->failure.reset();
    EXPECT_EQ(controller.reconcile(true),
              (LaunchAtLoginSnapshot{LaunchAtLoginState::enabled, std::nullopt}));
    EXPECT_EQ(item->registers, 2);
    item->failure = "";
    EXPECT_EQ(controller.setEnabled(false), (LaunchAtLoginSnapshot{LaunchAtLoginState::failed, ""}));
}

TEST(LaunchAtLoginState, ReadsExactlyTheFiveRawValues) {
    using S = LaunchAtLoginState;
    for (const auto state : {S::disabled, S::enabled, S::requiresApproval, S::unavailable, S::failed}) {
        EXPECT_EQ(parseLaunchAtLoginState(toString(state)), state);
    }
    EXPECT_EQ(parseLaunchAtLoginState("requires_approval"), S::requiresApproval);
    for (const std::string_view other : {"", "requiresApproval", "Enabled", "enabled ", "unknown"}) {
        EXPECT_EQ(parseLaunchAtLoginState(other), std::nullopt) << other;
    }
}

TEST(LaunchAtLoginControllerWithoutItem, IsUnavailable) {
    LaunchAtLoginController controller;
    for (const bool value : {true, false}) {
        EXPECT_EQ(controller.reconcile(value),
                  (LaunchAtLoginSnapshot{LaunchAtLoginState::unavailable, std::nullopt}));
        EXPECT_EQ(controller.setEnabled(value),
                  (LaunchAtLoginSnapshot{LaunchAtLoginState::unavailable, std::nullopt}));
    }
}

} // namespace
} // namespace launch_at_login_controller_tests
} // namespace quandrel
