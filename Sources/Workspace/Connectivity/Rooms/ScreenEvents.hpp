#pragma once

// The screen's events and queries between rooms: what rides on a hosted screen
// stops with it, a pointer control or injected input on it ends, a viewer of it
// closes, and the screen room answers for its stream and display. A room with a part
// in the screen implements this beside Rooms/WorkspaceRoom.hpp and returns
// itself from screenEvents(); a room raises an event or asks a question through its
// host's tellScreenRooms(), askScreenRooms() and anyScreenRoom()
// (Basics/WorkspaceRoomHost.hpp), which reach only those rooms.

#include "Core/Display/VirtualDisplayStreamHost.hpp"
#include "Workspace/Screen/Screen.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class WorkspaceConnection;

// A fresh stream for the hosted screen operation that is kept (a mobile viewer's resume).
struct HostedStreamRestart {
    ScreenStartReservation reservation;
    std::string localHost;
    std::string peerHost;
    bool overlay = false;
    std::string screenOperationID;
};

class ScreenEvents {
public:
    // ---- Events ----

    // The hosted screen operation ended or is replaced: what rides on it stops,
    // telling the peer. No lock held; takes its locks itself.
    virtual void screenOperationEnded(const std::string& /*screenOperationID*/) {}
    // Whether the room holds the pointer for itself now (a pointer-control request waits meanwhile).
    virtual bool holdsPointer() const { return false; }
    // The hosted screen stops or this machine's viewer closes (`reason` as the peer is
    // told): a pointer control on it ends, telling the peer. No lock held.
    virtual void screenControlEnds(std::string_view /*reason*/) {}
    // The screen operation ends: input injected for it is let go. No lock held.
    virtual void screenInputEnds() {}
    // The screen operation this machine views is gone (stopped, failed, or its
    // workspace ended): a viewer of it closes. No lock held.
    virtual void screenGone() {}
    // Under serviceLock(): the hosted screen started or stopped; a mobile viewer kept
    // for the last one is forgotten.
    virtual void hostedScreenChangedLocked() {}
    // Whether the room wants the cursor rows of a hosted screen written.
    virtual bool recordsCursorRows() const { return false; }
    // A mobile viewer went to the background: the hosted screen's stream stops, its
    // operation stays. No lock held; throws the stream's errors.
    virtual void hostedStreamPauses(std::string_view /*reason*/) {}
    // The hosted screen stops (`reason` as the peer is told over `connection`, which
    // may be null), with the screen start lifecycle lock held.
    virtual void hostedScreenStopsAssumingScreenStartLifecycleLock(
        std::string_view /*reason*/, const std::shared_ptr<WorkspaceConnection>& /*connection*/) {}

    // ---- Queries: the room that owns the answer gives it ----

    // The hosted screen's stream telemetry, while one runs. No lock held.
    virtual std::optional<VirtualDisplayStreamHostTelemetry> hostedStreamTelemetry() const {
        return std::nullopt;
    }
    // The display the hosted screen operation shows, while one runs. No lock held.
    virtual std::optional<std::uint32_t> hostedScreenDisplayID() const { return std::nullopt; }
    // A fresh stream for the kept hosted screen operation: its offer. No lock held;
    // throws the stream's errors.
    virtual std::optional<ScreenOfferFrame>
    restartHostedStream(const HostedStreamRestart&) {
        return std::nullopt;
    }
    // Under serviceLock(): an operation of the room owns the media (a camera, in
    // either role), so no screen may start.
    virtual bool ownsMediaLocked() const { return false; }

protected:
    ~ScreenEvents() = default;
};

} // namespace quandrel
