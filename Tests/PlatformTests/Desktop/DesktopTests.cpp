#include "Platform/Desktop/Desktop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quandrel::platform {
namespace desktop_tests {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view displays = "x-apple.systempreferences:com.apple.Displays-Settings.extension";
constexpr std::string_view camera = "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera";
constexpr std::string_view loginItems = "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
constexpr std::string_view screenCapture =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
constexpr std::string_view accessibility =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

// Restores one environment variable when the test ends.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            saved_ = value;
        }
    }
    ~SavedVariable() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Fake settings programs first on PATH; each writes its arguments, one a line,
// to <folder>/<program>.args (renamed into place, so a reader never sees half).
class SettingsOpener : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quandrel-desktop-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "bin");
        for (const char* program : {"gnome-control-center", "systemsettings"}) {
            const auto path = root_ / "bin" / program;
            std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << root_.string() << "/" << program
                                << ".tmp\" && mv \"" << root_.string() << "/" << program << ".tmp\" \""
                                << root_.string() << "/" << program << ".args\"\n";
            fs::permissions(path, fs::perms::owner_all);
        }
        const char* path = std::getenv("PATH");
        ::setenv("PATH",
                 ((root_ / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The arguments the program was started with, once it wrote them.
    std::optional<std::vector<std::string>> startedWith(const std::string& program) const {
        const auto file = root_ / (program + ".args");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(file)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        fs::remove(file);
        return lines;
    }

    SavedVariable savedPath_{"PATH"};
    SavedVariable savedDesktop_{"XDG_CURRENT_DESKTOP"};
    fs::path root_;
};

TEST_F(SettingsOpener, EachDesktopStartsItsOwnSettingsAtThePage) {
    struct Case {
        const char* desktop;
        std::string_view address;
        std::string program;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"GNOME", displays, "gnome-control-center", {"display"}},
        {"GNOME", camera, "gnome-control-center", {"camera"}},
        {"ubuntu:GNOME", displays, "gnome-control-center", {"display"}},
        {"KDE", displays, "systemsettings", {"kcm_kscreen"}},
        {"KDE", loginItems, "systemsettings", {"kcm_autostart"}},
    };
    for (const auto& c : cases) {
        ::setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
        EXPECT_TRUE(openSystemSettings(c.address)) << c.desktop << " " << c.address;
        EXPECT_EQ(startedWith(c.program), c.arguments) << c.desktop << " " << c.address;
    }
}

TEST_F(SettingsOpener, AnAddressWithoutAPageOrAnUnknownDesktopAnswersFalse) {
    struct Case {
        std::optional<const char*> desktop;
        std::string_view address;
    };
    const std::vector<Case> cases = {
        {"GNOME", screenCapture},
        {"GNOME", accessibility},
        {"GNOME", loginItems},
        {"KDE", camera},
        {"KDE", screenCapture},
        {"GNOME", "x-apple.systempreferences:"},
        {"GNOME", ""},
        {"XFCE", displays},
        {"", displays},
        {"gnome", displays},
        {std::nullopt, displays},
    };
    for (const auto& c : cases) {
        if (c.desktop) {
            ::setenv("XDG_CURRENT_DESKTOP", *c.desktop, 1);
        } else {
            ::unsetenv("XDG_CURRENT_DESKTOP");
        }
        EXPECT_FALSE(openSystemSettings(c.address)) << c.desktop.value_or("(unset)") << " " << c.address;
    }
    // Nothing was started for any of them.
    EXPECT_FALSE(fs::exists(root_ / "gnome-control-center.args"));
    EXPECT_FALSE(fs::exists(root_ / "systemsettings.args"));
}

TEST_F(SettingsOpener, AProgramThatIsNotInstalledAnswersFalse) {
    ::setenv("PATH", (root_ / "empty").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    EXPECT_FALSE(openSystemSettings(displays));
    EXPECT_EQ(spawnDetached({}), EINVAL);
}

} // namespace
} // namespace desktop_tests
} // namespace quandrel::platform

namespace quandrel::platform {
namespace desktop_tests {
namespace {

// The caller learns why a start failed, the program's own exec included.
TEST(SpawnDetached, AnswersTheErrorNumberOfWhatFailed) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("quandrel-spawn-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto plain = folder / "plain";
    std::ofstream(plain) << "not a program\n";
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto garbage = folder / "garbage";
    std::ofstream(garbage) << "\x7f"
                              "ELF garbage";
    std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);

    EXPECT_EQ(spawnDetached({(folder / "missing").string()}), ENOENT);
    EXPECT_EQ(spawnDetached({garbage.string()}), ENOEXEC);
    // No execute bit stops root too.
    EXPECT_EQ(spawnDetached({plain.string()}), EACCES);
    EXPECT_EQ(spawnDetached({"/bin/true"}), 0);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace desktop_tests
} // namespace quandrel::platform
