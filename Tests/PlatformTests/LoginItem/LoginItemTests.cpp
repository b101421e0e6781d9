#include "Platform/LoginItem/LoginItem.hpp"

#include "Platform/Files/Files.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quandrel::platform {
namespace login_item_tests {
namespace {

namespace fs = std::filesystem;

constexpr const char* identifier = "com.vornik.quandrel.mac.login-item";

// A temporary XDG_CONFIG_HOME and an executable launcher, both removed afterwards.
class LoginItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quandrel-login-item-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        if (const char* saved = std::getenv("XDG_CONFIG_HOME")) {
            savedConfig_ = saved;
        }
        config_ = root_ / "config";
        ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        launcher_ = makeLauncher(root_ / "bin" / "quandrel-login-item");
    }
    void TearDown() override {
        if (savedConfig_) {
            ::setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        fs::remove_all(root_);
    }

    fs::path makeLauncher(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\nexit 0\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    fs::path entry() const { return config_ / "autostart" / (std::string(identifier) + ".desktop"); }
    void writeEntry(const std::string& text) const {
        fs::create_directories(entry().parent_path());
        std::ofstream(entry()) << text;
    }
    std::string ourExecLine() const { return "Exec=" + desktopEntryExec(launcher_.native()) + "\n"; }
    static std::string read(const fs::path& path) {
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }

    fs::path root_;
    fs::path config_;
    fs::path launcher_;
    std::optional<std::string> savedConfig_;
};

TEST_F(LoginItemTest, StatusOfTheEntry) {
    const std::string head = "[Desktop Entry]\nType=Application\nName=x\n";
    struct Case {
        const char* name;
        std::optional<std::string> text; // absent: no entry
        LoginItemStatus expected;
    };
    const std::vector<Case> cases = {
        {"no entry", std::nullopt, LoginItemStatus::notRegistered},
        {"ours", head + ourExecLine(), LoginItemStatus::enabled},
        {"ours, enabled spelled out", head + ourExecLine() + "X-GNOME-Autostart-enabled=true\n",
         LoginItemStatus::enabled},
        {"hidden", head + ourExecLine() + "Hidden=true\n", LoginItemStatus::notRegistered},
        {"disabled", head + ourExecLine() + "X-GNOME-Autostart-enabled=false\n",
         LoginItemStatus::notRegistered},
        {"another program", head + "Exec=/usr/bin/true\n", LoginItemStatus::notRegistered},
        {"no Exec", head, LoginItemStatus::notRegistered},
        {"damaged", "this is not a desktop entry\n\x01\x02", LoginItemStatus::notRegistered},
    };
    const LoginItem item(identifier, launcher_);
    for (const auto& c : cases) {
        fs::remove(entry());
        if (c.text) {
            writeEntry(*c.text);
        }
        EXPECT_EQ(item.status(), c.expected) << c.name;
    }
}

TEST_F(LoginItemTest, MissingLauncherIsNotFoundWhateverTheEntry) {
    const LoginItem item(identifier, root_ / "bin" / "absent");
    EXPECT_EQ(item.status(), LoginItemStatus::notFound);
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItemStatus::notFound);
}

TEST_F(LoginItemTest, RegisterWritesTheEntryRewritesAStaleOneAndUnregisterRemovesIt) {
    const LoginItem item(identifier, launcher_);
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_NE(read(entry()).find(ourExecLine()), std::string::npos) << read(entry());

    writeEntry("[Desktop Entry]\nType=Application\nExec=/old/launcher\nHidden=true\n");
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_EQ(read(entry()).find("Hidden"), std::string::npos);

    item.unregisterItem();
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.unregisterItem(); // nothing to remove is fine
}

// The entry names the program and its icon, and a desktop's own checker accepts it.
TEST_F(LoginItemTest, TheEntryCarriesItsNameAndIconAndPassesTheDesktopEntryChecker) {
    const LoginItem item(identifier, launcher_, {"Zorvalis", "com.vornik.quandrel"});
    item.registerItem();
    const auto text = read(entry());
    EXPECT_NE(text.find("\nName=Zorvalis\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=com.vornik.quandrel\n"), std::string::npos) << text;
    const std::string command = "desktop-file-validate '" + entry().native() + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    ASSERT_NE(WEXITSTATUS(status), 127) << "desktop-file-validate is missing; run scripts/install-deps";
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(output.find("warning"), std::string::npos) << output;
}

// An entry under an earlier identifier moves to this one when it was on, whatever
// launcher it named, and goes when it was off.
TEST_F(LoginItemTest, AFormerEntryIsAdoptedOnceAndRemoved) {
    const std::string former = "com.example.former";
    const auto formerPath = config_ / "autostart" / (former + ".desktop");
    const LoginItem item(identifier, launcher_, {"Zorvalis", "com.vornik.quandrel"});
    struct Case {
        const char* name;
        std::optional<std::string> text;
        bool adopted;
        LoginItemStatus expected;
    };
    const std::string head = "[Desktop Entry]\nType=Application\nName=x\nExec=/build/old/launcher\n";
    const std::vector<Case> cases = {
        {"none", std::nullopt, false, LoginItemStatus::notRegistered},
        {"on, old path", head, true, LoginItemStatus::enabled},
        {"hidden", head + "Hidden=true\n", true, LoginItemStatus::notRegistered},
        {"disabled", head + "X-GNOME-Autostart-enabled=false\n", true, LoginItemStatus::notRegistered},
        {"damaged", "not an entry\n\x01", true, LoginItemStatus::notRegistered},
    };
    for (const auto& c : cases) {
        fs::remove(entry());
        if (c.text) {
            fs::create_directories(formerPath.parent_path());
            std::ofstream(formerPath) << *c.text;
        }
        EXPECT_EQ(item.adoptFormerEntry(former), c.adopted) << c.name;
        EXPECT_FALSE(fs::exists(formerPath)) << c.name;
        EXPECT_EQ(item.status(), c.expected) << c.name;
        EXPECT_FALSE(item.adoptFormerEntry(former)) << c.name << ": once only";
    }
}

// An entry an earlier install wrote, starting its launcher under the former name, is
// written again to start this one; an entry that is off or starts anything else stays.
TEST_F(LoginItemTest, AnEntryStartingTheFormerLauncherIsRewrittenToStartThisOne) {
    const LoginItem item(identifier, launcher_, {"Zorvalis", "com.vornik.quandrel"});
    const auto former = launcher_.parent_path() / "FormerLauncher";
    const std::string head = "[Desktop Entry]\nType=Application\nName=old\nExec=" + desktopEntryExec(former.native()) + "\n";
    const std::string elsewhere = "[Desktop Entry]\nType=Application\nName=old\nExec=/opt/other/launcher\n";
    struct Case {
        const char* name;
        std::optional<std::string> text;
        bool rewritten;
        LoginItemStatus expected;
    };
    const std::vector<Case> cases = {
        {"none", std::nullopt, false, LoginItemStatus::notRegistered},
        {"on, former launcher", head, true, LoginItemStatus::enabled},
        {"hidden", head + "Hidden=true\n", false, LoginItemStatus::notRegistered},
        {"disabled", head + "X-GNOME-Autostart-enabled=false\n", false, LoginItemStatus::notRegistered},
        {"another program", elsewhere, false, LoginItemStatus::notRegistered},
        {"damaged", "not an entry\n\x01", false, LoginItemStatus::notRegistered},
    };
    for (const auto& c : cases) {
        fs::remove(entry());
        if (c.text) {
            fs::create_directories(entry().parent_path());
            std::ofstream(entry()) << *c.text;
        }
        EXPECT_EQ(item.adoptFormerLauncher(former), c.rewritten) << c.name;
        EXPECT_EQ(item.status(), c.expected) << c.name;
        if (c.text && !c.rewritten) {
            EXPECT_EQ(read(entry()), *c.text) << c.name << ": left as it was";
        }
    }
    EXPECT_FALSE(item.adoptFormerLauncher(launcher_)) << "its own launcher is no former one";
}

TEST_F(LoginItemTest, AFileWhereTheAutostartFolderShouldBeFailsWithItsText) {
    fs::create_directories(config_);
    std::ofstream(config_ / "autostart") << "not a folder";
    const LoginItem item(identifier, launcher_);
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    try {
        item.registerItem();
        FAIL() << "registering succeeded";
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find("failed"), std::string::npos) << error.what();
    }
    EXPECT_EQ(read(config_ / "autostart"), "not a folder");
}

