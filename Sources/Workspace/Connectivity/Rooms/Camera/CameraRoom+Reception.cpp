// The camera room, receiver role: every packet of the current stream decoded and
// published to the chosen output, the first published frame making the operation
// active, the stream's stop and every failure through one path, and the media
// released.

#include "Workspace/Connectivity/Rooms/Camera/CameraRoom.hpp"

#include "Workspace/Connectivity/Rooms/Camera/CameraRoom+Wire.hpp"

#include <utility>

namespace quandrel {

// ---------------------------------------------------------------------------
// Reception and publication

void CameraRoom::receiverDidBecomeReady(const WorkspaceCameraRequest& request,
                                                  const std::string& streamID) {
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        if (!operationIsCurrentLocked(request, streamID)) {
            return;
        }
        connection = host_.activeConnectionLocked();
    }
    if (!connection) {
        return; // keeps listening; the snapshot stays starting
    }
    try {
        connection->send(camera_room::decisionFor(request, true, streamID, "allowed"));
    } catch (...) {
        receiverDidFail(std::current_exception(), request, streamID);
        return;
    }
    host_.recordDiagnostic("camera", "receiver_ready", "allowed", "INFO", request.cameraOperationId,
                           {{"media_port", std::to_string(camera_room::mediaPort)}});
}

void CameraRoom::receiverDidStart(const CameraStreamStart& start) {
    std::optional<WorkspaceCameraRequest> request;
    std::shared_ptr<platform::PixelBufferPool> pictures;
    {
        std::lock_guard guard(host_.serviceLock());
        request = currentRequest_;
        if (!request || !operationIsCurrentLocked(*request, start.cameraStreamId)) {
            return;
        }
        if (!pictureBuffers_) {
            pictureBuffers_ = CameraVideoDecoder::makePictureBufferPool();
        }
        pictures = pictureBuffers_;
    }
    std::shared_ptr<CameraVideoDecoder> decoder;
    try {
        decoder = std::make_shared<CameraVideoDecoder>(
            start, CameraVideoDecoder::SessionFactory{}, std::move(pictures));
    } catch (...) {
        receiverDidFail(std::current_exception(), *request, start.cameraStreamId);
        return;
    }
    std::shared_ptr<CameraVideoDecoder> previous;
    {
        std::lock_guard guard(host_.serviceLock());
        previous = std::exchange(videoDecoder_, decoder);
    }
    if (previous) {
        previous->invalidate();
    }
}

void CameraRoom::receiverDidReceive(const CameraStreamPacket& packet, const Bytes& payload) {
    std::optional<WorkspaceCameraRequest> request;
    std::shared_ptr<CameraVideoDecoder> decoder;
    std::shared_ptr<CameraFramePublishing> output;
    bool firstAfterLoss = false;
    {
        std::lock_guard guard(host_.serviceLock());
        request = currentRequest_;
        if (!request || !operationIsCurrentLocked(*request, packet.cameraStreamId)) {
            return;
        }
        decoder = videoDecoder_;
        output = outputPublisher_;
        if (!decoder || !output) {
            return; // before the start frame, or after release
        }
        if (retainedScreenBroadcast_ &&
            retainedScreenBroadcast_->first.cameraOperationId == request->cameraOperationId &&
            retainedScreenBroadcast_->second == packet.cameraStreamId) {
            retainedScreenBroadcastLastPacketUptimeNs_ = host_.uptimeNanoseconds();
            firstAfterLoss = !std::exchange(retainedScreenBroadcastObservedPacketAfterLoss_, true);
        }
    }
    if (firstAfterLoss) {
        host_.recordDiagnostic("camera", "broadcast_receiver_continued", "media_packet_after_control_loss",
                               "INFO", request->cameraOperationId);
    }
    std::optional<CameraDecodedFrame> frame;
    try {
        frame = decoder->decode(packet, payload);
    } catch (...) {
        receiverDidFail(std::current_exception(), *request, packet.cameraStreamId);
        return;
    }
    if (!frame) {
        return;
    }
    recordGeometry(*frame, request->cameraOperationId);
    bool taken = false;
    try {
        taken = output->publish(*frame, request->cameraOperationId, packet.cameraStreamId);
    } catch (...) {
        receiverDidFail(std::current_exception(), *request, packet.cameraStreamId);
        return;
    }
    if (taken) {
        frameDidPublish(request->cameraOperationId, packet.cameraStreamId);
    }
}

