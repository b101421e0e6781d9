#pragma once

#include "Workspace/Screen/ScreenCoordinator.hpp"
#include "TestSupport/ThrownError.hpp"

#include <string>

namespace quandrel::testing {

inline const WorkspaceEndpointContract& screenEndpoint() {
    static const WorkspaceEndpointContract endpoint("mac-host", "bridge_session",
                                                       "bridge-session://198.18.0.1:48225",
                                                       "tcp.length-prefixed-json", {"workspace.host"});
    return endpoint;
}

// An active workspace with every owner identifier, this machine in the given role.
inline DesktopWorkspaceSnapshot
screenWorkspace(DesktopWorkspaceRole role = DesktopWorkspaceRole::host) {
    auto snapshot = DesktopWorkspaceSnapshot::idle(
        role == DesktopWorkspaceRole::client ? "phone-client" : "mac-host", 3, WorkspaceOutcome::none);
    snapshot.status = DesktopWorkspaceStatus::active;
    snapshot.localRole = role;
    snapshot.hostDeviceID = "mac-host";
    snapshot.clientDeviceID = "phone-client";
    snapshot.requestID = "request-1";
    snapshot.endpoint = screenEndpoint();
    snapshot.sessionID = "session-1";
    snapshot.connectionInstanceID = "connection-1";
    return snapshot;
}

inline WorkspaceLease screenLease() {
    return *screenWorkspace().lease();
}

// A valid offer of the workspace above: Extend 1280 x 720 at 30 fps, or Mirror at 60.
inline ScreenOfferFrame screenOffer(ScreenMode mode = ScreenMode::extend,
                                              std::string streamID = "stream-1",
                                              std::string screenOperationID = "screen-op-1") {
    const bool extend = mode == ScreenMode::extend;
    return ScreenOfferFrame(screenLease(), std::move(screenOperationID), std::move(streamID), mode,
                                      extend ? std::optional(ScreenResolution{1280, 720})
                                             : std::nullopt,
                                      extend ? 30 : 60, std::nullopt, "198.18.0.1", 40'001);
}

inline std::optional<WorkspaceWireError> wireErrorOf(const std::function<void()>& call) {
    return thrownError<WorkspaceWireError>(call);
}

} // namespace quandrel::testing
