#pragma once

// The field table of the owner members (WorkspaceCameraOwnerFields), which every
// camera frame's and camera stream message's table opens with, keys in wire order.

#include "Core/Camera/WorkspaceCameraFrames.hpp"
#include "Core/Protocol/ProtocolModels+Fields.hpp"

#include <string>
#include <tuple>

namespace quandrel::wirefields {

// Named as members of `Message`, so its reader and writer take them with its own.
template <class Message> auto cameraOwnerFields() {
    using Owner = WorkspaceCameraOwnerFields;
    return std::make_tuple(field<Message, std::string>("type", &Owner::type),
                           field<Message, std::string>("protocol_version", &Owner::protocolVersion),
                           field<Message, std::string>("request_id", &Owner::requestId),
                           field<Message, std::string>("host_device_id", &Owner::hostDeviceId),
                           field<Message, std::string>("client_device_id", &Owner::clientDeviceId),
                           field<Message, std::string>("session_id", &Owner::sessionId),
                           field<Message, std::string>("connection_instance_id", &Owner::connectionInstanceId),
                           field<Message, std::string>("camera_operation_id", &Owner::cameraOperationId));
}

} // namespace quandrel::wirefields
