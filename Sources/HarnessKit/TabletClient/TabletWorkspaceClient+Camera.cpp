#include "Core/Camera/CameraProtocolContract.hpp"
#include "Platform/Json/Json.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"

#include <algorithm>

namespace quandrel {

namespace {

bool contains(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

WorkspaceCameraRequest TabletWorkspaceClient::requestCamera(std::int64_t width, std::int64_t height,
                                                                 std::int64_t targetFPS,
                                                                 CameraSourceKind sourceKind) {
    std::string sessionID;
    std::string connectionInstanceID;
    {
        std::lock_guard guard(lock_);
        if (!activeSessionID_ || !activeConnectionInstanceID_ || currentScreenOffer_ ||
            currentCameraRequest_) {
            throw TabletWorkspaceError::staleOwner();
        }
        sessionID = *activeSessionID_;
        connectionInstanceID = *activeConnectionInstanceID_;
    }
    const auto& host = endpoint_.capabilities();
    if (!contains(clientCapabilities_, ProtocolConstants::Capabilities::cameraVideoSource) ||
        !(contains(host, ProtocolConstants::Capabilities::cameraVirtualReceive) ||
          contains(host, ProtocolConstants::Capabilities::cameraDirectReceive)) ||
        !(endpoint_.platform() == "windows" || endpoint_.platform() == "macos")) {
        throw TabletWorkspaceError::invalidFrame(
            "This exact Workspace cannot receive an iPhone or iPad Camera stream.");
    }
    WorkspaceCameraRequest request;
    request.type = TabletWorkspaceContract::cameraRequestType;
    request.protocolVersion = ProtocolConstants::version;
    request.requestId = requestID_;
    request.hostDeviceId = endpoint_.deviceID();
    request.clientDeviceId = identity_.deviceID;
    request.sessionId = sessionID;
    request.connectionInstanceId = connectionInstanceID;
    request.cameraOperationId = "camera-" + platform::Uuid::random().lowercaseString();
    request.sourceDeviceId = identity_.deviceID;
    request.receiverDeviceId = endpoint_.deviceID();
    request.requestedWidth = width;
    request.requestedHeight = height;
    request.targetFPS = targetFPS;
    request.videoCodec = "video/h264-annexb";
    request.audioIncluded = false;
    request.requestedAtNs = static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock_().time_since_epoch()).count());
    request.sourceKind = sourceKind;
    CameraProtocolContract::validate(request);
    {
        // Tested again: a request made at the same moment on another thread may
        // have been recorded since, and its decision must not find it replaced.
        std::lock_guard guard(lock_);
        if (currentCameraRequest_ || currentScreenOffer_ || activeSessionID_ != sessionID ||
            activeConnectionInstanceID_ != connectionInstanceID) {
            throw TabletWorkspaceError::staleOwner();
        }
        currentCameraRequest_ = request;
    }
    try {
        send(request);
    } catch (...) {
        std::lock_guard guard(lock_);
        clearCurrentCamera(request);
        throw;
    }
    return request;
}

std::optional<TabletWorkspaceClient::CameraOwner>
TabletWorkspaceClient::currentCameraOwner() const {
    std::lock_guard guard(lock_);
    if (!currentCameraRequest_) {
        return std::nullopt;
    }
    return CameraOwner{*currentCameraRequest_, currentCameraStreamID_};
}

void TabletWorkspaceClient::sendCameraState(const WorkspaceCameraRequest& request,
                                                 const std::string& state, const std::string& reason,
                                                 const std::optional<std::string>& streamID,
                                                 std::int64_t timestampNs) {
    if (!(state == "starting" || state == "paused" || state == "stopped" || state == "failed") ||
        reason.empty()) {
        throw TabletWorkspaceError::invalidFrame("Unsupported Camera source state.");
    }
    const bool terminal = state == "stopped" || state == "failed";
    {
        std::lock_guard guard(lock_);
        const bool owned = activeSessionID_ && *activeSessionID_ == request.sessionId &&
                           activeConnectionInstanceID_ &&
                           *activeConnectionInstanceID_ == request.connectionInstanceId &&
                           (!currentCameraRequest_ ||
                            currentCameraRequest_->cameraOperationId == request.cameraOperationId) &&
                           (terminal || (currentCameraRequest_ && currentCameraStreamID_ == streamID));
        if (!owned) {
            throw TabletWorkspaceError::staleOwner();
        }
    }
    WorkspaceCameraState report;
    report.type = TabletWorkspaceContract::cameraStateType;
    report.protocolVersion = ProtocolConstants::version;
    report.requestId = request.requestId;
    report.hostDeviceId = request.hostDeviceId;
    report.clientDeviceId = request.clientDeviceId;
    report.sessionId = request.sessionId;
    report.connectionInstanceId = request.connectionInstanceId;
    report.cameraOperationId = request.cameraOperationId;
    report.cameraStreamId = terminal ? std::nullopt : streamID;
    report.state = state;
    report.reason = reason;
    report.timestampNs = timestampNs;
    CameraProtocolContract::validate(report);
    send(report);
    if (terminal) {
        std::lock_guard guard(lock_);
        clearCurrentCamera(request);
    }
}

// The camera record as the dispatch and the operations above clear it.
void TabletWorkspaceClient::clearCurrentCamera(const WorkspaceCameraRequest& request) {
    if (currentCameraRequest_ && currentCameraRequest_->cameraOperationId == request.cameraOperationId) {
        currentCameraRequest_.reset();
        currentCameraStreamID_.reset();
    }
}

} // namespace quandrel
