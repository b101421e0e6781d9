#pragma once

// The rules of the application's entry and its one window scene: the launch
// mode, the Settings command, the page the main window shows, the scene phase.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct QuandrelAppEntry {
    // The program's name as people type it (bin/quandrel), in every message and as the
    // process's name.
    static constexpr std::string_view commandName = "quandrel";
    // The argument the login-item launcher passes.
    static constexpr std::string_view backgroundLaunchArgument = "--tessaly-background-launch";
    static constexpr std::string_view mainWindowTitle = "Zorvalis";
    static constexpr std::string_view mainWindowIdentifier = "main";
    static constexpr std::string_view splashWindowTitle = "Zorvalis Splash";
    static constexpr int mainWindowWidth = 900;
    static constexpr int mainWindowHeight = 620;

    // True when one argument equals the background argument exactly, at any position.
    static bool isBackgroundLaunch(std::span<const std::string> arguments);

    // The workspace listener's port: `standard`, or the value of QUANDREL_LISTENER_PORT
    // when that is a whole number from 1 to 65535 (a second instance on one machine,
    // as in the two-application checks); anything else keeps `standard`.
    static std::uint16_t listenerPort(const char* variable, std::uint16_t standard);

    // What "--help" or "--version" prints, answered without a display, when it is the
    // first of the arguments that decide (ours and unknown options, read in order with
    // Qt's own options and their values passed over); nothing for any other start.
    static std::optional<std::string> commandLineAnswer(std::span<const std::string> arguments,
                                                        const std::function<std::string()>& version);
    // The usage "--help" prints.
    static std::string usage();
    // The option that is neither ours nor Qt's (-platform, -style, -display, --reverse and
    // the like, with their values) when it comes before any "--help" or "--version";
    // nothing when there is none. A start that has one ends with exit status 2.
    static std::optional<std::string> unknownOption(std::span<const std::string> arguments);
    // The arguments Qt is given: "-display=<name>" and "-platform=<name>" (one dash or
    // two), which Qt itself would pass over, as "-display <name>" and "-platform <name>";
    // "-platform xcb" added where neither the arguments nor QT_QPA_PLATFORM (`platformVariable`)
    // name a platform, so that Qt never tries another first (a Wayland session's).
    static std::vector<std::string> qtArguments(std::span<const std::string> arguments,
                                                const char* platformVariable);
    // The value of the last "-<name> <value>" or "-<name>=<value>" (one dash or two).
    static std::optional<std::string> lastOptionValue(std::span<const std::string> arguments,
                                                      std::string_view name);
    // The platform Qt starts with the arguments above: the last "-platform <name>" or
    // "-platform=<name>" over QT_QPA_PLATFORM; empty for Qt's default (xcb).
    static std::string qtPlatform(std::span<const std::string> arguments, const char* environment);
    // The X display Qt's xcb platform opens with the arguments above: the last non-empty
    // "-display <name>" or "-display=<name>" over DISPLAY; empty when neither names one.
    // The process's DISPLAY is set to it, so that every connection opens this one.
    static std::string x11Display(std::span<const std::string> arguments, const char* environment);
    // Whether the windows go to an X server: Qt's platform unset or "xcb" (with its
    // options after ':'), alone or as every entry of a ';' list.
    static bool needsX11(const char* platform);
    // The one line a start without an X display prints; nothing when a display is named
    // or another Qt platform was chosen (offscreen in tests).
    static std::optional<std::string> displayProblem(const char* display, const char* waylandDisplay,
                                                     const char* platform);
    // The one line a start prints when `platform` (a ';' list) begins with a Wayland
    // platform ("wayland", "wayland-egl", ...): the windows need X11, and Qt would
    // open native Wayland windows or abort without a compositor; nothing otherwise.
    static std::optional<std::string> waylandPlatform(const std::string& platform);
    // The one line a start prints when no entry of `platform` (a ';' list, options after
    // ':') is one of the platforms Qt has here (`installed`, compared without case):
    // those it has, and that the windows need X11; nothing when one is there.
    static std::optional<std::string> missingPlatform(const std::string& platform,
                                                      std::span<const std::string> installed);
    static std::string unreachableDisplay(const char* display);
    // What the start's sweep removed, in words: "an extended display left by an earlier run".
    static std::string sweptDisplays(std::size_t count);
};

// Whether the Settings command can be chosen.
struct SettingsCommandState {
    bool applicationTerminationPending = false;
    bool hasSupportReportContext = false;
    bool firstRunFlowPresenting = false;
    bool firstRunGateMayPresent = false;
};
bool settingsCommandEnabled(const SettingsCommandState& state);

// The page that fills the main window.
enum class MainContentPage { firstRun, home };
std::string_view toString(MainContentPage page);
MainContentPage mainContentPage(bool flowPresenting, bool firstRunGateMayPresent);

// The scene phase as the model is told it: focused "active", shown "inactive",
// hidden or minimised "background".
std::string_view scenePhase(bool visible, bool minimized, bool focused);

} // namespace quandrel
