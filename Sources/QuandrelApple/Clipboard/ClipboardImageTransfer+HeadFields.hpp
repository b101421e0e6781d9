#pragma once

// The field table of the head (ClipboardFrameHead), which every clipboard image and
// pull frame's table opens with, keys in wire order, and the head filled in for a
// frame this side makes.

#include "QuandrelApple/Clipboard/ClipboardImageTransfer.hpp"
#include "QuandrelApple/Protocol/ProtocolModels+Fields.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"

#include <string>
#include <string_view>
#include <tuple>

namespace quandrel {

namespace wirefields {

// Named as members of `Frame`, so its reader and writer take them with its own.
template <class Frame, class... Own> auto clipboardFrameFields(Own... own) {
    using Text = std::string;
    return std::tuple_cat(
        std::make_tuple(field<Frame, Text>("type", &Frame::type),
                        field<Frame, Text>("protocol_version", &Frame::protocolVersion),
                        field<Frame, Text>("request_id", &Frame::requestID),
                        field<Frame, Text>("host_device_id", &Frame::hostDeviceID),
                        field<Frame, Text>("client_device_id", &Frame::clientDeviceID),
                        field<Frame, Text>("session_id", &Frame::sessionID),
                        field<Frame, Text>("connection_instance_id", &Frame::connectionInstanceID),
                        field<Frame, Text>("operation_id", &Frame::operationID)),
        std::make_tuple(own...));
}

} // namespace wirefields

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
