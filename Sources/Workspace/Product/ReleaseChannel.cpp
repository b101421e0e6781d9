#include "Workspace/Product/ReleaseChannel.hpp"

#include <utility>

namespace quandrel {

namespace {

constexpr std::array<std::pair<ReleaseChannel, std::string_view>, 5> channelTexts = {{
    {ReleaseChannel::shared, "shared"},
    {ReleaseChannel::stable, "stable"},
    {ReleaseChannel::privateBeta, "private_beta"},
    {ReleaseChannel::development, "development"},
    {ReleaseChannel::unknown, "unknown"},
}};

} // namespace

std::string_view toString(ReleaseChannel channel) noexcept {
    for (const auto& [value, text] : channelTexts) {
        if (value == channel) {
            return text;
        }
    }
    return "unknown";
}

std::optional<ReleaseChannel> parseReleaseChannel(std::string_view text) noexcept {
    for (const auto& [value, name] : channelTexts) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

ReleaseChannel ReleaseChannels::resolve(const std::optional<std::string>& text) noexcept {
    if (!text) {
        return ReleaseChannel::unknown;
    }
    return parseReleaseChannel(*text).value_or(ReleaseChannel::unknown);
}

ReleaseChannel ReleaseChannels::current(const platform::BundleInfo& bundle) {
    return resolve(bundle.text(channelKey));
}

ReleaseChannel ReleaseChannels::current() {
    return current(platform::BundleInfo::main());
}

bool ReleaseChannels::isPrivateBeta(const platform::BundleInfo& bundle) {
    return current(bundle) == ReleaseChannel::privateBeta;
}

bool ReleaseChannels::isPrivateBeta() {
    return isPrivateBeta(platform::BundleInfo::main());
}

std::optional<std::string> ReleaseChannels::betaWave(const platform::BundleInfo& bundle) {
    if (!isPrivateBeta(bundle)) {
        return std::nullopt;
    }
    return bundle.text(betaWaveKey);
}

std::optional<std::string> ReleaseChannels::betaWave() {
    return betaWave(platform::BundleInfo::main());
}

} // namespace quandrel
