#include "App/Shell/QuandrelAppEntry.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quandrel {

bool QuandrelAppEntry::isBackgroundLaunch(std::span<const std::string> arguments) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& argument) { return argument == backgroundLaunchArgument; });
}

std::uint16_t QuandrelAppEntry::listenerPort(const char* variable, std::uint16_t standard) {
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

std::string QuandrelAppEntry::usage() {
    const std::string text =
        "Usage: quandrel [option]\n"
        "Starts the application, or shows the window of the one already running.\n\n"
        "Options:\n"
        "  --help       print this help and end\n"
        "  --version    print the version and end\n"
        "  Qt's own options (-platform, -style, -display, -name, -reverse, ...) are Qt's\n\n"
        "Environment:\n"
        "  DISPLAY                        the X11 display it opens (required unless -display names one)\n"
        "  QUANDREL_INTERFACE=<name>      a network interface to use and prefer (a bridge, a VM's card)\n\n"
        "The application needs an X11 display (or XWayland).\n\n"
        "For tests and development (not needed by hand):\n"
        "  -QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER   offer connecting to another computer\n"
        "  QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER=1  as the option above\n"
        "  QUANDREL_LISTENER_PORT=<1-65535>          the workspace listener's port (default 48225)\n"
        "  QUANDREL_DEBUG=1                          diagnostic lines on standard error too\n";
    // The login item's own option is left out: nobody types it.
    return text;
}

namespace {

// The first argument that decides the start: "--help", "-h", "--version" or an option
// neither ours nor Qt's; read in order, Qt's options taking their values along.
std::optional<std::string_view> decidingArgument(std::span<const std::string> arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument.size() < 2 || argument[0] != '-') {
            continue; // not an option (Qt leaves these to the program too)
        }
        if (argument == "--help" || argument == "-h" || argument == "--version") {
            return argument;
        }
        if (argument == QuandrelAppEntry::backgroundLaunchArgument ||
            argument == "-QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER") {
            continue;
        }
        std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
        const auto equals = name.find('=');
        const bool inlineValue = equals != std::string_view::npos;
        name = name.substr(0, equals);
        const auto qt = std::find_if(std::begin(qtOptions), std::end(qtOptions),
                                     [name](const QtOption& option) { return option.name == name; });
        if (qt == std::end(qtOptions) || (inlineValue && !qt->takesValue)) {
            return argument;
        }
        if (qt->takesValue && !inlineValue) {
            ++i;
        }
    }
    return std::nullopt;
}

// The name of a Qt option "-<name>", "--<name>", "-<name>=<value>" or "--<name>=<value>",
// and its inline value; nothing for an argument that is no option.
struct OptionParts {
    std::string_view name;
    std::optional<std::string_view> value;
};
std::optional<OptionParts> optionParts(std::string_view argument) {
    if (argument.size() < 2 || argument[0] != '-') {
        return std::nullopt;
    }
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos) {
        return OptionParts{argument, std::nullopt};
    }
    return OptionParts{argument.substr(0, equals), argument.substr(equals + 1)};
}

// Whether Qt takes the argument after this one along as its value.
bool takesNextAlong(const std::optional<OptionParts>& parts) {
    if (!parts || parts->value) {
        return false;
    }
    return std::any_of(std::begin(qtOptions), std::end(qtOptions), [&parts](const QtOption& option) {
        return option.takesValue && option.name == parts->name;
    });
}

// The value of the last "-<name> <value>" or "-<name>=<value>" (one dash or two).
std::optional<std::string> lastQtValue(std::span<const std::string> arguments, std::string_view name) {
    std::optional<std::string> value;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const auto parts = optionParts(arguments[i]);
        if (parts && parts->name == name && parts->value) {
            value = std::string(*parts->value);
        } else if (parts && parts->name == name && i + 1 < arguments.size()) {
            value = arguments[i + 1];
        }
        if (takesNextAlong(parts)) {
            ++i;
        }
    }
    return value;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return result;
}

} // namespace

std::optional<std::string> QuandrelAppEntry::unknownOption(std::span<const std::string> arguments) {
    const auto deciding = decidingArgument(arguments);
    if (!deciding || *deciding == "--help" || *deciding == "-h" || *deciding == "--version") {
        return std::nullopt;
    }
    return std::string(*deciding);
}

std::optional<std::string>
QuandrelAppEntry::commandLineAnswer(std::span<const std::string> arguments,
                                       const std::function<std::string()>& version) {
    const auto deciding = decidingArgument(arguments);
    if (deciding == "--version") {
        return std::string(mainWindowTitle) + " " + version() + "\n";
    }
    if (deciding == "--help" || deciding == "-h") {
        return usage();
    }
    return std::nullopt;
}

std::vector<std::string> QuandrelAppEntry::qtArguments(std::span<const std::string> arguments,
                                                           const char* platformVariable) {
    std::vector<std::string> result;
    bool platformNamed = platformVariable != nullptr && platformVariable[0] != '\0';
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto parts = i == 0 ? std::nullopt : optionParts(arguments[i]);
        if (parts && (parts->name == "display" || parts->name == "platform")) {
            if (parts->value && parts->value->empty()) {
                continue; // names nothing; Qt would try a platform without a name
            }
            platformNamed = platformNamed || parts->name == "platform";
            if (parts->value) {
                result.push_back("-" + std::string(parts->name));
                result.emplace_back(*parts->value);
                continue;
            }
        }
        result.push_back(arguments[i]);
        // Qt takes the next argument along, whatever it is.
        if (takesNextAlong(parts) && i + 1 < arguments.size()) {
            result.push_back(arguments[++i]);
        }
    }
    if (!platformNamed && !result.empty()) {
        result.insert(result.begin() + 1, {"-platform", "xcb"});
    }
    return result;
}

