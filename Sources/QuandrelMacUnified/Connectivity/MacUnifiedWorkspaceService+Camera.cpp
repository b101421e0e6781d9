// The camera feature on the service, receiver role: a peer's request to be this
// machine's camera, the user's decision, the receiver prepared for exactly that
// peer, every packet decoded and published to the chosen output, the stream's
// stop and every failure through one path, and a peer's screen broadcast kept
// alive for a while when the control connection is lost.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include "QuandrelMacUnified/Camera/MacUnifiedCameraControl.hpp"
#include "QuandrelMacUnified/Camera/MacUnifiedCameraVideoDecoder.hpp"
#include "QuandrelMacUnified/Discovery/MacUnifiedDiscovery.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

namespace quandrel {

namespace {

constexpr std::string_view requestedSuffix = " as this computer's Camera.";
constexpr std::string_view deniedText = "Camera access was denied; the Workspace remains connected.";
constexpr std::string_view startingText = "Preparing the exact Camera receiver before allowing the source.";
constexpr std::string_view activeText = "The approved picture is available on this computer.";
constexpr std::string_view failedText = "Camera receiver stopped safely. Try the exact operation again.";
constexpr std::string_view pausedText = "Camera is paused; Resume will allocate a fresh stream.";
constexpr std::string_view stoppedText = "Camera stopped; the Workspace remains connected.";
constexpr std::string_view broadcastEndedText = "Screen broadcast ended.";
constexpr std::string_view receiverStopRequestedText =
    "Camera stopped; waiting for the source acknowledgement.";
constexpr std::string_view sourceStoppedText = "Camera stopped; waiting for Windows acknowledgement.";
constexpr std::string_view sourceStopFailedText = "Camera could not stop cleanly.";
constexpr std::string_view sourceRequestedText = "Waiting for the Windows Host to allow Camera.";
constexpr std::string_view sourceDeniedText = "The Windows Host did not allow this Camera request.";
constexpr std::string_view sourceStartFailedText =
    "Camera could not start. Check Camera permission and try again.";
constexpr std::string_view sourceStartingText = "Camera capture started; waiting for the first frame.";
constexpr std::string_view sourcePausedText = "Camera is paused by the Windows Host.";
constexpr std::string_view sourceResumeText =
    "Camera Resume requested; waiting for the fresh Host stream decision.";
constexpr std::string_view unknownCommandText = "Unknown Camera command.";
constexpr double sourceStartTimeout = 10.0; // seconds

constexpr double watchdogPeriod = 5.0;                         // seconds
constexpr std::uint64_t inactivityLimitNs = 60'000'000'000ULL; // of monotonic uptime
constexpr std::uint16_t mediaPort = std::uint16_t(CameraProtocolConstants::mediaPort);

bool contains(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::int64_t nowNs() {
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

WorkspaceCameraDecision decisionFor(const WorkspaceCameraRequest& request, bool allowed,
                                    std::optional<std::string> streamID, std::string_view reason) {
    auto decision =
        answering<WorkspaceCameraDecision>(request, ProtocolConstants::MessageTypes::workspaceCameraDecision);
    decision.allowed = allowed;
    decision.cameraStreamId = std::move(streamID);
    decision.reason = std::string(reason);
    decision.decidedAtNs = nowNs();
    return decision;
}

WorkspaceCameraState stateFor(const WorkspaceCameraRequest& request, std::optional<std::string> streamID,
                              std::string_view state, std::string_view reason) {
    auto frame =
        answering<WorkspaceCameraState>(request, ProtocolConstants::MessageTypes::workspaceCameraState);
    frame.cameraStreamId = std::move(streamID);
    frame.state = std::string(state);
    frame.reason = std::string(reason);
    frame.timestampNs = nowNs();
    return frame;
}

WorkspaceCameraCommand commandFor(const WorkspaceCameraRequest& request, const std::string& streamID,
                                  std::string_view command) {
    auto frame =
        answering<WorkspaceCameraCommand>(request, ProtocolConstants::MessageTypes::workspaceCameraCommand);
    frame.cameraStreamId = streamID;
    frame.command = std::string(command);
    frame.requestedAtNs = nowNs();
    return frame;
}

bool isTerminalState(std::string_view state) {
    return state == "stopped" || state == "failed" || state == "denied";
}

MacUnifiedCameraSnapshot snapshotOf(MacUnifiedCameraPhase phase, const std::string& operationID,
                                    std::optional<std::string> streamID, std::string_view message,
                                    CameraSourceKind kind) {
    return {phase, operationID, std::move(streamID), std::string(message), kind, std::nullopt};
}

bool sameOperation(const WorkspaceCameraRequest& a, const WorkspaceCameraRequest& b) {
    return a.requestId == b.requestId && a.sessionId == b.sessionId &&
           a.connectionInstanceId == b.connectionInstanceId && a.cameraOperationId == b.cameraOperationId;
}

// Runs the failure path with a value error.
template <class E> std::exception_ptr errorPointer(const E& error) {
    return std::make_exception_ptr(error);
}

} // namespace

// ---------------------------------------------------------------------------
// Queries and readiness

bool MacUnifiedWorkspaceService::cameraCanPublishVirtual() const {
    std::lock_guard guard(lock_);
    return cameraReceiverReadiness_.isReady() && cameraSinkPublisher_ &&
           contains(hostCapabilities_, ProtocolConstants::Capabilities::cameraVirtualReceive);
}

bool MacUnifiedWorkspaceService::cameraUsesDirectOutput() const {
    std::lock_guard guard(lock_);
    return cameraDirectOutput_;
}

std::vector<std::string> MacUnifiedWorkspaceService::cameraSourceCapabilities() const {
    std::lock_guard guard(lock_);
    return pendingPeerCapabilities_;
}

bool MacUnifiedWorkspaceService::cameraSupportsDirectSource() const {
    std::lock_guard guard(lock_);
    return contains(pendingPeerCapabilities_, ProtocolConstants::Capabilities::cameraDirectSource);
}

std::optional<WorkspaceCameraRequest> MacUnifiedWorkspaceService::activeCameraRequest() const {
    std::lock_guard guard(lock_);
    return currentCameraRequest_;
}

bool MacUnifiedWorkspaceService::updateCameraReceiverReadiness(
    const MacUnifiedCameraReceiverReadiness& readiness) {
    if (coordinator_->current().status != MacDesktopWorkspaceStatus::idle) {
        return false;
    }
    std::shared_ptr<MacUnifiedCameraFramePublishing> publisher;
    if (readiness.isReady()) {
        publisher = cameraSinkPublisherLookup_ ? cameraSinkPublisherLookup_()
                                               : MacUnifiedCameraSinkPublisher::current();
        if (!publisher) {
            return false;
        }
    }
    std::lock_guard guard(lock_);
    cameraReceiverReadiness_ = readiness;
    hostCapabilities_ =
        MacUnifiedDiscoveryContract::hostCapabilities(readiness, secureChannel_.advertisesCapability());
    cameraSinkPublisher_ = std::move(publisher);
    if (listenerEndpoint_) {
        try {
            listenerEndpoint_ = MacWorkspaceEndpointContract(
                listenerEndpoint_->hostDeviceID(), listenerEndpoint_->endpointKind(),
                listenerEndpoint_->sessionTarget(), listenerEndpoint_->framing(), hostCapabilities_);
        } catch (const std::exception&) {
            listenerEndpoint_.reset();
        }
    }
    return true;
}

bool MacUnifiedWorkspaceService::cameraOperationIsCurrentLocked(const WorkspaceCameraRequest& request,
                                                                const std::string& streamID) const {
    return currentCameraRequest_ && sameOperation(*currentCameraRequest_, request) &&
           currentCameraStreamID_ && *currentCameraStreamID_ == streamID;
}

// ---------------------------------------------------------------------------
// Requests and decisions

void MacUnifiedWorkspaceService::answerCameraRequest(const WorkspaceCameraRequest& request,
                                                     std::string_view reason) {
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (!connection) {
        throw MacUnifiedCameraControlError::staleOwner();
    }
    connection->send(decisionFor(request, false, std::nullopt, reason));
}

void MacUnifiedWorkspaceService::receiveCameraRequest(const WorkspaceCameraRequest& request) {
    const auto workspace = coordinator_->current();
    MacUnifiedCameraControl::validateOwner(request, workspace);
    if (workspace.localRole != MacDesktopWorkspaceRole::host) {
        throw MacUnifiedCameraControlError::wrongRole();
    }
    bool available = false;
    {
        std::lock_guard guard(lock_);
        if (!contains(pendingPeerCapabilities_, ProtocolConstants::Capabilities::cameraVideoSource)) {
            throw MacUnifiedCameraControlError::missingCapability();
        }
        available = contains(hostCapabilities_, ProtocolConstants::Capabilities::cameraVirtualReceive) ||
                    (contains(hostCapabilities_, ProtocolConstants::Capabilities::cameraDirectReceive) &&
                     contains(pendingPeerCapabilities_, ProtocolConstants::Capabilities::cameraDirectSource));
    }
    if (!available) {
        answerCameraRequest(request, "unsupported");
        recordDiagnostic("camera", "request_received", "receiver_unavailable", "INFO",
                         request.cameraOperationId, {{"reason_code", "camera_receiver_not_ready"}});
        return;
    }
    if (screenCoordinator_->snapshot().phase != MacUnifiedScreenPhase::stopped) {
        answerCameraRequest(request, "busy");
        return;
    }
    bool recorded = false;
    {
        std::lock_guard guard(lock_);
        // Service lock first, the screen coordinator's second.
        if (!currentCameraRequest_ &&
            screenCoordinator_->snapshot().phase == MacUnifiedScreenPhase::stopped) {
            currentCameraRequest_ = request;
            currentCameraStreamID_.reset();
            recorded = true;
        }
    }
    if (!recorded) {
        answerCameraRequest(request, "busy");
        return;
    }
    const std::string peerName = workspace.peer ? workspace.peer->displayName() : "the connected device";
    const bool screen = request.sourceKind == CameraSourceKind::screen;
    setCameraSnapshot(snapshotOf(MacUnifiedCameraPhase::requested, request.cameraOperationId, std::nullopt,
                                 peerName + " wants to share its " + (screen ? "screen" : "camera") +
                                     std::string(requestedSuffix),
                                 request.sourceKind));
    recordDiagnostic("camera", "request_received", "awaiting_host_decision", "INFO",
                     request.cameraOperationId,
                     {{"source_kind", std::string(toString(request.sourceKind))},
                      {"encoded_width", std::to_string(request.requestedWidth)},
                      {"encoded_height", std::to_string(request.requestedHeight)},
                      {"target_fps", std::to_string(request.targetFPS)}});
}

bool MacUnifiedWorkspaceService::decideCamera(
    bool allowed, std::shared_ptr<MacUnifiedCameraFramePublishing> directPublisher) {
    const auto workspace = coordinator_->current();
    if (workspace.status != MacDesktopWorkspaceStatus::active ||
        workspace.localRole != MacDesktopWorkspaceRole::host) {
        return false;
    }
    std::optional<WorkspaceCameraRequest> request;
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        request = currentCameraRequest_;
        if (!request || cameraSnapshotValue_.phase != MacUnifiedCameraPhase::requested ||
            !activeConnection_) {
            return false;
        }
        connection = activeConnection_;
    }
    if (!allowed) {
        try {
            connection->send(decisionFor(*request, false, std::nullopt, "denied"));
        } catch (const std::exception&) {
            return false;
        }
        {
            std::lock_guard guard(lock_);
            currentCameraRequest_.reset();
            currentCameraStreamID_.reset();
        }
        setCameraSnapshot(snapshotOf(MacUnifiedCameraPhase::denied, request->cameraOperationId, std::nullopt,
                                     deniedText, CameraSourceKind::camera));
        return true;
    }
    if (screenCoordinator_->snapshot().phase != MacUnifiedScreenPhase::stopped) {
        return false;
    }
    std::string destination;
    std::shared_ptr<MacUnifiedCameraFramePublishing> output;
    {
        std::lock_guard guard(lock_);
        if (directPublisher) {
            if (!contains(pendingPeerCapabilities_, ProtocolConstants::Capabilities::cameraDirectSource) ||
                !contains(hostCapabilities_, ProtocolConstants::Capabilities::cameraDirectReceive)) {
                return false;
            }
            destination = "watch";
            output = std::move(directPublisher);
        } else {
            if (!cameraReceiverReadiness_.isReady() || !cameraSinkPublisher_) {
                return false;
            }
            destination = "virtual";
            output = cameraSinkPublisher_;
        }
        cameraOutputPublisher_ = output;
        cameraDirectOutput_ = destination == "watch";
    }
    recordDiagnostic("camera", "output_selected", "approved", "INFO", request->cameraOperationId,
                     {{"output_destination", destination}});
    return prepareCameraReceiver(*request, connection);
}

bool MacUnifiedWorkspaceService::prepareCameraReceiver(const WorkspaceCameraRequest& request,
                                                       const ConnectionPointer& connection) {
    const auto route = connection->currentRemoteIPv4Route();
    if (!route) {
        return false;
    }
    const std::string streamID = "camera-stream-" + platform::Uuid::random().lowercaseString();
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
    start.sourceKind = request.sourceKind;
    {
        std::lock_guard guard(lock_);
        currentCameraStreamID_ = streamID;
    }
    setCameraSnapshot(snapshotOf(MacUnifiedCameraPhase::starting, request.cameraOperationId, streamID,
                                 startingText, request.sourceKind));
    try {
        std::shared_ptr<MacUnifiedCameraFramePublishing> output;
        {
            std::lock_guard guard(lock_);
            output = cameraOutputPublisher_;
        }
        if (!output) {
            throw MacUnifiedCameraSinkPublisherError::unavailable();
        }
        output->begin(request.cameraOperationId, streamID);
        std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
        cameraReceiver_->prepare(
            start, route->host, mediaPort,
            [weak, request, streamID] {
                if (auto service = weak.lock()) {
                    service->cameraReceiverDidBecomeReady(request, streamID);
                }
            },
            [weak](const CameraStreamStart& started) {
                if (auto service = weak.lock()) {
                    service->cameraReceiverDidStart(started);
                }
            },
            [weak](const CameraStreamPacket& packet, const Bytes& payload) {
                if (auto service = weak.lock()) {
                    service->cameraReceiverDidReceive(packet, payload);
                }
            },
            [weak](const CameraStreamStop& stop, const CameraStreamReceiveSnapshot&) {
                if (auto service = weak.lock()) {
                    service->cameraReceiverDidStop(stop);
                }
            },
            [weak, request, streamID](const std::exception_ptr& error) {
                if (auto service = weak.lock()) {
                    service->cameraReceiverDidFail(error, request, streamID);
                }
            });
    } catch (...) {
        cameraReceiverDidFail(std::current_exception(), request, streamID);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Reception and publication

void MacUnifiedWorkspaceService::cameraReceiverDidBecomeReady(const WorkspaceCameraRequest& request,
                                                              const std::string& streamID) {
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        if (!cameraOperationIsCurrentLocked(request, streamID)) {
            return;
        }
        connection = activeConnection_;
    }
    if (!connection) {
        return; // keeps listening; the snapshot stays starting
    }
    try {
        connection->send(decisionFor(request, true, streamID, "allowed"));
    } catch (...) {
        cameraReceiverDidFail(std::current_exception(), request, streamID);
        return;
    }
    recordDiagnostic("camera", "receiver_ready", "allowed", "INFO", request.cameraOperationId,
                     {{"media_port", std::to_string(mediaPort)}});
}

void MacUnifiedWorkspaceService::cameraReceiverDidStart(const CameraStreamStart& start) {
    std::optional<WorkspaceCameraRequest> request;
    std::shared_ptr<platform::PixelBufferPool> pictures;
    {
        std::lock_guard guard(lock_);
        request = currentCameraRequest_;
        if (!request || !cameraOperationIsCurrentLocked(*request, start.cameraStreamId)) {
            return;
        }
        if (!cameraPictureBuffers_) {
            cameraPictureBuffers_ = MacUnifiedCameraVideoDecoder::makePictureBufferPool();
        }
        pictures = cameraPictureBuffers_;
    }
    std::shared_ptr<MacUnifiedCameraVideoDecoder> decoder;
    try {
        decoder = std::make_shared<MacUnifiedCameraVideoDecoder>(
            start, MacUnifiedCameraVideoDecoder::SessionFactory{}, std::move(pictures));
    } catch (...) {
        cameraReceiverDidFail(std::current_exception(), *request, start.cameraStreamId);
        return;
    }
    std::shared_ptr<MacUnifiedCameraVideoDecoder> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(cameraVideoDecoder_, decoder);
    }
    if (previous) {
        previous->invalidate();
    }
}

void MacUnifiedWorkspaceService::cameraReceiverDidReceive(const CameraStreamPacket& packet,
                                                          const Bytes& payload) {
    std::optional<WorkspaceCameraRequest> request;
    std::shared_ptr<MacUnifiedCameraVideoDecoder> decoder;
    std::shared_ptr<MacUnifiedCameraFramePublishing> output;
    bool firstAfterLoss = false;
    {
        std::lock_guard guard(lock_);
        request = currentCameraRequest_;
        if (!request || !cameraOperationIsCurrentLocked(*request, packet.cameraStreamId)) {
            return;
        }
        decoder = cameraVideoDecoder_;
        output = cameraOutputPublisher_;
        if (!decoder || !output) {
            return; // before the start frame, or after release
        }
        if (retainedScreenBroadcast_ &&
            retainedScreenBroadcast_->first.cameraOperationId == request->cameraOperationId &&
            retainedScreenBroadcast_->second == packet.cameraStreamId) {
            retainedScreenBroadcastLastPacketUptimeNs_ = uptimeNanoseconds();
            firstAfterLoss = !std::exchange(retainedScreenBroadcastObservedPacketAfterLoss_, true);
        }
    }
    if (firstAfterLoss) {
        recordDiagnostic("camera", "broadcast_receiver_continued", "media_packet_after_control_loss", "INFO",
                         request->cameraOperationId);
    }
    std::optional<MacUnifiedCameraDecodedFrame> frame;
    try {
        frame = decoder->decode(packet, payload);
    } catch (...) {
        cameraReceiverDidFail(std::current_exception(), *request, packet.cameraStreamId);
        return;
    }
    if (!frame) {
        return;
    }
    recordCameraGeometry(*frame, request->cameraOperationId);
    bool taken = false;
    try {
        taken = output->publish(*frame, request->cameraOperationId, packet.cameraStreamId);
    } catch (...) {
        cameraReceiverDidFail(std::current_exception(), *request, packet.cameraStreamId);
        return;
    }
    if (taken) {
        cameraFrameDidPublish(request->cameraOperationId, packet.cameraStreamId);
    }
}

void MacUnifiedWorkspaceService::recordCameraGeometry(const MacUnifiedCameraDecodedFrame& frame,
                                                      const std::string& operationID) {
    const bool present = frame.contentRect.has_value();
    const std::int64_t x = present ? frame.contentRect->x : 0;
    const std::int64_t y = present ? frame.contentRect->y : 0;
    const std::int64_t width = present ? frame.contentRect->width : frame.width;
    const std::int64_t height = present ? frame.contentRect->height : frame.height;
    const std::int64_t rotation = present ? frame.contentRect->hardwareRotationDegrees.value_or(0) : 0;
    const std::string key = std::string(present ? "present" : "absent") + ":" + std::to_string(frame.width) +
                            "x" + std::to_string(frame.height) + ":" + std::to_string(x) + "," +
                            std::to_string(y) + "," + std::to_string(width) + "," + std::to_string(height) +
                            ":" + std::to_string(rotation);
    const double now = uptime();
    {
        std::lock_guard guard(lock_);
        if (lastCameraGeometryDiagnostic_ == key) {
            return;
        }
        if (lastCameraGeometryDiagnostic_ && now - lastCameraGeometryDiagnosticAt_ < 1.0) {
            return;
        }
        lastCameraGeometryDiagnostic_ = key;
        lastCameraGeometryDiagnosticAt_ = now;
    }
    const std::string result = present ? "source_bounds" : "full_canvas";
    recordDiagnostic("camera", "content_geometry_sample", result, "INFO", operationID,
                     {{"result_code", result},
                      {"geometry_present", present ? "1" : "0"},
                      {"encoded_width", std::to_string(frame.width)},
                      {"encoded_height", std::to_string(frame.height)},
                      {"content_x", std::to_string(x)},
                      {"content_y", std::to_string(y)},
                      {"content_width", std::to_string(width)},
                      {"content_height", std::to_string(height)},
                      {"hardware_rotation_degrees", std::to_string(rotation)}});
}

void MacUnifiedWorkspaceService::cameraFrameDidPublish(const std::string& operationID,
                                                       const std::string& streamID) {
    std::optional<WorkspaceCameraRequest> request;
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        // Checked in place: every published frame passes here, and only the first copies the request.
        if (!currentCameraRequest_ || currentCameraRequest_->cameraOperationId != operationID ||
            !cameraOperationIsCurrentLocked(*currentCameraRequest_, streamID) ||
            cameraSnapshotValue_.phase != MacUnifiedCameraPhase::starting || !activeConnection_) {
            return;
        }
        request = currentCameraRequest_;
        connection = activeConnection_;
        // Claimed here, so that two first frames racing send "active" once.
        cameraSnapshotValue_.phase = MacUnifiedCameraPhase::active;
    }
    try {
        connection->send(stateFor(*request, streamID, "active", "first_frame_published"));
    } catch (...) {
        cameraReceiverDidFail(std::current_exception(), *request, streamID);
        return;
    }
    setCameraSnapshot(
        snapshotOf(MacUnifiedCameraPhase::active, operationID, streamID, activeText, request->sourceKind));
}

void MacUnifiedWorkspaceService::directCameraFramePresented(const std::string& operationID,
                                                            const std::string& streamID) {
    bool direct = false;
    {
        std::lock_guard guard(lock_);
        direct = cameraDirectOutput_;
    }
    if (direct) {
        cameraFrameDidPublish(operationID, streamID);
    }
}

void MacUnifiedWorkspaceService::cameraReceiverDidStop(const CameraStreamStop& stop) {
    std::optional<WorkspaceCameraRequest> request;
    bool retained = false;
    {
        std::lock_guard guard(lock_);
        request = currentCameraRequest_;
        if (!request || !cameraOperationIsCurrentLocked(*request, stop.cameraStreamId)) {
            return;
        }
        retained = retainedScreenBroadcast_ &&
                   retainedScreenBroadcast_->first.cameraOperationId == request->cameraOperationId &&
                   retainedScreenBroadcast_->second == stop.cameraStreamId;
    }
    if (retained) {
        recordDiagnostic("camera", "broadcast_receiver_terminal", stop.reason, "INFO",
                         request->cameraOperationId);
        releaseCameraMedia(false);
        setCameraSnapshot(snapshotOf(MacUnifiedCameraPhase::stopped, request->cameraOperationId,
                                     stop.cameraStreamId, broadcastEndedText, CameraSourceKind::screen));
        finishRetainedScreenBroadcastIfCurrent(*request, stop.cameraStreamId);
        return;
    }
    releaseCameraMedia(true);
    const bool paused = stop.reason == "paused";
    setCameraSnapshot(snapshotOf(paused ? MacUnifiedCameraPhase::paused : MacUnifiedCameraPhase::stopped,
                                 request->cameraOperationId, stop.cameraStreamId,
                                 paused ? pausedText : stoppedText, CameraSourceKind::camera));
}

void MacUnifiedWorkspaceService::cameraReceiverDidFail(const std::exception_ptr& error,
                                                       const WorkspaceCameraRequest& request,
                                                       const std::string& streamID) {
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        if (!cameraOperationIsCurrentLocked(request, streamID)) {
            return;
        }
        connection = activeConnection_;
    }
    if (connection) {
        try {
            connection->send(stateFor(request, std::nullopt, "failed", "receiver_error"));
        } catch (const std::exception&) {
            // The operation ends here whether or not the peer hears of it.
        }
    }
    const std::string text = cameraReceiverErrorText(error);
    try {
        if (error) {
            std::rethrow_exception(error);
        }
        recordDiagnostic("camera", "receiver", "failed", "ERROR", request.cameraOperationId,
                         {{"error_debug", text}});
    } catch (const std::exception& thrown) {
        recordDiagnostic("camera", "receiver", "failed", "ERROR", request.cameraOperationId,
                         {{"error_debug", text}}, &thrown);
    } catch (...) {
        recordDiagnostic("camera", "receiver", "failed", "ERROR", request.cameraOperationId,
                         {{"error_debug", text}});
    }
    releaseCameraMedia(false);
    setCameraSnapshot(snapshotOf(MacUnifiedCameraPhase::failed, request.cameraOperationId, streamID,
                                 failedText, request.sourceKind));
    finishRetainedScreenBroadcastIfCurrent(request, streamID);
}

