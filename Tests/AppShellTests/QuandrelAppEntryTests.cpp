#include "Platform/Text/DisplayText.hpp"
#include "App/Shell/SingleInstance.hpp"
#include "App/Shell/QuandrelAppEntry.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sys/stat.h>

namespace quandrel {
namespace quandrel_mac_app_entry_tests {
namespace {

TEST(QuandrelAppEntry, OnlyTheExactBackgroundArgumentAtAnyPositionKeepsTheStartInTheBackground) {
    struct Case {
        std::vector<std::string> arguments;
        bool background;
    };
    for (const auto& c : {
             Case{{"QuandrelMacApp"}, false},
             Case{{"QuandrelMacApp", "--tessaly-background-launch"}, true},
             Case{{"--tessaly-background-launch", "QuandrelMacApp", "-x"}, true},
             Case{{"QuandrelMacApp", "-tessaly-background-launch"}, false},
             Case{{"QuandrelMacApp", "--tessaly-background-launch=1"}, false},
             Case{{"QuandrelMacApp", "--TESSALY-BACKGROUND-LAUNCH"}, false},
             Case{{}, false},
         }) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(QuandrelAppEntry::isBackgroundLaunch(c.arguments), c.background);
    }
}

TEST(QuandrelAppEntry, TheListenerPortIsReplacedOnlyByAWholePortNumber) {
    struct Case {
        const char* variable;
        std::uint16_t port;
    };
    for (const auto& c : {
             Case{nullptr, 48225},
             Case{"48226", 48226},
             Case{"1", 1},
             Case{"65535", 65535},
             Case{"", 48225},
             Case{"0", 48225},
             Case{"65536", 48225},
             Case{"-1", 48225},
             Case{" 48226", 48225},
             Case{"48226x", 48225},
             Case{"99999999999999999999", 48225},
         }) {
        SCOPED_TRACE(c.variable ? c.variable : "(unset)");
        EXPECT_EQ(QuandrelAppEntry::listenerPort(c.variable, 48225), c.port);
    }
}

TEST(QuandrelAppEntry, WithoutAnX11DisplayTheStartSaysWhatItNeedsInOneLine) {
    struct Case {
        const char* display;
        const char* wayland;
        const char* platform;
        std::optional<std::string> problem;
    };
    for (const auto& c : {
             Case{":0", nullptr, nullptr, std::nullopt},
             Case{":0", "wayland-0", "xcb", std::nullopt},
             Case{nullptr, nullptr, nullptr, "quandrel: Zorvalis needs an X11 display (DISPLAY is not set)"},
             Case{"", nullptr, "", "quandrel: Zorvalis needs an X11 display (DISPLAY is not set)"},
             Case{nullptr, "wayland-0", nullptr,
                  "quandrel: Zorvalis needs X11 or XWayland (this Wayland session offers no X11 display: DISPLAY is not set)"},
             Case{nullptr, nullptr, "offscreen", std::nullopt},
         }) {
        SCOPED_TRACE(std::string(c.display ? c.display : "(unset)") + " " + (c.wayland ? c.wayland : "(unset)"));
        const auto problem = QuandrelAppEntry::displayProblem(c.display, c.wayland, c.platform);
        EXPECT_EQ(problem, c.problem);
        if (problem) {
            EXPECT_EQ(problem->find('\n'), std::string::npos);
        }
    }
}

TEST(QuandrelAppEntry, HelpAndVersionAnswerWhereverTheyStandUnlessAnUnknownOptionComesFirst) {
    int asked = 0;
    const auto version = [&asked] {
        ++asked;
        return std::string("1.2.3 (45)");
    };
    using Arguments = std::vector<std::string>;
    for (const auto& arguments :
         {Arguments{"quandrel", "--version"}, Arguments{"quandrel", "-reverse", "--version"},
          Arguments{"quandrel", "-display", ":1", "-platform", "xcb", "--version", "--help"},
          Arguments{"quandrel", "--tessaly-background-launch", "notes.txt", "--version"}}) {
        EXPECT_EQ(QuandrelAppEntry::commandLineAnswer(arguments, version), "Zorvalis 1.2.3 (45)\n")
            << ::testing::PrintToString(arguments);
    }
    for (const auto& arguments : {Arguments{"quandrel", "--help"}, Arguments{"quandrel", "-h"},
                                  Arguments{"quandrel", "--tessaly-background-launch", "--help"},
                                  Arguments{"quandrel", "-style", "Fusion", "-h", "--version"}}) {
        const auto help = QuandrelAppEntry::commandLineAnswer(arguments, version);
        ASSERT_TRUE(help.has_value()) << ::testing::PrintToString(arguments);
        EXPECT_EQ(*help, QuandrelAppEntry::usage());
    }
    // Nothing to answer; a value Qt takes along is no option of ours; an unknown option before wins.
    for (const auto& arguments :
         {Arguments{"quandrel"}, Arguments{"quandrel", "-QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER"},
          Arguments{"quandrel", "-qwindowtitle", "--version"},
          Arguments{"quandrel", "--bogus", "--version"}}) {
        EXPECT_EQ(QuandrelAppEntry::commandLineAnswer(arguments, version), std::nullopt)
            << ::testing::PrintToString(arguments);
    }
    EXPECT_EQ(QuandrelAppEntry::unknownOption(Arguments{"quandrel", "--bogus", "--version"}), "--bogus");
    EXPECT_EQ(QuandrelAppEntry::unknownOption(Arguments{"quandrel", "--version", "--bogus"}),
              std::nullopt);
    EXPECT_EQ(asked, 4);
}

TEST(QuandrelAppEntry, TheHelpKeepsTheTestOptionsApartFromThePersonsOwnAndLeavesOutTheLoginItems) {
    const auto help = QuandrelAppEntry::usage();
    EXPECT_EQ(help.find(QuandrelAppEntry::backgroundLaunchArgument), std::string::npos);
    const auto apart = help.find("For tests and development");
    ASSERT_NE(apart, std::string::npos);
    for (const auto* named : {"--help", "--version", "QUANDREL_INTERFACE", "DISPLAY"}) {
        EXPECT_LT(help.find(named), apart) << named;
    }
    for (const auto* named : {"-QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER", "QUANDREL_LISTENER_PORT"}) {
        EXPECT_GT(help.find(named), apart) << named;
    }
}

TEST(QuandrelAppEntry, ThePlatformAndDisplayAreReadAsQtIsGivenThem) {
    using Arguments = std::vector<std::string>;
    const struct {
        Arguments arguments;
        const char* platformVariable;
        const char* displayVariable;
        std::string platform;
        std::string display;
        bool x11;
    } cases[] = {
        {{"quandrel"}, nullptr, nullptr, "", "", true},
        {{"quandrel"}, "offscreen", ":0", "offscreen", ":0", false},
        // The option wins over the variable; the last of several counts.
        {{"quandrel", "-platform", "offscreen"}, "xcb", nullptr, "offscreen", "", false},
        {{"quandrel", "--platform", "xcb", "-platform", "minimal"}, nullptr, nullptr, "minimal", "", false},
        {{"quandrel", "-platform", "offscreen", "-platform", "xcb"}, "offscreen", nullptr, "xcb", "", true},
        {{"quandrel", "-display", ":1"}, nullptr, nullptr, "", ":1", true},
        {{"quandrel", "--display", ":2", "-display", ":3"}, nullptr, ":0", "", ":3", true},
        // An empty name is xcb's DISPLAY; an option without its value is ignored, as by Qt.
        {{"quandrel", "-display", ""}, nullptr, ":0", "", ":0", true},
        {{"quandrel", "-display"}, nullptr, ":0", "", ":0", true},
        // The inline forms, which Qt is given apart (see qtArguments).
        {{"quandrel", "-platform=offscreen"}, nullptr, nullptr, "offscreen", "", false},
        {{"quandrel", "-display=:930"}, nullptr, ":0", "", ":930", true},
        {{"quandrel", "--display=:4", "-display", ":5"}, nullptr, nullptr, "", ":5", true},
        {{"quandrel", "-display", ":5", "-display=:6"}, nullptr, nullptr, "", ":6", true},
        // Platform options after ':' and a list of fallbacks.
        {{"quandrel", "-platform", "xcb:nograb"}, nullptr, nullptr, "xcb:nograb", "", true},
        {{"quandrel"}, "xcb;offscreen", nullptr, "xcb;offscreen", "", false},
        {{"quandrel"}, "xcb;xcb", nullptr, "xcb;xcb", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto platform = QuandrelAppEntry::qtPlatform(c.arguments, c.platformVariable);
        EXPECT_EQ(platform, c.platform);
        EXPECT_EQ(QuandrelAppEntry::x11Display(c.arguments, c.displayVariable), c.display);
        EXPECT_EQ(QuandrelAppEntry::needsX11(platform.c_str()), c.x11);
    }
    // A display named only by the option is enough; a platform without X needs none.
    EXPECT_EQ(QuandrelAppEntry::displayProblem(":1", nullptr, ""), std::nullopt);
    EXPECT_EQ(QuandrelAppEntry::displayProblem("", nullptr, "offscreen"), std::nullopt);
    EXPECT_EQ(QuandrelAppEntry::unreachableDisplay(":99"),
              "quandrel: Zorvalis needs an X11 display (:99 cannot be opened)");
}

TEST(QuandrelAppEntry, QtIsGivenTheInlineFormsApartAndXcbUnlessAPlatformIsNamed) {
    using Arguments = std::vector<std::string>;
    const struct {
        Arguments arguments;
        const char* platformVariable;
        Arguments given;
    } cases[] = {
        // A Wayland session's default would be tried first: xcb is asked for.
        {{"quandrel"}, nullptr, {"quandrel", "-platform", "xcb"}},
        {{"quandrel", "-display=:930"}, "", {"quandrel", "-platform", "xcb", "-display", ":930"}},
        {{"quandrel", "--display=:1", "-style", "Fusion"}, nullptr,
         {"quandrel", "-platform", "xcb", "-display", ":1", "-style", "Fusion"}},
        // A platform the user names is Qt's to try.
        {{"quandrel"}, "offscreen", {"quandrel"}},
        {{"quandrel", "-platform=wayland"}, nullptr, {"quandrel", "-platform", "wayland"}},
        {{"quandrel", "--platform", "minimal", "-display", ":2"}, nullptr,
         {"quandrel", "--platform", "minimal", "-display", ":2"}},
        // A value Qt takes along is never read as an option.
        {{"quandrel", "-title", "-display=:3"}, "xcb", {"quandrel", "-title", "-display=:3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(QuandrelAppEntry::qtArguments(c.arguments, c.platformVariable), c.given);
    }
}

TEST(QuandrelAppEntry, APlatformQtDoesNotHaveIsOneLineNamingThoseItHas) {
    const std::vector<std::string> installed{"xcb", "offscreen", "minimal", "XCB", "vnc"};
    for (const char* platform : {"xcb", "XCB:nograb", "wayland;xcb", "offscreen"}) {
        EXPECT_EQ(QuandrelAppEntry::missingPlatform(platform, installed), std::nullopt) << platform;
    }
    EXPECT_EQ(QuandrelAppEntry::missingPlatform("wayland", installed),
              "quandrel: Qt has no platform \"wayland\" on this computer (it has minimal, offscreen, vnc, xcb); "
              "Zorvalis needs X11 or XWayland: start it without -platform and QT_QPA_PLATFORM, or with -platform xcb");
    const auto typo = QuandrelAppEntry::missingPlatform("xcbb;wayland-egl:x", installed);
    ASSERT_TRUE(typo.has_value());
    EXPECT_NE(typo->find("no platform \"xcbb\", \"wayland-egl\" on"), std::string::npos) << *typo;
    EXPECT_EQ(typo->find('\n'), std::string::npos);
    EXPECT_NE(QuandrelAppEntry::missingPlatform("xcb", {})->find("(it has none)"), std::string::npos);
}

// A Wayland platform first in the list would open native Wayland windows (or abort
// without a compositor): refused in one line; X11 and the test platforms pass.
TEST(QuandrelAppEntry, AWaylandPlatformFirstIsOneLineNamingWhatTheWindowsNeed) {
    for (const char* platform : {"wayland", "wayland-egl", "Wayland;xcb", "wayland:decoration=none;offscreen"}) {
        const auto problem = QuandrelAppEntry::waylandPlatform(platform);
        ASSERT_TRUE(problem.has_value()) << platform;
        EXPECT_EQ(problem->find('\n'), std::string::npos);
        EXPECT_NE(problem->find("needs X11 or XWayland"), std::string::npos) << *problem;
        EXPECT_NE(problem->find("-platform xcb"), std::string::npos) << *problem;
    }
    EXPECT_EQ(QuandrelAppEntry::waylandPlatform("wayland-egl:x"),
              "quandrel: Qt's Wayland platform \"wayland-egl\" is not supported; Zorvalis needs X11 or XWayland: "
              "start it without -platform and QT_QPA_PLATFORM, or with -platform xcb");
    for (const char* platform : {"", "xcb", "xcb;wayland", "offscreen", "minimal", "vnc"}) {
        EXPECT_EQ(QuandrelAppEntry::waylandPlatform(platform), std::nullopt) << platform;
    }
}

TEST(QuandrelAppEntry, TheSweepSaysWhatItRemovedInWords) {
    EXPECT_EQ(QuandrelAppEntry::sweptDisplays(1), "an extended display left by an earlier run");
    EXPECT_EQ(QuandrelAppEntry::sweptDisplays(2), "2 extended displays left by earlier runs");
}

TEST(QuandrelAppEntry, AnUnknownOptionIsNamedAndQtsOwnOptionsWithTheirValuesPass) {
    const struct {
        std::vector<std::string> arguments;
        std::optional<std::string> unknown;
    } cases[] = {
        {{"quandrel"}, std::nullopt},
        {{"quandrel", "--versio"}, "--versio"},
        {{"quandrel", "--bogus"}, "--bogus"},
        {{"quandrel", "-x"}, "-x"},
        {{"quandrel", "--"}, "--"},
        {{"quandrel", "--tessaly-background-launch", "--bogus", "--other"}, "--bogus"},
        {{"quandrel", "--help", "--version", "-h"}, std::nullopt},
        {{"quandrel", "--tessaly-background-launch", "-QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER"}, std::nullopt},
        {{"quandrel", "--tessaly-background-launch=1"}, "--tessaly-background-launch=1"},
        // Qt's options, with one dash or two, their values taken along (even one that looks like an option).
        {{"quandrel", "-platform", "offscreen", "-style", "Fusion", "--reverse"}, std::nullopt},
        {{"quandrel", "-display", ":3", "-name", "quandrel", "-sync", "--platformtheme", "gtk3"}, std::nullopt},
        {{"quandrel", "-style=Fusion", "--stylesheet=a.qss", "-qmljsdebugger=port:1234"}, std::nullopt},
        {{"quandrel", "-qwindowtitle", "--bogus", "-geometry", "800x600"}, std::nullopt},
        {{"quandrel", "-reverse=yes"}, "-reverse=yes"},
        {{"quandrel", "-platforms", "xcb"}, "-platforms"},
        {{"quandrel", "notes.txt", "-"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments)
            shown += a + " ";
        EXPECT_EQ(QuandrelAppEntry::unknownOption(c.arguments), c.unknown) << shown;
    }
}

TEST(QuandrelAppEntry, SettingsCommandIsDisabledWhileQuittingReportingOrUnderTheFirstRunFlow) {
    struct Case {
        const char* name;
        SettingsCommandState state;
        bool enabled;
    };
    for (const auto& c : {
             Case{"home", {false, false, false, false}, true},
             Case{"terminating", {true, false, false, false}, false},
             Case{"support report open", {false, true, false, false}, false},
             Case{"first-run flow on screen", {false, false, true, true}, false},
             Case{"flow unfinished, gate closed", {false, false, true, false}, true},
             Case{"gate open, flow finished", {false, false, false, true}, true},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settingsCommandEnabled(c.state), c.enabled);
    }
}

TEST(QuandrelAppEntry, PageFollowsTheFlowAndTheGateBothWays) {
    EXPECT_EQ(mainContentPage(true, true), MainContentPage::firstRun);
    EXPECT_EQ(mainContentPage(true, false), MainContentPage::home);
    EXPECT_EQ(mainContentPage(true, true), MainContentPage::firstRun); // the gate opens again
    EXPECT_EQ(mainContentPage(false, true), MainContentPage::home);
    EXPECT_EQ(toString(MainContentPage::firstRun), "firstRun");
}

TEST(QuandrelAppEntry, ScenePhaseIsActiveWhenFocusedInactiveWhenShownElseBackground) {
    EXPECT_EQ(scenePhase(true, false, true), "active");
    EXPECT_EQ(scenePhase(true, false, false), "inactive");
    EXPECT_EQ(scenePhase(false, false, false), "background");
    EXPECT_EQ(scenePhase(true, true, false), "background");
}

TEST(DisplayText, ShowsOutsideTextWithNothingThatHidesOrReordersIt) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    for (const auto& c : {
             Case{"plain", "Anna's Tablet", "Anna's Tablet"},
             Case{"Arabic kept", "\u062C\u0647\u0627\u0632 \u0639\u0644\u064A",
                  "\u062C\u0647\u0627\u0632 \u0639\u0644\u064A"},
             Case{"override", "evil\u202Egnp.exe", "evil\uFFFDgnp.exe"},
             Case{"line feed", "a\nb", "a\uFFFDb"},
             Case{"invalid byte",
                  "a\xFF"
                  "b",
                  "a\uFFFDb"},
             Case{"isolate", "x\u2066y", "x\uFFFDy"},
             Case{"C1 control and separators", "a\u0085b\u2028c\u2029d", "a\uFFFDb\uFFFDc\uFFFDd"},
             Case{"emoji kept", "\U0001F4F1 Phone", "\U0001F4F1 Phone"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::displayText(c.input), c.expected);
    }
    EXPECT_EQ(platform::displayTextInSentence("evil\u202Egnp"), "\u2068evil\uFFFDgnp\u2069");
}

TEST(SingleInstance, ASecondLockIsRefusedUntilTheFirstIsReleased) {
    const testing::TemporaryFolder root;
    const auto folder = root.path() / "quandrel";
    auto outcome = SingleInstance::Outcome::unavailable;
    auto first = SingleInstance::acquire(folder, outcome);
    ASSERT_EQ(outcome, SingleInstance::Outcome::acquired);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_EQ(SingleInstance::acquire(folder, outcome), nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::heldElsewhere);
    first.reset();
    EXPECT_NE(SingleInstance::acquire(folder, outcome), nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::acquired);
}

// Each later start hears an answer that matches the holder's state: starting (the
// request is kept for the handler), running (the handler's acknowledgement), hung (no
// answer in time), quitting, and gone.
TEST(SingleInstance, ALaterStartHearsWhatTheHolderDoesWithItsRequest) {
    const testing::TemporaryFolder root;
    const auto folder = root.path() / "quandrel";
    auto outcome = SingleInstance::Outcome::unavailable;
    auto holder = SingleInstance::acquire(folder, outcome);
    ASSERT_EQ(outcome, SingleInstance::Outcome::acquired);
    std::string detail;
    const auto ask = [&](std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        detail.clear();
        return SingleInstance::requestReopen(folder, timeout, detail);
    };

    // Before any handler: acknowledged at once and kept, then handed over exactly once.
    EXPECT_EQ(ask(), SingleInstance::Answer::acknowledged);
    EXPECT_EQ(ask(), SingleInstance::Answer::acknowledged);
    std::atomic<int> delivered{0};
    holder->setReopenHandler([&](std::function<void()> acknowledge) {
        ++delivered;
        acknowledge();
    });
    EXPECT_EQ(delivered.load(), 1);

    EXPECT_EQ(ask(), SingleInstance::Answer::acknowledged);
    EXPECT_EQ(delivered.load(), 2);

    // A handler that never acknowledges (a main thread that hangs) leaves the requester unanswered.
    std::vector<std::function<void()>> held;
    std::mutex heldMutex;
    holder->setReopenHandler([&](std::function<void()> acknowledge) {
        std::lock_guard lock(heldMutex);
        held.push_back(std::move(acknowledge));
    });
    EXPECT_EQ(ask(std::chrono::milliseconds(300)), SingleInstance::Answer::noAnswer);
    EXPECT_NE(detail.find("no answer"), std::string::npos) << detail;
    {
        std::lock_guard lock(heldMutex);
        held.clear(); // dropped unanswered: the connection closes
    }

    holder->stopTakingReopenRequests();
    EXPECT_EQ(ask(), SingleInstance::Answer::quitting);

    holder.reset();
    EXPECT_FALSE(std::filesystem::exists(folder / std::string(SingleInstance::reopenSocketName)));
    EXPECT_EQ(ask(std::chrono::milliseconds(200)), SingleInstance::Answer::noAnswer);
    EXPECT_FALSE(detail.empty());
}

TEST(SingleInstance, AFolderOthersCanWriteToIsNotTrusted) {
    const testing::TemporaryFolder root;
    const auto folder = root.path() / "quandrel";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0777);
    auto outcome = SingleInstance::Outcome::acquired;
    EXPECT_EQ(SingleInstance::acquire(folder, outcome), nullptr);
    EXPECT_EQ(outcome, SingleInstance::Outcome::unavailable);
}

} // namespace
} // namespace quandrel_mac_app_entry_tests
} // namespace quandrel
