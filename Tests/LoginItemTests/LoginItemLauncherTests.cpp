#include "LoginItem/LoginItemLauncher.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace quandrel {
namespace login_item_launcher_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeIdentifier(const fs::path& folder, const std::string& identifier) {
    writeText(folder / "app-info.json", "{\"CFBundleIdentifier\": \"" + identifier + "\"}");
}

// A launcher over a manual clock: every wait step moves the clock by the step.
struct ScriptedLauncher {
    testing::TemporaryFolder folder;
    Clock::time_point clock{};
    int steps = 0;
    int opens = 0;
    fs::path openedApplication;
    std::vector<std::string> openedArguments;
    // What the start does with its completion; none: keeps it pending.
    std::function<void(LoginItemLauncherSystem::Completion)> onOpen;
    std::function<void()> onNow;
    std::function<void()> onStep;
    LoginItemLauncherSystem::Completion pending;

    ScriptedLauncher() { writeIdentifier(folder.path(), "com.vornik.quandrel.mac"); }

    LoginItemLauncherResult run(LaunchResultBox& box) {
        LoginItemLauncherSystem system;
        system.executable = folder.path() / "sub" / ".." / "quandrel-login-item";
        system.open = [this](const fs::path& application, const std::vector<std::string>& arguments,
                             LoginItemLauncherSystem::Completion completion) {
            ++opens;
            openedApplication = application;
            openedArguments = arguments;
            if (onOpen) {
                onOpen(std::move(completion));
            } else {
                pending = std::move(completion);
            }
        };
        system.now = [this] {
            if (onNow) {
                onNow();
            }
            return clock;
        };
        system.waitStep = [this](const LaunchResultBox&, std::chrono::duration<double> step) {
            EXPECT_DOUBLE_EQ(step.count(), 0.05);
            ++steps;
            clock += std::chrono::duration_cast<Clock::duration>(step);
            if (onStep) {
                onStep();
            }
        };
        return runLoginItemLauncher(system, box);
    }
};

TEST(LoginItemLauncher, CompletionBeforeTheWaitMakesNoStep) {
    const struct {
        std::optional<std::string> error;
        LoginItemLauncherResult expected;
    } cases[] = {
        {std::nullopt, {0, ""}},
        {"No such file or directory", {1, "TESSALY_LOGIN_ITEM_LAUNCH_FAILED No such file or directory\n"}},
        // An empty description keeps the blank that belongs to the token.
        {"", {1, "TESSALY_LOGIN_ITEM_LAUNCH_FAILED \n"}},
    };
    for (const auto& c : cases) {
        ScriptedLauncher launcher;
        launcher.onOpen = [&](LoginItemLauncherSystem::Completion completion) { completion(c.error); };
        LaunchResultBox box;
        EXPECT_EQ(launcher.run(box), c.expected) << c.error.value_or("(none)");
        EXPECT_EQ(launcher.steps, 0);
        EXPECT_EQ(launcher.opens, 1);
        // The application beside the launcher, with the one argument.
        EXPECT_EQ(launcher.openedApplication, launcher.folder.path() / "quandrel");
        EXPECT_EQ(launcher.openedArguments, std::vector<std::string>{"--tessaly-background-launch"});
    }
}

TEST(LoginItemLauncher, WaitsInStepsUntilTheCompletionOrTheTimeLimit) {
    // Completion after three steps.
    {
        ScriptedLauncher launcher;
        launcher.onStep = [&] {
            if (launcher.steps == 3) {
                std::exchange(launcher.pending, nullptr)(std::nullopt);
            }
        };
        LaunchResultBox box;
        EXPECT_EQ(launcher.run(box), (LoginItemLauncherResult{0, ""}));
        EXPECT_EQ(launcher.steps, 3);
    }
    // None: 200 steps of 0.05 s make the 10 s, then the time-out.
    {
        ScriptedLauncher launcher;
        LaunchResultBox box;
        EXPECT_EQ(launcher.run(box), (LoginItemLauncherResult{1, "TESSALY_LOGIN_ITEM_LAUNCH_TIMED_OUT\n"}));
        EXPECT_EQ(launcher.steps, 200);
    }
}

TEST(LoginItemLauncher, ACompletionAfterTheLastTimeCheckIsNotATimeOut) {
    for (const std::optional<std::string>& error :
         {std::optional<std::string>(), std::optional<std::string>("x")}) {
        ScriptedLauncher launcher;
        Clock::time_point start{};
        bool first = true;
        // The completion lands just as the clock reads the deadline.
        launcher.onNow = [&] {
            if (first) {
                start = launcher.clock;
                first = false;
            } else if (launcher.clock - start >= 10s && launcher.pending) {
                std::exchange(launcher.pending, nullptr)(error);
            }
        };
        LaunchResultBox box;
        const auto result = launcher.run(box);
        EXPECT_EQ(result.status, error ? 1 : 0);
        EXPECT_EQ(result.standardError, error ? "TESSALY_LOGIN_ITEM_LAUNCH_FAILED x\n" : "");
    }
}

