#pragma once

// The hosted screen and the peer's screen frames: the host's start and stop, the
// client's stop request, the first-render deadline, the settings and queries, the
// received offer, state and stop, and moving windows back from the Extend display.
// It owns the host screen runtime and the window return coordinator; the screen
// coordinator stays the service's (other rooms read it).
//
// Called on user threads (operations), the connection's queue (frames) and the
// scheduler's (the deadline). Locks in the service's order: the screen start
// lifecycle lock (screenHost.screenStartLifecycleLock()), then host.serviceLock(), which
// guards this room's state, then a coordinator's own. It sends on the active
// connection with neither held, and publishes with no lock held.

#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/ScreenEvents.hpp"
#include "Workspace/Connectivity/Rooms/WorkspaceRoom.hpp"
#include "Workspace/Connectivity/Rooms/Screen/ScreenRoomHost.hpp"
#include "Workspace/Screen/HostScreenStartDeadline.hpp"
#include "Workspace/Screen/HostScreenRuntime.hpp"
#include "Workspace/Screen/Screen.hpp"
#include "Workspace/Screen/WindowReturn.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class ScreenRoom final : public WorkspaceRoom, public ScreenEvents {
public:
    ScreenEvents* screenEvents() override { return this; }
    const ScreenEvents* screenEvents() const override { return this; }
    using ConnectionPointer = WorkspaceRoomHost::ConnectionPointer;
    using Environment = std::map<std::string, std::string>;

    static constexpr std::string_view windowReturnStopText =
        "Screen is stopping, so window return was cancelled.";
    static constexpr std::string_view oldStopOfferText = "Screen Stop belongs to an old offer.";
    static constexpr std::string_view oldConnectionText = "Screen frame arrived on an old connection.";
    // Words of the exchange sent to the peer in screen states, not interface text.
    struct Wire {
        static constexpr std::string_view hostCleanupFailed = "Host Screen cleanup failed.";
        static constexpr std::string_view hostStopped =
            "Host stopped the exact Screen operation; Workspace remains active.";
    };

    ScreenRoom(WorkspaceRoomHost& host, ScreenRoomHost& screenHost,
                         const Environment& environment);

    // ---- Host ----

    // Takes the screen start lifecycle lock itself.
    ScreenTransition start();
    // The user's stop; takes the screen start lifecycle lock itself.
    ScreenTransition stop(std::string_view reason,
                                    const std::optional<ScreenOfferFrame>& expectedOffer);
    // Every host stop, with the screen start lifecycle lock held.
    ScreenTransition stopAssumingScreenStartLifecycleLock(std::string_view reason,
                                                                    const ConnectionPointer& connection);
    ScreenTransition selectTargetFPS(std::int64_t fps);
    ScreenTransition configure(ScreenMode mode,
                                         const std::optional<ScreenResolution>& resolution);
    std::vector<ScreenMode> availableModes() const;
    ExtendSupport extendSupport() const;
    bool incomingMediaBlocksHost() const;
    bool canStartHost() const;
    std::optional<VirtualDisplayStreamHostTelemetry> telemetry() const;
    static bool isHostStartReady(const DesktopWorkspaceSnapshot& workspace,
                                 const std::vector<std::string>& peerCapabilities, bool hasCurrentConnection);
    // The display the hosted operation shows, if one runs.
    std::optional<std::uint32_t> displayID() const;

    // ---- The first-render deadline of a hosted share ----

    ScreenCoordinator::Reservation reserveHostStart(const DesktopWorkspaceSnapshot& workspace);
    void armStartDeadline(const ScreenOfferFrame& offer, std::uint64_t connectionGeneration);
    void cancelStartDeadline();
    // True when the share was stopped.
    bool expireHostStart(const HostScreenStartDeadline& deadline, double now);
    std::optional<HostScreenStartDeadline> startDeadline() const;

    // ---- Client ----

    // Asks the host to stop the screen shown here.
    ScreenTransition requestClientStop(std::string_view reason);

    // ---- Received frames (ScreenRoom+Frames.cpp) ----

    // A repeat of the state or stop that ended the recently stopped offer of this very workspace.
    static bool isDuplicateAppliedState(const ScreenStateFrame& state,
                                        const std::optional<ScreenOfferFrame>& recentlyStoppedOffer,
                                        const DesktopWorkspaceSnapshot& workspace);
    static bool isDuplicateAppliedStop(const ScreenStopFrame& stop,
                                       const std::optional<ScreenOfferFrame>& recentlyStoppedOffer,
                                       const DesktopWorkspaceSnapshot& workspace);
    // The frames of the active connection; throw what the dispatch reports.
    void receiveOffer(const ScreenOfferFrame& offer);
    void receiveState(const ScreenStateFrame& state);
    void receiveStop(const ScreenStopFrame& stop);
    // As the service's dispatch hands them on: refused unless they came on the active connection.
    void receiveWorkspaceFrame(const ScreenOfferFrame& offer, const ConnectionPointer& connection) {
        host_.requireActiveConnection(connection, oldConnectionText);
        receiveOffer(offer);
    }
    void receiveWorkspaceFrame(const ScreenStateFrame& state, const ConnectionPointer& connection) {
        host_.requireActiveConnection(connection, oldConnectionText);
        receiveState(state);
    }
    void receiveWorkspaceFrame(const ScreenStopFrame& stop, const ConnectionPointer& connection) {
        host_.requireActiveConnection(connection, oldConnectionText);
        receiveStop(stop);
    }

    // ---- Window return (ScreenRoom+Frames.cpp) ----

    WindowReturnSnapshot windowReturnSnapshot() const;
    WindowReturnTransition previewWindowReturn();
    WindowReturnTransition confirmWindowReturn(std::string_view operationID);
    void cancelWindowReturn(std::string_view reason);

    // ---- Detail maps of the screen rows (ScreenRoom+Diagnostics.cpp) ----

    static DiagnosticDetails
    telemetryDetails(const std::optional<VirtualDisplayStreamHostTelemetry>& telemetry);
    static DiagnosticDetails topologyDetails(const ScreenOfferFrame& offer,
                                             std::optional<std::uint32_t> targetDisplayID,
                                             bool cursorMetadataEnabled);

    // ---- For the service ----

    HostScreenRuntime& runtime() const { return *runtime_; }
    WindowReturnCoordinator& windowReturn() const { return *windowReturn_; }
    // Without a lock, as the service goes: the deadline's job will not run.
    void cancelJobsForTeardown() override;

    // ---- Its lifecycle steps (WorkspaceRoom) ----

    void connectionLost(const ConnectionLoss& loss) override;
    void serviceStopping() override;
    void shutDown() override;
    void serviceStoppingAssumingScreenStartLifecycleLock(const ConnectionPointer& invalidated) override;
    std::string_view terminationOwner() const override { return "screen"; }
    void releaseForTermination() override { runtime_->stop("user_stop"); }
    void markTerminationFailed(TerminationFailures& failures) const override {
        failures.screen = true;
    }

    // No start deadline or stopped offer is remembered. Takes the service lock.
    void forgetSession() override;

    // ---- The hosted screen for the other rooms (events and queries of ScreenEvents) ----

    // A mobile viewer's background and resume: the stream stops while the operation
    // stays, a fresh stream for it, the telemetry the resume waits on.
    void hostedStreamPauses(std::string_view reason) override { runtime_->stop(reason); }
    std::optional<ScreenOfferFrame>
    restartHostedStream(const HostedStreamRestart&) override;
    std::optional<VirtualDisplayStreamHostTelemetry> hostedStreamTelemetry() const override {
        return telemetry();
    }
    // A mobile viewer's fail-closed stop.
    void hostedScreenStopsAssumingScreenStartLifecycleLock(std::string_view reason,
                                                           const ConnectionPointer& connection) override {
        (void)stopAssumingScreenStartLifecycleLock(reason, connection);
    }
    // The display pointer control injects on.
    std::optional<std::uint32_t> hostedScreenDisplayID() const override { return displayID(); }

