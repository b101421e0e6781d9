#pragma once

// Pointer control of a shared screen: as host, a request is admitted, the user
// decides, and the peer's input is posted onto the screen's display with its
// latency measured; as client, this machine asks and sends samples; either side
// stops. Its state is guarded by the service's lock (MacUnifiedWorkspaceRoomHost).
//
// Called on the connection's queue (frames) and on user threads (operations);
// it sends on the active connection and never holds the lock while it does.

#include "QuandrelMacUnified/Connectivity/Basics/MacUnifiedWorkspaceRoomHost.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/Control/MacUnifiedControlRoomHost.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/MacUnifiedRoomFor.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/MacUnifiedScreenEvents.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/MacUnifiedWorkspaceRoom.hpp"
#include "QuandrelMacUnified/Input/MacUnifiedControlInjector.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedControlLatencyTelemetry.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Control.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class MacUnifiedControlRoom final : public MacUnifiedWorkspaceRoom, public MacUnifiedScreenEvents {
public:
    MacUnifiedScreenEvents* screenEvents() override { return this; }
    const MacUnifiedScreenEvents* screenEvents() const override { return this; }
    using TimePoint = MacUnifiedWorkspaceRoomHost::TimePoint;
    using ConnectionPointer = MacUnifiedWorkspaceRoomHost::ConnectionPointer;
    using Environment = std::map<std::string, std::string>;

    static constexpr std::string_view cursorDiagnosticsVariable = "QUANDREL_MAC_CURSOR_DIAGNOSTICS";

    MacUnifiedControlRoom(MacUnifiedWorkspaceRoomHost& host, MacUnifiedControlRoomHost& controlHost,
                          std::unique_ptr<MacUnifiedControlInjector> injector,
                          const Environment& environment);

    // ---- Host ----

    // A peer's request: admitted for the user's decision, or answered "denied"
    // (requests off, or another operation owns the screen). Throws the refusals.
    void receiveRequest(const MacUnifiedControlRequestFrame& request);
    // The user's answer; true only when control became active.
    bool decide(bool allowed);
    // Off also declines a waiting request.
    void setRequestsEnabled(bool enabled);
    // The peer's input while control is active; false when it is dropped (a
    // signature is being taken). Throws the stale and display refusals.
    bool receiveInput(const MacUnifiedControlInputFrame& input);
    bool receiveInput(const MacUnifiedControlInputBatchFrame& batch);

    // ---- Client ----

    bool request();
    // One sample, x and y clamped to 0...1.
    bool sendPointer(std::string_view phase, double x, double y);
    // The host's answer: false when it is not published (a late "active").
    bool receiveState(const MacUnifiedControlStateFrame& state);

    // ---- Either side ----

    // Ends a pending or active operation with the reason, telling the peer; true
    // when there was one.
    bool stop(std::string_view reason);
    void receiveStop(const MacUnifiedControlStopFrame& stop);
    // Under serviceLock(): forgets the operation's counters and throttles.
    void clearLocked() override;
    // With no lock held: releases what the injector holds and the measurements.
    void releaseInput();

    // ---- Rows ----

    void recordLatencyDiagnostic(const std::string& operationID, bool force, TimePoint now);
    void recordCursorDiagnostic(const MacUnifiedControlInputFrame& frame,
                                std::optional<std::uint32_t> targetDisplayID);
    void recordCursorDiagnostic(const MacUnifiedControlInputBatchFrame& frame,
                                std::optional<std::uint32_t> targetDisplayID);
    bool cursorDiagnosticsEnabled() const { return cursorDiagnosticsEnabled_; }

    MacUnifiedControlInjector& injector() const { return *injector_; }
    MacUnifiedControlLatencyTelemetry& latencyTelemetry() const { return *latencyTelemetry_; }

    // ---- The feature dispatch's entry: one overload per registered frame; true when
    // the feature snapshot is to be published. Throws the refusals ----

    bool receive(const MacUnifiedControlRequestFrame& request) {
        receiveRequest(request);
        return true;
    }
    bool receive(const MacUnifiedControlStateFrame& state) { return receiveState(state); }
    bool receive(const MacUnifiedControlInputFrame& input) { return receiveInput(input); }
    bool receive(const MacUnifiedControlInputBatchFrame& batch) { return receiveInput(batch); }
    bool receive(const MacUnifiedControlStopFrame& stop) {
        receiveStop(stop);
        return true;
    }

    // ---- Its lifecycle steps (MacUnifiedWorkspaceRoom) ----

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
                      const MacUnifiedControlInputFrame* input, const MacUnifiedControlInputBatchFrame* batch);
    // The cursor throttle: true when a row may be written now (and marks the time).
    bool passCursorThrottle(bool onlyMoves, TimePoint now);

    MacUnifiedWorkspaceRoomHost& host_;
    MacUnifiedControlRoomHost& controlHost_;
    std::unique_ptr<MacUnifiedControlInjector> injector_;
    std::unique_ptr<MacUnifiedControlLatencyTelemetry> latencyTelemetry_ =
        std::make_unique<MacUnifiedControlLatencyTelemetry>();
    const bool cursorDiagnosticsEnabled_;

    // Guarded by host_.serviceLock().
    bool requestsEnabled_ = true;
    std::uint64_t eventID_ = 0;
    std::optional<TimePoint> lastCursorDiagnosticAt_;
    std::optional<TimePoint> lastLatencyDiagnosticAt_;
};

template <> struct MacUnifiedRoomFor<MacUnifiedFeatureRegistry::Control> {
    using type = MacUnifiedControlRoom;
};

} // namespace quandrel