void MacUnifiedWorkspaceService::releaseCameraMedia(bool preserveOperation) {
    cameraReceiver_->cancel();
    std::shared_ptr<MacUnifiedCameraVideoDecoder> decoder;
    std::optional<std::string> operationID;
    std::optional<std::string> streamID;
    {
        std::lock_guard guard(lock_);
        decoder = std::exchange(cameraVideoDecoder_, nullptr);
        if (currentCameraRequest_) {
            operationID = currentCameraRequest_->cameraOperationId;
        }
        streamID = currentCameraStreamID_;
        lastCameraGeometryDiagnostic_.reset();
        if (!preserveOperation) {
            currentCameraRequest_.reset();
            currentCameraStreamID_.reset();
            cameraPictureBuffers_.reset(); // its idle memory files go; pictures still out free themselves
        }
    }
    if (decoder) {
        decoder->invalidate();
    }
    std::shared_ptr<MacUnifiedCameraFramePublishing> output;
    {
        std::lock_guard guard(lock_);
        output = cameraOutputPublisher_;
    }
    if (output) {
        output->end(operationID, streamID);
    }
    if (!preserveOperation) {
        std::lock_guard guard(lock_);
        cameraOutputPublisher_.reset();
        cameraDirectOutput_ = false;
    }
}

