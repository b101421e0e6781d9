#include "QuandrelMacApp/Presentation/Settings/MacSettingsDisplayPage.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

namespace {

const MacUnifiedScreenOfferFrame* offer(const std::optional<MacUnifiedScreenSnapshot>& screen) {
    return screen && screen->offer ? &*screen->offer : nullptr;
}

} // namespace

std::string macSettingsClientOfferMode(const std::optional<MacUnifiedScreenSnapshot>& screen) {
    const auto* current = offer(screen);
    if (current == nullptr) {
        return MacStrings::screenWaitingForHost();
    }
    return current->mode == "mirror" ? MacStrings::screenMirror() : MacStrings::screenExtend();
}

std::string macSettingsClientOfferResolution(const std::optional<MacUnifiedScreenSnapshot>& screen) {
    const auto* current = offer(screen);
    if (current == nullptr || !current->sourceWidth || !current->sourceHeight) {
        return MacStrings::screenHostDecides();
    }
    return std::to_string(*current->sourceWidth) + " \u00d7 " + std::to_string(*current->sourceHeight);
}

std::string macSettingsClientOfferFrameRate(const std::optional<MacUnifiedScreenSnapshot>& screen) {
    const auto* current = offer(screen);
    if (current == nullptr) {
        return MacStrings::screenHostDecides();
    }
    // A client counts a missing rate as 30, not the host's default.
    return std::to_string(current->targetFPS.value_or(30)) + " FPS";
}

MacSettingsDisplayPage macSettingsDisplayPage(const MacUnifiedAppPreferences& preferences,
                                              const std::optional<MacUnifiedScreenSnapshot>& screen,
                                              bool isActiveClient) {
    MacSettingsDisplayPage page;
    page.clientVariant = isActiveClient;
    if (isActiveClient) {
        page.clientMode = macSettingsClientOfferMode(screen);
        page.clientResolution = macSettingsClientOfferResolution(screen);
        page.clientFrameRate = macSettingsClientOfferFrameRate(screen);
        return page;
    }
    page.frameRates = {
        {MacStrings::frameRate30Title(), MacStrings::balanced(), preferences.hostScreenTargetFPS == 30, 30, {}},
        {MacStrings::frameRate60Title(), MacStrings::smoother(), preferences.hostScreenTargetFPS == 60, 60, {}},
    };
    for (const auto& resolution : MacUnifiedScreenResolution::supported) {
        page.resolutions.push_back({resolution.label(), std::nullopt,
                                    resolution.width == preferences.extendResolutionWidth, resolution.width,
                                    "settings.extendResolution." + std::to_string(resolution.width)});
    }
    page.cardsLocked = screen && screen->settingsLocked();
    page.allowControlRequests = preferences.allowControlRequests;
    return page;
}

} // namespace quandrel
