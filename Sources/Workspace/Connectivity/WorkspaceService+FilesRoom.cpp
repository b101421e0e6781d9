// What the files room asks of the service (MacUnifiedWorkspaceRoomHost, "For the
// files room"): the verified-transfer handler, and the rejection of a
// refused packet.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

std::function<void(const std::string& operationID, bool received)>
MacUnifiedWorkspaceService::verifiedTransferHandlerLocked() const {
    return publisher_->verifiedTransferHandlerLocked();
}

void MacUnifiedWorkspaceService::rejectReceivedFrame(const std::exception& error,
                                                     const std::string& frameType,
                                                     const ConnectionPointer& connection,
                                                     const MacUnifiedWorkspaceFrameType* decoded) {
    rejectFrame(error, frameType, connection, decoded);
}

} // namespace quandrel