void MacUnifiedWorkspaceService::setCameraSnapshot(MacUnifiedCameraSnapshot snapshot) {
    CameraHandler handler;
    {
        std::lock_guard guard(lock_);
        cameraSnapshotValue_ = snapshot;
        handler = cameraHandler_;
    }
    if (handler) {
        handler(snapshot);
    }
}

// ---------------------------------------------------------------------------
// Retained screen broadcast

bool MacUnifiedWorkspaceService::isRetainingScreenBroadcast() const {
    std::lock_guard guard(lock_);
    return retainedScreenBroadcast_.has_value();
}

bool MacUnifiedWorkspaceService::didEndRetainedScreenBroadcastForRecovery() const {
    std::lock_guard guard(lock_);
    return retainedScreenBroadcastEndedForRecovery_;
}

bool MacUnifiedWorkspaceService::retainScreenBroadcastOnControlLoss(
    const MacDesktopWorkspaceSnapshot& workspace) {
    if (workspace.status != MacDesktopWorkspaceStatus::active ||
        workspace.localRole != MacDesktopWorkspaceRole::host || !workspace.peer ||
        workspace.peer->platform() != MacWorkspacePlatform::iPadOS || !workspace.hostDeviceID ||
        !workspace.clientDeviceID || !workspace.requestID || !workspace.sessionID ||
        !workspace.connectionInstanceID) {
        return false;
    }
    if (screenCoordinator_->snapshot().phase != MacUnifiedScreenPhase::stopped) {
        return false;
    }
    const auto receiver = cameraReceiver_->snapshot();
    if (receiver.phase != MacUnifiedCameraReceiverPhase::receiving || receiver.packetCount == 0) {
        return false;
    }
    std::optional<WorkspaceCameraRequest> request;
    std::optional<std::string> streamID;
    {
        std::lock_guard guard(lock_);
        request = currentCameraRequest_;
        streamID = currentCameraStreamID_;
    }
    if (!request || request->sourceKind != CameraSourceKind::screen ||
        request->requestId != *workspace.requestID || request->hostDeviceId != *workspace.hostDeviceID ||
        request->clientDeviceId != *workspace.clientDeviceID || request->sessionId != *workspace.sessionID ||
        request->connectionInstanceId != *workspace.connectionInstanceID || !streamID) {
        return false;
    }
    if (receiver.operationID != request->cameraOperationId || receiver.streamID != *streamID) {
        return false;
    }
    {
        std::lock_guard guard(lock_);
        if (!currentCameraRequest_ ||
            currentCameraRequest_->cameraOperationId != request->cameraOperationId ||
            currentCameraStreamID_ != streamID ||
            cameraSnapshotValue_.phase != MacUnifiedCameraPhase::active ||
            cameraSnapshotValue_.operationID != request->cameraOperationId ||
            cameraSnapshotValue_.streamID != streamID || retainedScreenBroadcast_) {
            return false;
        }
        retainedScreenBroadcast_ = std::pair(*request, *streamID);
        retainedScreenBroadcastEndedForRecovery_ = false;
        retainedScreenBroadcastLastPacketUptimeNs_ = uptimeNanoseconds();
        retainedScreenBroadcastObservedPacketAfterLoss_ = false;
    }
    scheduleRetainedScreenBroadcastWatchdog(*request, *streamID);
    return true;
}

