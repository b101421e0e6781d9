#pragma once

// What the camera room's files share: its texts and timings, and the frames that
// answer a request (each carries the request's owner). Not for other files.

#include "Core/Camera/CameraStreamBinaryTcpWriter.hpp"
#include "Core/Camera/CameraStreamMessages.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceServiceTypes.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel::camera_room {

inline constexpr std::string_view requestedSuffix = " as this computer's Camera.";
inline constexpr std::string_view deniedText = "Camera access was denied; the Workspace remains connected.";
inline constexpr std::string_view startingText =
    "Preparing the exact Camera receiver before allowing the source.";
inline constexpr std::string_view activeText = "The approved picture is available on this computer.";
inline constexpr std::string_view failedText =
    "Camera receiver stopped safely. Try the exact operation again.";
inline constexpr std::string_view pausedText = "Camera is paused; Resume will allocate a fresh stream.";
inline constexpr std::string_view stoppedText = "Camera stopped; the Workspace remains connected.";
inline constexpr std::string_view broadcastEndedText = "Screen broadcast ended.";
inline constexpr std::string_view receiverStopRequestedText =
    "Camera stopped; waiting for the source acknowledgement.";
inline constexpr std::string_view sourceStoppedText = "Camera stopped; waiting for Windows acknowledgement.";
inline constexpr std::string_view sourceStopFailedText = "Camera could not stop cleanly.";
inline constexpr std::string_view sourceRequestedText = "Waiting for the Windows Host to allow Camera.";
inline constexpr std::string_view sourceDeniedText = "The Windows Host did not allow this Camera request.";
inline constexpr std::string_view sourceStartFailedText =
    "Camera could not start. Check Camera permission and try again.";
inline constexpr std::string_view sourceStartingText = "Camera capture started; waiting for the first frame.";
inline constexpr std::string_view sourcePausedText = "Camera is paused by the Windows Host.";
inline constexpr std::string_view sourceResumeText =
    "Camera Resume requested; waiting for the fresh Host stream decision.";
inline constexpr std::string_view unknownCommandText = "Unknown Camera command.";
inline constexpr double sourceStartTimeout = 10.0; // seconds

inline constexpr double watchdogPeriod = 5.0;                         // seconds
inline constexpr std::uint64_t inactivityLimitNs = 60'000'000'000ULL; // of monotonic uptime
inline constexpr std::uint16_t mediaPort = std::uint16_t(CameraProtocolConstants::mediaPort);

inline bool contains(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

inline std::int64_t nowNs() {
    return CameraStreamBinaryTcpWriter::unixEpochNanosecondsNow();
}

// A frame answering `request`: its type, the protocol version and the request's owner.
template <typename Frame> Frame answering(const WorkspaceCameraRequest& request, std::string_view type) {
    Frame frame;
    frame.type = std::string(type);
    frame.protocolVersion = std::string(ProtocolConstants::version);
    frame.requestId = request.requestId;
    frame.hostDeviceId = request.hostDeviceId;
    frame.clientDeviceId = request.clientDeviceId;
    frame.sessionId = request.sessionId;
    frame.connectionInstanceId = request.connectionInstanceId;
    frame.cameraOperationId = request.cameraOperationId;
    return frame;
}

inline WorkspaceCameraDecision decisionFor(const WorkspaceCameraRequest& request, bool allowed,
                                           std::optional<std::string> streamID, std::string_view reason) {
    auto decision =
        answering<WorkspaceCameraDecision>(request, ProtocolConstants::MessageTypes::workspaceCameraDecision);
    decision.allowed = allowed;
    decision.cameraStreamId = std::move(streamID);
    decision.reason = std::string(reason);
    decision.decidedAtNs = nowNs();
    return decision;
}

inline WorkspaceCameraState stateFor(const WorkspaceCameraRequest& request,
                                     std::optional<std::string> streamID, std::string_view state,
                                     std::string_view reason) {
    auto frame =
        answering<WorkspaceCameraState>(request, ProtocolConstants::MessageTypes::workspaceCameraState);
    frame.cameraStreamId = std::move(streamID);
    frame.state = std::string(state);
    frame.reason = std::string(reason);
    frame.timestampNs = nowNs();
    return frame;
}

inline WorkspaceCameraCommand commandFor(const WorkspaceCameraRequest& request, const std::string& streamID,
                                         std::string_view command) {
    auto frame =
        answering<WorkspaceCameraCommand>(request, ProtocolConstants::MessageTypes::workspaceCameraCommand);
    frame.cameraStreamId = streamID;
    frame.command = std::string(command);
    frame.requestedAtNs = nowNs();
    return frame;
}

inline bool isTerminalState(std::string_view state) {
    return state == "stopped" || state == "failed" || state == "denied";
}

inline CameraSnapshot snapshotOf(CameraPhase phase, const std::string& operationID,
                                           std::optional<std::string> streamID, std::string_view message,
                                           CameraSourceKind kind) {
    return {phase, operationID, std::move(streamID), std::string(message), kind, std::nullopt};
}

inline bool sameOperation(const WorkspaceCameraRequest& a, const WorkspaceCameraRequest& b) {
    return a.requestId == b.requestId && a.sessionId == b.sessionId &&
           a.connectionInstanceId == b.connectionInstanceId && a.cameraOperationId == b.cameraOperationId;
}

// Runs the failure path with a value error.
template <class E> std::exception_ptr errorPointer(const E& error) {
    return std::make_exception_ptr(error);
}

// The stream start of `request`'s operation on `streamID`.
inline CameraStreamStart streamStartFor(const WorkspaceCameraRequest& request, const std::string& streamID,
                                        CameraSourceKind sourceKind) {
    CameraStreamStart start;
    start.type = std::string(ProtocolConstants::MessageTypes::cameraStreamStart);
    start.protocolVersion = std::string(ProtocolConstants::version);
    start.requestId = request.requestId;
    start.hostDeviceId = request.hostDeviceId;
    start.clientDeviceId = request.clientDeviceId;
    start.sessionId = request.sessionId;
    start.connectionInstanceId = request.connectionInstanceId;
    start.cameraOperationId = request.cameraOperationId;
    start.cameraStreamId = streamID;
    start.codec = std::string(CameraProtocolConstants::h264AnnexB);
    start.width = request.requestedWidth;
    start.height = request.requestedHeight;
    start.fpsTarget = request.targetFPS;
    start.timescale = 1'000'000'000;
    start.transport = std::string(CameraProtocolConstants::transport);
    start.mediaPort = CameraProtocolConstants::mediaPort;
    start.audioIncluded = false;
    start.startedAtNs = nowNs();
    start.sourceKind = sourceKind;
    return start;
}

} // namespace quandrel::camera_room
