#pragma once

// The wire tables of the control frames: included by the files that read or write them.

#include "Core/Input/ControlFrameMembers.hpp"
#include "Core/Protocol/WorkspaceOperationHead+Fields.hpp"

#include <tuple>

namespace quandrel {

namespace wirefields {

// The operation's head and the screen operation every control frame begins with,
// then the frame's own.
template <class Frame, class... Own> auto controlFrameFields(Own... own) {
    return operationFrameFields<Frame>(memberField<Frame>("screen_operation_id", &Frame::screenOperationID),
                                       own...);
}

template <class Frame> auto controlRequestFields() {
    return controlFrameFields<Frame>(memberField<Frame>("requester_device_id", &Frame::requesterDeviceID),
                                     memberField<Frame>("input_kind", &Frame::inputKind));
}

template <class Frame> auto controlStateFields() {
    return controlFrameFields<Frame>(memberField<Frame>("state", &Frame::state),
                                     memberField<Frame>("message", &Frame::message),
                                     memberField<Frame>("reason_code", &Frame::reasonCode));
}

template <class Frame> auto controlInputBatchFields() {
    return controlFrameFields<Frame>(memberField<Frame>("samples", &Frame::samples));
}

template <class Frame> auto controlStopFields() {
    return controlFrameFields<Frame>(memberField<Frame>("stopped_by_device_id", &Frame::stoppedByDeviceID),
                                     memberField<Frame>("reason", &Frame::reason));
}

} // namespace wirefields

} // namespace quandrel