void CameraRoom::recordGeometry(const CameraDecodedFrame& frame,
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
    const double now = host_.uptime();
    {
        std::lock_guard guard(host_.serviceLock());
        if (lastGeometryDiagnostic_ == key) {
            return;
        }
        if (lastGeometryDiagnostic_ && now - lastGeometryDiagnosticAt_ < 1.0) {
            return;
        }
        lastGeometryDiagnostic_ = key;
        lastGeometryDiagnosticAt_ = now;
    }
    const std::string result = present ? "source_bounds" : "full_canvas";
    host_.recordDiagnostic("camera", "content_geometry_sample", result, "INFO", operationID,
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

void CameraRoom::frameDidPublish(const std::string& operationID, const std::string& streamID) {
    std::optional<WorkspaceCameraRequest> request;
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        // Checked in place: every published frame passes here, and only the first copies the request.
        if (!currentRequest_ || currentRequest_->cameraOperationId != operationID ||
            !operationIsCurrentLocked(*currentRequest_, streamID) ||
            snapshot_.phase != CameraPhase::starting || !host_.activeConnectionLocked()) {
            return;
        }
        request = currentRequest_;
        connection = host_.activeConnectionLocked();
        // Claimed here, so that two first frames racing send "active" once.
        snapshot_.phase = CameraPhase::active;
    }
    try {
        connection->send(camera_room::stateFor(*request, streamID, "active", "first_frame_published"));
    } catch (...) {
        receiverDidFail(std::current_exception(), *request, streamID);
        return;
    }
    setSnapshot(camera_room::snapshotOf(CameraPhase::active, operationID, streamID,
                                        camera_room::activeText, request->sourceKind));
}

void CameraRoom::directFramePresented(const std::string& operationID, const std::string& streamID) {
    bool direct = false;
    {
        std::lock_guard guard(host_.serviceLock());
        direct = directOutput_;
    }
    if (direct) {
        frameDidPublish(operationID, streamID);
    }
}

void CameraRoom::receiverDidStop(const CameraStreamStop& stop) {
    std::optional<WorkspaceCameraRequest> request;
    bool retained = false;
    {
        std::lock_guard guard(host_.serviceLock());
        request = currentRequest_;
        if (!request || !operationIsCurrentLocked(*request, stop.cameraStreamId)) {
            return;
        }
        retained = retainedScreenBroadcast_ &&
                   retainedScreenBroadcast_->first.cameraOperationId == request->cameraOperationId &&
                   retainedScreenBroadcast_->second == stop.cameraStreamId;
    }
    if (retained) {
        host_.recordDiagnostic("camera", "broadcast_receiver_terminal", stop.reason, "INFO",
                               request->cameraOperationId);
        releaseMedia(false);
        setSnapshot(camera_room::snapshotOf(CameraPhase::stopped, request->cameraOperationId,
                                            stop.cameraStreamId, camera_room::broadcastEndedText,
                                            CameraSourceKind::screen));
        finishRetainedScreenBroadcastIfCurrent(*request, stop.cameraStreamId);
        return;
    }
    releaseMedia(true);
    const bool paused = stop.reason == "paused";
    setSnapshot(camera_room::snapshotOf(
        paused ? CameraPhase::paused : CameraPhase::stopped, request->cameraOperationId,
        stop.cameraStreamId, paused ? camera_room::pausedText : camera_room::stoppedText,
        CameraSourceKind::camera));
}

void CameraRoom::receiverDidFail(const std::exception_ptr& error,
                                           const WorkspaceCameraRequest& request,
                                           const std::string& streamID) {
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        if (!operationIsCurrentLocked(request, streamID)) {
            return;
        }
        connection = host_.activeConnectionLocked();
    }
    if (connection) {
        try {
            connection->send(camera_room::stateFor(request, std::nullopt, "failed", "receiver_error"));
        } catch (const std::exception&) {
            // The operation ends here whether or not the peer hears of it.
        }
    }
    const std::string text = cameraReceiverErrorText(error);
    try {
        if (error) {
            std::rethrow_exception(error);
        }
        host_.recordDiagnostic("camera", "receiver", "failed", "ERROR", request.cameraOperationId,
                               {{"error_debug", text}});
    } catch (const std::exception& thrown) {
        host_.recordDiagnostic("camera", "receiver", "failed", "ERROR", request.cameraOperationId,
                               {{"error_debug", text}}, &thrown);
    } catch (...) {
        host_.recordDiagnostic("camera", "receiver", "failed", "ERROR", request.cameraOperationId,
                               {{"error_debug", text}});
    }
    releaseMedia(false);
    setSnapshot(camera_room::snapshotOf(CameraPhase::failed, request.cameraOperationId, streamID,
                                        camera_room::failedText, request.sourceKind));
    finishRetainedScreenBroadcastIfCurrent(request, streamID);
}

void CameraRoom::releaseMedia(bool preserveOperation) {
    receiver_->cancel();
    std::shared_ptr<CameraVideoDecoder> decoder;
    std::optional<std::string> operationID;
    std::optional<std::string> streamID;
    {
        std::lock_guard guard(host_.serviceLock());
        decoder = std::exchange(videoDecoder_, nullptr);
        if (currentRequest_) {
            operationID = currentRequest_->cameraOperationId;
        }
        streamID = currentStreamID_;
        lastGeometryDiagnostic_.reset();
        if (!preserveOperation) {
            currentRequest_.reset();
            currentStreamID_.reset();
            pictureBuffers_.reset(); // its idle memory files go; pictures still out free themselves
        }
    }
    if (decoder) {
        decoder->invalidate();
    }
    std::shared_ptr<CameraFramePublishing> output;
    {
        std::lock_guard guard(host_.serviceLock());
        output = outputPublisher_;
    }
    if (output) {
        output->end(operationID, streamID);
    }
    if (!preserveOperation) {
        std::lock_guard guard(host_.serviceLock());
        outputPublisher_.reset();
        directOutput_ = false;
    }
}

void CameraRoom::setSnapshot(CameraSnapshot snapshot) {
    CameraHandler handler;
    {
        std::lock_guard guard(host_.serviceLock());
        snapshot_ = snapshot;
        handler = handler_;
    }
    if (handler) {
        handler(snapshot);
    }
}

CameraSnapshot CameraRoom::snapshot() const {
    std::lock_guard guard(host_.serviceLock());
    return snapshot_;
}

} // namespace quandrel
