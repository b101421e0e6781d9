// A mobile viewer sent to the background: the host stops producing its stream
// but keeps the screen operation for a 30-second lease; a resume within it gets
// a fresh stream, anything else fails closed and ends the screen operation.

#include "Workspace/Connectivity/Rooms/Viewer/ViewerRoom.hpp"
#include "Workspace/Connectivity/Rooms/ScreenEvents.hpp"

#include "Platform/Text/Text.hpp"
#include "Platform/Uuid/Uuid.hpp"

#include <algorithm>

#include <chrono>
#include <thread>

namespace quandrel {

namespace {

namespace Contract = TabletViewerLifecycleContract;

constexpr std::string_view noOwnerText = "Viewer lifecycle has no exact Host Screen owner.";
constexpr std::string_view unsupportedPhaseText = "Unsupported Viewer lifecycle phase.";
constexpr std::string_view alreadyRetainedText = "A Viewer lifecycle suspension is already retained.";
constexpr std::string_view noStreamText = "No hosted Screen stream could be restarted.";
constexpr std::string_view notReadyText =
    "The resumed Screen producer did not produce a fresh keyframe within the bounded readiness window.";
constexpr double resumeReadinessWindow = 10.0; // seconds
constexpr auto resumeReadinessPoll = std::chrono::milliseconds(100);

TabletScreenOfferFrame mobileOffer(const ScreenOfferFrame& offer,
                                        std::int64_t mediaGeneration) {
    TabletScreenOfferFrame mobile;
    static_cast<ScreenOfferMembers&>(mobile) = offer;
    mobile.mediaGeneration = mediaGeneration;
    return mobile;
}

// The host's answer to a resume: the same operation on the fresh stream `resumed`.
TabletViewerLifecycleFrame resumedAnswer(const TabletViewerLifecycleFrame& frame,
                                              const std::string& screenOperationID,
                                              const ScreenOfferFrame& resumed,
                                              std::int64_t generation, std::int64_t sentAtNs) {
    TabletViewerLifecycleFrame answer;
    answer.type = std::string(Contract::type);
    answer.protocolVersion = std::string(ProtocolConstants::version);
    answer.requestID = frame.requestID;
    answer.hostDeviceID = frame.hostDeviceID;
    answer.clientDeviceID = frame.clientDeviceID;
    answer.sessionID = frame.sessionID;
    answer.connectionInstanceID = frame.connectionInstanceID;
    answer.screenOperationID = screenOperationID;
    answer.screenStreamID = resumed.streamID;
    answer.lifecycleGeneration = frame.lifecycleGeneration;
    answer.mediaGeneration = generation;
    answer.controlOperationID = frame.controlOperationID;
    answer.phase = std::string(Contract::resumed);
    answer.reason = std::string(Contract::appForeground);
    answer.graceTimeoutMilliseconds = Contract::graceTimeoutMilliseconds;
    answer.mediaHost = resumed.mediaHost;
    answer.mediaPort = resumed.mediaPort;
    answer.codec = resumed.codec;
    answer.transport = resumed.transport;
    answer.targetFPS = resumed.targetFPS;
    answer.sentAtNs = sentAtNs;
    return answer;
}

} // namespace

void ViewerRoom::resetRetentionLocked() {
    mediaGeneration_ = 1;
    retainedLifecycle_.reset();
    if (lifecycleExpiryJob_) {
        lifecycleExpiryJob_->cancel();
        lifecycleExpiryJob_.reset();
    }
}

void ViewerRoom::forgetSession() {
    std::lock_guard guard(host_.serviceLock());
    if (lifecycleExpiryJob_) {
        lifecycleExpiryJob_->cancel();
    }
    retainedLifecycle_.reset();
    lifecycleExpiryJob_.reset();
}

void ViewerRoom::cancelJobsForTeardown() {
    if (lifecycleExpiryJob_) {
        lifecycleExpiryJob_->cancel();
    }
}

void ViewerRoom::serviceStopping() {
    runtime().stop();
    (void)viewerHost_.viewerCoordinator().close(true); // no viewer snapshot is published
}

void ViewerRoom::receiveLifecycle(const TabletViewerLifecycleFrame& frame,
                                            const ConnectionPointer& connection) {
    const auto workspace = host_.coordinator().current();
    bool onActive = false;
    std::int64_t mediaGeneration = 1;
    {
        std::lock_guard guard(host_.serviceLock());
        const auto active = host_.activeConnectionLocked();
        onActive = active && active == connection;
        mediaGeneration = mediaGeneration_;
    }
    const auto current = host_.screenCoordinator().snapshot().offer;
    if (workspace.localRole != DesktopWorkspaceRole::host || !onActive || !current) {
        throw WorkspaceWireError::stale(std::string(noOwnerText));
    }
    const auto offer = mobileOffer(*current, mediaGeneration);
    TabletViewerLifecycleValidator::validateClientRequest(frame, offer);

    if (frame.phase == Contract::suspendRequested) {
        {
            std::lock_guard guard(host_.serviceLock());
            if (retainedLifecycle_) {
                throw WorkspaceWireError::stale(std::string(alreadyRetainedText));
            }
        }
        const TabletViewerBackgroundLease lease(offer, frame.lifecycleGeneration, frame.controlOperationID,
                                              host_.uptimeNanoseconds());
        host_.tellScreenRooms(
            [](ScreenEvents& room) { room.hostedStreamPauses("mobile_viewer_background"); });
        {
            std::lock_guard guard(host_.serviceLock());
            retainedLifecycle_ = lease;
        }
        scheduleLifecycleExpiry(lease, connection);
        connection->send(TabletViewerLifecycleFrame(
            offer, frame.lifecycleGeneration, frame.controlOperationID, std::string(Contract::suspended),
            std::string(Contract::appBackground), Contract::graceTimeoutMilliseconds,
            static_cast<std::int64_t>(host_.uptimeNanoseconds())));
        host_.recordDiagnostic("screen", "mobile_viewer_suspended", "retained", "INFO",
                               offer.screenOperationID,
                               {{"grace_timeout_ms", platform::decimal(Contract::graceTimeoutMilliseconds)},
                                {"media_generation", platform::decimal(offer.resolvedMediaGeneration())}});
        return;
    }
    if (frame.phase != Contract::resumeRequested) {
        throw WorkspaceWireError::malformed(std::string(unsupportedPhaseText));
    }

    std::optional<TabletViewerBackgroundLease> lease;
    {
        std::lock_guard guard(host_.serviceLock());
        lease = retainedLifecycle_;
    }
    if (!lease || !lease->owns(frame) || !lease->canResume(host_.uptimeNanoseconds())) {
        failClosedLifecycle(Contract::graceTimeout);
        return;
    }
    {
        std::lock_guard guard(host_.serviceLock());
        if (lifecycleExpiryJob_) {
            lifecycleExpiryJob_->cancel();
        }
    }
    const auto resumedWorkspace = host_.coordinator().current();
    const auto route = connection->currentLocalIPv4Route();
    if (!resumedWorkspace.lease() || !route) {
        failClosedLifecycle("owner_invalidated");
        return;
    }
    const auto peer = connection->currentRemoteIPv4Route();
    HostedStreamRestart restart{{"screen-resume-" + platform::Uuid::random().lowercaseString(),
                                           *resumedWorkspace.lease(),
                                           host_.screenCoordinator().snapshot().preferences},
                                          route->host,
                                          peer ? peer->host : std::string(),
                                          false,
                                          current->screenOperationID};
    {
        std::lock_guard guard(host_.serviceLock());
        const auto capabilities = viewerHost_.peerCapabilitiesLocked();
        restart.overlay =
            std::find(capabilities.begin(), capabilities.end(),
                      ProtocolConstants::Capabilities::screenCursorOverlay) != capabilities.end();
    }
    std::optional<ScreenOfferFrame> started;
    try {
        started =
            host_.askScreenRooms([&](ScreenEvents& room) { return room.restartHostedStream(restart); });
    } catch (const std::exception&) {
        failClosedLifecycle("resume_failed");
        throw;
    }
    if (!started) {
        failClosedLifecycle("resume_failed");
        throw WorkspaceWireError::stale(std::string(noStreamText));
    }
    const auto& resumed = *started;
    const auto replaced =
        host_.screenCoordinator().replaceHostOfferForResume(resumed, host_.coordinator().current());
    if (!replaced.applied()) {
        try {
            host_.tellScreenRooms(
                [](ScreenEvents& room) { room.hostedStreamPauses("resume_rejected"); });
        } catch (const std::exception&) {
            // The fail-closed stop below tries again.
        }
        failClosedLifecycle("resume_failed");
        throw WorkspaceWireError::stale(replaced.message);
    }
    try {
        waitForResumeCaptureReadiness();
    } catch (const std::exception&) {
        failClosedLifecycle("resume_failed");
        throw;
    }
    const std::int64_t generation = lease->offer().resolvedMediaGeneration() + 1;
    const auto answer = resumedAnswer(frame, current->screenOperationID, resumed, generation,
                                      static_cast<std::int64_t>(host_.uptimeNanoseconds()));
    {
        std::lock_guard guard(host_.serviceLock());
        retainedLifecycle_.reset();
    }
    {
        std::lock_guard guard(host_.serviceLock());
        mediaGeneration_ = generation;
    }
    try {
        connection->send(answer);
    } catch (const std::exception&) {
        failClosedLifecycle("resume_failed");
        throw;
    }
    viewerHost_.emitScreen();
    host_.recordDiagnostic(
        "screen", "mobile_viewer_resumed", "fresh_generation", "INFO", resumed.screenOperationID,
        {{"media_generation", platform::decimal(generation)}, {"stream_id", resumed.streamID}});
}

void ViewerRoom::scheduleLifecycleExpiry(const TabletViewerBackgroundLease& lease,
                                                   const ConnectionPointer& connection) {
    std::weak_ptr<WorkspaceConnection> weakConnection = connection;
    auto job = host_.scheduleAfter(static_cast<double>(Contract::graceTimeoutMilliseconds) / 1000.0,
                                   [this, alive = host_.weakHost(), weakConnection, lease] {
                                       const auto held = alive.lock();
                                       const auto connection = weakConnection.lock();
                                       if (!held || !connection) {
                                           return;
                                       }
                                       {
                                           std::lock_guard guard(host_.serviceLock());
                                           if (retainedLifecycle_ != lease) {
                                               return;
                                           }
                                       }
                                       try {
                                           connection->send(TabletViewerLifecycleFrame(
                                               lease.offer(), lease.lifecycleGeneration(),
                                               lease.controlOperationID(), std::string(Contract::expired),
                                               std::string(Contract::graceTimeout),
                                               Contract::graceTimeoutMilliseconds,
                                               static_cast<std::int64_t>(host_.uptimeNanoseconds())));
                                       } catch (const std::exception&) {
                                           // The stop below still ends the operation.
                                       }
                                       failClosedLifecycle("mobile_background_grace_expired");
                                   });
    std::lock_guard guard(host_.serviceLock());
    lifecycleExpiryJob_ = std::move(job);
}

void ViewerRoom::waitForResumeCaptureReadiness() {
    // Monotonic: a wall clock set back must not stretch the wait on the connection's queue.
    const double deadline = host_.uptime() + resumeReadinessWindow;
    while (host_.uptime() < deadline) {
        if (const auto telemetry = host_.askScreenRooms(
                [](const ScreenEvents& room) { return room.hostedStreamTelemetry(); });
            telemetry && telemetry->encodedFrameCount > 0) {
            return;
        }
        std::this_thread::sleep_for(resumeReadinessPoll);
    }
    throw WorkspaceWireError::stale(std::string(notReadyText));
}

void ViewerRoom::failClosedLifecycle(std::string_view reason) {
    {
        std::lock_guard guard(host_.serviceLock());
        if (lifecycleExpiryJob_) {
            lifecycleExpiryJob_->cancel();
        }
        retainedLifecycle_.reset();
    }
    {
        std::lock_guard lifecycle(viewerHost_.screenStartLifecycleLock());
        const auto connection = host_.activeConnection();
        host_.tellScreenRooms([&](ScreenEvents& room) {
            room.hostedScreenStopsAssumingScreenStartLifecycleLock(reason, connection);
        });
    }
    host_.recordDiagnostic("screen", "mobile_viewer_failed_closed", reason, "INFO");
}

} // namespace quandrel
