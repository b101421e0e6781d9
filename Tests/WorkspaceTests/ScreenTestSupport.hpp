#pragma once

#include "QuandrelMacUnified/Screen/MacUnifiedScreenCoordinator.hpp"
#include "TestSupport/ThrownError.hpp"

#include <string>

namespace quandrel::testing {

inline const MacWorkspaceEndpointContract& screenEndpoint() {
    static const MacWorkspaceEndpointContract endpoint("mac-host", "bridge_session",
                                                       "bridge-session://198.18.0.1:48225",
                                                       "tcp.length-prefixed-json", {"workspace.host"});
    return endpoint;
}

// An active workspace with every owner identifier, this machine in the given role.
inline MacDesktopWorkspaceSnapshot
screenWorkspace(MacDesktopWorkspaceRole role = MacDesktopWorkspaceRole::host) {
    auto snapshot = MacDesktopWorkspaceSnapshot::idle(
        role == MacDesktopWorkspaceRole::client ? "phone-client" : "mac-host", 3, MacWorkspaceOutcome::none);
    snapshot.status = MacDesktopWorkspaceStatus::active;
    snapshot.localRole = role;
    snapshot.hostDeviceID = "mac-host";
    snapshot.clientDeviceID = "phone-client";
    snapshot.requestID = "request-1";
    snapshot.endpoint = screenEndpoint();
    snapshot.sessionID = "session-1";
    snapshot.connectionInstanceID = "connection-1";
    return snapshot;
}

inline MacWorkspaceLease screenLease() {
    return *screenWorkspace().lease();
}

// A valid offer of the workspace above: Extend 1280 x 720 at 30 fps, or Mirror at 60.
inline MacUnifiedScreenOfferFrame screenOffer(MacUnifiedScreenMode mode = MacUnifiedScreenMode::extend,
                                              std::string streamID = "stream-1",
                                              std::string screenOperationID = "screen-op-1") {
    const bool extend = mode == MacUnifiedScreenMode::extend;
    return MacUnifiedScreenOfferFrame(screenLease(), std::move(screenOperationID), std::move(streamID), mode,
                                      extend ? std::optional(MacUnifiedScreenResolution{1280, 720})
                                             : std::nullopt,
                                      extend ? 30 : 60, std::nullopt, "198.18.0.1", 40'001);
}

inline std::optional<MacUnifiedWorkspaceWireError> wireErrorOf(const std::function<void()>& call) {
    return thrownError<MacUnifiedWorkspaceWireError>(call);
}

} // namespace quandrel::testing