void MacUnifiedWorkspaceService::scheduleRetainedScreenBroadcastWatchdog(
    const WorkspaceCameraRequest& request, const std::string& streamID) {
    struct Item {
        std::atomic<bool> cancelled{false};
        std::mutex lock;
        std::optional<MacUnifiedScheduledJob> scheduled;
    };
    auto item = std::make_shared<Item>();
    const MacUnifiedScheduledJob job{[item] {
        item->cancelled = true;
        std::optional<MacUnifiedScheduledJob> scheduled;
        {
            std::lock_guard guard(item->lock);
            scheduled = item->scheduled;
        }
        if (scheduled) {
            scheduled->cancel();
        }
    }};
    std::optional<MacUnifiedScheduledJob> previous;
    {
        std::lock_guard guard(lock_);
        if (!retainedScreenBroadcast_ ||
            retainedScreenBroadcast_->first.cameraOperationId != request.cameraOperationId ||
            retainedScreenBroadcast_->second != streamID) {
            return;
        }
        previous = std::exchange(retainedScreenBroadcastWatchdog_, job);
    }
    if (previous) {
        previous->cancel();
    }
    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    auto scheduled = scheduleAfter(watchdogPeriod, [weak, item, request, streamID] {
        if (item->cancelled) {
            return;
        }
        if (auto service = weak.lock()) {
            service->runRetainedScreenBroadcastWatchdog(request, streamID);
        }
    });
    std::lock_guard guard(item->lock);
    item->scheduled = std::move(scheduled);
}

