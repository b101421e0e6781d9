#include "App/Presentation/Settings/SettingsDisplayPage.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel {

namespace {

const ScreenOfferFrame* offer(const std::optional<ScreenSnapshot>& screen) {
    return screen && screen->offer ? &*screen->offer : nullptr;
}

} // namespace

std::string settingsClientOfferMode(const std::optional<ScreenSnapshot>& screen) {
    const auto* current = offer(screen);
    if (current == nullptr) {
        return Strings::screenWaitingForHost();
    }
    return current->mode == "mirror" ? Strings::screenMirror() : Strings::screenExtend();
}

std::string settingsClientOfferResolution(const std::optional<ScreenSnapshot>& screen) {
    const auto* current = offer(screen);
    if (current == nullptr || !current->sourceWidth || !current->sourceHeight) {
        return Strings::screenHostDecides();
    }
    return std::to_string(*current->sourceWidth) + " \u00d7 " + std::to_string(*current->sourceHeight);
}

std::string settingsClientOfferFrameRate(const std::optional<ScreenSnapshot>& screen) {
    const auto* current = offer(screen);
    if (current == nullptr) {
        return Strings::screenHostDecides();
    }
    // A client counts a missing rate as 30, not the host's default.
    return std::to_string(current->targetFPS.value_or(30)) + " FPS";
}

SettingsDisplayPage settingsDisplayPage(const AppPreferences& preferences,
                                              const std::optional<ScreenSnapshot>& screen,
                                              bool isActiveClient) {
    SettingsDisplayPage page;
    page.clientVariant = isActiveClient;
    if (isActiveClient) {
        page.clientMode = settingsClientOfferMode(screen);
        page.clientResolution = settingsClientOfferResolution(screen);
        page.clientFrameRate = settingsClientOfferFrameRate(screen);
        return page;
    }
    page.frameRates = {
        {Strings::frameRate30Title(), Strings::balanced(), preferences.hostScreenTargetFPS == 30, 30, {}},
        {Strings::frameRate60Title(), Strings::smoother(), preferences.hostScreenTargetFPS == 60, 60, {}},
    };
    for (const auto& resolution : ScreenResolution::supported) {
        page.resolutions.push_back({resolution.label(), std::nullopt,
                                    resolution.width == preferences.extendResolutionWidth, resolution.width,
                                    "settings.extendResolution." + std::to_string(resolution.width)});
    }
    page.cardsLocked = screen && screen->settingsLocked();
    page.allowControlRequests = preferences.allowControlRequests;
    return page;
}

} // namespace quandrel
