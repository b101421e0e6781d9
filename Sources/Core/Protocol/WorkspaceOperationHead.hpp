#pragma once

// The members a workspace's frames open with: the frame's type and the workspace it
// belongs to (request, both devices, session, connection); an operation's frames
// add the operation. Their wire keys open each such frame's field table, in this
// order (WorkspaceOperationHead+Fields.hpp). Over text held elsewhere
// (`std::string_view`) for a frame read where it lies.

#include <string>

namespace quandrel {

template <class Text> struct BasicWorkspaceFrameHead {
    Text type;
    Text protocolVersion;
    Text requestID;
    Text hostDeviceID;
    Text clientDeviceID;
    Text sessionID;
    Text connectionInstanceID;

    bool operator==(const BasicWorkspaceFrameHead&) const = default;
};

template <class Text> struct BasicWorkspaceOperationHead : BasicWorkspaceFrameHead<Text> {
    Text operationID;

    bool operator==(const BasicWorkspaceOperationHead&) const = default;
};

using WorkspaceFrameHead = BasicWorkspaceFrameHead<std::string>;
using WorkspaceOperationHead = BasicWorkspaceOperationHead<std::string>;

} // namespace quandrel