void MacUnifiedWorkspaceService::runRetainedScreenBroadcastWatchdog(const WorkspaceCameraRequest& request,
                                                                    const std::string& streamID) {
    std::uint64_t lastPacket = 0;
    {
        std::lock_guard guard(lock_);
        if (!retainedScreenBroadcast_ ||
            retainedScreenBroadcast_->first.cameraOperationId != request.cameraOperationId ||
            retainedScreenBroadcast_->second != streamID) {
            return;
        }
        lastPacket = retainedScreenBroadcastLastPacketUptimeNs_;
    }
    const std::uint64_t now = uptimeNanoseconds();
    if (now > lastPacket && now - lastPacket > inactivityLimitNs) {
        recordDiagnostic("camera", "broadcast_receiver_inactive", "failed", "WARN", request.cameraOperationId,
                         {{"reason_code", "media_inactivity_timeout"}});
        cameraReceiverDidFail(errorPointer(MacUnifiedCameraReceiverError::connectionEndedBeforeStop()),
                              request, streamID);
        return;
    }
    scheduleRetainedScreenBroadcastWatchdog(request, streamID);
}

void MacUnifiedWorkspaceService::finishRetainedScreenBroadcastIfCurrent(const WorkspaceCameraRequest& request,
                                                                        const std::string& streamID) {
    {
        std::lock_guard guard(lock_);
        if (!retainedScreenBroadcast_ ||
            retainedScreenBroadcast_->first.cameraOperationId != request.cameraOperationId ||
            retainedScreenBroadcast_->first.sessionId != request.sessionId ||
            retainedScreenBroadcast_->first.connectionInstanceId != request.connectionInstanceId ||
            retainedScreenBroadcast_->second != streamID) {
            return;
        }
    }
    clearRetainedScreenBroadcast();
    const auto workspace = coordinator_->current();
    if (workspace.status == MacDesktopWorkspaceStatus::recovering &&
        workspace.requestID == request.requestId && workspace.sessionID == request.sessionId &&
        workspace.connectionInstanceID == request.connectionInstanceId) {
        {
            std::lock_guard guard(lock_);
            retainedScreenBroadcastEndedForRecovery_ = true;
        }
        recordDiagnostic("camera", "broadcast_receiver_retention_ended", "media_terminal", "INFO",
                         request.cameraOperationId);
        (void)endWorkspace();
    }
}

