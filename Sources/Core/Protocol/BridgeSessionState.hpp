#pragma once

// The small vocabulary of a bridge session with a desktop host: the state its
// state frames name, where an endpoint came from and what a discovery screen shows.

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

// Never written to JSON.
enum class BridgeSessionEndpointSource { discovered, manual };

inline constexpr std::array allBridgeSessionEndpointSources = {BridgeSessionEndpointSource::discovered,
                                                               BridgeSessionEndpointSource::manual};

std::string_view toString(BridgeSessionEndpointSource source) noexcept;
std::optional<BridgeSessionEndpointSource> parseBridgeSessionEndpointSource(std::string_view text) noexcept;

// Never written to JSON.
enum class BridgeDiscoveryUXStatus {
    localNetworkPermissionNeeded,
    browsing,
    hostFound,
    noHostsFound,
    staleExpired,
    manualFallback,
    permissionDenied,
};

inline constexpr std::array allBridgeDiscoveryUXStatuses = {
    BridgeDiscoveryUXStatus::localNetworkPermissionNeeded,
    BridgeDiscoveryUXStatus::browsing,
    BridgeDiscoveryUXStatus::hostFound,
    BridgeDiscoveryUXStatus::noHostsFound,
    BridgeDiscoveryUXStatus::staleExpired,
    BridgeDiscoveryUXStatus::manualFallback,
    BridgeDiscoveryUXStatus::permissionDenied,
};

std::string_view toString(BridgeDiscoveryUXStatus status) noexcept;
std::optional<BridgeDiscoveryUXStatus> parseBridgeDiscoveryUXStatus(std::string_view text) noexcept;

} // namespace quandrel
