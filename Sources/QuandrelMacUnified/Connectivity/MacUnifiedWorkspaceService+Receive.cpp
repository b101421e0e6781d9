// Reception of workspace payloads. Until frame dispatch is built every payload
// is refused: it is logged, a pending connection that sent it is closed (the
// active connection never is), and the user is told.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

void MacUnifiedWorkspaceService::receive(Bytes payload, MacUnifiedWorkspaceConnection::Protection,
                                         const ConnectionPointer& connection) {
    std::string frameType = "unknown";
    try {
        const auto object = platform::parseJsonObject(stringOf(payload));
        if (const auto type = object.find("type"); type != object.end() && type->is_string()) {
            frameType = type->get<std::string>();
        }
    } catch (const std::exception&) {
        // Not a JSON object: logged under "unknown".
    }
    const MacUnifiedWorkspaceWireError refusal =
        MacUnifiedWorkspaceWireError::malformed("Unsupported Workspace frame type.");
    recordDiagnostic("workspace", "frame", "rejected", "WARN", std::nullopt, {{"frame_type", frameType}},
                     &refusal);
    bool active = false;
    {
        std::lock_guard guard(lock_);
        pendingConnections_.erase(connection->identity());
        pendingDiscoveryResolves_.erase(connection->identity());
        active = activeConnection_ == connection;
    }
    if (!active) {
        connection->cancel();
    }
    emitNotice(MacUnifiedWorkspaceNoticeKind::of(
        MacUnifiedWorkspaceNoticeKind::Case::rejectedForeignWorkspaceMessage));
}

} // namespace quandrel