void MacUnifiedWorkspaceService::clearRetainedScreenBroadcast() {
    std::optional<MacUnifiedScheduledJob> watchdog;
    {
        std::lock_guard guard(lock_);
        retainedScreenBroadcast_.reset();
        retainedScreenBroadcastObservedPacketAfterLoss_ = false;
        retainedScreenBroadcastLastPacketUptimeNs_ = 0;
        watchdog = std::exchange(retainedScreenBroadcastWatchdog_, std::nullopt);
    }
    if (watchdog) {
        watchdog->cancel();
    }
}

} // namespace quandrel

namespace quandrel {

// ---------------------------------------------------------------------------
// Commands, stop and the peer's state

bool MacUnifiedWorkspaceService::pauseCamera() {
    if (coordinator_->current().localRole != MacDesktopWorkspaceRole::host) {
        return false;
    }
    std::optional<WorkspaceCameraRequest> request;
    std::optional<std::string> streamID;
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        request = currentCameraRequest_;
        streamID = currentCameraStreamID_;
        const auto phase = cameraSnapshotValue_.phase;
        if (!request || !streamID ||
            (phase != MacUnifiedCameraPhase::starting && phase != MacUnifiedCameraPhase::active)) {
            return false;
        }
        connection = activeConnection_;
    }
    if (!connection) {
        return false;
    }
    try {
        connection->send(commandFor(*request, *streamID, "pause"));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool MacUnifiedWorkspaceService::resumeCamera() {
    if (coordinator_->current().localRole != MacDesktopWorkspaceRole::host) {
        return false;
    }
    std::optional<WorkspaceCameraRequest> request;
    std::optional<std::string> streamID;
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        if (cameraSnapshotValue_.phase != MacUnifiedCameraPhase::paused) {
            return false;
        }
        request = currentCameraRequest_;
        streamID = currentCameraStreamID_;
        connection = activeConnection_;
        if (!request || !streamID || !connection || !cameraOutputPublisher_) {
            return false;
        }
    }
    if (screenCoordinator_->snapshot().phase != MacUnifiedScreenPhase::stopped) {
        return false;
    }
    try {
        connection->send(commandFor(*request, *streamID, "resume"));
    } catch (const std::exception&) {
        return false;
    }
    // A paused stream is never continued: the resume is a fresh stream of the same operation.
    return prepareCameraReceiver(*request, connection);
}

bool MacUnifiedWorkspaceService::stopCamera(const std::string& reason) {
    const bool host = coordinator_->current().localRole == MacDesktopWorkspaceRole::host;
    std::optional<WorkspaceCameraRequest> request;
    std::optional<std::string> streamID;
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        request = currentCameraRequest_;
        streamID = currentCameraStreamID_;
        connection = activeConnection_;
    }
    if (!request || !streamID) {
        return false;
    }
    if (host) {
        if (!connection) {
            return false;
        }
        try {
            connection->send(commandFor(*request, *streamID, "stop"));
        } catch (const std::exception&) {
            return false;
        }
        releaseCameraMedia(true);
        setCameraSnapshot(snapshotOf(MacUnifiedCameraPhase::stopped, request->cameraOperationId, *streamID,
                                     receiverStopRequestedText, CameraSourceKind::camera));
        return true;
    }
    const auto owner = cameraSource_->snapshot().owner;
    if (!owner) {
        return false;
    }
    try {
        cameraSource_->stop(*owner, reason);
    } catch (const std::exception&) {
        setCameraSnapshot(snapshotOf(MacUnifiedCameraPhase::failed, request->cameraOperationId, *streamID,
                                     sourceStopFailedText, CameraSourceKind::camera));
        return false;
    }
    setCameraSnapshot(snapshotOf(MacUnifiedCameraPhase::stopped, request->cameraOperationId, *streamID,
                                 sourceStoppedText, CameraSourceKind::camera));
    acknowledgeSourceEnd(*request, "stopped", reason);
    return true;
}

