// The camera room: construction, what the model asks of it, a peer's request and
// the user's decision, the receiver prepared for exactly that peer, and the ends
// the service drives (the workspace's, the service's own).

#include "Workspace/Connectivity/Rooms/Camera/CameraRoom.hpp"

#include "Platform/Uuid/Uuid.hpp"
#include "Workspace/Camera/CameraControl.hpp"
#include "Workspace/Connectivity/Rooms/Camera/CameraRoom+Wire.hpp"

#include <utility>

namespace quandrel {

CameraRoom::CameraRoom(WorkspaceRoomHost& host,
                                           CameraRoomHost& cameraHost,
                                           std::shared_ptr<platform::CameraCaptureBackend> capture,
                                           SinkPublisherLookup sinkPublisherLookup,
                                           CameraReceiverReadiness readiness,
                                           std::shared_ptr<CameraFramePublishing> sinkPublisher,
                                           std::vector<std::string> clientCapabilities)
    : host_(host), cameraHost_(cameraHost), clientCapabilities_(std::move(clientCapabilities)),
      sinkPublisherLookup_(std::move(sinkPublisherLookup)),
      source_(CameraNetworkSourceSession::make(CameraSourceSession::make(std::move(capture)))),
      receiver_(CameraReceiverRuntime::make()), readiness_(readiness),
      sinkPublisher_(std::move(sinkPublisher)) {
    if (!sinkPublisher_ && readiness_.isReady()) {
        sinkPublisher_ = CameraSinkPublisher::current();
    }
}

// ---------------------------------------------------------------------------
// Queries and readiness

bool CameraRoom::canPublishVirtual() const {
    std::lock_guard guard(host_.serviceLock());
    return readiness_.isReady() && sinkPublisher_ &&
           camera_room::contains(cameraHost_.hostCapabilitiesLocked(),
                                 ProtocolConstants::Capabilities::cameraVirtualReceive);
}

bool CameraRoom::usesDirectOutput() const {
    std::lock_guard guard(host_.serviceLock());
    return directOutput_;
}

std::vector<std::string> CameraRoom::sourceCapabilities() const {
    std::lock_guard guard(host_.serviceLock());
    return cameraHost_.peerCapabilitiesLocked();
}

bool CameraRoom::supportsDirectSource() const {
    std::lock_guard guard(host_.serviceLock());
    return camera_room::contains(cameraHost_.peerCapabilitiesLocked(),
                                 ProtocolConstants::Capabilities::cameraDirectSource);
}

std::optional<WorkspaceCameraRequest> CameraRoom::activeRequest() const {
    std::lock_guard guard(host_.serviceLock());
    return currentRequest_;
}

CameraReceiverReadiness CameraRoom::readiness() const {
    std::lock_guard guard(host_.serviceLock());
    return readiness_;
}

bool CameraRoom::updateReadiness(const CameraReceiverReadiness& readiness) {
    if (host_.coordinator().current().status != DesktopWorkspaceStatus::idle) {
        return false;
    }
    std::shared_ptr<CameraFramePublishing> publisher;
    if (readiness.isReady()) {
        publisher = sinkPublisherLookup_ ? sinkPublisherLookup_() : CameraSinkPublisher::current();
        if (!publisher) {
            return false;
        }
    }
    std::lock_guard guard(host_.serviceLock());
    readiness_ = readiness;
    cameraHost_.advertiseCameraReadinessLocked(readiness);
    sinkPublisher_ = std::move(publisher);
    return true;
}

bool CameraRoom::operationIsCurrentLocked(const WorkspaceCameraRequest& request,
                                                    const std::string& streamID) const {
    return currentRequest_ && camera_room::sameOperation(*currentRequest_, request) && currentStreamID_ &&
           *currentStreamID_ == streamID;
}

// ---------------------------------------------------------------------------
// Requests and decisions

void CameraRoom::answerRequest(const WorkspaceCameraRequest& request, std::string_view reason) {
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        connection = host_.activeConnectionLocked();
    }
    if (!connection) {
        throw CameraControlError::staleOwner();
    }
    connection->send(camera_room::decisionFor(request, false, std::nullopt, reason));
}

