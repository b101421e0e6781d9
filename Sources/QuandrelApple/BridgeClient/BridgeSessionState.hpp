#pragma once

// The state of a bridge session with a desktop host, as its state frames name it.

#include <array>
#include <optional>
#include <string_view>

namespace quandrel {

enum class BridgeSessionState {
    noDevice,
    discovering,
    connecting,
    pairedOnline,
    pairedOffline,
    reconnecting,
    failed,
    removed,
    closed,
};

inline constexpr std::array allBridgeSessionStates = {
    BridgeSessionState::noDevice,     BridgeSessionState::discovering,   BridgeSessionState::connecting,
    BridgeSessionState::pairedOnline, BridgeSessionState::pairedOffline, BridgeSessionState::reconnecting,
    BridgeSessionState::failed,       BridgeSessionState::removed,       BridgeSessionState::closed,
};

std::string_view toString(BridgeSessionState state) noexcept;
// Exact and case-sensitive; none for any other text.
std::optional<BridgeSessionState> parseBridgeSessionState(std::string_view text) noexcept;

} // namespace quandrel