void MacUnifiedWorkspaceService::acknowledgeSourceEnd(const WorkspaceCameraRequest& request,
                                                      std::string_view state, std::string_view reason) {
    // A host of this application keeps a stopped or unstarted operation until the
    // source says it is over; without this word both ends would refuse every later
    // camera request.
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (connection) {
        try {
            connection->send(stateFor(request, std::nullopt, state, reason));
        } catch (const std::exception&) {
            // The operation is over here all the same; the host learns it with the workspace.
        }
    }
    {
        std::lock_guard guard(lock_);
        if (currentCameraRequest_ && currentCameraRequest_->cameraOperationId == request.cameraOperationId) {
            currentCameraRequest_.reset();
            currentCameraStreamID_.reset();
        }
    }
    recordDiagnostic("camera", "source_state", state, "INFO", request.cameraOperationId,
                     {{"reason", std::string(reason)}});
}

void MacUnifiedWorkspaceService::stopDirectCamera(const std::string& operationID,
                                                  const std::string& streamID) {
    std::optional<WorkspaceCameraRequest> request;
    bool retained = false;
    {
        std::lock_guard guard(lock_);
        request = currentCameraRequest_;
        if (!cameraDirectOutput_ || !request || request->cameraOperationId != operationID ||
            !cameraOperationIsCurrentLocked(*request, streamID)) {
            return;
        }
        retained = retainedScreenBroadcast_.has_value();
    }
    if (retained) {
        endWorkspace();
        return;
    }
    if (!stopCamera("user_stop")) {
        cameraReceiverDidFail(errorPointer(MacUnifiedCameraSinkPublisherError::unavailable()), *request,
                              streamID);
    }
}

void MacUnifiedWorkspaceService::receiveCameraState(const WorkspaceCameraState& state) {
    std::optional<WorkspaceCameraRequest> request;
    std::optional<std::string> streamID;
    {
        std::lock_guard guard(lock_);
        request = currentCameraRequest_;
        streamID = currentCameraStreamID_;
    }
    if (!request) {
        throw MacUnifiedCameraControlError::staleOwner();
    }
    MacUnifiedCameraControl::validate(state, *request, streamID);
    const bool host = coordinator_->current().localRole == MacDesktopWorkspaceRole::host;
    MacUnifiedCameraPhase phase;
    {
        std::lock_guard guard(lock_);
        phase = cameraSnapshotValue_.phase;
    }
    if (host && state.state == "active" && phase != MacUnifiedCameraPhase::active) {
        // Only the first published frame makes a received operation active.
        recordDiagnostic("camera", "state", "premature_active_ignored", "INFO", request->cameraOperationId);
        return;
    }
    const bool terminal = isTerminalState(state.state);
    if (terminal) {
        if (const auto owner = cameraSource_->snapshot().owner) {
            try {
                cameraSource_->stop(*owner, state.reason);
            } catch (...) {
                // The peer has ended the operation; the media go all the same.
            }
        }
        releaseCameraMedia(false);
        setCameraSnapshot(MacUnifiedCameraSnapshot::idle());
    }
    // A late "starting" must not hide a local failure.
    if (!(state.state == "starting" && phase == MacUnifiedCameraPhase::failed)) {
        const auto mirrored = parseMacUnifiedCameraPhase(state.state).value_or(MacUnifiedCameraPhase::failed);
        setCameraSnapshot({mirrored, state.cameraOperationId, state.cameraStreamId, state.reason,
                           request->sourceKind, state.reason});
    }
    recordDiagnostic("camera", "state", state.state, "INFO", request->cameraOperationId,
                     {{"reason", state.reason}});
}

// ---------------------------------------------------------------------------
// Source role: this machine's camera streamed to the workspace's host

WorkspaceCameraRequest MacUnifiedWorkspaceService::requestCamera(std::int64_t width, std::int64_t height,
                                                                 std::int64_t targetFPS) {
    const auto workspace = coordinator_->current();
    const bool screenStopped = screenCoordinator_->snapshot().phase == MacUnifiedScreenPhase::stopped;
    const std::string operationID = "camera-" + platform::Uuid::random().lowercaseString();
    const auto request = MacUnifiedCameraControl::makeRequest(workspace, clientCapabilities_, screenStopped,
                                                              operationID, width, height, targetFPS, nowNs());
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
        if (!connection) {
            throw MacUnifiedCameraControlError::inactiveWorkspace();
        }
        if (currentCameraRequest_) {
            throw MacUnifiedCameraControlError::operationAlreadyOwned();
        }
        currentCameraRequest_ = request;
    }
    try {
        connection->send(request);
    } catch (...) {
        std::lock_guard guard(lock_);
        if (currentCameraRequest_ && currentCameraRequest_->cameraOperationId == operationID) {
            currentCameraRequest_.reset();
        }
        throw;
    }
    setCameraSnapshot(snapshotOf(MacUnifiedCameraPhase::requested, operationID, std::nullopt,
                                 sourceRequestedText, CameraSourceKind::camera));
    recordDiagnostic("camera", "request", "sent", "INFO", operationID);
    return request;
}

