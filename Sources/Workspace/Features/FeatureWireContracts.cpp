#include "Workspace/Features/FeatureWireContracts.hpp"

#include <algorithm>

namespace quandrel {

namespace {

bool isOperationIDByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

const std::string& requirePresent(const std::optional<std::string>& value) {
    if (!value) {
        throw WorkspaceWireError::stale(std::string(OperationOwner::requiredText));
    }
    return *value;
}

} // namespace

OperationOwner::OperationOwner(const DesktopWorkspaceSnapshot& workspace,
                                                   std::string_view operationID) {
    if (workspace.status != DesktopWorkspaceStatus::active) {
        throw WorkspaceWireError::stale(std::string(requiredText));
    }
    requestID_ = requirePresent(workspace.requestID);
    hostDeviceID_ = requirePresent(workspace.hostDeviceID);
    clientDeviceID_ = requirePresent(workspace.clientDeviceID);
    sessionID_ = requirePresent(workspace.sessionID);
    connectionInstanceID_ = requirePresent(workspace.connectionInstanceID);
    if (!validOperationID(operationID)) {
        throw WorkspaceWireError::stale(std::string(requiredText));
    }
    operationID_ = std::string(operationID);
}

bool OperationOwner::isOwnerIn(const DesktopWorkspaceSnapshot& workspace) const noexcept {
    // An optional without a value equals no string: a missing identifier owns nothing.
    return workspace.status == DesktopWorkspaceStatus::active && workspace.requestID == requestID_ &&
           workspace.hostDeviceID == hostDeviceID_ && workspace.clientDeviceID == clientDeviceID_ &&
           workspace.sessionID == sessionID_ && workspace.connectionInstanceID == connectionInstanceID_;
}

bool OperationOwner::validOperationID(std::string_view operationID) noexcept {
    // Every allowed character is one byte, so the byte count is the character count.
    return !operationID.empty() && operationID.size() <= maxOperationIDLength &&
           std::all_of(operationID.begin(), operationID.end(), isOperationIDByte);
}

namespace FeatureWireContract {

bool isSupportedControlInputKind(std::string_view inputKind) noexcept {
    return inputKind == ProtocolConstants::Capabilities::inputPointer ||
           inputKind == legacyPointerInputKind || inputKind == touchInputKind ||
           inputKind == touchPencilInputKind;
}

} // namespace FeatureWireContract

} // namespace quandrel
