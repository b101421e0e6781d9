#pragma once

// The camera of a workspace, in both roles. As receiver, a peer's request to be
// this machine's camera is shown, the user decides, a receiver is prepared for
// exactly that peer, every packet is decoded and published to the virtual camera
// or a direct window, and the stream's stop and every failure go one path; a
// tablet's screen broadcast is kept alive for a while when the control connection
// is lost. As source, this machine's camera is offered and streamed to the host.
// Its state is guarded by the service's lock (WorkspaceRoomHost).
//
// Called on the connection's queue (frames), on the receiver's queue (media), on
// the scheduler's thread (the watchdog) and on user threads (operations); it sends
// on the active connection and calls the snapshot handler with no lock held.

#include "Core/Camera/CameraNetworkSourceSession.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"
#include "Workspace/Camera/CameraReceiverReadiness.hpp"
#include "Workspace/Camera/CameraReceiverRuntime.hpp"
#include "Workspace/Camera/CameraSinkPublisher.hpp"
#include "Workspace/Camera/CameraVideoDecoder.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/Camera/CameraRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/RoomFor.hpp"
#include "Workspace/Connectivity/Rooms/ScreenEvents.hpp"
#include "Workspace/Connectivity/Rooms/WorkspaceRoom.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

class CameraRoom final : public WorkspaceRoom, public ScreenEvents {
public:
    ScreenEvents* screenEvents() override { return this; }
    const ScreenEvents* screenEvents() const override { return this; }
    using ConnectionPointer = WorkspaceRoomHost::ConnectionPointer;
    using CameraHandler = std::function<void(const CameraSnapshot&)>;
    using SinkPublisherLookup = std::function<std::shared_ptr<CameraFramePublishing>()>;

    // No sink publisher while the readiness holds: the installed one
    // (CameraSinkPublisher::current()).
    CameraRoom(WorkspaceRoomHost& host, CameraRoomHost& cameraHost,
                         std::shared_ptr<platform::CameraCaptureBackend> capture,
                         SinkPublisherLookup sinkPublisherLookup, CameraReceiverReadiness readiness,
                         std::shared_ptr<CameraFramePublishing> sinkPublisher,
                         std::vector<std::string> clientCapabilities);
    CameraRoom(const CameraRoom&) = delete;
    CameraRoom& operator=(const CameraRoom&) = delete;

    // ---- Queries and readiness ----

    // All five readiness flags, a sink publisher and "camera.virtual.receive" advertised.
    bool canPublishVirtual() const;
    bool usesDirectOutput() const;
    std::vector<std::string> sourceCapabilities() const;
    bool supportsDirectSource() const;
    std::optional<WorkspaceCameraRequest> activeRequest() const;
    CameraReceiverReadiness readiness() const;
    // Applies new readiness while no workspace exists; false (nothing changed)
    // otherwise, or when the sink stream cannot be found although all flags hold.
    bool updateReadiness(const CameraReceiverReadiness& readiness);
    CameraSnapshot snapshot() const;
    // Under serviceLock(): replaces the snapshot handler.
    void setHandlerLocked(CameraHandler handler) { handler_ = std::move(handler); }
    // Under serviceLock(): the request's operation and this stream are the current ones.
    bool operationIsCurrentLocked(const WorkspaceCameraRequest& request, const std::string& streamID) const;
    // The network source of this machine's own camera (source role).
    const std::shared_ptr<CameraNetworkSourceSession>& source() const { return source_; }

    // ---- Receiver role ----

