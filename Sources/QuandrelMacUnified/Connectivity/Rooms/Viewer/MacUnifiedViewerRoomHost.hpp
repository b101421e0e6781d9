#pragma once

// What the viewer room asks of the service beyond the basics
// (MacUnifiedWorkspaceRoomHost): the screen start lifecycle lock, the peer's
// capabilities, the screen and viewer publications, and the screen room's hosted
// stream for a mobile viewer's lifecycle (the control stop is an event, tellRooms()). The service
// implements it.

#include "QuandrelApple/Display/MacVirtualDisplayStreamHost.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceTransport.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"
#include "QuandrelMacUnified/Viewer/MacUnifiedViewer.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class MacUnifiedViewerRoomHost {
public:
    // Taken before serviceLock(), never under it: a screen start, a stop and the
    // connection's changes do not interleave.
    virtual std::mutex& screenStartLifecycleLock() const = 0;
    // Under serviceLock(): the capabilities the peer announced.
    virtual std::vector<std::string> peerCapabilitiesLocked() const = 0;
    // Publish the screen and viewer snapshots; call them with no lock of the service held.
    virtual void emitScreen() = 0;
    virtual void emitViewer() = 0;
    virtual MacUnifiedViewerCoordinator& viewerCoordinator() const = 0;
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
                                               const MacUnifiedWorkspaceConnection::Pointer& connection) = 0;

protected:
    ~MacUnifiedViewerRoomHost() = default;
};

} // namespace quandrel
