// What the files room asks of the service (WorkspaceRoomHost, "For the
// files room"): the verified-transfer handler, and the rejection of a
// refused packet.

#include "Workspace/Connectivity/WorkspaceService.hpp"

namespace quandrel {

std::function<void(const std::string& operationID, bool received)>
WorkspaceService::verifiedTransferHandlerLocked() const {
    return publisher_->verifiedTransferHandlerLocked();
}

void WorkspaceService::rejectReceivedFrame(const std::exception& error,
                                                     const std::string& frameType,
                                                     const ConnectionPointer& connection,
                                                     const WorkspaceFrameType* decoded) {
    rejectFrame(error, frameType, connection, decoded);
}

} // namespace quandrel
