#pragma once

#include "Platform/Json/Json.hpp"
#include "Workspace/Features/FeatureWireContracts.hpp"

#include <string>
#include <string_view>

namespace quandrel::testing {

// An active workspace hosted by "mac-host" for "phone-client".
inline DesktopWorkspaceSnapshot activeWorkspace() {
    auto snapshot = DesktopWorkspaceSnapshot::idle("mac-host", 7, WorkspaceOutcome::none);
    snapshot.status = DesktopWorkspaceStatus::active;
    snapshot.localRole = DesktopWorkspaceRole::host;
    snapshot.hostDeviceID = "mac-host";
    snapshot.clientDeviceID = "phone-client";
    snapshot.requestID = "request-1";
    snapshot.sessionID = "workspace-1";
    snapshot.connectionInstanceID = "connection-1";
    snapshot.hostApproved = true;
    snapshot.clientConfirmed = true;
    return snapshot;
}

inline OperationOwner ownerFor(std::string_view operationID = "op-1") {
    return OperationOwner(activeWorkspace(), operationID);
}

// Encodes the way the workspace connection does, then reads the text back.
inline platform::Json throughWire(const platform::Json& json) {
    return platform::parseJsonObject(platform::writeJson(json, platform::JsonWriteOptions::wire()));
}

} // namespace quandrel::testing
