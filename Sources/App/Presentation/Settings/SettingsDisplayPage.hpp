#pragma once

// The Display & Control page: the host's frame-rate and resolution cards and
// the remote-control switch, or, while this computer is the client of an active
// workspace, what the sharing computer decided for its current offer.

#include "QuandrelMacUnified/Preferences/MacUnifiedAppPreferences.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct MacSettingsChoice {
    std::string title;
    std::optional<std::string> detail;
    bool selected = false;
    std::int64_t value = 0;
    std::optional<std::string> identifier;

    bool operator==(const MacSettingsChoice&) const = default;
};

struct MacSettingsDisplayPage {
    bool clientVariant = false;
    // Host variant.
    std::vector<MacSettingsChoice> frameRates;
    std::vector<MacSettingsChoice> resolutions;
    bool cardsLocked = false;
    bool allowControlRequests = false;
    // Client variant.
    std::string clientMode;
    std::string clientResolution;
    std::string clientFrameRate;

    bool operator==(const MacSettingsDisplayPage&) const = default;
};

std::string macSettingsClientOfferMode(const std::optional<MacUnifiedScreenSnapshot>& screen);
std::string macSettingsClientOfferResolution(const std::optional<MacUnifiedScreenSnapshot>& screen);
std::string macSettingsClientOfferFrameRate(const std::optional<MacUnifiedScreenSnapshot>& screen);
MacSettingsDisplayPage macSettingsDisplayPage(const MacUnifiedAppPreferences& preferences,
                                              const std::optional<MacUnifiedScreenSnapshot>& screen,
                                              bool isActiveClient);

} // namespace quandrel
