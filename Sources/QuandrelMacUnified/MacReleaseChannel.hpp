#pragma once

// The release channel the build was made for.

#include <array>
#include <optional>
#include <string_view>

namespace quandrel {

enum class MacReleaseChannel { shared, stable, privateBeta, development, unknown };

inline constexpr std::array allMacReleaseChannels = {
    MacReleaseChannel::shared, MacReleaseChannel::stable, MacReleaseChannel::privateBeta,
    MacReleaseChannel::development, MacReleaseChannel::unknown};

// "shared", "stable", "private_beta", "development", "unknown".
std::string_view toString(MacReleaseChannel channel) noexcept;
std::optional<MacReleaseChannel> parseMacReleaseChannel(std::string_view text) noexcept;

struct MacReleaseChannels {
    // The build's channel; a build setting that names no channel is `unknown`.
    static MacReleaseChannel current() noexcept;
};

} // namespace quandrel
