#pragma once

// The login item's state as the controller reports it and the settings page shows
// it: plain values, below the shell that produces them.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class MacLaunchAtLoginState { disabled, enabled, requiresApproval, unavailable, failed };

inline constexpr std::array<std::string_view, 5> macLaunchAtLoginStateWords = {
    "disabled", "enabled", "requires_approval", "unavailable", "failed"};

inline std::string_view toString(MacLaunchAtLoginState state) {
    return macLaunchAtLoginStateWords[static_cast<std::size_t>(state)];
}

inline std::optional<MacLaunchAtLoginState> parseMacLaunchAtLoginState(std::string_view text) {
    for (std::size_t i = 0; i < macLaunchAtLoginStateWords.size(); ++i) {
        if (macLaunchAtLoginStateWords[i] == text) {
            return static_cast<MacLaunchAtLoginState>(i);
        }
    }
    return std::nullopt;
}

struct MacLaunchAtLoginSnapshot {
    MacLaunchAtLoginState state = MacLaunchAtLoginState::disabled;
    std::optional<std::string> detail;
    bool operator==(const MacLaunchAtLoginSnapshot&) const = default;
};

} // namespace quandrel
