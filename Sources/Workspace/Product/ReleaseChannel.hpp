#pragma once

// The release channel the build was made for, read from the application's
// app-info.json on every access.

#include "Platform/Bundle/Bundle.hpp"

#include <array>
#include <optional>
#include <string>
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
    static constexpr std::string_view channelKey = "QVReleaseChannel";
    static constexpr std::string_view betaWaveKey = "QVBetaWave";

    // Exactly one of the four channel words gives that channel; anything else,
    // "unknown" and no text included, gives `unknown`.
    static MacReleaseChannel resolve(const std::optional<std::string>& text) noexcept;
    // The channel the build names.
    static MacReleaseChannel current(const platform::BundleInfo& bundle);
    static MacReleaseChannel current();
    static bool isPrivateBeta(const platform::BundleInfo& bundle);
    static bool isPrivateBeta();
    // The beta wave label of a private-beta build, unchanged; none for any other build.
    static std::optional<std::string> betaWave(const platform::BundleInfo& bundle);
    static std::optional<std::string> betaWave();
};

} // namespace quandrel
