#pragma once

// What the workspace service hands each feature room (Rooms/<Feature>/): the one
// lock the rooms' state shares with the service's, the active connection to send
// on, the coordinators, rows, notices, the feature publication, the clock and
// deferred jobs, and the few steps one room asks of another. A room keeps the
// ordering of its steps: where the service took `lock` for a step, the room takes
// serviceLock() for it, so that step stays atomic with the service's own.
//
// The service implements it and outlives every room; a room never keeps a
// reference to it beyond its own lifetime.

#include "QuandrelApple/Diagnostics/DiagnosticEventLog.hpp"
#include "QuandrelApple/Display/MacVirtualDisplayStreamHost.hpp"
#include "QuandrelMacUnified/Camera/MacUnifiedCameraReceiverReadiness.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceServiceTypes.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceTransport.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureRuntime.hpp"
#include "QuandrelMacUnified/Identity/MacUnifiedDeviceIdentityStore.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreenCoordinator.hpp"
#include "QuandrelMacUnified/Viewer/MacUnifiedViewer.hpp"
#include "QuandrelMacUnified/Workspace/MacDesktopWorkspaceCoordinator.hpp"
#include "QuandrelMacUnified/Workspace/MacUnifiedWorkspaceWireContracts+Validator.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class MacUnifiedWorkspaceRoomHost {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using ConnectionPointer = MacUnifiedWorkspaceConnection::Pointer;

    // ---- The connection and the lock ----

    // Guards the rooms' state and the service's; never held while a handler runs.
    virtual std::mutex& serviceLock() const = 0;
    // Under serviceLock(): the active workspace's connection, if any.
    virtual ConnectionPointer activeConnectionLocked() const = 0;
    // Takes serviceLock().
    virtual ConnectionPointer activeConnection() const = 0;

    // ---- Who and where ----

    virtual const MacUnifiedDeviceIdentity& identity() const = 0;
    virtual MacDesktopWorkspaceCoordinator& coordinator() const = 0;
    virtual MacUnifiedFeatureCoordinator& featureCoordinator() const = 0;
    virtual MacUnifiedScreenCoordinator& screenCoordinator() const = 0;

    // ---- Rows, notices, publication, time ----

    // One row stamped with the current workspace's session and run identifiers.
    virtual void recordDiagnostic(std::string_view category, std::string_view event, std::string_view result,
                                  std::string_view level, std::optional<std::string> correlationID = std::nullopt,
                                  DiagnosticDetails details = {}, const std::exception* error = nullptr) = 0;
    virtual void emitNotice(const MacUnifiedWorkspaceNoticeKind& notice) = 0;
    // Publishes the feature snapshot; call it with no lock of the service held.
    virtual void emitFeatures() = 0;
    virtual TimePoint now() const = 0;
    // Runs the job after the delay on another thread.
    virtual MacUnifiedScheduledJob scheduleAfter(double seconds, std::function<void()> job) = 0;
    // The service, weakly: work a room hands to another thread (a job, a callback, a
    // write's completion) locks it first, and does nothing once the service and its
    // rooms are gone.
    virtual std::weak_ptr<MacUnifiedWorkspaceRoomHost> weakHost() = 0;

    // ---- Steps of other rooms ----

    // Whether a signature is being taken (the pen owns the pointer meanwhile).
    virtual bool isSignaturePadActive() const = 0;
    // Stops, telling the peer, the signature pad that rides on this screen
    // operation, if one does. Takes its locks itself.
    virtual void stopSignaturePadOnScreen(const std::string& screenOperationID) = 0;
    // The display the hosted screen operation shows, if one runs.
    virtual std::optional<std::uint32_t> hostScreenDisplayID() const = 0;

    // ---- For the signature pad room ----

    // Under serviceLock(): whether the peer of the workspace named the capability
    // when it was admitted.
    virtual bool peerHasCapabilityLocked(std::string_view capability) const = 0;

    // ---- For the support room ----
    // ---- For the screen and viewer rooms ----

    // Taken before serviceLock(), never under it: a screen start, a stop and the
    // connection's changes do not interleave. The main road takes it too.
    virtual std::mutex& screenStartLifecycleLock() const = 0;
    // Under serviceLock(): the active connection's lifecycle and generation, and
    // the capabilities the peer announced.
    virtual std::optional<MacUnifiedActiveConnectionLifecycle> activeConnectionLifecycleLocked() const = 0;
    virtual std::uint64_t activeConnectionGenerationLocked() const = 0;
    virtual std::vector<std::string> peerCapabilitiesLocked() const = 0;
    // Under serviceLock(): a peer's camera is coming in (it owns the media).
    virtual bool isReceivingCameraLocked() const = 0;
    // Monotonic seconds and nanoseconds (the screen deadlines, the viewer lease).
    virtual double uptime() const = 0;
    virtual std::uint64_t uptimeNanoseconds() const = 0;
    // Publish the screen and viewer snapshots; call them with no lock of the service held.
    virtual void emitScreen() = 0;
    virtual void emitViewer() = 0;
    virtual MacUnifiedViewerCoordinator& viewerCoordinator() const = 0;
    // The viewer room's: ends this machine's viewer (`screenStopped`: the host's
    // operation is gone too), and, under serviceLock(), forgets a retained mobile viewer.
    virtual MacUnifiedViewerTransition closeViewer(bool screenStopped) = 0;
    virtual void resetViewerRetentionLocked() = 0;
    // The control room's: ends its operation, telling the peer; releases the
    // injected input; whether cursor rows are on.
    virtual bool stopControl(std::string_view reason) = 0;
    virtual void stopControlInput() = 0;
    virtual bool cursorDiagnosticsEnabled() const = 0;
    // The screen room's, for the mobile viewer's lifecycle: the hosted stream's
    // telemetry; stopping its stream while the operation stays; a fresh stream for
    // the operation `screenOperationID`; and the host's stop, with
    // screenStartLifecycleLock() held. The stream steps throw the runtime's errors.
    virtual std::optional<MacVirtualDisplayStreamHostTelemetry> hostScreenTelemetry() const = 0;
    virtual void stopHostScreenStream(std::string_view reason) = 0;
    virtual MacUnifiedScreenOfferFrame
    restartHostScreenStream(const MacUnifiedScreenStartReservation& reservation, const std::string& localHost,
                            const std::string& peerHost, bool overlay,
                            const std::string& screenOperationID) = 0;
    virtual MacUnifiedScreenTransition
    stopScreenAssumingScreenStartLifecycleLock(std::string_view reason,
                                               const ConnectionPointer& connection) = 0;

    // ---- For the files room ----

    // Under serviceLock(): the handler told of each verified transfer, if one is installed.
    virtual std::function<void(const std::string& operationID, bool received)>
    verifiedTransferHandlerLocked() const = 0;
    // The rejection procedure of any received frame (a row, the fate of a pending
    // connection, a notice); `decoded`: the frame, when it decoded before it was refused.
    virtual void rejectReceivedFrame(const std::exception& error, const std::string& frameType,
                                     const ConnectionPointer& connection,
                                     const MacUnifiedWorkspaceFrameType* decoded) = 0;
    // ---- For the clipboard room ----

    // ---- For the camera room ----

    // Under serviceLock(): the capabilities this host advertises (weakHost(), uptime()
    // and peerCapabilitiesLocked() serve this room too).
    virtual std::vector<std::string> hostCapabilitiesLocked() const = 0;
    // Under serviceLock(): the host capabilities and the listener's endpoint
    // follow new receiver readiness.
    virtual void advertiseCameraReadinessLocked(const MacUnifiedCameraReceiverReadiness& readiness) = 0;
    // Ends the active or recovering workspace as the user's End does (the end of a
    // retained broadcast, a closed direct window of one). Takes its locks itself.
    virtual void endCurrentWorkspace() = 0;

protected:
    ~MacUnifiedWorkspaceRoomHost() = default;
};

} // namespace quandrel