void CameraRoom::receiveRequest(const WorkspaceCameraRequest& request) {
    const auto workspace = host_.coordinator().current();
    CameraControl::validateOwner(request, workspace);
    if (workspace.localRole != DesktopWorkspaceRole::host) {
        throw CameraControlError::wrongRole();
    }
    bool available = false;
    {
        std::lock_guard guard(host_.serviceLock());
        const auto peer = cameraHost_.peerCapabilitiesLocked();
        const auto host = cameraHost_.hostCapabilitiesLocked();
        if (!camera_room::contains(peer, ProtocolConstants::Capabilities::cameraVideoSource)) {
            throw CameraControlError::missingCapability();
        }
        available = camera_room::contains(host, ProtocolConstants::Capabilities::cameraVirtualReceive) ||
                    (camera_room::contains(host, ProtocolConstants::Capabilities::cameraDirectReceive) &&
                     camera_room::contains(peer, ProtocolConstants::Capabilities::cameraDirectSource));
    }
    if (!available) {
        answerRequest(request, "unsupported");
        host_.recordDiagnostic("camera", "request_received", "receiver_unavailable", "INFO",
                               request.cameraOperationId, {{"reason_code", "camera_receiver_not_ready"}});
        return;
    }
    if (host_.screenCoordinator().snapshot().phase != ScreenPhase::stopped) {
        answerRequest(request, "busy");
        return;
    }
    bool recorded = false;
    {
        std::lock_guard guard(host_.serviceLock());
        // Service lock first, the screen coordinator's second.
        if (!currentRequest_ &&
            host_.screenCoordinator().snapshot().phase == ScreenPhase::stopped) {
            currentRequest_ = request;
            currentStreamID_.reset();
            recorded = true;
        }
    }
    if (!recorded) {
        answerRequest(request, "busy");
        return;
    }
    const std::string peerName = workspace.peer ? workspace.peer->displayName() : "the connected device";
    const bool screen = request.sourceKind == CameraSourceKind::screen;
    setSnapshot(camera_room::snapshotOf(CameraPhase::requested, request.cameraOperationId,
                                        std::nullopt,
                                        peerName + " wants to share its " + (screen ? "screen" : "camera") +
                                            std::string(camera_room::requestedSuffix),
                                        request.sourceKind));
    host_.recordDiagnostic("camera", "request_received", "awaiting_host_decision", "INFO",
                           request.cameraOperationId,
                           {{"source_kind", std::string(toString(request.sourceKind))},
                            {"encoded_width", std::to_string(request.requestedWidth)},
                            {"encoded_height", std::to_string(request.requestedHeight)},
                            {"target_fps", std::to_string(request.targetFPS)}});
}

bool CameraRoom::decide(bool allowed,
                                  std::shared_ptr<CameraFramePublishing> directPublisher) {
    const auto workspace = host_.coordinator().current();
    if (workspace.status != DesktopWorkspaceStatus::active ||
        workspace.localRole != DesktopWorkspaceRole::host) {
        return false;
    }
    std::optional<WorkspaceCameraRequest> request;
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        request = currentRequest_;
        if (!request || snapshot_.phase != CameraPhase::requested ||
            !host_.activeConnectionLocked()) {
            return false;
        }
        connection = host_.activeConnectionLocked();
    }
    if (!allowed) {
        try {
            connection->send(camera_room::decisionFor(*request, false, std::nullopt, "denied"));
        } catch (const std::exception&) {
            return false;
        }
        {
            std::lock_guard guard(host_.serviceLock());
            currentRequest_.reset();
            currentStreamID_.reset();
        }
        setSnapshot(camera_room::snapshotOf(CameraPhase::denied, request->cameraOperationId,
                                            std::nullopt, camera_room::deniedText, CameraSourceKind::camera));
        return true;
    }
    if (host_.screenCoordinator().snapshot().phase != ScreenPhase::stopped) {
        return false;
    }
    std::string destination;
    std::shared_ptr<CameraFramePublishing> output;
    {
        std::lock_guard guard(host_.serviceLock());
        if (directPublisher) {
            if (!camera_room::contains(cameraHost_.peerCapabilitiesLocked(),
                                       ProtocolConstants::Capabilities::cameraDirectSource) ||
                !camera_room::contains(cameraHost_.hostCapabilitiesLocked(),
                                       ProtocolConstants::Capabilities::cameraDirectReceive)) {
                return false;
            }
            destination = "watch";
            output = std::move(directPublisher);
        } else {
            if (!readiness_.isReady() || !sinkPublisher_) {
                return false;
            }
            destination = "virtual";
            output = sinkPublisher_;
        }
        outputPublisher_ = output;
        directOutput_ = destination == "watch";
    }
    host_.recordDiagnostic("camera", "output_selected", "approved", "INFO", request->cameraOperationId,
                           {{"output_destination", destination}});
    return prepareReceiver(*request, connection);
}