std::optional<std::string> QuandrelAppEntry::lastOptionValue(std::span<const std::string> arguments,
                                                                std::string_view name) {
    return lastQtValue(arguments, name);
}

std::string QuandrelAppEntry::qtPlatform(std::span<const std::string> arguments, const char* environment) {
    if (auto named = lastQtValue(arguments, "platform")) {
        return std::move(*named);
    }
    return environment != nullptr ? environment : "";
}

std::string QuandrelAppEntry::x11Display(std::span<const std::string> arguments, const char* environment) {
    // An empty name makes xcb read DISPLAY.
    if (auto named = lastQtValue(arguments, "display"); named && !named->empty()) {
        return std::move(*named);
    }
    return environment != nullptr ? environment : "";
}

std::optional<std::string> QuandrelAppEntry::missingPlatform(const std::string& platform,
                                                                std::span<const std::string> installed) {
    std::vector<std::string> names;
    for (const auto& name : installed) {
        names.push_back(lowered(name));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string_view entries = platform;
    std::string asked;
    while (true) {
        const auto end = entries.find(';');
        const auto entry = entries.substr(0, end);
        const auto name = entry.substr(0, entry.find(':'));
        if (std::binary_search(names.begin(), names.end(), lowered(name))) {
            return std::nullopt;
        }
        if (!name.empty()) {
            asked.append(asked.empty() ? "\"" : ", \"").append(name).append("\"");
        }
        if (end == std::string_view::npos) {
            break;
        }
        entries.remove_prefix(end + 1);
    }
    std::string text(commandName);
    text.append(": Qt has no platform ").append(asked.empty() ? "\"\"" : asked).append(" on this computer (it has ");
    if (names.empty()) {
        text.append("none");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        text.append(i == 0 ? "" : ", ").append(names[i]);
    }
    text.append("); ").append(mainWindowTitle);
    text.append(" needs X11 or XWayland: start it without -platform and QT_QPA_PLATFORM, or with -platform xcb");
    return text;
}

std::optional<std::string> QuandrelAppEntry::waylandPlatform(const std::string& platform) {
    const std::string_view first = std::string_view(platform).substr(0, platform.find(';'));
    const std::string name = lowered(first.substr(0, first.find(':')));
    if (!name.starts_with("wayland")) {
        return std::nullopt;
    }
    std::string text(commandName);
    text.append(": Qt's Wayland platform \"").append(first.substr(0, first.find(':'))).append("\" is not supported; ");
    text.append(mainWindowTitle);
    text.append(" needs X11 or XWayland: start it without -platform and QT_QPA_PLATFORM, or with -platform xcb");
    return text;
}

bool QuandrelAppEntry::needsX11(const char* platform) {
    if (platform == nullptr || platform[0] == '\0') {
        return true;
    }
    // Qt tries each name of a ';' list in turn; one that is not xcb may work without X.
    std::string_view names = platform;
    while (true) {
        const auto end = names.find(';');
        const auto entry = names.substr(0, end);
        if (entry.substr(0, entry.find(':')) != "xcb") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        names.remove_prefix(end + 1);
    }
}

std::optional<std::string> QuandrelAppEntry::displayProblem(const char* display, const char* waylandDisplay,
                                                               const char* platform) {
    if (!needsX11(platform) || (display != nullptr && display[0] != '\0')) {
        return std::nullopt;
    }
    // In the voice of every line the start writes: the command's name first.
    const std::string name = std::string(commandName) + ": " + std::string(mainWindowTitle);
    if (waylandDisplay != nullptr && waylandDisplay[0] != '\0') {
        return name + " needs X11 or XWayland (this Wayland session offers no X11 display: DISPLAY is not set)";
    }
    return name + " needs an X11 display (DISPLAY is not set)";
}

std::string QuandrelAppEntry::unreachableDisplay(const char* display) {
    // Appended in place: g++ 12 at -O3 takes operator+ on the temporary for a copy
    // past the end of its short-string buffer (a false -Warray-bounds).
    std::string text(commandName);
    text.append(": ").append(mainWindowTitle).append(" needs an X11 display (").append(display ? display : "").append(" cannot be opened)");
    return text;
}

std::string QuandrelAppEntry::sweptDisplays(std::size_t count) {
    if (count == 1) {
        return "an extended display left by an earlier run";
    }
    return std::to_string(count) + " extended displays left by earlier runs";
}

bool settingsCommandEnabled(const SettingsCommandState& state) {
    if (state.applicationTerminationPending) {
        return false;
    }
    if (state.hasSupportReportContext) {
        return false;
    }
    return !(state.firstRunFlowPresenting && state.firstRunGateMayPresent);
}

std::string_view toString(MainContentPage page) {
    return page == MainContentPage::firstRun ? "firstRun" : "home";
}

MainContentPage mainContentPage(bool flowPresenting, bool firstRunGateMayPresent) {
    return flowPresenting && firstRunGateMayPresent ? MainContentPage::firstRun : MainContentPage::home;
}

std::string_view scenePhase(bool visible, bool minimized, bool focused) {
    if (!visible || minimized) {
        return "background";
    }
    return focused ? "active" : "inactive";
}

} // namespace quandrel