private:
    friend struct WorkspaceServiceTestAccess; // tests replace the runtime and set the hook
    friend struct FeatureDispatchTestAccess;  // tests stand in for the runtime's start

    // Clean-up of a start that failed or was refused after the runtime was asked to start.
    void stopRuntimeAfterFailedStart();
    // The share outlives a viewer whose stream breaks (the viewer may reopen it).
    void watchViewerStream();
    void viewerStreamChanged(const std::string& streamID, bool connected);
    // As client: the host's report of a share that failed before its offer; false
    // for any other frame.
    bool receiveHostStartFailure(const ScreenStateFrame& state);

    WorkspaceRoomHost& host_;
    ScreenRoomHost& screenHost_;
    std::unique_ptr<HostScreenRuntime> runtime_;
    std::unique_ptr<WindowReturnCoordinator> windowReturn_ =
        std::make_unique<WindowReturnCoordinator>();
    // Runs between a start's checks and its locked start, where the connection may
    // change; set before any start runs. Empty outside tests.
    std::function<void()> startAfterChecks_;

    // Guarded by host_.serviceLock().
    std::optional<HostScreenStartDeadline> startDeadline_;
    std::optional<ScheduledJob> startDeadlineJob_;
    std::optional<ScreenOfferFrame> recentlyStoppedOffer_;
};

} // namespace quandrel