bool CameraRoom::prepareReceiver(const WorkspaceCameraRequest& request,
                                           const ConnectionPointer& connection) {
    const auto route = connection->currentRemoteIPv4Route();
    if (!route) {
        return false;
    }
    const std::string streamID = "camera-stream-" + platform::Uuid::random().lowercaseString();
    const auto start = camera_room::streamStartFor(request, streamID, request.sourceKind);
    {
        std::lock_guard guard(host_.serviceLock());
        currentStreamID_ = streamID;
    }
    setSnapshot(camera_room::snapshotOf(CameraPhase::starting, request.cameraOperationId, streamID,
                                        camera_room::startingText, request.sourceKind));
    try {
        std::shared_ptr<CameraFramePublishing> output;
        {
            std::lock_guard guard(host_.serviceLock());
            output = outputPublisher_;
        }
        if (!output) {
            throw CameraSinkPublisherError::unavailable();
        }
        output->begin(request.cameraOperationId, streamID);
        // Each callback holds the service weakly: once it is gone, so is this room.
        const auto alive = host_.weakHost();
        receiver_->prepare(
            start, route->host, camera_room::mediaPort,
            [this, alive, request, streamID] {
                if (const auto held = alive.lock()) {
                    receiverDidBecomeReady(request, streamID);
                }
            },
            [this, alive](const CameraStreamStart& started) {
                if (const auto held = alive.lock()) {
                    receiverDidStart(started);
                }
            },
            [this, alive](const CameraStreamPacket& packet, const Bytes& payload) {
                if (const auto held = alive.lock()) {
                    receiverDidReceive(packet, payload);
                }
            },
            [this, alive](const CameraStreamStop& stop, const CameraStreamReceiveSnapshot&) {
                if (const auto held = alive.lock()) {
                    receiverDidStop(stop);
                }
            },
            [this, alive, request, streamID](const std::exception_ptr& error) {
                if (const auto held = alive.lock()) {
                    receiverDidFail(error, request, streamID);
                }
            });
    } catch (...) {
        receiverDidFail(std::current_exception(), request, streamID);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Ends the service drives

void CameraRoom::endWithWorkspace() {
    clearRetainedScreenBroadcast();
    if (const auto owner = source_->snapshot().owner) {
        try {
            source_->stop(*owner, "workspace_lifecycle");
        } catch (...) {
            // Already gone, or another operation by now: nothing of this workspace left to stop.
        }
    }
    releaseMedia(false);
}

void CameraRoom::cancelWatchdogForDestruction() {
    if (retainedScreenBroadcastWatchdog_) {
        retainedScreenBroadcastWatchdog_->cancel();
    }
}

void CameraRoom::releaseForDestruction() {
    receiver_->cancel();
    if (videoDecoder_) {
        videoDecoder_->invalidate();
    }
    for (const auto& publisher : {outputPublisher_, sinkPublisher_}) {
        if (publisher) {
            publisher->end(std::nullopt, std::nullopt);
        }
    }
}

// ---- Reset for another session ----

void CameraRoom::forgetSession() {
    std::lock_guard guard(host_.serviceLock());
    if (retainedScreenBroadcastWatchdog_) {
        retainedScreenBroadcastWatchdog_->cancel();
    }
    snapshot_ = CameraSnapshot::idle();
    currentRequest_.reset();
    currentStreamID_.reset();
    retainedScreenBroadcast_.reset();
    retainedScreenBroadcastLastPacketUptimeNs_ = 0;
    retainedScreenBroadcastObservedPacketAfterLoss_ = false;
    retainedScreenBroadcastWatchdog_.reset();
    retainedScreenBroadcastEndedForRecovery_ = false;
    lastGeometryDiagnosticAt_ = 0;
    lastGeometryDiagnostic_.reset();
    outputPublisher_.reset();
    directOutput_ = false;
    videoDecoder_.reset();
    pictureBuffers_.reset();
}

} // namespace quandrel
