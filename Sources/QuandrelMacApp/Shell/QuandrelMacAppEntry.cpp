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
