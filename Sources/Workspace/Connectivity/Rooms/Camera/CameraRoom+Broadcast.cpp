// The camera room, a tablet's screen broadcast kept when the control connection is
// lost: its media go on while the workspace recovers, a watchdog ends it after a
// minute without a packet, and its end ends the recovering workspace.

#include "Workspace/Connectivity/Rooms/Camera/CameraRoom.hpp"

#include "Workspace/Connectivity/Rooms/Camera/CameraRoom+Wire.hpp"

#include <atomic>
#include <mutex>
#include <utility>

namespace quandrel {

// ---------------------------------------------------------------------------
// Retained screen broadcast

bool CameraRoom::isRetainingScreenBroadcast() const {
    std::lock_guard guard(host_.serviceLock());
    return retainedScreenBroadcast_.has_value();
}

bool CameraRoom::didEndRetainedScreenBroadcastForRecovery() const {
    std::lock_guard guard(host_.serviceLock());
    return retainedScreenBroadcastEndedForRecovery_;
}

bool CameraRoom::retainScreenBroadcastOnControlLoss(const DesktopWorkspaceSnapshot& workspace) {
    if (workspace.status != DesktopWorkspaceStatus::active ||
        workspace.localRole != DesktopWorkspaceRole::host || !workspace.peer ||
        workspace.peer->platform() != WorkspacePlatform::iPadOS || !workspace.hostDeviceID ||
        !workspace.clientDeviceID || !workspace.requestID || !workspace.sessionID ||
        !workspace.connectionInstanceID) {
        return false;
    }
    if (host_.screenCoordinator().snapshot().phase != ScreenPhase::stopped) {
        return false;
    }
    const auto receiver = receiver_->snapshot();
    if (receiver.phase != CameraReceiverPhase::receiving || receiver.packetCount == 0) {
        return false;
    }
    std::optional<WorkspaceCameraRequest> request;
    std::optional<std::string> streamID;
    {
        std::lock_guard guard(host_.serviceLock());
        request = currentRequest_;
        streamID = currentStreamID_;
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
        std::lock_guard guard(host_.serviceLock());
        if (!currentRequest_ || currentRequest_->cameraOperationId != request->cameraOperationId ||
            currentStreamID_ != streamID || snapshot_.phase != CameraPhase::active ||
            snapshot_.operationID != request->cameraOperationId || snapshot_.streamID != streamID ||
            retainedScreenBroadcast_) {
            return false;
        }
        retainedScreenBroadcast_ = std::pair(*request, *streamID);
        retainedScreenBroadcastEndedForRecovery_ = false;
        retainedScreenBroadcastLastPacketUptimeNs_ = host_.uptimeNanoseconds();
        retainedScreenBroadcastObservedPacketAfterLoss_ = false;
    }
    scheduleRetainedScreenBroadcastWatchdog(*request, *streamID);
    return true;
}

void CameraRoom::connectionLost(const ConnectionLoss& loss) {
    if (!loss.channelFailed) {
        preserveScreenBroadcastOnControlLoss(loss.workspace);
    }
}

void CameraRoom::preserveScreenBroadcastOnControlLoss(
    const DesktopWorkspaceSnapshot& workspace) {
    if (!retainScreenBroadcastOnControlLoss(workspace)) {
        return;
    }
    std::optional<std::string> correlation;
    {
        std::lock_guard guard(host_.serviceLock());
        if (retainedScreenBroadcast_) {
            correlation = retainedScreenBroadcast_->first.cameraOperationId;
        }
    }
    host_.recordDiagnostic("camera", "broadcast_receiver_preserved_on_control_loss", "retained", "INFO",
                           correlation, {{"reason_code", "control_transport_closed_with_live_media"}});
}

void CameraRoom::scheduleRetainedScreenBroadcastWatchdog(const WorkspaceCameraRequest& request,
                                                                   const std::string& streamID) {
    struct Item {
        std::atomic<bool> cancelled{false};
        std::mutex lock;
        std::optional<ScheduledJob> scheduled;
    };
    auto item = std::make_shared<Item>();
    const ScheduledJob job{[item] {
        item->cancelled = true;
        std::optional<ScheduledJob> scheduled;
        {
            std::lock_guard guard(item->lock);
            scheduled = item->scheduled;
        }
        if (scheduled) {
            scheduled->cancel();
        }
    }};
    std::optional<ScheduledJob> previous;
    {
        std::lock_guard guard(host_.serviceLock());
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
    auto scheduled = host_.scheduleAfter(camera_room::watchdogPeriod,
                                         [this, alive = host_.weakHost(), item, request, streamID] {
                                             if (item->cancelled) {
                                                 return;
                                             }
                                             if (const auto held = alive.lock()) {
                                                 runRetainedScreenBroadcastWatchdog(request, streamID);
                                             }
                                         });
    std::lock_guard guard(item->lock);
    item->scheduled = std::move(scheduled);
}

void CameraRoom::runRetainedScreenBroadcastWatchdog(const WorkspaceCameraRequest& request,
                                                              const std::string& streamID) {
    std::uint64_t lastPacket = 0;
    {
        std::lock_guard guard(host_.serviceLock());
        if (!retainedScreenBroadcast_ ||
            retainedScreenBroadcast_->first.cameraOperationId != request.cameraOperationId ||
            retainedScreenBroadcast_->second != streamID) {
            return;
        }
        lastPacket = retainedScreenBroadcastLastPacketUptimeNs_;
    }
    const std::uint64_t now = host_.uptimeNanoseconds();
    if (now > lastPacket && now - lastPacket > camera_room::inactivityLimitNs) {
        host_.recordDiagnostic("camera", "broadcast_receiver_inactive", "failed", "WARN",
                               request.cameraOperationId, {{"reason_code", "media_inactivity_timeout"}});
        receiverDidFail(camera_room::errorPointer(CameraReceiverError::connectionEndedBeforeStop()),
                        request, streamID);
        return;
    }
    scheduleRetainedScreenBroadcastWatchdog(request, streamID);
}

void CameraRoom::finishRetainedScreenBroadcastIfCurrent(const WorkspaceCameraRequest& request,
                                                                  const std::string& streamID) {
    {
        std::lock_guard guard(host_.serviceLock());
        if (!retainedScreenBroadcast_ ||
            retainedScreenBroadcast_->first.cameraOperationId != request.cameraOperationId ||
            retainedScreenBroadcast_->first.sessionId != request.sessionId ||
            retainedScreenBroadcast_->first.connectionInstanceId != request.connectionInstanceId ||
            retainedScreenBroadcast_->second != streamID) {
            return;
        }
    }
    clearRetainedScreenBroadcast();
    const auto workspace = host_.coordinator().current();
    if (workspace.status == DesktopWorkspaceStatus::recovering &&
        workspace.requestID == request.requestId && workspace.sessionID == request.sessionId &&
        workspace.connectionInstanceID == request.connectionInstanceId) {
        {
            std::lock_guard guard(host_.serviceLock());
            retainedScreenBroadcastEndedForRecovery_ = true;
        }
        host_.recordDiagnostic("camera", "broadcast_receiver_retention_ended", "media_terminal", "INFO",
                               request.cameraOperationId);
        cameraHost_.endCurrentWorkspace();
    }
}

void CameraRoom::clearRetainedScreenBroadcast() {
    std::optional<ScheduledJob> watchdog;
    {
        std::lock_guard guard(host_.serviceLock());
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