    // A peer's request: recorded and shown, or answered "unsupported" / "busy".
    // Throws the owner and role refusals and a failed send.
    void receiveRequest(const WorkspaceCameraRequest& request);
    // The user's answer to the recorded request; with a direct publisher the
    // frames go to it instead of the virtual camera. True when carried out.
    bool decide(bool allowed, std::shared_ptr<CameraFramePublishing> directPublisher);
    void receiverDidStart(const CameraStreamStart& start);
    void receiverDidReceive(const CameraStreamPacket& packet, const Bytes& payload);
    void receiverDidStop(const CameraStreamStop& stop);
    void receiverDidFail(const std::exception_ptr& error, const WorkspaceCameraRequest& request,
                         const std::string& streamID);
    // The direct window showed its first frame of the operation.
    void directFramePresented(const std::string& operationID, const std::string& streamID);
    // The user's pause and resume: true when the command was sent (and, for
    // resume, the fresh receiver prepared).
    bool pause();
    bool resume();
    // The direct window was closed or stopped by the user.
    void stopDirect(const std::string& operationID, const std::string& streamID);
    void releaseMedia(bool preserveOperation);
    void setSnapshot(CameraSnapshot snapshot);

    // ---- Either role ----

    // Stops the current operation; true when carried out.
    bool stop(const std::string& reason);
    // The peer's state of the current operation; throws the owner and validation refusals.
    void receiveState(const WorkspaceCameraState& state);
    // The workspace ends (or the service stops): the retained broadcast, the source
    // and the media go, nothing is told to the peer. Takes serviceLock() itself.
    void endWithWorkspace();

    // ---- Source role ----

    // Asks the host to receive this machine's camera. Returns the sent request.
    WorkspaceCameraRequest request(std::int64_t width, std::int64_t height, std::int64_t targetFPS);
    void receiveDecision(const WorkspaceCameraDecision& decision);
    void receiveCommand(const WorkspaceCameraCommand& command);

    // ---- Its frames as the service's dispatch hands them on ----

    // Refused unless they came on the active connection.
    static constexpr std::string_view oldConnectionText = "Feature arrived on an old connection.";
    void receiveWorkspaceFrame(const WorkspaceCameraRequest& request, const ConnectionPointer& connection) {
        host_.requireActiveConnection(connection, oldConnectionText);
        receiveRequest(request);
    }
    void receiveWorkspaceFrame(const WorkspaceCameraDecision& decision, const ConnectionPointer& connection) {
        host_.requireActiveConnection(connection, oldConnectionText);
        receiveDecision(decision);
    }
    void receiveWorkspaceFrame(const WorkspaceCameraState& state, const ConnectionPointer& connection) {
        host_.requireActiveConnection(connection, oldConnectionText);
        receiveState(state);
    }
    void receiveWorkspaceFrame(const WorkspaceCameraCommand& command, const ConnectionPointer& connection) {
        host_.requireActiveConnection(connection, oldConnectionText);
        receiveCommand(command);
    }

    // ---- Retained screen broadcast (CameraRoom+Broadcast.cpp) ----

    bool isRetainingScreenBroadcast() const;
    // Under serviceLock().
    bool isRetainingScreenBroadcastLocked() const { return retainedScreenBroadcast_.has_value(); }
    bool didEndRetainedScreenBroadcastForRecovery() const;
    // Under serviceLock(): the workspace is active again.
    void forgetRecoveryEndLocked() { retainedScreenBroadcastEndedForRecovery_ = false; }
    // Keeps a tablet's live screen broadcast when the control connection is lost;
    // true when it is kept.
    bool retainScreenBroadcastOnControlLoss(const DesktopWorkspaceSnapshot& workspace);
    // The same, with its row: what the connection's loss does with the broadcast.
    void preserveScreenBroadcastOnControlLoss(const DesktopWorkspaceSnapshot& workspace);
    void clearRetainedScreenBroadcast();

    // ---- The service's destructor, with no lock ----

    void cancelWatchdogForDestruction();
    // Cancels the receiver, invalidates the decoder and ends both publishers.
    void releaseForDestruction();

    // ---- Its lifecycle steps (WorkspaceRoom) ----

