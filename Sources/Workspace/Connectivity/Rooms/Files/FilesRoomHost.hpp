#pragma once

// What the files room asks of the service beyond the basics
// (MacUnifiedWorkspaceRoomHost): the handler of verified transfers and the
// rejection procedure every received frame shares. The service implements it.

#include "QuandrelMacUnified/Connectivity/Basics/MacUnifiedWorkspaceTransport.hpp"
#include "QuandrelMacUnified/Connectivity/Reception/MacUnifiedWorkspaceWireContracts+Validator.hpp"

#include <exception>
#include <functional>
#include <string>

namespace quandrel {

class MacUnifiedFilesRoomHost {
public:
    // Under serviceLock(): the handler told of each verified transfer, if one is installed.
    virtual std::function<void(const std::string& operationID, bool received)>
    verifiedTransferHandlerLocked() const = 0;
    // The rejection procedure of any received frame (a row, the fate of a pending
    // connection, a notice); `decoded`: the frame, when it decoded before it was refused.
    virtual void rejectReceivedFrame(const std::exception& error, const std::string& frameType,
                                     const MacUnifiedWorkspaceConnection::Pointer& connection,
                                     const MacUnifiedWorkspaceFrameType* decoded) = 0;

protected:
    ~MacUnifiedFilesRoomHost() = default;
};

} // namespace quandrel
