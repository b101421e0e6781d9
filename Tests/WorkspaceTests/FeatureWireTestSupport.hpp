#pragma once

#include "Platform/Json/Json.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts.hpp"

#include <string>
#include <string_view>

namespace quandrel::testing {

// An active workspace hosted by "mac-host" for "phone-client".
inline MacDesktopWorkspaceSnapshot activeWorkspace() {
    auto snapshot = MacDesktopWorkspaceSnapshot::idle("mac-host", 7, MacWorkspaceOutcome::none);
    snapshot.status = MacDesktopWorkspaceStatus::active;
    snapshot.localRole = MacDesktopWorkspaceRole::host;
    snapshot.hostDeviceID = "mac-host";
    snapshot.clientDeviceID = "phone-client";
    snapshot.requestID = "request-1";
    snapshot.sessionID = "workspace-1";
    snapshot.connectionInstanceID = "connection-1";
    snapshot.hostApproved = true;
    snapshot.clientConfirmed = true;
    return snapshot;
}

inline MacUnifiedOperationOwner ownerFor(std::string_view operationID = "op-1") {
    return MacUnifiedOperationOwner(activeWorkspace(), operationID);
}

// Encodes the way the workspace connection does, then reads the text back.
inline platform::Json throughWire(const platform::Json& json) {
    return platform::parseJsonObject(platform::writeJson(json, platform::JsonWriteOptions::wire()));
}

} // namespace quandrel::testing
