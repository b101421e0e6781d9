#pragma once

// The head of every clipboard image and pull frame: its field table
// (wirefields::operationFrameFields), and the head filled in for a frame this side makes.

#include "Core/Clipboard/ClipboardImageTransfer.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Core/Protocol/WorkspaceOperationHead+Fields.hpp"

#include <string>
#include <string_view>

namespace quandrel {

// The frame's type, this protocol's version and the owner's six identifiers (an
// operation owner, or the frame being answered).
inline void fillClipboardFrameHead(ClipboardFrameHead& head, std::string_view type, const auto& owner) {
    head.type = std::string(type);
    head.protocolVersion = std::string(ProtocolConstants::version);
    head.requestID = owner.requestID;
    head.hostDeviceID = owner.hostDeviceID;
    head.clientDeviceID = owner.clientDeviceID;
    head.sessionID = owner.sessionID;
    head.connectionInstanceID = owner.connectionInstanceID;
    head.operationID = owner.operationID;
}

} // namespace quandrel
