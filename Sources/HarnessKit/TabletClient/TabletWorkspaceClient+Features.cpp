#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"

#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"

#include <array>

namespace quandrel {

namespace {

// The metadata of a binary file frame, or the object of a JSON payload.
platform::Json featureObject(const Bytes& data) {
    if (WorkspaceFileBinaryCodec::isBinary(data)) {
        return WorkspaceFileBinaryCodec::check(data);
    }
    platform::Json json =
        platform::parseJsonValue(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!json.is_object()) {
        throw SecureChannelV1TransportFailure::invalidFrame();
    }
    return json;
}

} // namespace

void TabletWorkspaceClient::validateFeaturePayload(const Bytes& data) const {
    const platform::Json object = featureObject(data);
    static constexpr std::array<const char*, 8> keys = {
        "type",       "protocol_version",       "request_id",  "host_device_id", "client_device_id",
        "session_id", "connection_instance_id", "operation_id"};
    std::array<std::string, 8> values;
    for (std::size_t index = 0; index < keys.size(); ++index) {
        const auto found = object.find(keys[index]);
        if (found == object.end() || !found->is_string()) {
            throw TabletWorkspaceError::invalidFrame("Workspace feature ownership is incomplete.");
        }
        values[index] = found->get<std::string>();
    }
    if (!TabletWorkspaceContract::featureFrameTypes().contains(values[0]) ||
        values[1] != ProtocolConstants::version) {
        throw TabletWorkspaceError::invalidFrame("Workspace feature ownership is incomplete.");
    }
    std::optional<std::string> sessionID;
    std::optional<std::string> connectionInstanceID;
    {
        std::lock_guard guard(lock_);
        sessionID = activeSessionID_;
        connectionInstanceID = activeConnectionInstanceID_;
    }
    if (values[2] != requestID_ || values[3] != endpoint_.deviceID() || values[4] != identity_.deviceID ||
        !sessionID || values[5] != *sessionID || !connectionInstanceID ||
        values[6] != *connectionInstanceID || values[7].empty()) {
        throw TabletWorkspaceError::staleOwner();
    }
}

void TabletWorkspaceClient::sendFeaturePayload(const Bytes& data) {
    validateFeaturePayload(data);
    sendPayload(data);
}

void TabletWorkspaceClient::sendFeaturePayload(const Bytes& data, WriteCompletion completion) {
    validateFeaturePayload(data);
    transport_->send(data, std::move(completion));
}

std::future<void> TabletWorkspaceClient::sendFeaturePayloadAndWait(const Bytes& data) {
    validateFeaturePayload(data);
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> written = promise->get_future();
    transport_->send(data, [promise](std::exception_ptr error) {
        if (error) {
            promise->set_exception(error);
        } else {
            promise->set_value();
        }
    });
    return written;
}

} // namespace quandrel
