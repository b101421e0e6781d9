#include "QuandrelMacApp/Shell/QuandrelMacAppEntry.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quandrel {

bool QuandrelMacAppEntry::isBackgroundLaunch(std::span<const std::string> arguments) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& argument) { return argument == backgroundLaunchArgument; });
}

std::uint16_t QuandrelMacAppEntry::listenerPort(const char* variable, std::uint16_t standard) {
    if (variable == nullptr) {
        return standard;
    }
    const char* end = variable + std::strlen(variable);
    unsigned value = 0;
    const auto [next, error] = std::from_chars(variable, end, value);
    if (error != std::errc() || next != end || next == variable || value == 0 || value > 65535) {
        return standard;
    }
    return static_cast<std::uint16_t>(value);
}

namespace {

// Qt's own options, with and without their value (-style Fusion, -style=Fusion); Qt
// takes each with one or two dashes. The X11 ones are read by its xcb platform.
struct QtOption {
    std::string_view name;
    bool takesValue;
};
constexpr QtOption qtOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"geometry", true},      {"qwindowtitle", true},  {"title", true},
    {"qwindowicon", true}, {"icon", true},              {"reverse", false},      {"session", true},
    {"testability", false}, {"style", true},            {"stylesheet", true},    {"widgetcount", false},
    {"qdevicepixelratio", true}, {"qmljsdebugger", true}, {"display", true},     {"name", true},
    {"sync", false},      {"nograb", false},            {"dograb", false},       {"visual", true},
    {"cmap", false},
};

} // namespace

std::string QuandrelMacAppEntry::usage() {
    std::string text = "Usage: quandrel [option]\n"
                       "Starts the application, or shows the window of the one already running.\n\n"
                       "Options:\n"
                       "  --help                       print this help and end\n"
                       "  --version                    print the version and end\n"
                       "  ";
    text += backgroundLaunchArgument;
    text += "  start in the tray with no window (the login start)\n"
            "  -QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER  offer connecting to another computer\n"
            "  Qt's own options (-platform, -style, -display, -name, -reverse, ...) are Qt's\n\n"
            "Environment:\n"
            "  QUANDREL_LISTENER_PORT=<1-65535>   the workspace listener's port (default 48225)\n"
            "  QUANDREL_INTERFACE=<name>          a network interface to use and prefer (a bridge, a VM's card)\n"
            "  QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER=1  as the option above\n"
            "  DISPLAY                            the X11 display the windows go to (required)\n\n"
            "The application needs an X11 display (or XWayland).\n";
    return text;
}

std::optional<std::string> QuandrelMacAppEntry::unknownOption(std::span<const std::string> arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument.size() < 2 || argument[0] != '-') {
            continue; // not an option (Qt leaves these to the program too)
        }
        if (argument == "--help" || argument == "-h" || argument == "--version" ||
            argument == backgroundLaunchArgument || argument == "-QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER") {
            continue;
        }
        std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
        const auto equals = name.find('=');
        const bool inlineValue = equals != std::string_view::npos;
        name = name.substr(0, equals);
        const auto qt = std::find_if(std::begin(qtOptions), std::end(qtOptions),
                                     [name](const QtOption& option) { return option.name == name; });
        if (qt == std::end(qtOptions) || (inlineValue && !qt->takesValue)) {
            return std::string(argument);
        }
        if (qt->takesValue && !inlineValue) {
            ++i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> QuandrelMacAppEntry::commandLineAnswer(std::span<const std::string> arguments,
                                                                  const std::function<std::string()>& version) {
    if (arguments.size() < 2) {
        return std::nullopt;
    }
    const auto& first = arguments[1];
    if (first == "--version") {
        return std::string(mainWindowTitle) + " " + version() + "\n";
    }
    if (first != "--help" && first != "-h") {
        return std::nullopt;
    }
    return usage();
}

bool QuandrelMacAppEntry::needsX11(const char* platform) {
    return platform == nullptr || platform[0] == '\0' || std::strcmp(platform, "xcb") == 0;
}

std::optional<std::string> QuandrelMacAppEntry::displayProblem(const char* display, const char* waylandDisplay,
                                                               const char* platform) {
    if (!needsX11(platform) || (display != nullptr && display[0] != '\0')) {
        return std::nullopt;
    }
    const std::string name(mainWindowTitle);
    if (waylandDisplay != nullptr && waylandDisplay[0] != '\0') {
        return name + " needs X11 or XWayland (this Wayland session offers no X11 display: DISPLAY is not set)";
    }
    return name + " needs an X11 display (DISPLAY is not set)";
}

std::string QuandrelMacAppEntry::unreachableDisplay(const char* display) {
    // Appended in place: g++ 12 at -O3 takes operator+ on the temporary for a copy
    // past the end of its short-string buffer (a false -Warray-bounds).
    std::string text(mainWindowTitle);
    text.append(" needs an X11 display (").append(display ? display : "").append(" cannot be opened)");
    return text;
}

bool macSettingsCommandEnabled(const MacSettingsCommandState& state) {
    if (state.applicationTerminationPending) {
        return false;
    }
    if (state.hasSupportReportContext) {
        return false;
    }
    return !(state.firstRunFlowPresenting && state.firstRunGateMayPresent);
}

std::string_view toString(MacMainContentPage page) {
    return page == MacMainContentPage::firstRun ? "firstRun" : "home";
}

MacMainContentPage macMainContentPage(bool flowPresenting, bool firstRunGateMayPresent) {
    return flowPresenting && firstRunGateMayPresent ? MacMainContentPage::firstRun : MacMainContentPage::home;
}

std::string_view macScenePhase(bool visible, bool minimized, bool focused) {
    if (!visible || minimized) {
        return "background";
    }
    return focused ? "active" : "inactive";
}

} // namespace quandrel
