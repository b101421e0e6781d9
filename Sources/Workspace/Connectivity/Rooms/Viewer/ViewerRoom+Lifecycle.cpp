// A mobile viewer sent to the background: the host stops producing its stream
// but keeps the screen operation for a 30-second lease; a resume within it gets
// a fresh stream, anything else fails closed and ends the screen operation.

#include "QuandrelMacUnified/Connectivity/Rooms/Viewer/MacUnifiedViewerRoom.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/MacUnifiedScreenEvents.hpp"

#include "Platform/Text/Text.hpp"
#include "Platform/Uuid/Uuid.hpp"

#include <algorithm>

#include <chrono>
#include <thread>

namespace quandrel {

namespace {

namespace Contract = IpadUnifiedViewerLifecycleContract;

constexpr std::string_view noOwnerText = "Viewer lifecycle has no exact Host Screen owner.";
constexpr std::string_view unsupportedPhaseText = "Unsupported Viewer lifecycle phase.";
constexpr std::string_view alreadyRetainedText = "A Viewer lifecycle suspension is already retained.";
constexpr std::string_view noStreamText = "No hosted Screen stream could be restarted.";
constexpr std::string_view notReadyText =
    "The resumed Screen producer did not produce a fresh keyframe within the bounded readiness window.";
constexpr double resumeReadinessWindow = 10.0; // seconds
constexpr auto resumeReadinessPoll = std::chrono::milliseconds(100);

IpadUnifiedScreenOfferFrame mobileOffer(const MacUnifiedScreenOfferFrame& offer,
                                        std::int64_t mediaGeneration) {
    IpadUnifiedScreenOfferFrame mobile;
    static_cast<AppleScreenOfferMembers&>(mobile) = offer;
    mobile.mediaGeneration = mediaGeneration;
    return mobile;
}

// The host's answer to a resume: the same operation on the fresh stream `resumed`.
IpadUnifiedViewerLifecycleFrame resumedAnswer(const IpadUnifiedViewerLifecycleFrame& frame,
                                              const std::string& screenOperationID,
                                              const MacUnifiedScreenOfferFrame& resumed,
                                              std::int64_t generation, std::int64_t sentAtNs) {
    IpadUnifiedViewerLifecycleFrame answer;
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

void MacUnifiedViewerRoom::resetRetentionLocked() {
    mediaGeneration_ = 1;
    retainedLifecycle_.reset();
    if (lifecycleExpiryJob_) {
        lifecycleExpiryJob_->cancel();
        lifecycleExpiryJob_.reset();
    }
}

void MacUnifiedViewerRoom::forgetSession() {
    std::lock_guard guard(host_.serviceLock());
    if (lifecycleExpiryJob_) {
        lifecycleExpiryJob_->cancel();
    }
    retainedLifecycle_.reset();
    lifecycleExpiryJob_.reset();
}

void MacUnifiedViewerRoom::cancelJobsForTeardown() {
    if (lifecycleExpiryJob_) {
        lifecycleExpiryJob_->cancel();
    }
}

void MacUnifiedViewerRoom::serviceStopping() {
    runtime().stop();
    (void)viewerHost_.viewerCoordinator().close(true); // no viewer snapshot is published
}

void MacUnifiedViewerRoom::receiveLifecycle(const IpadUnifiedViewerLifecycleFrame& frame,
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
    if (workspace.localRole != MacDesktopWorkspaceRole::host || !onActive || !current) {
        throw MacUnifiedWorkspaceWireError::stale(std::string(noOwnerText));
    }
    const auto offer = mobileOffer(*current, mediaGeneration);
    IpadUnifiedViewerLifecycleValidator::validateClientRequest(frame, offer);

    if (frame.phase == Contract::suspendRequested) {
        {
            std::lock_guard guard(host_.serviceLock());
            if (retainedLifecycle_) {
                throw MacUnifiedWorkspaceWireError::stale(std::string(alreadyRetainedText));
            }
        }
        const IpadViewerBackgroundLease lease(offer, frame.lifecycleGeneration, frame.controlOperationID,
                                              host_.uptimeNanoseconds());
        host_.tellScreenRooms(
            [](MacUnifiedScreenEvents& room) { room.hostedStreamPauses("mobile_viewer_background"); });
        {
            std::lock_guard guard(host_.serviceLock());
            retainedLifecycle_ = lease;
        }
        scheduleLifecycleExpiry(lease, connection);
        connection->send(IpadUnifiedViewerLifecycleFrame(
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
        throw MacUnifiedWorkspaceWireError::malformed(std::string(unsupportedPhaseText));
    }

    std::optional<IpadViewerBackgroundLease> lease;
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
    MacUnifiedHostedStreamRestart restart{{"screen-resume-" + platform::Uuid::random().lowercaseString(),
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
    std::optional<MacUnifiedScreenOfferFrame> started;
    try {
        started =
            host_.askScreenRooms([&](MacUnifiedScreenEvents& room) { return room.restartHostedStream(restart); });
    } catch (const std::exception&) {
        failClosedLifecycle("resume_failed");
        throw;
    }
    if (!started) {
        failClosedLifecycle("resume_failed");
        throw MacUnifiedWorkspaceWireError::stale(std::string(noStreamText));
    }
    const auto& resumed = *started;
    const auto replaced =
        host_.screenCoordinator().replaceHostOfferForResume(resumed, host_.coordinator().current());
    if (!replaced.applied()) {
        try {
            host_.tellScreenRooms(
                [](MacUnifiedScreenEvents& room) { room.hostedStreamPauses("resume_rejected"); });
        } catch (const std::exception&) {
            // The fail-closed stop below tries again.
        }
        failClosedLifecycle("resume_failed");
        throw MacUnifiedWorkspaceWireError::stale(replaced.message);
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

void MacUnifiedViewerRoom::scheduleLifecycleExpiry(const IpadViewerBackgroundLease& lease,
                                                   const ConnectionPointer& connection) {
    std::weak_ptr<MacUnifiedWorkspaceConnection> weakConnection = connection;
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
                                           connection->send(IpadUnifiedViewerLifecycleFrame(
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

void MacUnifiedViewerRoom::waitForResumeCaptureReadiness() {
    // Monotonic: a wall clock set back must not stretch the wait on the connection's queue.
    const double deadline = host_.uptime() + resumeReadinessWindow;
    while (host_.uptime() < deadline) {
        if (const auto telemetry = host_.askScreenRooms(
                [](const MacUnifiedScreenEvents& room) { return room.hostedStreamTelemetry(); });
            telemetry && telemetry->encodedFrameCount > 0) {
            return;
        }
        std::this_thread::sleep_for(resumeReadinessPoll);
    }
    throw MacUnifiedWorkspaceWireError::stale(std::string(notReadyText));
}

void MacUnifiedViewerRoom::failClosedLifecycle(std::string_view reason) {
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
        host_.tellScreenRooms([&](MacUnifiedScreenEvents& room) {
            room.hostedScreenStopsAssumingScreenStartLifecycleLock(reason, connection);
        });
    }
    host_.recordDiagnostic("screen", "mobile_viewer_failed_closed", reason, "INFO");
}

} // namespace quandrel
