#pragma once

// What the files room asks of the service beyond the basics
// (WorkspaceRoomHost): the handler of verified transfers and the
// rejection procedure every received frame shares. The service implements it.

#include "Workspace/Connectivity/Basics/WorkspaceTransport.hpp"
#include "Workspace/Connectivity/Reception/WorkspaceWireContracts+Validator.hpp"

#include <exception>
#include <functional>
#include <string>

namespace quandrel {

class FilesRoomHost {
public:
    // Under serviceLock(): the handler told of each verified transfer, if one is installed.
    virtual std::function<void(const std::string& operationID, bool received)>
    verifiedTransferHandlerLocked() const = 0;
    // The rejection procedure of any received frame (a row, the fate of a pending
    // connection, a notice); `decoded`: the frame, when it decoded before it was refused.
    virtual void rejectReceivedFrame(const std::exception& error, const std::string& frameType,
                                     const WorkspaceConnection::Pointer& connection,
                                     const WorkspaceFrameType* decoded) = 0;

protected:
    ~FilesRoomHost() = default;
};

} // namespace quandrel
