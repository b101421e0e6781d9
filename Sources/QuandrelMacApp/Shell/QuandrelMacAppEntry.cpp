#include "QuandrelMacApp/Shell/QuandrelMacAppEntry.hpp"

#include <algorithm>

namespace quandrel {

bool QuandrelMacAppEntry::isBackgroundLaunch(std::span<const std::string> arguments) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& argument) { return argument == backgroundLaunchArgument; });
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
