#include "HarnessKit/BridgeClient/BridgeHubState.hpp"

#include "Platform/Text/Text.hpp"

#include <algorithm>

namespace quandrel {

namespace {

BridgeDiscoveryUXStatus statusForSource(const BridgeSessionEndpoint& endpoint) {
    return endpoint.source == BridgeSessionEndpointSource::manual ? BridgeDiscoveryUXStatus::manualFallback
                                                                  : BridgeDiscoveryUXStatus::hostFound;
}

// Entries are matched by target text alone, so the newest report of a host ends up last.
std::vector<BridgeSessionEndpoint> putIn(const std::vector<BridgeSessionEndpoint>& list,
                                         const BridgeSessionEndpoint& endpoint) {
    const std::string target = endpoint.target();
    std::vector<BridgeSessionEndpoint> result;
    result.reserve(list.size() + 1);
    for (const auto& each : list) {
        if (each.target() != target) {
            result.push_back(each);
        }
    }
    result.push_back(endpoint);
    return result;
}

} // namespace

std::string BridgeHubState::normalized(std::string_view reason) {
    std::string trimmed = platform::trimWhitespaceAndNewlines(reason);
    if (trimmed.empty()) {
        return std::string(unknownFailure);
    }
    return trimmed;
}

bool BridgeHubState::advertises(std::string_view word) const {
    return std::find(capabilities.begin(), capabilities.end(), word) != capabilities.end();
}

// MARK: Transitions

BridgeHubState BridgeHubState::discovering() const {
    BridgeHubState next = *this;
    next.sessionState = BridgeSessionState::discovering;
    next.discoveryStatus = BridgeDiscoveryUXStatus::browsing;
    next.failureReason.reset();
    return next;
}

BridgeHubState BridgeHubState::localNetworkPermissionRequired() const {
    BridgeHubState next = *this;
    next.sessionState = BridgeSessionState::noDevice;
    next.discoveryStatus = BridgeDiscoveryUXStatus::localNetworkPermissionNeeded;
    next.failureReason.reset();
    return next;
}

BridgeHubState BridgeHubState::localNetworkPermissionDenied() const {
    BridgeHubState next = *this;
    next.sessionState = BridgeSessionState::noDevice;
    next.discoveryStatus = BridgeDiscoveryUXStatus::permissionDenied;
    next.failureReason = std::string(permissionDeniedReason);
    return next;
}

BridgeHubState BridgeHubState::noHostsFound(std::string_view reason) const {
    BridgeHubState next = *this;
    next.sessionState = BridgeSessionState::noDevice;
    next.discoveryStatus = BridgeDiscoveryUXStatus::noHostsFound;
    next.failureReason = normalized(reason);
    return next;
}

BridgeHubState BridgeHubState::endpointDiscovered(const BridgeSessionEndpoint& endpoint) const {
    BridgeHubState next = *this;
    next.sessionState = BridgeSessionState::discovering;
    next.discoveryStatus = BridgeDiscoveryUXStatus::hostFound;
    next.discoveredEndpoints = putIn(discoveredEndpoints, endpoint);
    next.selectedEndpoint = endpoint;
    next.failureReason.reset();
    return next;
}

BridgeHubState BridgeHubState::staleEndpoint(const BridgeSessionEndpoint& endpoint,
                                                   std::string_view reason) const {
    BridgeHubState next = *this;
    next.sessionState = BridgeSessionState::discovering;
    next.discoveryStatus = BridgeDiscoveryUXStatus::staleExpired;
    next.discoveredEndpoints = putIn(discoveredEndpoints, endpoint);
    next.failureReason = normalized(reason);
    return next;
}

BridgeHubState BridgeHubState::manualEndpoint(std::string host, std::uint16_t port,
                                                    std::optional<std::string> knownDeviceId) const {
    BridgeHubState next = *this;
    next.discoveryStatus = BridgeDiscoveryUXStatus::manualFallback;
    next.selectedEndpoint = BridgeSessionEndpoint::manual(
        std::move(host), port, std::string(manualDisplayName), std::move(knownDeviceId));
    next.failureReason.reset();
    return next;
}

BridgeHubState BridgeHubState::selecting(const BridgeSessionEndpoint& endpoint) const {
    BridgeHubState next = *this;
    next.discoveryStatus = statusForSource(endpoint);
    next.selectedEndpoint = endpoint;
    next.failureReason.reset();
    return next;
}

BridgeHubState BridgeHubState::connecting(const BridgeSessionEndpoint& endpoint) const {
    BridgeHubState next = *this;
    next.sessionState = BridgeSessionState::connecting;
    next.discoveryStatus = statusForSource(endpoint);
    next.selectedEndpoint = endpoint;
    next.failureReason.reset();
    return next;
}

BridgeHubState BridgeHubState::online(const BridgeSessionClientResult& result) const {
    BridgeHubState next = *this;
    next.sessionState = BridgeSessionState::pairedOnline;
    next.selectedEndpoint = result.endpoint;
    next.sessionId = result.sessionId;
    next.capabilities = result.capabilities;
    next.heartbeatCount = result.heartbeatCount;
    next.clipboardPolicy = result.clipboardPolicy;
    next.failureReason.reset();
    return next;
}

BridgeHubState BridgeHubState::offline(std::string_view reason) const {
    BridgeHubState next = *this;
    next.sessionState = BridgeSessionState::pairedOffline;
    next.failureReason = normalized(reason);
    return next;
}

BridgeHubState BridgeHubState::reconnecting() const {
    BridgeHubState next = *this;
    next.sessionState = BridgeSessionState::reconnecting;
    next.failureReason.reset();
    return next;
}

BridgeHubState BridgeHubState::failed(std::string_view reason) const {
    BridgeHubState next = *this;
    next.sessionState = BridgeSessionState::failed;
    next.failureReason = normalized(reason);
    return next;
}

BridgeHubState BridgeHubState::disconnected(std::string_view reason) const {
    BridgeHubState next = *this;
    next.sessionState = BridgeSessionState::closed;
    next.failureReason = normalized(reason);
    return next;
}

// MARK: Derived texts

std::string BridgeHubState::statusTitle() const {
    switch (sessionState) {
    case BridgeSessionState::noDevice:
        return "Not paired";
    case BridgeSessionState::discovering:
        return "Looking for Windows";
    case BridgeSessionState::connecting:
        return "Connecting";
    case BridgeSessionState::pairedOnline:
        return "Connected";
    case BridgeSessionState::pairedOffline:
        return "Offline";
    case BridgeSessionState::reconnecting:
        return "Reconnecting";
    case BridgeSessionState::failed:
        return "Failed";
    case BridgeSessionState::removed:
        return "Pair required";
    case BridgeSessionState::closed:
        return "Closed";
    }
    return {};
}

std::string BridgeHubState::summary() const {
    switch (sessionState) {
    case BridgeSessionState::noDevice:
        return "Use nearby discovery first, then Pair with Windows to enable Clipboard, Files, Extend "
               "Screen, "
               "and Input.";
    case BridgeSessionState::discovering:
        return "Nearby Windows hosts are loading. Manual IP and port remain available.";
    case BridgeSessionState::connecting:
        return "Opening a local Bridge Session to " +
               (selectedEndpoint ? selectedEndpoint->target() : std::string("Windows")) + ".";
    case BridgeSessionState::pairedOnline:
        return "Connected to " + (selectedEndpoint ? selectedEndpoint->displayName : std::string("Windows")) +
               " over a local Bridge Session.";
    case BridgeSessionState::pairedOffline:
        return "The trusted Windows device is offline. Reconnect before using features.";
    case BridgeSessionState::reconnecting:
        return "Keeping the trusted device and trying to reconnect.";
    case BridgeSessionState::failed:
        return failureReason
                   ? *failureReason
                   : std::string("The Bridge Session failed. Retry or troubleshoot the Windows target.");
    case BridgeSessionState::removed:
        return "The trusted device was removed locally. Pair again to use Bridge Hub.";
    case BridgeSessionState::closed:
        return "The Bridge Session was closed. Reconnect to resume.";
    }
    return {};
}

std::string BridgeHubState::discoveryTitle() const {
    switch (discoveryStatus) {
    case BridgeDiscoveryUXStatus::localNetworkPermissionNeeded:
        return "Local Network permission";
    case BridgeDiscoveryUXStatus::browsing:
        return "Looking for nearby Windows PCs";
    case BridgeDiscoveryUXStatus::hostFound:
        return "Nearby Windows PC found";
    case BridgeDiscoveryUXStatus::noHostsFound:
        return "No Windows PC found";
    case BridgeDiscoveryUXStatus::staleExpired:
        return "Nearby Windows PC expired";
    case BridgeDiscoveryUXStatus::manualFallback:
        return "Manual connect fallback";
    case BridgeDiscoveryUXStatus::permissionDenied:
        return "Local Network permission denied";
    }
    return {};
}

std::string BridgeHubState::discoverySummary() const {
    switch (discoveryStatus) {
    case BridgeDiscoveryUXStatus::localNetworkPermissionNeeded:
        return "Local Network is used only to find nearby Windows PCs. No account or cloud is required.";
    case BridgeDiscoveryUXStatus::browsing:
        return "Scanning for Roraroz Oroziv Izaveri targets on the local network.";
    case BridgeDiscoveryUXStatus::hostFound:
        return "Select a nearby Roraroz Oroziv Izaveri target, then Pair before trusting it.";
    case BridgeDiscoveryUXStatus::noHostsFound:
        return "No nearby Windows host was found. Check Wi-Fi, Windows Dashboard, or use Manual Connect.";
    case BridgeDiscoveryUXStatus::staleExpired:
        return "The last Roraroz Oroziv Izaveri advertisement expired. Browse again or use Manual Connect.";
    case BridgeDiscoveryUXStatus::manualFallback:
        return "Manual IP and port entry is available because discovery is unavailable or was skipped.";
    case BridgeDiscoveryUXStatus::permissionDenied:
        return "Enable Local Network in Settings to browse nearby PCs, or use Manual Connect.";
    }
    return {};
}

std::string BridgeHubState::pairSummary() const {
    if (selectedEndpoint) {
        if (selectedEndpoint->source == BridgeSessionEndpointSource::manual) {
            return "Manual fallback selected " + selectedEndpoint->target() +
                   ". Pair still shows a PIN before this Windows PC is trusted.";
        }
        return "Live discovery selected " + selectedEndpoint->target() +
               ". Pair shows a PIN before this Windows PC is trusted, then opens the Bridge Session.";
    }
    switch (discoveryStatus) {
    case BridgeDiscoveryUXStatus::noHostsFound:
        return "No live Windows host was found. Browse again or use manual IP and port fallback.";
    case BridgeDiscoveryUXStatus::staleExpired:
        return "The last live discovery result expired. Browse again before pairing, or use manual fallback.";
    case BridgeDiscoveryUXStatus::permissionDenied:
        return "Local Network permission is denied. Enable it to browse or use manual IP and port fallback.";
    default:
        return "Paste the Windows target or browse the local network. No account or cloud is required.";
    }
}

std::string BridgeHubState::clipboardStatus(std::string_view word) const {
    if (!isOnline()) {
        return "Locked";
    }
    return advertises(word) ? "Ready" : "Capability gated";
}

std::string BridgeHubState::clipboardSummary() const {
    if (!isOnline()) {
        return "Pair with Windows before previewing clipboard offers.";
    }
    if (advertises("clipboard.send")) {
        return "Windows clipboard offers appear here for review. This Mac writes clipboard content only "
               "after "
               "Accept / Copy.";
    }
    return "The Windows session is online but has not advertised clipboard.send.";
}

std::string BridgeHubState::filesSummary() const {
    if (!isOnline()) {
        return "Files are locked until a trusted Windows Bridge Session is online.";
    }
    if (advertises("file.send")) {
        return "Incoming files appear in Apple Inbox with Accept / Decline, progress, checksum verification, "
               "retry, and Open In / Share actions.";
    }
    return "The Windows session is online but has not advertised file.send.";
}

std::string BridgeHubState::extendScreenSummary() const {
    if (!isOnline()) {
        return "Extend Screen is locked until a trusted Windows Bridge Session is online.";
    }
    if (!advertises("display.host")) {
        return "The Windows session is online but has not advertised display.host.";
    }
    if (advertises("display.virtual_display.experimental")) {
        return "Display Canvas can wait for Preview Frame, Mirror / Capture Preview, or Extended Screen "
               "states "
               "over the Bridge Session.";
    }
    if (advertises("display.capture")) {
        return "Display Canvas can receive Preview Frame or Mirror / Capture Preview. Extended Screen still "
               "requires virtual-display evidence.";
    }
    return "Display Canvas can receive Preview Frame. Mirror and Extended Screen remain gated by Windows "
           "display "
           "capability evidence.";
}

std::string BridgeHubState::sessionStatusSummary() const {
    if (failureReason &&
        (sessionState == BridgeSessionState::pairedOffline || sessionState == BridgeSessionState::failed)) {
        return *failureReason;
    }
    if (!isOnline()) {
        return "Feature actions remain disabled until the Bridge Session is paired online.";
    }
    std::string words;
    for (const auto& word : capabilities) {
        if (!words.empty()) {
            words += ", ";
        }
        words += word;
    }
    return "Heartbeat count " + platform::decimal(heartbeatCount) +
           ". Capabilities: " + (capabilities.empty() ? std::string("none") : words) + ".";
}

std::vector<BridgeSessionFeatureCardState> BridgeHubState::sessionStatusCards() const {
    const bool online = isOnline();

    BridgeSessionFeatureCardState pair{"Pair with Windows", "Primary", pairSummary(), "Pair", !online};
    switch (sessionState) {
    case BridgeSessionState::discovering:
        pair.status = discoveredEndpoints.empty() ? "Discovering" : "Host found";
        break;
    case BridgeSessionState::connecting:
        pair.status = "Connecting";
        break;
    case BridgeSessionState::pairedOnline:
        pair.status = "Connected";
        pair.actionTitle = "Reconnect";
        break;
    case BridgeSessionState::pairedOffline:
    case BridgeSessionState::reconnecting:
        pair.actionTitle = "Retry";
        break;
    case BridgeSessionState::failed:
        pair.status = "Retry";
        pair.actionTitle = "Retry";
        break;
    case BridgeSessionState::noDevice:
    case BridgeSessionState::removed:
    case BridgeSessionState::closed:
        break;
    }

    BridgeSessionFeatureCardState clipboard{"Clipboard Preview", clipboardStatus("clipboard.send"),
                                            clipboardSummary(), "Receive Preview",
                                            online && advertises("clipboard.send")};
    BridgeSessionFeatureCardState files{"Files Inbox", clipboardStatus("file.send"), filesSummary(),
                                        online ? "Open Inbox" : "Pair required",
                                        online && advertises("file.send")};
    BridgeSessionFeatureCardState extend{"Extend Screen", "Locked", extendScreenSummary(), "Pair required",
                                         false};
    if (online) {
        const bool host = advertises("display.host");
        extend.status = host ? "Preview ready" : "Unsupported";
        extend.actionTitle = "Open Display";
        extend.isEnabled = host;
    }
    BridgeSessionFeatureCardState status{"Session Status", std::string(toString(sessionState)),
                                         sessionStatusSummary(), online ? "Disconnect" : "Reconnect",
                                         sessionState != BridgeSessionState::noDevice};
    return {pair, clipboard, files, extend, status};
}

} // namespace quandrel
