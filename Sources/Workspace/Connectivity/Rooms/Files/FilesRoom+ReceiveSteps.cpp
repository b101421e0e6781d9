// The files room's steps on the service's receive path: the write stage takes every
// chunk in arrival order while the connection's queue opens the next payload, and
// the frames the reader refuses are answered as the transfer's own failures.

#include "Workspace/Connectivity/Rooms/Files/FilesRoom.hpp"

#include "Platform/Json/Json.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Workspace/Features/FeatureWireContracts+Validator.hpp"

namespace quandrel {

PayloadTake FilesRoom::takePayload(const ReceivedFramePayload& received) {
    // A binary chunk's digest was already checked for the channel; a chunk frame is
    // known by its type once parsed.
    const bool chunk = received.frameType
                           ? *received.frameType == FeatureWireContract::fileChunkType
                           : WorkspaceFileBinaryCodec::isBinary(received.payload);
    if (chunk && !isOnWriteStage()) {
        return PayloadTake::staged;
    }
    if (!received.frameType && received.sealed &&
        receiveIncomingProgress(received.payload, received.connection)) {
        return PayloadTake::answered; // a sender's progress frame after a chunk
    }
    return PayloadTake::passOn;
}

bool FilesRoom::answerRefused(const platform::Json& frame, std::string_view frameType,
                                        const std::exception& error, const ConnectionPointer& connection) {
    if (frameType == FeatureWireContract::fileOfferType &&
        dynamic_cast<const WorkspaceWireError*>(&error) != nullptr) {
        // A refused offer is answered, or its sender would wait for ever; the offer is
        // the workspace's own, so no stranger's message is reported.
        if (const auto operationID = answerRefusedOffer(frame, connection)) {
            host_.recordDiagnostic("files", "offer", "refused", "WARN", operationID,
                                   {{"reason_code", std::string(FileEndReason::invalidOffer)}},
                                   &error);
            return true;
        }
        return false;
    }
    if (frameType == FeatureWireContract::fileChunkType) {
        // A chunk whose bytes do not match it fails its transfer, not the workspace.
        const auto operationID = frame.find("operation_id");
        return operationID != frame.end() && operationID->is_string() &&
               failIncomingByRefusedChunk(operationID->get_ref<const std::string&>(),
                                          std::current_exception(), connection);
    }
    return false;
}

} // namespace quandrel
