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
#include "QuandrelMacUnified/Camera/MacUnifiedCameraReceiverReadiness.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceServiceTypes.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceTransport.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureRuntime.hpp"
#include "QuandrelMacUnified/Identity/MacUnifiedDeviceIdentityStore.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreenCoordinator.hpp"
#include "QuandrelMacUnified/Workspace/MacDesktopWorkspaceCoordinator.hpp"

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

    // ---- Steps of other rooms ----

    // Whether a signature is being taken (the pen owns the pointer meanwhile).
    virtual bool isSignaturePadActive() const = 0;
    // Stops, telling the peer, the signature pad that rides on this screen
    // operation, if one does. Takes its locks itself.
    virtual void stopSignaturePadOnScreen(const std::string& screenOperationID) = 0;
    // The display the hosted screen operation shows, if one runs.
    virtual std::optional<std::uint32_t> hostScreenDisplayID() const = 0;

    // ---- For the camera room ----

    // Expires with the service: the receiver's callbacks and the watchdog lock it
    // before they touch the room.
    virtual std::weak_ptr<void> lifetime() = 0;
    // Monotonic seconds and nanoseconds (the geometry rows, the broadcast watchdog).
    virtual double uptime() const = 0;
    virtual std::uint64_t uptimeNanoseconds() const = 0;
    // Under serviceLock(): the capabilities this host advertises and those the
    // peer announced.
    virtual std::vector<std::string> hostCapabilitiesLocked() const = 0;
    virtual std::vector<std::string> peerCapabilitiesLocked() const = 0;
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
