#pragma once

// The release channel the build was made for. Least form until the build facts
// name one: every build reports "unknown".

#include <array>
#include <optional>
#include <string_view>

namespace quandrel {

enum class MacReleaseChannel { shared, stable, privateBeta, development, unknown };

namespace MacReleaseChannels {
inline constexpr std::array allCases = {MacReleaseChannel::shared, MacReleaseChannel::stable,
                                        MacReleaseChannel::privateBeta, MacReleaseChannel::development,
                                        MacReleaseChannel::unknown};
inline constexpr std::array<std::string_view, 5> words = {"shared", "stable", "private_beta", "development",
                                                          "unknown"};
inline MacReleaseChannel current() {
    return MacReleaseChannel::unknown;
}
} // namespace MacReleaseChannels

inline std::string_view toString(MacReleaseChannel channel) {
    return MacReleaseChannels::words[static_cast<std::size_t>(channel)];
}

inline std::optional<MacReleaseChannel> parseMacReleaseChannel(std::string_view rawValue) {
    for (std::size_t i = 0; i < MacReleaseChannels::words.size(); ++i) {
        if (MacReleaseChannels::words[i] == rawValue) {
            return MacReleaseChannels::allCases[i];
        }
    }
    return std::nullopt;
}

} // namespace quandrel
