#include "QuandrelMacUnified/MacReleaseChannel.hpp"

#include "BuildFacts.hpp"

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

MacReleaseChannel MacReleaseChannels::current() noexcept {
    return parseMacReleaseChannel(buildfacts::releaseChannel).value_or(MacReleaseChannel::unknown);
}

} // namespace quandrel