void MacUnifiedWorkspaceService::receiveCameraDecision(const WorkspaceCameraDecision& decision) {
    std::optional<WorkspaceCameraRequest> request;
    {
        std::lock_guard guard(lock_);
        request = currentCameraRequest_;
    }
    if (!request) {
        throw MacUnifiedCameraControlError::staleOwner();
    }
    MacUnifiedCameraControl::validate(decision, *request);
    const auto& operationID = request->cameraOperationId;
    if (!decision.allowed) {
        {
            std::lock_guard guard(lock_);
            if (currentCameraRequest_ && currentCameraRequest_->cameraOperationId == operationID) {
                currentCameraRequest_.reset();
                currentCameraStreamID_.reset();
            }
        }
        setCameraSnapshot(snapshotOf(MacUnifiedCameraPhase::denied, operationID, std::nullopt,
                                     sourceDeniedText, CameraSourceKind::camera));
        recordDiagnostic("camera", "decision", decision.reason, "INFO", operationID);
        return;
    }
    if (!decision.cameraStreamId) {
        throw MacUnifiedCameraControlError::staleOwner();
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (!connection) {
        throw MacUnifiedCameraControlError::staleOwner();
    }
    const auto route = connection->currentRemoteIPv4Route();
    if (!route) {
        throw MacUnifiedCameraControlError::staleOwner();
    }
    const std::string& streamID = *decision.cameraStreamId;
    CameraStreamStart start;
    start.type = std::string(ProtocolConstants::MessageTypes::cameraStreamStart);
    start.protocolVersion = std::string(ProtocolConstants::version);
    start.requestId = request->requestId;
    start.hostDeviceId = request->hostDeviceId;
    start.clientDeviceId = request->clientDeviceId;
    start.sessionId = request->sessionId;
    start.connectionInstanceId = request->connectionInstanceId;
    start.cameraOperationId = operationID;
    start.cameraStreamId = streamID;
    start.codec = std::string(CameraProtocolConstants::h264AnnexB);
    start.width = request->requestedWidth;
    start.height = request->requestedHeight;
    start.fpsTarget = request->targetFPS;
    start.timescale = 1'000'000'000;
    start.transport = std::string(CameraProtocolConstants::transport);
    start.mediaPort = CameraProtocolConstants::mediaPort;
    start.audioIncluded = false;
    start.startedAtNs = nowNs();
    start.sourceKind = CameraSourceKind::camera;
    {
        std::lock_guard guard(lock_);
        currentCameraStreamID_ = streamID;
    }
    try {
        const auto source = cameraSource_->snapshot();
        if (source.phase == MacCameraNetworkSourcePhase::paused && source.owner &&
            source.owner->operationId == operationID) {
            // The host's fresh stream after its "resume": the paused operation goes on.
            cameraSource_->resume(route->host, start, sourceStartTimeout);
        } else {
            // A dropped media connection or a failed stop leaves the session failed;
            // without the reset every later approval would be refused.
            if (source.phase == MacCameraNetworkSourcePhase::failed) {
                cameraSource_->resetAfterFailure();
            }
            cameraSource_->startAfterHostAllow(route->host, start, sourceStartTimeout);
        }
    } catch (const std::exception& error) {
        recordDiagnostic("camera", "source_start", "failed", "ERROR", operationID, {}, &error);
        emitNotice(MacUnifiedWorkspaceNoticeKind::of(MacUnifiedWorkspaceNoticeKind::Case::cameraStartFailed));
        setCameraSnapshot(snapshotOf(MacUnifiedCameraPhase::failed, operationID, streamID,
                                     sourceStartFailedText, CameraSourceKind::camera));
        acknowledgeSourceEnd(*request, "failed", "source_start_failed");
        return;
    }
    setCameraSnapshot(snapshotOf(MacUnifiedCameraPhase::starting, operationID, streamID, sourceStartingText,
                                 CameraSourceKind::camera));
    recordDiagnostic("camera", "source_start", "running", "INFO", operationID,
                     {{"windows_host", route->host}, {"media_port", std::to_string(mediaPort)}});
    recordDiagnostic("camera", "decision", decision.reason, "INFO", operationID);
}

void MacUnifiedWorkspaceService::receiveCameraCommand(const WorkspaceCameraCommand& command) {
    std::optional<WorkspaceCameraRequest> request;
    std::optional<std::string> streamID;
    {
        std::lock_guard guard(lock_);
        request = currentCameraRequest_;
        streamID = currentCameraStreamID_;
    }
    if (!request || !streamID) {
        throw MacUnifiedCameraControlError::staleOwner();
    }
    MacUnifiedCameraControl::validate(command, *request, *streamID);
    const auto owner = cameraSource_->snapshot().owner;
    if (!owner) {
        throw MacUnifiedCameraControlError::staleOwner();
    }
    const auto snapshot = [&](MacUnifiedCameraPhase phase, std::string_view message) {
        return snapshotOf(phase, command.cameraOperationId, command.cameraStreamId, message,
                          CameraSourceKind::camera);
    };
    if (command.command == "pause") {
        cameraSource_->pause(*owner);
        setCameraSnapshot(snapshot(MacUnifiedCameraPhase::paused, sourcePausedText));
    } else if (command.command == "stop") {
        cameraSource_->stop(*owner, "user_stop");
        setCameraSnapshot(snapshot(MacUnifiedCameraPhase::stopped, stoppedText));
        recordDiagnostic("camera", "command", command.command, "INFO", request->cameraOperationId);
        acknowledgeSourceEnd(*request, "stopped", "user_stop");
        return;
    } else if (command.command == "resume") {
        setCameraSnapshot(snapshot(MacUnifiedCameraPhase::paused, sourceResumeText));
    } else {
        throw MacUnifiedWorkspaceWireError::malformed(std::string(unknownCommandText));
    }
    recordDiagnostic("camera", "command", command.command, "INFO", request->cameraOperationId);
}

} // namespace quandrel