TEST(LoginItemExec, QuotingFollowsTheDesktopEntryRules) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/opt/q/launcher", "\"/opt/q/launcher\""},
        {"/opt/my apps/launcher", "\"/opt/my apps/launcher\""},
        {"/opt/a\"b`c$d\\e", "\"/opt/a\\\"b\\`c\\$d\\\\e\""},
        {"/opt/100%/l", "/bin/sh -c \"exec \\\"\\$0\\\"\" \"/opt/100%%/l\""},
    };
    for (const auto& [program, expected] : cases) {
        EXPECT_EQ(desktopEntryExec(program), expected) << program;
    }
}

// GIO, as a desktop session does, loads the written entry and starts it: the
// launcher at its awkward path is what runs.
TEST_F(LoginItemTest, AnEntryForAnAwkwardPathReadsBackAndStartsThroughGio) {
    const std::vector<std::string> names = {"launcher with space", "100% \"quandrel\" $HOME \\ launcher"};
    for (std::size_t index = 0; index < names.size(); ++index) {
        const fs::path marker = root_ / ("started-" + std::to_string(index));
        const fs::path launcher = root_ / "my apps" / names[index];
        fs::create_directories(launcher.parent_path());
        std::ofstream(launcher) << "#!/bin/sh\nprintf '%s' \"$0\" > " << marker << ".part && mv " << marker
                                << ".part " << marker << "\n";
        fs::permissions(launcher, fs::perms::owner_all);

        const LoginItem item(identifier, launcher);
        item.registerItem();
        ASSERT_EQ(item.status(), LoginItemStatus::enabled) << names[index];

        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
        ASSERT_NE(info, nullptr) << read(entry());
        GError* error = nullptr;
        const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        const std::string failure = error != nullptr ? error->message : "";
        g_clear_error(&error);
        g_object_unref(info);
        ASSERT_TRUE(launched) << failure;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(fs::exists(marker)) << names[index] << "\n" << read(entry());
        EXPECT_EQ(read(marker), launcher.native());
    }
}

} // namespace
} // namespace login_item_tests
} // namespace quandrel::platform
