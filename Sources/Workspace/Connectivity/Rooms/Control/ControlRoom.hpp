#pragma once

// Pointer control of a shared screen: as host, a request is admitted, the user
// decides, and the peer's input is posted onto the screen's display with its
// latency measured; as client, this machine asks and sends samples; either side
// stops. Its state is guarded by the service's lock (WorkspaceRoomHost).
//
// Called on the connection's queue (frames) and on user threads (operations);
// it sends on the active connection and never holds the lock while it does.

#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/Control/ControlRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/RoomFor.hpp"
#include "Workspace/Connectivity/Rooms/ScreenEvents.hpp"
#include "Workspace/Connectivity/Rooms/WorkspaceRoom.hpp"
#include "Workspace/Input/ControlInjector.hpp"
#include "Workspace/Features/ControlLatencyTelemetry.hpp"
#include "Workspace/Features/FeatureWireContracts+Control.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class ControlRoom final : public WorkspaceRoom, public ScreenEvents {
public:
    ScreenEvents* screenEvents() override { return this; }
    const ScreenEvents* screenEvents() const override { return this; }
    using TimePoint = WorkspaceRoomHost::TimePoint;
    using ConnectionPointer = WorkspaceRoomHost::ConnectionPointer;
    using Environment = std::map<std::string, std::string>;

    static constexpr std::string_view cursorDiagnosticsVariable = "QUANDREL_MAC_CURSOR_DIAGNOSTICS";

    ControlRoom(WorkspaceRoomHost& host, ControlRoomHost& controlHost,
                          std::unique_ptr<ControlInjector> injector,
                          const Environment& environment);

    // ---- Host ----

    // A peer's request: admitted for the user's decision, or answered "denied"
    // (requests off, or another operation owns the screen). Throws the refusals.
    void receiveRequest(const ControlRequestFrame& request);
    // The user's answer; true only when control became active.
    bool decide(bool allowed);
    // Off also declines a waiting request.
    void setRequestsEnabled(bool enabled);
    // The peer's input while control is active; false when it is dropped (a
    // signature is being taken). Throws the stale and display refusals.
    bool receiveInput(const ControlInputFrame& input);
    bool receiveInput(const ControlInputBatchFrame& batch);

    // ---- Client ----

    bool request();
    // One sample, x and y clamped to 0...1.
    bool sendPointer(std::string_view phase, double x, double y);
    // The host's answer: false when it is not published (a late "active").
    bool receiveState(const ControlStateFrame& state);

    // ---- Either side ----

    // Ends a pending or active operation with the reason, telling the peer; true
    // when there was one.
    bool stop(std::string_view reason);
    void receiveStop(const ControlStopFrame& stop);
    // Under serviceLock(): forgets the operation's counters and throttles.
    void clearLocked() override;
    // With no lock held: releases what the injector holds and the measurements.
    void releaseInput();

    // ---- Rows ----

    void recordLatencyDiagnostic(const std::string& operationID, bool force, TimePoint now);
    void recordCursorDiagnostic(const ControlInputFrame& frame,
                                std::optional<std::uint32_t> targetDisplayID);
    void recordCursorDiagnostic(const ControlInputBatchFrame& frame,
                                std::optional<std::uint32_t> targetDisplayID);
    bool cursorDiagnosticsEnabled() const { return cursorDiagnosticsEnabled_; }

    ControlInjector& injector() const { return *injector_; }
    ControlLatencyTelemetry& latencyTelemetry() const { return *latencyTelemetry_; }

    // ---- The feature dispatch's entry: one overload per registered frame; true when
    // the feature snapshot is to be published. Throws the refusals ----

    bool receive(const ControlRequestFrame& request) {
        receiveRequest(request);
        return true;
    }
    bool receive(const ControlStateFrame& state) { return receiveState(state); }
    bool receive(const ControlInputFrame& input) { return receiveInput(input); }
    bool receive(const ControlInputBatchFrame& batch) { return receiveInput(batch); }
    bool receive(const ControlStopFrame& stop) {
        receiveStop(stop);
        return true;
    }

    // ---- Its lifecycle steps (WorkspaceRoom) ----

    void release() override { releaseInput(); }
    // The events of a screen it rides on.
    void screenControlEnds(std::string_view reason) override { (void)stop(reason); }
    void screenInputEnds() override { injector_->stop(); }
    bool recordsCursorRows() const override { return cursorDiagnosticsEnabled_; }

    // Row throttles, event numbers and latency samples as made; whether requests are
    // admitted is the user's and stays. Takes the service lock.
    void forgetSession() override;

private:
    // One of the two is given.
    bool receiveInput(const std::string& operationID, const std::string& screenOperationID,
                      const ControlInputFrame* input, const ControlInputBatchFrame* batch);
    // The cursor throttle: true when a row may be written now (and marks the time).
    bool passCursorThrottle(bool onlyMoves, TimePoint now);

    WorkspaceRoomHost& host_;
    ControlRoomHost& controlHost_;
    std::unique_ptr<ControlInjector> injector_;
    std::unique_ptr<ControlLatencyTelemetry> latencyTelemetry_ =
        std::make_unique<ControlLatencyTelemetry>();
    const bool cursorDiagnosticsEnabled_;

    // Guarded by host_.serviceLock().
    bool requestsEnabled_ = true;
    std::uint64_t eventID_ = 0;
    std::optional<TimePoint> lastCursorDiagnosticAt_;
    std::optional<TimePoint> lastLatencyDiagnosticAt_;
};

template <> struct RoomFor<FeatureRegistry::Control> {
    using type = ControlRoom;
};

} // namespace quandrel
