#pragma once

// The Display & Control page: the host's frame-rate and resolution cards and
// the remote-control switch, or, while this computer is the client of an active
// workspace, what the sharing computer decided for its current offer.

#include "Workspace/Preferences/AppPreferences.hpp"
#include "Workspace/Screen/Screen.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct SettingsChoice {
    std::string title;
    std::optional<std::string> detail;
    bool selected = false;
    std::int64_t value = 0;
    std::optional<std::string> identifier;

    bool operator==(const SettingsChoice&) const = default;
};

struct SettingsDisplayPage {
    bool clientVariant = false;
    // Host variant.
    std::vector<SettingsChoice> frameRates;
    std::vector<SettingsChoice> resolutions;
    bool cardsLocked = false;
    bool allowControlRequests = false;
    // Client variant.
    std::string clientMode;
    std::string clientResolution;
    std::string clientFrameRate;

    bool operator==(const SettingsDisplayPage&) const = default;
};

std::string settingsClientOfferMode(const std::optional<ScreenSnapshot>& screen);
std::string settingsClientOfferResolution(const std::optional<ScreenSnapshot>& screen);
std::string settingsClientOfferFrameRate(const std::optional<ScreenSnapshot>& screen);
SettingsDisplayPage settingsDisplayPage(const AppPreferences& preferences,
                                              const std::optional<ScreenSnapshot>& screen,
                                              bool isActiveClient);

} // namespace quandrel
