#include "Workspace/Camera/CameraControl.hpp"

#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <algorithm>
#include <array>

namespace quandrel {

namespace {

constexpr std::array caseNames = {"inactiveWorkspace", "wrongRole",           "missingCapability",
                                  "screenOwnsMedia",   "operationAlreadyOwned", "staleOwner"};

bool contains(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool isComplete(const DesktopWorkspaceSnapshot& workspace) {
    return workspace.status == DesktopWorkspaceStatus::active && workspace.hostDeviceID &&
           workspace.clientDeviceID && workspace.requestID && workspace.endpoint && workspace.sessionID &&
           workspace.connectionInstanceID;
}

template <class A, class B> bool sameCameraOwner(const A& a, const B& b) {
    return a.requestId == b.requestId && a.hostDeviceId == b.hostDeviceId && a.clientDeviceId == b.clientDeviceId &&
           a.sessionId == b.sessionId && a.connectionInstanceId == b.connectionInstanceId &&
           a.cameraOperationId == b.cameraOperationId;
}

} // namespace

CameraControlError::CameraControlError(Case c)
    : Error(std::string(toString(c))), kind(c) {}

std::string_view toString(CameraControlError::Case kind) {
    return caseNames.at(static_cast<std::size_t>(kind));
}

namespace CameraControl {

WorkspaceCameraRequest makeRequest(const DesktopWorkspaceSnapshot& workspace,
                                   const std::vector<std::string>& clientCapabilities, bool screenIsStopped,
                                   std::string_view operationID, std::int64_t width, std::int64_t height,
                                   std::int64_t targetFPS, std::int64_t requestedAtNs) {
    if (!isComplete(workspace)) throw CameraControlError::inactiveWorkspace();
    if (workspace.localRole != DesktopWorkspaceRole::client) throw CameraControlError::wrongRole();
    if (!contains(clientCapabilities, ProtocolConstants::Capabilities::cameraVideoSource) ||
        !contains(workspace.endpoint->capabilities(), ProtocolConstants::Capabilities::cameraVirtualReceive)) {
        throw CameraControlError::missingCapability();
    }
    if (!screenIsStopped) throw CameraControlError::screenOwnsMedia();

    WorkspaceCameraRequest request;
    request.type = std::string(ProtocolConstants::MessageTypes::workspaceCameraRequest);
    request.protocolVersion = std::string(ProtocolConstants::version);
    request.requestId = *workspace.requestID;
    request.hostDeviceId = *workspace.hostDeviceID;
    request.clientDeviceId = *workspace.clientDeviceID;
    request.sessionId = *workspace.sessionID;
    request.connectionInstanceId = *workspace.connectionInstanceID;
    request.cameraOperationId = std::string(operationID);
    request.sourceDeviceId = *workspace.clientDeviceID;
    request.receiverDeviceId = *workspace.hostDeviceID;
    request.requestedWidth = width;
    request.requestedHeight = height;
    request.targetFPS = targetFPS;
    request.requestedAtNs = requestedAtNs;
    request.videoCodec = std::string(CameraProtocolConstants::h264AnnexB);
    request.audioIncluded = false;
    request.sourceKind = CameraSourceKind::camera;
    CameraProtocolContract::validate(request);
    return request;
}

void validateOwner(const WorkspaceCameraRequest& request, const DesktopWorkspaceSnapshot& workspace) {
    CameraProtocolContract::validate(request);
    if (!isComplete(workspace) || request.requestId != *workspace.requestID ||
        request.hostDeviceId != *workspace.hostDeviceID || request.clientDeviceId != *workspace.clientDeviceID ||
        request.sessionId != *workspace.sessionID ||
        request.connectionInstanceId != *workspace.connectionInstanceID) {
        throw CameraControlError::staleOwner();
    }
}

void validate(const WorkspaceCameraRequest& request, const DesktopWorkspaceSnapshot& workspace,
              const std::vector<std::string>& clientCapabilities, const std::vector<std::string>& hostCapabilities) {
    validateOwner(request, workspace);
    using namespace ProtocolConstants::Capabilities;
    const bool possible =
        contains(clientCapabilities, cameraVideoSource) &&
        (contains(hostCapabilities, cameraVirtualReceive) ||
         (contains(hostCapabilities, cameraDirectReceive) && contains(clientCapabilities, cameraDirectSource)));
    if (!possible) throw CameraControlError::missingCapability();
}

void validate(const WorkspaceCameraDecision& decision, const WorkspaceCameraRequest& request) {
    CameraProtocolContract::validate(decision);
    if (!sameCameraOwner(decision, request)) throw CameraControlError::staleOwner();
}

void validate(const WorkspaceCameraState& state, const WorkspaceCameraRequest& request,
              const std::optional<std::string>& streamID) {
    CameraProtocolContract::validate(state);
    if (!sameCameraOwner(state, request)) throw CameraControlError::staleOwner();
    if ((state.state == "starting" || state.state == "active" || state.state == "paused") &&
        state.cameraStreamId != streamID) {
        throw CameraControlError::staleOwner();
    }
}

void validate(const WorkspaceCameraCommand& command, const WorkspaceCameraRequest& request,
              std::string_view streamID) {
    CameraProtocolContract::validate(command);
    if (!sameCameraOwner(command, request) || command.cameraStreamId != streamID) {
        throw CameraControlError::staleOwner();
    }
}

} // namespace CameraControl

} // namespace quandrel
