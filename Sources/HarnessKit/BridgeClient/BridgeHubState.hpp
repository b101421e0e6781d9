#pragma once

// The client's one view of its relation with a Windows host: discovery, the listed
// and selected hosts, how far the session has got and the five feature cards. An
// immutable value: each transition returns a new one, every text is derived on read.

#include "Core/Protocol/BridgeSessionState.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionEndpoint.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionResults.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct BridgeSessionFeatureCardState {
    std::string title;
    std::string status;
    std::string summary;
    std::string actionTitle;
    bool isEnabled = false;

    bool operator==(const BridgeSessionFeatureCardState&) const = default;
};

struct BridgeHubState {
    static constexpr std::string_view defaultClipboardPolicy =
        "Clipboard receive is preview-only until the user chooses Accept / Copy.";
    static constexpr std::string_view unknownFailure = "Unknown Bridge Session failure.";
    static constexpr std::string_view permissionDeniedReason = "Local Network permission is denied.";
    static constexpr std::string_view manualDisplayName = "Roraroz Oroziv Izaveri";

    BridgeSessionState sessionState = BridgeSessionState::noDevice;
    BridgeDiscoveryUXStatus discoveryStatus = BridgeDiscoveryUXStatus::localNetworkPermissionNeeded;
    std::vector<BridgeSessionEndpoint> discoveredEndpoints; // one per target, most recent report last
    std::optional<BridgeSessionEndpoint> selectedEndpoint;
    std::optional<std::string> sessionId;
    std::vector<std::string> capabilities;
    std::int64_t heartbeatCount = 0;
    std::optional<std::string> failureReason; // trimmed and never empty when present
    std::string clipboardPolicy{defaultClipboardPolicy};

    static BridgeHubState idle() { return {}; }

    bool isOnline() const { return sessionState == BridgeSessionState::pairedOnline; }
    // Whole-word, case-sensitive membership in capabilities.
    bool advertises(std::string_view word) const;

    std::string statusTitle() const;
    std::string summary() const;
    std::string discoveryTitle() const;
    std::string discoverySummary() const;
    // Always five: pair, clipboard, files, extend screen, session status.
    std::vector<BridgeSessionFeatureCardState> sessionStatusCards() const;

    // Transitions never look at the current session state; the caller picks the one that applies.
    BridgeHubState discovering() const;
    BridgeHubState localNetworkPermissionRequired() const;
    BridgeHubState localNetworkPermissionDenied() const;
    BridgeHubState noHostsFound(std::string_view reason) const;
    BridgeHubState endpointDiscovered(const BridgeSessionEndpoint& endpoint) const;
    BridgeHubState staleEndpoint(const BridgeSessionEndpoint& endpoint, std::string_view reason) const;
    BridgeHubState manualEndpoint(std::string host, std::uint16_t port,
                                     std::optional<std::string> knownDeviceId) const;
    BridgeHubState selecting(const BridgeSessionEndpoint& endpoint) const;
    BridgeHubState connecting(const BridgeSessionEndpoint& endpoint) const;
    BridgeHubState online(const BridgeSessionClientResult& result) const;
    BridgeHubState offline(std::string_view reason) const;
    BridgeHubState reconnecting() const;
    BridgeHubState failed(std::string_view reason) const;
    BridgeHubState disconnected(std::string_view reason) const;

    // Trimmed text, or "Unknown Bridge Session failure." when nothing is left.
    static std::string normalized(std::string_view reason);

    bool operator==(const BridgeHubState&) const = default;

private:
    std::string pairSummary() const;
    std::string clipboardStatus(std::string_view word) const;
    std::string clipboardSummary() const;
    std::string filesSummary() const;
    std::string extendScreenSummary() const;
    std::string sessionStatusSummary() const;
};

} // namespace quandrel
