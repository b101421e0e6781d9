#include "Core/Protocol/BridgeSessionState.hpp"

#include <utility>

namespace quandrel {

namespace {

template <class E, std::size_t N> using Words = std::array<std::pair<E, std::string_view>, N>;

constexpr Words<BridgeSessionState, allBridgeSessionStates.size()> stateWords = {{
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

constexpr Words<BridgeSessionEndpointSource, allBridgeSessionEndpointSources.size()> sourceWords = {{
    {BridgeSessionEndpointSource::discovered, "discovered"},
    {BridgeSessionEndpointSource::manual, "manual"},
}};

constexpr Words<BridgeDiscoveryUXStatus, allBridgeDiscoveryUXStatuses.size()> statusWords = {{
    {BridgeDiscoveryUXStatus::localNetworkPermissionNeeded, "local_network_permission_needed"},
    {BridgeDiscoveryUXStatus::browsing, "browsing"},
    {BridgeDiscoveryUXStatus::hostFound, "host_found"},
    {BridgeDiscoveryUXStatus::noHostsFound, "no_hosts_found"},
    {BridgeDiscoveryUXStatus::staleExpired, "stale_expired"},
    {BridgeDiscoveryUXStatus::manualFallback, "manual_fallback"},
    {BridgeDiscoveryUXStatus::permissionDenied, "permission_denied"},
}};

template <class E, std::size_t N> std::string_view wordOf(const Words<E, N>& words, E value) noexcept {
    for (const auto& [each, word] : words) {
        if (each == value) {
            return word;
        }
    }
    return {};
}

template <class E, std::size_t N>
std::optional<E> valueOf(const Words<E, N>& words, std::string_view text) noexcept {
    for (const auto& [each, word] : words) {
        if (word == text) {
            return each;
        }
    }
    return std::nullopt;
}

} // namespace

std::string_view toString(BridgeSessionState state) noexcept {
    return wordOf(stateWords, state);
}

std::optional<BridgeSessionState> parseBridgeSessionState(std::string_view text) noexcept {
    return valueOf(stateWords, text);
}

std::string_view toString(BridgeSessionEndpointSource source) noexcept {
    return wordOf(sourceWords, source);
}

std::optional<BridgeSessionEndpointSource> parseBridgeSessionEndpointSource(std::string_view text) noexcept {
    return valueOf(sourceWords, text);
}

std::string_view toString(BridgeDiscoveryUXStatus status) noexcept {
    return wordOf(statusWords, status);
}

std::optional<BridgeDiscoveryUXStatus> parseBridgeDiscoveryUXStatus(std::string_view text) noexcept {
    return valueOf(statusWords, text);
}

} // namespace quandrel