TEST(LoginItemLauncher, AMainFolderWithoutTheIdentifierLaunchesNothing) {
    const std::optional<std::string> infos[] = {
        std::nullopt, // no app-info.json
        "{\"CFBundleIdentifier\": \"com.vornik.quandrel.other\"}",
        "{\"CFBundleIdentifier\": \"com.vornik.quandrel.MAC\"}",
        "{\"CFBundleIdentifier\": 7}",
        "{}",
        "not json",
    };
    for (const auto& info : infos) {
        ScriptedLauncher launcher;
        fs::remove(launcher.folder.path() / "app-info.json");
        if (info) {
            writeText(launcher.folder.path() / "app-info.json", *info);
        }
        LaunchResultBox box;
        EXPECT_EQ(launcher.run(box), (LoginItemLauncherResult{2, "TESSALY_LOGIN_ITEM_INVALID_MAIN_BUNDLE\n"}))
            << info.value_or("(none)");
        EXPECT_EQ(launcher.opens, 0);
    }
}

TEST(LaunchResultBox, AWaitStepEndsAtTheCompletion) {
    LaunchResultBox box;
    std::thread completer([&] { box.complete("late"); });
    // Far longer than the completion takes; returns as soon as it lands.
    while (!box.completed()) {
        box.waitStep(60s);
    }
    completer.join();
    EXPECT_EQ(box.storedError(), "late");
}

// The real program, copied into a folder of its own beside a stub application.
class LoginItemLauncherProgram : public ::testing::Test {
protected:
    testing::TemporaryFolder folder_;
    fs::path app_ = folder_.path() / "app";

    void SetUp() override {
        fs::create_directories(app_);
        fs::copy_file(QUANDREL_LOGIN_ITEM_EXECUTABLE, app_ / "quandrel-login-item");
        // Records its arguments one a line, then appears whole under its final name.
        writeText(app_ / "quandrel", "#!/bin/sh\n"
                                           "out=\"$(dirname \"$0\")/arguments\"\n"
                                           "printf '%s\\n' \"$#\" \"$@\" > \"$out.part\"\n"
                                           "mv \"$out.part\" \"$out\"\n");
        fs::permissions(app_ / "quandrel", fs::perms::owner_all);
    }

    struct Run {
        int status = -1;
        std::string standardError;
    };

    Run launch(const std::string& arguments = "") {
        const auto errors = folder_.path() / "stderr";
        const auto output = testing::runCommand("'" + (app_ / "quandrel-login-item").string() + "' " +
                                                arguments + " 2>'" + errors.string() + "'; echo $?");
        return {std::stoi(output), readText(errors)};
    }

    std::optional<std::string> waitForArguments() {
        const auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline) {
            if (fs::exists(app_ / "arguments")) {
                return readText(app_ / "arguments");
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
};

TEST_F(LoginItemLauncherProgram, StartsTheApplicationInTheBackgroundWhateverItsOwnArguments) {
    writeIdentifier(app_, "com.vornik.quandrel.mac");
    for (const std::string arguments : {"", "--show 'two words'"}) {
        fs::remove(app_ / "arguments");
        const auto run = launch(arguments);
        EXPECT_EQ(run.status, 0) << arguments;
        EXPECT_EQ(run.standardError, "") << arguments;
        EXPECT_EQ(waitForArguments(), "1\n--tessaly-background-launch\n") << arguments;
    }
}

TEST_F(LoginItemLauncherProgram, AnotherOrMissingIdentifierGivesTwoAndLaunchesNothing) {
    for (const std::optional<std::string>& identifier :
         {std::optional<std::string>(), std::optional<std::string>("com.vornik.quandrel"),
          std::optional<std::string>("Com.Vornik.Quandrel.Mac")}) {
        fs::remove(app_ / "app-info.json");
        if (identifier) {
            writeIdentifier(app_, *identifier);
        }
        const auto run = launch();
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.standardError, "TESSALY_LOGIN_ITEM_INVALID_MAIN_BUNDLE\n");
    }
    // A refused run starts nothing, so nothing can arrive later either.
    EXPECT_FALSE(fs::exists(app_ / "arguments"));
    // The same folder with the right identifier does start the stub.
    writeIdentifier(app_, "com.vornik.quandrel.mac");
    ASSERT_EQ(launch().status, 0);
    ASSERT_TRUE(waitForArguments());
    EXPECT_EQ(readText(app_ / "arguments"), "1\n--tessaly-background-launch\n");
}

TEST_F(LoginItemLauncherProgram, AnApplicationThatCannotStartGivesTheSystemsReason) {
    writeIdentifier(app_, "com.vornik.quandrel.mac");
    fs::remove(app_ / "quandrel");
    const auto run = launch();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standardError,
              std::string("TESSALY_LOGIN_ITEM_LAUNCH_FAILED ") + std::strerror(ENOENT) + "\n");
}

} // namespace
} // namespace login_item_launcher_tests
} // namespace quandrel
