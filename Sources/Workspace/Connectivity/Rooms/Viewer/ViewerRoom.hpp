#pragma once

// Viewing the peer's screen: a viewer operation on the accepted offer, the viewer
// runtime's callbacks and its end; and, as host, the lifecycle of a mobile viewer
// sent to the background (its stream stops, the operation is kept for a lease, a
// resume gets a fresh stream, anything else fails closed). The viewer coordinator
// stays the service's (it publishes it); the hosted stream is reached through the
// host (the screen room owns it).
//
// Called on user threads (open, close), the viewer runtime's (callbacks), the
// connection's queue (lifecycle frames) and the scheduler's (the lease). Its state
// is guarded by host.serviceLock(); the host's stop is taken with
// viewerHost.screenStartLifecycleLock() first, as the service's order says.

#include "Core/TabletClient/TabletViewerLifecycle.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/ScreenEvents.hpp"
#include "Workspace/Connectivity/Rooms/WorkspaceRoom.hpp"
#include "Workspace/Connectivity/Rooms/Viewer/ViewerRoomHost.hpp"
#include "Workspace/Viewer/Viewer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class ViewerRoom final : public WorkspaceRoom, public ScreenEvents {
public:
    ScreenEvents* screenEvents() override { return this; }
    const ScreenEvents* screenEvents() const override { return this; }
    using ConnectionPointer = WorkspaceRoomHost::ConnectionPointer;

    ViewerRoom(WorkspaceRoomHost& host, ViewerRoomHost& viewerHost);

    // ---- Viewer of the peer's screen ----

    ViewerTransition open();
    // `screenStopped`: the host's operation is gone too.
    ViewerTransition close(bool screenStopped);

    // ---- A mobile viewer in the background, as host (ViewerRoom+Lifecycle.cpp) ----

    // The peer's suspend or resume request; throws the refusals.
    void receiveLifecycle(const TabletViewerLifecycleFrame& frame, const ConnectionPointer& connection);
    // As the service's dispatch hands it on (the lifecycle checks its connection itself).
    void receiveWorkspaceFrame(const TabletViewerLifecycleFrame& frame,
                               const ConnectionPointer& connection) {
        receiveLifecycle(frame, connection);
    }
    // Under serviceLock(): a host start or stop forgets any retained mobile viewer.
    void resetRetentionLocked();

    // ---- For the service ----

    ViewerRuntime& runtime() const { return *runtime_; }
    // Without a lock, as the service goes: the lease's job will not run.
    void cancelJobsForTeardown() override;

    // ---- Its lifecycle steps (WorkspaceRoom) ----

    void connectionLost(const ConnectionLoss&) override { (void)close(true); }
    // The events of the screen it views or is kept for.
    void screenGone() override { (void)close(true); }
    void hostedScreenChangedLocked() override { resetRetentionLocked(); }
    void serviceStopping() override;

    // No background lease is remembered; media generations go on rising. Takes the
    // service lock.
    void forgetSession() override;

private:
    friend struct WorkspaceServiceTestAccess; // tests set the media generation, drive the lifecycle
    friend struct FeatureDispatchTestAccess;  // tests hand in decoded frames

    // The viewer runtime's callbacks.
    void connected(const std::string& operationID, const ScreenOfferFrame& offer);
    void frameDecoded(const std::string& operationID, const ScreenOfferFrame& offer,
                      const DisplayStreamDecodedPreviewFrame& frame);
    void completed(const std::string& operationID, const ScreenOfferFrame& offer,
                   std::exception_ptr error);

    void scheduleLifecycleExpiry(const TabletViewerBackgroundLease& lease, const ConnectionPointer& connection);
    // Throws when the resumed stream has encoded nothing within the readiness window.
    void waitForResumeCaptureReadiness();
    void failClosedLifecycle(std::string_view reason);

    WorkspaceRoomHost& host_;
    ViewerRoomHost& viewerHost_;
    std::unique_ptr<ViewerRuntime> runtime_ = std::make_unique<ViewerRuntime>();

    // Guarded by host_.serviceLock().
    std::optional<TabletViewerBackgroundLease> retainedLifecycle_; // a mobile viewer in the background
    std::optional<ScheduledJob> lifecycleExpiryJob_;
    std::int64_t mediaGeneration_ = 1;
};

} // namespace quandrel
