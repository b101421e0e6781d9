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

#include "QuandrelMacUnified/Connectivity/Basics/MacUnifiedWorkspaceRoomHost.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/MacUnifiedScreenEvents.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/MacUnifiedWorkspaceRoom.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/Screen/MacUnifiedScreenRoomHost.hpp"
#include "QuandrelMacUnified/Screen/MacHostScreenStartDeadline.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedHostScreenRuntime.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedWindowReturn.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class MacUnifiedScreenRoom final : public MacUnifiedWorkspaceRoom, public MacUnifiedScreenEvents {
public:
    MacUnifiedScreenEvents* screenEvents() override { return this; }
    const MacUnifiedScreenEvents* screenEvents() const override { return this; }
    using ConnectionPointer = MacUnifiedWorkspaceRoomHost::ConnectionPointer;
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

    MacUnifiedScreenRoom(MacUnifiedWorkspaceRoomHost& host, MacUnifiedScreenRoomHost& screenHost,
                         const Environment& environment);

    // ---- Host ----

    // Takes the screen start lifecycle lock itself.
    MacUnifiedScreenTransition start();
    // The user's stop; takes the screen start lifecycle lock itself.
    MacUnifiedScreenTransition stop(std::string_view reason,
                                    const std::optional<MacUnifiedScreenOfferFrame>& expectedOffer);
    // Every host stop, with the screen start lifecycle lock held.
    MacUnifiedScreenTransition stopAssumingScreenStartLifecycleLock(std::string_view reason,
                                                                    const ConnectionPointer& connection);
    MacUnifiedScreenTransition selectTargetFPS(std::int64_t fps);
    MacUnifiedScreenTransition configure(MacUnifiedScreenMode mode,
                                         const std::optional<MacUnifiedScreenResolution>& resolution);
    std::vector<MacUnifiedScreenMode> availableModes() const;
    MacUnifiedExtendSupport extendSupport() const;
    bool incomingMediaBlocksHost() const;
    bool canStartHost() const;
    std::optional<MacVirtualDisplayStreamHostTelemetry> telemetry() const;
    static bool isHostStartReady(const MacDesktopWorkspaceSnapshot& workspace,
                                 const std::vector<std::string>& peerCapabilities, bool hasCurrentConnection);
    // The display the hosted operation shows, if one runs.
    std::optional<std::uint32_t> displayID() const;

    // ---- The first-render deadline of a hosted share ----

    MacUnifiedScreenCoordinator::Reservation reserveHostStart(const MacDesktopWorkspaceSnapshot& workspace);
    void armStartDeadline(const MacUnifiedScreenOfferFrame& offer, std::uint64_t connectionGeneration);
    void cancelStartDeadline();
    // True when the share was stopped.
    bool expireHostStart(const MacHostScreenStartDeadline& deadline, double now);
    std::optional<MacHostScreenStartDeadline> startDeadline() const;

    // ---- Client ----

    // Asks the host to stop the screen shown here.
    MacUnifiedScreenTransition requestClientStop(std::string_view reason);

    // ---- Received frames (MacUnifiedScreenRoom+Frames.cpp) ----

    // A repeat of the state or stop that ended the recently stopped offer of this very workspace.
    static bool isDuplicateAppliedState(const MacUnifiedScreenStateFrame& state,
                                        const std::optional<MacUnifiedScreenOfferFrame>& recentlyStoppedOffer,
                                        const MacDesktopWorkspaceSnapshot& workspace);
    static bool isDuplicateAppliedStop(const MacUnifiedScreenStopFrame& stop,
                                       const std::optional<MacUnifiedScreenOfferFrame>& recentlyStoppedOffer,
                                       const MacDesktopWorkspaceSnapshot& workspace);
    // The frames of the active connection; throw what the dispatch reports.
    void receiveOffer(const MacUnifiedScreenOfferFrame& offer);
    void receiveState(const MacUnifiedScreenStateFrame& state);
    void receiveStop(const MacUnifiedScreenStopFrame& stop);
    // As the service's dispatch hands them on: refused unless they came on the active connection.
    void receiveWorkspaceFrame(const MacUnifiedScreenOfferFrame& offer, const ConnectionPointer& connection) {
        host_.requireActiveConnection(connection, oldConnectionText);
        receiveOffer(offer);
    }
    void receiveWorkspaceFrame(const MacUnifiedScreenStateFrame& state, const ConnectionPointer& connection) {
        host_.requireActiveConnection(connection, oldConnectionText);
        receiveState(state);
    }
    void receiveWorkspaceFrame(const MacUnifiedScreenStopFrame& stop, const ConnectionPointer& connection) {
        host_.requireActiveConnection(connection, oldConnectionText);
        receiveStop(stop);
    }

    // ---- Window return (MacUnifiedScreenRoom+Frames.cpp) ----

    MacUnifiedWindowReturnSnapshot windowReturnSnapshot() const;
    MacUnifiedWindowReturnTransition previewWindowReturn();
    MacUnifiedWindowReturnTransition confirmWindowReturn(std::string_view operationID);
    void cancelWindowReturn(std::string_view reason);

    // ---- Detail maps of the screen rows (MacUnifiedScreenRoom+Diagnostics.cpp) ----

    static DiagnosticDetails
    telemetryDetails(const std::optional<MacVirtualDisplayStreamHostTelemetry>& telemetry);
    static DiagnosticDetails topologyDetails(const MacUnifiedScreenOfferFrame& offer,
                                             std::optional<std::uint32_t> targetDisplayID,
                                             bool cursorMetadataEnabled);

    // ---- For the service ----

    MacUnifiedHostScreenRuntime& runtime() const { return *runtime_; }
    MacUnifiedWindowReturnCoordinator& windowReturn() const { return *windowReturn_; }
    // Without a lock, as the service goes: the deadline's job will not run.
    void cancelJobsForTeardown() override;

    // ---- Its lifecycle steps (MacUnifiedWorkspaceRoom) ----

    void connectionLost(const MacUnifiedConnectionLoss& loss) override;
    void serviceStopping() override;
    void shutDown() override;
    void serviceStoppingAssumingScreenStartLifecycleLock(const ConnectionPointer& invalidated) override;
    std::string_view terminationOwner() const override { return "screen"; }
    void releaseForTermination() override { runtime_->stop("user_stop"); }
    void markTerminationFailed(MacUnifiedTerminationFailures& failures) const override {
        failures.screen = true;
    }

    // No start deadline or stopped offer is remembered. Takes the service lock.
    void forgetSession() override;

    // ---- The hosted screen for the other rooms (events and queries of MacUnifiedScreenEvents) ----

    // A mobile viewer's background and resume: the stream stops while the operation
    // stays, a fresh stream for it, the telemetry the resume waits on.
    void hostedStreamPauses(std::string_view reason) override { runtime_->stop(reason); }
    std::optional<MacUnifiedScreenOfferFrame>
    restartHostedStream(const MacUnifiedHostedStreamRestart&) override;
    std::optional<MacVirtualDisplayStreamHostTelemetry> hostedStreamTelemetry() const override {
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
    friend struct MacUnifiedWorkspaceServiceTestAccess; // tests replace the runtime and set the hook
    friend struct MacUnifiedFeatureDispatchTestAccess;  // tests stand in for the runtime's start

    // Clean-up of a start that failed or was refused after the runtime was asked to start.
    void stopRuntimeAfterFailedStart();
    // The share outlives a viewer whose stream breaks (the viewer may reopen it).
    void watchViewerStream();
    void viewerStreamChanged(const std::string& streamID, bool connected);
    // As client: the host's report of a share that failed before its offer; false
    // for any other frame.
    bool receiveHostStartFailure(const MacUnifiedScreenStateFrame& state);

    MacUnifiedWorkspaceRoomHost& host_;
    MacUnifiedScreenRoomHost& screenHost_;
    std::unique_ptr<MacUnifiedHostScreenRuntime> runtime_;
    std::unique_ptr<MacUnifiedWindowReturnCoordinator> windowReturn_ =
        std::make_unique<MacUnifiedWindowReturnCoordinator>();
    // Runs between a start's checks and its locked start, where the connection may
    // change; set before any start runs. Empty outside tests.
    std::function<void()> startAfterChecks_;

    // Guarded by host_.serviceLock().
    std::optional<MacHostScreenStartDeadline> startDeadline_;
    std::optional<MacUnifiedScheduledJob> startDeadlineJob_;
    std::optional<MacUnifiedScreenOfferFrame> recentlyStoppedOffer_;
};

} // namespace quandrel
