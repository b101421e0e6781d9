// The camera room's commands and stops in either role, the peer's state, and the
// source role: this machine's camera asked for, started on the host's allow,
// paused, resumed and stopped by the host's commands.

#include "Workspace/Connectivity/Rooms/Camera/CameraRoom.hpp"

#include "Platform/Uuid/Uuid.hpp"
#include "Workspace/Camera/CameraControl.hpp"
#include "Workspace/Connectivity/Rooms/Camera/CameraRoom+Wire.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

namespace quandrel {

// ---------------------------------------------------------------------------
// Commands, stop and the peer's state

bool CameraRoom::pause() {
    if (host_.coordinator().current().localRole != DesktopWorkspaceRole::host) {
        return false;
    }
    std::optional<WorkspaceCameraRequest> request;
    std::optional<std::string> streamID;
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        request = currentRequest_;
        streamID = currentStreamID_;
        const auto phase = snapshot_.phase;
        if (!request || !streamID ||
            (phase != CameraPhase::starting && phase != CameraPhase::active)) {
            return false;
        }
        connection = host_.activeConnectionLocked();
    }
    if (!connection) {
        return false;
    }
    try {
        connection->send(camera_room::commandFor(*request, *streamID, "pause"));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool CameraRoom::resume() {
    if (host_.coordinator().current().localRole != DesktopWorkspaceRole::host) {
        return false;
    }
    std::optional<WorkspaceCameraRequest> request;
    std::optional<std::string> streamID;
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        if (snapshot_.phase != CameraPhase::paused) {
            return false;
        }
        request = currentRequest_;
        streamID = currentStreamID_;
        connection = host_.activeConnectionLocked();
        if (!request || !streamID || !connection || !outputPublisher_) {
            return false;
        }
    }
    if (host_.screenCoordinator().snapshot().phase != ScreenPhase::stopped) {
        return false;
    }
    try {
        connection->send(camera_room::commandFor(*request, *streamID, "resume"));
    } catch (const std::exception&) {
        return false;
    }
    // A paused stream is never continued: the resume is a fresh stream of the same operation.
    return prepareReceiver(*request, connection);
}

bool CameraRoom::stop(const std::string& reason) {
    const bool host = host_.coordinator().current().localRole == DesktopWorkspaceRole::host;
    std::optional<WorkspaceCameraRequest> request;
    std::optional<std::string> streamID;
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        request = currentRequest_;
        streamID = currentStreamID_;
        connection = host_.activeConnectionLocked();
    }
    if (!request || !streamID) {
        return false;
    }
    if (host) {
        if (!connection) {
            return false;
        }
        try {
            connection->send(camera_room::commandFor(*request, *streamID, "stop"));
        } catch (const std::exception&) {
            return false;
        }
        releaseMedia(true);
        setSnapshot(camera_room::snapshotOf(CameraPhase::stopped, request->cameraOperationId,
                                            *streamID, camera_room::receiverStopRequestedText,
                                            CameraSourceKind::camera));
        return true;
    }
    const auto owner = source_->snapshot().owner;
    if (!owner) {
        return false;
    }
    try {
        source_->stop(*owner, reason);
    } catch (const std::exception&) {
        setSnapshot(camera_room::snapshotOf(CameraPhase::failed, request->cameraOperationId,
                                            *streamID, camera_room::sourceStopFailedText,
                                            CameraSourceKind::camera));
        return false;
    }
    setSnapshot(camera_room::snapshotOf(CameraPhase::stopped, request->cameraOperationId, *streamID,
                                        camera_room::sourceStoppedText, CameraSourceKind::camera));
    acknowledgeSourceEnd(*request, "stopped", reason);
    return true;
}

void CameraRoom::acknowledgeSourceEnd(const WorkspaceCameraRequest& request, std::string_view state,
                                                std::string_view reason) {
    // A host of this application keeps a stopped or unstarted operation until the
    // source says it is over; without this word both ends would refuse every later
    // camera request.
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        connection = host_.activeConnectionLocked();
    }
    if (connection) {
        try {
            connection->send(camera_room::stateFor(request, std::nullopt, state, reason));
        } catch (const std::exception&) {
            // The operation is over here all the same; the host learns it with the workspace.
        }
    }
    {
        std::lock_guard guard(host_.serviceLock());
        if (currentRequest_ && currentRequest_->cameraOperationId == request.cameraOperationId) {
            currentRequest_.reset();
            currentStreamID_.reset();
        }
    }
    host_.recordDiagnostic("camera", "source_state", state, "INFO", request.cameraOperationId,
                           {{"reason", std::string(reason)}});
}

