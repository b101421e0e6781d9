#pragma once

// The field tables of the workspace frame head and the operation head, which each
// such frame's table opens with, keys in wire order, then the frame's own. Named as
// members of `Frame`, so its reader and writer take them with its own.

#include "Core/Protocol/ProtocolModels+Fields.hpp"
#include "Core/Protocol/WorkspaceOperationHead.hpp"

#include <tuple>

namespace quandrel::wirefields {

template <class Frame, class... Own> auto workspaceFrameFields(Own... own) {
    return std::make_tuple(memberField<Frame>("type", &Frame::type),
                           memberField<Frame>("protocol_version", &Frame::protocolVersion),
                           memberField<Frame>("request_id", &Frame::requestID),
                           memberField<Frame>("host_device_id", &Frame::hostDeviceID),
                           memberField<Frame>("client_device_id", &Frame::clientDeviceID),
                           memberField<Frame>("session_id", &Frame::sessionID),
                           memberField<Frame>("connection_instance_id", &Frame::connectionInstanceID),
                           own...);
}

template <class Frame, class... Own> auto operationFrameFields(Own... own) {
    return workspaceFrameFields<Frame>(memberField<Frame>("operation_id", &Frame::operationID), own...);
}

} // namespace quandrel::wirefields
