#include "QuandrelMacUnified/Product/MacReleaseChannel.hpp"

#include <utility>

namespace quandrel {

namespace {

constexpr std::array<std::pair<MacReleaseChannel, std::string_view>, 5> channelTexts = {{
    {MacReleaseChannel::shared, "shared"},
    {MacReleaseChannel::stable, "stable"},
    {MacReleaseChannel::privateBeta, "private_beta"},
    {MacReleaseChannel::development, "development"},
    {MacReleaseChannel::unknown, "unknown"},
}};

} // namespace

std::string_view toString(MacReleaseChannel channel) noexcept {
    for (const auto& [value, text] : channelTexts) {
        if (value == channel) {
            return text;
        }
    }
    return "unknown";
}

std::optional<MacReleaseChannel> parseMacReleaseChannel(std::string_view text) noexcept {
    for (const auto& [value, name] : channelTexts) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

MacReleaseChannel MacReleaseChannels::resolve(const std::optional<std::string>& text) noexcept {
    if (!text) {
        return MacReleaseChannel::unknown;
    }
    return parseMacReleaseChannel(*text).value_or(MacReleaseChannel::unknown);
}

MacReleaseChannel MacReleaseChannels::current(const platform::BundleInfo& bundle) {
    return resolve(bundle.text(channelKey));
}

MacReleaseChannel MacReleaseChannels::current() {
    return current(platform::BundleInfo::main());
}

bool MacReleaseChannels::isPrivateBeta(const platform::BundleInfo& bundle) {
    return current(bundle) == MacReleaseChannel::privateBeta;
}

bool MacReleaseChannels::isPrivateBeta() {
    return isPrivateBeta(platform::BundleInfo::main());
}

std::optional<std::string> MacReleaseChannels::betaWave(const platform::BundleInfo& bundle) {
    if (!isPrivateBeta(bundle)) {
        return std::nullopt;
    }
    return bundle.text(betaWaveKey);
}

std::optional<std::string> MacReleaseChannels::betaWave() {
    return betaWave(platform::BundleInfo::main());
}

} // namespace quandrel
