#pragma once

// The release channel the build was made for, read from the application's
// app-info.json on every access.

#include "Platform/Bundle/Bundle.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class ReleaseChannel { shared, stable, privateBeta, development, unknown };

inline constexpr std::array allReleaseChannels = {
    ReleaseChannel::shared, ReleaseChannel::stable, ReleaseChannel::privateBeta,
    ReleaseChannel::development, ReleaseChannel::unknown};

// "shared", "stable", "private_beta", "development", "unknown".
std::string_view toString(ReleaseChannel channel) noexcept;
std::optional<ReleaseChannel> parseReleaseChannel(std::string_view text) noexcept;

struct ReleaseChannels {
    static constexpr std::string_view channelKey = "QVReleaseChannel";
    static constexpr std::string_view betaWaveKey = "QVBetaWave";

    // Exactly one of the four channel words gives that channel; anything else,
    // "unknown" and no text included, gives `unknown`.
    static ReleaseChannel resolve(const std::optional<std::string>& text) noexcept;
    // The channel the build names.
    static ReleaseChannel current(const platform::BundleInfo& bundle);
    static ReleaseChannel current();
    static bool isPrivateBeta(const platform::BundleInfo& bundle);
    static bool isPrivateBeta();
    // The beta wave label of a private-beta build, unchanged; none for any other build.
    static std::optional<std::string> betaWave(const platform::BundleInfo& bundle);
    static std::optional<std::string> betaWave();
};

} // namespace quandrel
