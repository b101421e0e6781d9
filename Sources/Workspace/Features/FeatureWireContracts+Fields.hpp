#pragma once

// Internal to the feature frames: the owner fields every frame begins with, as
// rows of the shared record-reading table, and their filling from an owner.

#include "Core/Protocol/WorkspaceOperationHead+Fields.hpp"
#include "Workspace/Features/FeatureWireContracts.hpp"

namespace quandrel::featurewire {

using wirefields::field;

// The head's fields followed by the frame's own.
template <class Frame, class... Own> auto frameFields(Own... own) {
    return wirefields::operationFrameFields<Frame>(own...);
}

template <class Frame>
void fillOwner(Frame& frame, std::string_view type, const OperationOwner& owner) {
    frame.type = std::string(type);
    frame.protocolVersion = std::string(ProtocolConstants::version);
    frame.requestID = owner.requestID();
    frame.hostDeviceID = owner.hostDeviceID();
    frame.clientDeviceID = owner.clientDeviceID();
    frame.sessionID = owner.sessionID();
    frame.connectionInstanceID = owner.connectionInstanceID();
    frame.operationID = owner.operationID();
}

} // namespace quandrel::featurewire

// toJson/fromJson of a frame through its table.
#define QUANDREL_FEATURE_FRAME_JSON(Frame, fields)                                                           \
    platform::Json Frame::toJson() const {                                                                   \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Frame Frame::fromJson(const platform::Json& json) {                                                      \
        return wirefields::decodeRecord<Frame>(json, fields);                                                \
    }
