#include "QuandrelApple/BridgeClient/BridgeSessionState.hpp"

#include <utility>

namespace quandrel {

namespace {

constexpr std::array<std::pair<BridgeSessionState, std::string_view>, allBridgeSessionStates.size()> names = {
    {
        {BridgeSessionState::noDevice, "no_device"},
        {BridgeSessionState::discovering, "discovering"},
        {BridgeSessionState::connecting, "connecting"},
        {BridgeSessionState::pairedOnline, "paired_online"},
        {BridgeSessionState::pairedOffline, "paired_offline"},
        {BridgeSessionState::reconnecting, "reconnecting"},
        {BridgeSessionState::failed, "failed"},
        {BridgeSessionState::removed, "removed"},
        {BridgeSessionState::closed, "closed"},
    }};

} // namespace

std::string_view toString(BridgeSessionState state) noexcept {
    for (const auto& [value, name] : names) {
        if (value == state) {
            return name;
        }
    }
    return {};
}

std::optional<BridgeSessionState> parseBridgeSessionState(std::string_view text) noexcept {
    for (const auto& [value, name] : names) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace quandrel