    void connectionLost(const ConnectionLoss& loss) override;
    void endOperations(const RoomStop& stop) override {
        if (!stop.preserveScreenBroadcast) {
            endWithWorkspace();
        }
    }
    void publishStopped(const RoomStop& stop) override {
        if (!stop.preserveScreenBroadcast) {
            setSnapshot(CameraSnapshot::idle());
        }
    }
    void cancelJobsForTeardown() override { cancelWatchdogForDestruction(); }
    void shutDown() override { releaseForDestruction(); }
    // Under serviceLock(): an operation (either role) owns the camera, so no
    // screen may start.
    bool ownsMediaLocked() const override { return currentRequest_.has_value(); }

    // Its operation, retained broadcast and media as made; the readiness, handler and
    // sink stay. Takes the service lock.
    void forgetSession() override;

private:
    friend struct WorkspaceServiceTestAccess;
    friend struct FeatureDispatchTestAccess;

    // The "unsupported" or "busy" answer on the active connection; throws
    // staleOwner without one, and a failed send.
    void answerRequest(const WorkspaceCameraRequest& request, std::string_view reason);
    void recordGeometry(const CameraDecodedFrame& frame, const std::string& operationID);
    void runRetainedScreenBroadcastWatchdog(const WorkspaceCameraRequest& request,
                                            const std::string& streamID);
    // The receiver for the request's operation on a fresh stream; its callbacks
    // hold the service weakly.
    bool prepareReceiver(const WorkspaceCameraRequest& request, const ConnectionPointer& connection);
    void receiverDidBecomeReady(const WorkspaceCameraRequest& request, const std::string& streamID);
    // A frame was taken by the output: the first makes the operation active.
    void frameDidPublish(const std::string& operationID, const std::string& streamID);
    void scheduleRetainedScreenBroadcastWatchdog(const WorkspaceCameraRequest& request,
                                                 const std::string& streamID);
    void finishRetainedScreenBroadcastIfCurrent(const WorkspaceCameraRequest& request,
                                                const std::string& streamID);
    // As the source: tells the host its stopped or unstarted operation is over (a
    // terminal state) and forgets it.
    void acknowledgeSourceEnd(const WorkspaceCameraRequest& request, std::string_view state,
                              std::string_view reason);

    WorkspaceRoomHost& host_;
    CameraRoomHost& cameraHost_;
    const std::vector<std::string> clientCapabilities_;
    const SinkPublisherLookup sinkPublisherLookup_;
    const std::shared_ptr<CameraNetworkSourceSession> source_;
    const std::shared_ptr<CameraReceiverRuntime> receiver_;

    // Guarded by host_.serviceLock().
    CameraReceiverReadiness readiness_;
    CameraHandler handler_;
    CameraSnapshot snapshot_ = CameraSnapshot::idle();
    std::optional<WorkspaceCameraRequest> currentRequest_;
    std::optional<std::string> currentStreamID_;
    std::optional<std::pair<WorkspaceCameraRequest, std::string>> retainedScreenBroadcast_;
    std::uint64_t retainedScreenBroadcastLastPacketUptimeNs_ = 0;
    bool retainedScreenBroadcastObservedPacketAfterLoss_ = false;
    std::optional<ScheduledJob> retainedScreenBroadcastWatchdog_;
    bool retainedScreenBroadcastEndedForRecovery_ = false;
    double lastGeometryDiagnosticAt_ = 0;
    std::optional<std::string> lastGeometryDiagnostic_;
    std::shared_ptr<CameraFramePublishing> sinkPublisher_;
    std::shared_ptr<CameraFramePublishing> outputPublisher_;
    bool directOutput_ = false;
    std::shared_ptr<CameraVideoDecoder> videoDecoder_;
    // The operation's picture memory files, kept across its streams (a pause and resume).
    std::shared_ptr<platform::PixelBufferPool> pictureBuffers_;
};

template <> struct RoomFor<FeatureRegistry::Camera> {
    using type = CameraRoom;
};

} // namespace quandrel