void CameraRoom::stopDirect(const std::string& operationID, const std::string& streamID) {
    std::optional<WorkspaceCameraRequest> request;
    bool retained = false;
    {
        std::lock_guard guard(host_.serviceLock());
        request = currentRequest_;
        if (!directOutput_ || !request || request->cameraOperationId != operationID ||
            !operationIsCurrentLocked(*request, streamID)) {
            return;
        }
        retained = retainedScreenBroadcast_.has_value();
    }
    if (retained) {
        cameraHost_.endCurrentWorkspace();
        return;
    }
    if (!stop("user_stop")) {
        receiverDidFail(camera_room::errorPointer(CameraSinkPublisherError::unavailable()),
                        *request, streamID);
    }
}

void CameraRoom::receiveState(const WorkspaceCameraState& state) {
    std::optional<WorkspaceCameraRequest> request;
    std::optional<std::string> streamID;
    {
        std::lock_guard guard(host_.serviceLock());
        request = currentRequest_;
        streamID = currentStreamID_;
    }
    if (!request) {
        throw CameraControlError::staleOwner();
    }
    CameraControl::validate(state, *request, streamID);
    const bool host = host_.coordinator().current().localRole == DesktopWorkspaceRole::host;
    CameraPhase phase;
    {
        std::lock_guard guard(host_.serviceLock());
        phase = snapshot_.phase;
    }
    if (host && state.state == "active" && phase != CameraPhase::active) {
        // Only the first published frame makes a received operation active.
        host_.recordDiagnostic("camera", "state", "premature_active_ignored", "INFO",
                               request->cameraOperationId);
        return;
    }
    const bool terminal = camera_room::isTerminalState(state.state);
    if (terminal) {
        if (const auto owner = source_->snapshot().owner) {
            try {
                source_->stop(*owner, state.reason);
            } catch (...) {
                // The peer has ended the operation; the media go all the same.
            }
        }
        releaseMedia(false);
        setSnapshot(CameraSnapshot::idle());
    }
    // A late "starting" must not hide a local failure.
    if (!(state.state == "starting" && phase == CameraPhase::failed)) {
        const auto mirrored = parseCameraPhase(state.state).value_or(CameraPhase::failed);
        setSnapshot({mirrored, state.cameraOperationId, state.cameraStreamId, state.reason,
                     request->sourceKind, state.reason});
    }
    host_.recordDiagnostic("camera", "state", state.state, "INFO", request->cameraOperationId,
                           {{"reason", state.reason}});
}

// ---------------------------------------------------------------------------
// Source role: this machine's camera streamed to the workspace's host

WorkspaceCameraRequest CameraRoom::request(std::int64_t width, std::int64_t height,
                                                     std::int64_t targetFPS) {
    const auto workspace = host_.coordinator().current();
    const bool screenStopped = host_.screenCoordinator().snapshot().phase == ScreenPhase::stopped;
    const std::string operationID = "camera-" + platform::Uuid::random().lowercaseString();
    const auto request =
        CameraControl::makeRequest(workspace, clientCapabilities_, screenStopped, operationID,
                                             width, height, targetFPS, camera_room::nowNs());
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        connection = host_.activeConnectionLocked();
        if (!connection) {
            throw CameraControlError::inactiveWorkspace();
        }
        if (currentRequest_) {
            throw CameraControlError::operationAlreadyOwned();
        }
        currentRequest_ = request;
    }
    try {
        connection->send(request);
    } catch (...) {
        std::lock_guard guard(host_.serviceLock());
        if (currentRequest_ && currentRequest_->cameraOperationId == operationID) {
            currentRequest_.reset();
        }
        throw;
    }
    setSnapshot(camera_room::snapshotOf(CameraPhase::requested, operationID, std::nullopt,
                                        camera_room::sourceRequestedText, CameraSourceKind::camera));
    host_.recordDiagnostic("camera", "request", "sent", "INFO", operationID);
    return request;
}

