#pragma once

// The login item's state as the controller reports it and the settings page shows
// it: plain values, below the shell that produces them.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class LaunchAtLoginState { disabled, enabled, requiresApproval, unavailable, failed };

inline constexpr std::array<std::string_view, 5> launchAtLoginStateWords = {
    "disabled", "enabled", "requires_approval", "unavailable", "failed"};

inline std::string_view toString(LaunchAtLoginState state) {
    return launchAtLoginStateWords[static_cast<std::size_t>(state)];
}

inline std::optional<LaunchAtLoginState> parseLaunchAtLoginState(std::string_view text) {
    for (std::size_t i = 0; i < launchAtLoginStateWords.size(); ++i) {
        if (launchAtLoginStateWords[i] == text) {
            return static_cast<LaunchAtLoginState>(i);
        }
    }
    return std::nullopt;
}

struct LaunchAtLoginSnapshot {
    LaunchAtLoginState state = LaunchAtLoginState::disabled;
    std::optional<std::string> detail;
    bool operator==(const LaunchAtLoginSnapshot&) const = default;
};

} // namespace quandrel
