#pragma once

// Fixtures of the client shell model's tests, and the one checker that names the
// sub-states two snapshots differ in.

#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

#include <set>
#include <string>
#include <utility>

namespace quandrel::testing {

// The names of the snapshot's sub-states whose values differ, in any order.
inline std::set<std::string> changedFields(const ClientShellSnapshot& a, const ClientShellSnapshot& b) {
    std::set<std::string> changed;
    const auto note = [&](const char* name, bool same) {
        if (!same) {
            changed.insert(name);
        }
    };
    note("identity", a.identity == b.identity);
    note("discoveryAdvertisement", a.discoveryAdvertisement == b.discoveryAdvertisement);
    note("readiness", a.readiness == b.readiness);
    note("fileReceive", a.fileReceive == b.fileReceive);
    note("bridgeHub", a.bridgeHub == b.bridgeHub);
    note("trustedWindowsSession", a.trustedWindowsSession == b.trustedWindowsSession);
    note("productPairing", a.productPairing == b.productPairing);
    note("productClipboard", a.productClipboard == b.productClipboard);
    note("productInbox", a.productInbox == b.productInbox);
    note("inputCanvas", a.inputCanvas == b.inputCanvas);
    note("displayCanvas", a.displayCanvas == b.displayCanvas);
    note("clipboard", a.clipboard == b.clipboard);
    note("displayPreview", a.displayPreview == b.displayPreview);
    note("dashboardActions", a.dashboardActions == b.dashboardActions);
    note("pairingEndpoint", a.pairingEndpoint == b.pairingEndpoint);
    note("mvpVisibleLanes", a.mvpVisibleLanes == b.mvpVisibleLanes);
    note("realDisplayCapture", a.realDisplayCapture == b.realDisplayCapture);
    note("dashboardRealDisplayLive", a.dashboardRealDisplayLive == b.dashboardRealDisplayLive);
    note("liveDisplayDemo", a.liveDisplayDemo == b.liveDisplayDemo);
    note("liveClipboardOperator", a.liveClipboardOperator == b.liveClipboardOperator);
    note("liveServeOperator", a.liveServeOperator == b.liveServeOperator);
    note("guidedMvpSession", a.guidedMvpSession == b.guidedMvpSession);
    note("preLiveReadiness", a.preLiveReadiness == b.preLiveReadiness);
    return changed;
}

inline ClientIdentity shellIdentity() {
    return ClientIdentity{ClientPlatform::macOS,
                               "mac-shell-1",
                               "Studio Mac",
                               "0.1",
                               {"file.receive", "input.pointer", "display.decode"}};
}

// A session result from a host at this address.
inline BridgeSessionClientResult onlineResult(std::string host = "192.0.2.10", std::uint16_t port = 48225,
                                              std::string displayName = "Desk PC") {
    BridgeSessionClientResult result;
    result.endpoint = BridgeSessionEndpoint::manual(std::move(host), port, std::move(displayName));
    result.sessionId = "bridge-session-001";
    result.capabilities = {"clipboard.receive", "file.send", "display.host", "input.receive"};
    result.heartbeatCount = 2;
    result.onlineState = BridgeSessionState::pairedOnline;
    return result;
}

inline BridgeSessionEndpoint listedEndpoint(std::string host, std::uint16_t port, std::string displayName) {
    BridgeSessionEndpoint endpoint =
        BridgeSessionEndpoint::manual(std::move(host), port, std::move(displayName));
    endpoint.source = BridgeSessionEndpointSource::discovered;
    endpoint.lastSeen = "Just now";
    endpoint.manualFallbackStatus.reset();
    return endpoint;
}

} // namespace quandrel::testing