void CameraRoom::receiveDecision(const WorkspaceCameraDecision& decision) {
    std::optional<WorkspaceCameraRequest> request;
    {
        std::lock_guard guard(host_.serviceLock());
        request = currentRequest_;
    }
    if (!request) {
        throw CameraControlError::staleOwner();
    }
    CameraControl::validate(decision, *request);
    const auto& operationID = request->cameraOperationId;
    if (!decision.allowed) {
        {
            std::lock_guard guard(host_.serviceLock());
            if (currentRequest_ && currentRequest_->cameraOperationId == operationID) {
                currentRequest_.reset();
                currentStreamID_.reset();
            }
        }
        setSnapshot(camera_room::snapshotOf(CameraPhase::denied, operationID, std::nullopt,
                                            camera_room::sourceDeniedText, CameraSourceKind::camera));
        host_.recordDiagnostic("camera", "decision", decision.reason, "INFO", operationID);
        return;
    }
    if (!decision.cameraStreamId) {
        throw CameraControlError::staleOwner();
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        connection = host_.activeConnectionLocked();
    }
    if (!connection) {
        throw CameraControlError::staleOwner();
    }
    const auto route = connection->currentRemoteIPv4Route();
    if (!route) {
        throw CameraControlError::staleOwner();
    }
    const std::string& streamID = *decision.cameraStreamId;
    const auto start = camera_room::streamStartFor(*request, streamID, CameraSourceKind::camera);
    {
        std::lock_guard guard(host_.serviceLock());
        currentStreamID_ = streamID;
    }
    try {
        const auto source = source_->snapshot();
        if (source.phase == CameraNetworkSourcePhase::paused && source.owner &&
            source.owner->operationId == operationID) {
            // The host's fresh stream after its "resume": the paused operation goes on.
            source_->resume(route->host, start, camera_room::sourceStartTimeout);
        } else {
            // A dropped media connection or a failed stop leaves the session failed;
            // without the reset every later approval would be refused.
            if (source.phase == CameraNetworkSourcePhase::failed) {
                source_->resetAfterFailure();
            }
            source_->startAfterHostAllow(route->host, start, camera_room::sourceStartTimeout);
        }
    } catch (const std::exception& error) {
        host_.recordDiagnostic("camera", "source_start", "failed", "ERROR", operationID, {}, &error);
        host_.emitNotice(
            WorkspaceNoticeKind::of(WorkspaceNoticeKind::Case::cameraStartFailed));
        setSnapshot(camera_room::snapshotOf(CameraPhase::failed, operationID, streamID,
                                            camera_room::sourceStartFailedText, CameraSourceKind::camera));
        acknowledgeSourceEnd(*request, "failed", "source_start_failed");
        return;
    }
    setSnapshot(camera_room::snapshotOf(CameraPhase::starting, operationID, streamID,
                                        camera_room::sourceStartingText, CameraSourceKind::camera));
    host_.recordDiagnostic(
        "camera", "source_start", "running", "INFO", operationID,
        {{"windows_host", route->host}, {"media_port", std::to_string(camera_room::mediaPort)}});
    host_.recordDiagnostic("camera", "decision", decision.reason, "INFO", operationID);
}

void CameraRoom::receiveCommand(const WorkspaceCameraCommand& command) {
    std::optional<WorkspaceCameraRequest> request;
    std::optional<std::string> streamID;
    {
        std::lock_guard guard(host_.serviceLock());
        request = currentRequest_;
        streamID = currentStreamID_;
    }
    if (!request || !streamID) {
        throw CameraControlError::staleOwner();
    }
    CameraControl::validate(command, *request, *streamID);
    const auto owner = source_->snapshot().owner;
    if (!owner) {
        throw CameraControlError::staleOwner();
    }
    const auto snapshot = [&](CameraPhase phase, std::string_view message) {
        return camera_room::snapshotOf(phase, command.cameraOperationId, command.cameraStreamId, message,
                                       CameraSourceKind::camera);
    };
    if (command.command == "pause") {
        source_->pause(*owner);
        setSnapshot(snapshot(CameraPhase::paused, camera_room::sourcePausedText));
    } else if (command.command == "stop") {
        source_->stop(*owner, "user_stop");
        setSnapshot(snapshot(CameraPhase::stopped, camera_room::stoppedText));
        host_.recordDiagnostic("camera", "command", command.command, "INFO", request->cameraOperationId);
        acknowledgeSourceEnd(*request, "stopped", "user_stop");
        return;
    } else if (command.command == "resume") {
        setSnapshot(snapshot(CameraPhase::paused, camera_room::sourceResumeText));
    } else {
        throw WorkspaceWireError::malformed(std::string(camera_room::unknownCommandText));
    }
    host_.recordDiagnostic("camera", "command", command.command, "INFO", request->cameraOperationId);
}

} // namespace quandrel
