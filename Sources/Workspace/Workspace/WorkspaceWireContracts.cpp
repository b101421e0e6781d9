#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include "Core/Protocol/WorkspaceFrameMembers+Fields.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

namespace quandrel {

using platform::Json;
using platform::JsonObjectReader;

namespace {

namespace Contract = WorkspaceWireContract;

std::string currentProtocolVersion() {
    return std::string(ProtocolConstants::version);
}

// Writes the two envelope keys every frame begins with.
Json envelope(const std::string& type, const std::string& version) {
    Json json = Json::object();
    json["type"] = type;
    json["protocol_version"] = version;
    return json;
}

} // namespace

// ---- WorkspaceWireError ----

WorkspaceWireError::WorkspaceWireError(Case c, std::string t)
    : Error(t), kind(c), text(std::move(t)) {}

WorkspaceWireError WorkspaceWireError::malformed(std::string text) {
    return WorkspaceWireError(Case::malformed, std::move(text));
}
WorkspaceWireError WorkspaceWireError::stale(std::string text) {
    return WorkspaceWireError(Case::stale, std::move(text));
}

// ---- Request ----

namespace {
const auto requestFields = wirefields::workspaceRequestFields<WorkspaceRequestFrame>();
const auto stateFields = wirefields::workspaceStateFields<WorkspaceStateFrame>();
const auto confirmFields = wirefields::workspaceConfirmFields<WorkspaceConfirmFrame>();
const auto cancelFields = wirefields::workspaceCancelFields<WorkspaceCancelFrame>();
const auto endFields = wirefields::workspaceEndFields<WorkspaceEndFrame>();
} // namespace

#define QUANDREL_WORKSPACE_FRAME_JSON(Frame, fields)                                                         \
    Json Frame::toJson() const {                                                                             \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Frame Frame::fromJson(const Json& json) {                                                                \
        return wirefields::decodeRecord<Frame>(json, fields);                                                \
    }

QUANDREL_WORKSPACE_FRAME_JSON(WorkspaceRequestFrame, requestFields)
QUANDREL_WORKSPACE_FRAME_JSON(WorkspaceStateFrame, stateFields)
QUANDREL_WORKSPACE_FRAME_JSON(WorkspaceConfirmFrame, confirmFields)
QUANDREL_WORKSPACE_FRAME_JSON(WorkspaceCancelFrame, cancelFields)

#undef QUANDREL_WORKSPACE_FRAME_JSON

WorkspaceRequestFrame::WorkspaceRequestFrame(
    std::string requestID_, std::string hostDeviceID_, std::string clientDeviceID_,
    std::string clientDisplayName_, std::string clientPlatform_, std::string clientBindingKey_,
    std::optional<std::string> expectedHostBindingKey_, std::string endpointKind_, std::string sessionTarget_,
    std::string framing_, std::vector<std::string> endpointCapabilities_,
    std::vector<std::string> clientCapabilities_, std::optional<std::string> qrInvitation_,
    std::optional<WorkspaceEntryIntent> journeyHint_) {
    type = Contract::requestType;
    protocolVersion = currentProtocolVersion();
    requestID = std::move(requestID_);
    hostDeviceID = std::move(hostDeviceID_);
    clientDeviceID = std::move(clientDeviceID_);
    clientDisplayName = std::move(clientDisplayName_);
    clientPlatform = std::move(clientPlatform_);
    clientBindingKey = std::move(clientBindingKey_);
    expectedHostBindingKey = std::move(expectedHostBindingKey_);
    endpointKind = std::move(endpointKind_);
    sessionTarget = std::move(sessionTarget_);
    framing = std::move(framing_);
    endpointCapabilities = std::move(endpointCapabilities_);
    clientCapabilities = std::move(clientCapabilities_);
    qrInvitation = std::move(qrInvitation_);
    journeyHint = journeyHint_;
}

// ---- State ----

WorkspaceStateFrame::WorkspaceStateFrame(
    std::string requestID_, std::string hostDeviceID_, std::string clientDeviceID_, std::string state_,
    bool requiresPairing_, std::optional<std::string> challenge_,
    std::optional<std::int64_t> pairingExpiresAtUnixMS_, std::optional<std::string> hostBindingKey_,
    std::optional<std::string> sessionID_, std::optional<std::string> connectionInstanceID_,
    std::string message_) {
    type = Contract::stateType;
    protocolVersion = currentProtocolVersion();
    requestID = std::move(requestID_);
    hostDeviceID = std::move(hostDeviceID_);
    clientDeviceID = std::move(clientDeviceID_);
    state = std::move(state_);
    requiresPairing = requiresPairing_;
    challenge = std::move(challenge_);
    pairingExpiresAtUnixMS = pairingExpiresAtUnixMS_;
    hostBindingKey = std::move(hostBindingKey_);
    sessionID = std::move(sessionID_);
    connectionInstanceID = std::move(connectionInstanceID_);
    message = std::move(message_);
}

// ---- Confirm ----

WorkspaceConfirmFrame::WorkspaceConfirmFrame(std::string requestID_,
                                                                 std::string hostDeviceID_,
                                                                 std::string clientDeviceID_,
                                                                 std::string challenge_, bool confirmed_) {
    type = Contract::confirmType;
    protocolVersion = currentProtocolVersion();
    requestID = std::move(requestID_);
    hostDeviceID = std::move(hostDeviceID_);
    clientDeviceID = std::move(clientDeviceID_);
    challenge = std::move(challenge_);
    confirmed = confirmed_;
}

// ---- Cancel ----

WorkspaceCancelFrame::WorkspaceCancelFrame(std::string requestID_,
                                                               std::string hostDeviceID_,
                                                               std::string clientDeviceID_) {
    type = Contract::cancelType;
    protocolVersion = currentProtocolVersion();
    requestID = std::move(requestID_);
    hostDeviceID = std::move(hostDeviceID_);
    clientDeviceID = std::move(clientDeviceID_);
}

// ---- End ----

Json WorkspaceEndFrame::toJson() const {
    Json json = wirefields::encodeRecord(*this, endFields);
    if (endReason) {
        json[std::string(Contract::endReasonKey)] = *endReason;
    }
    return json;
}

WorkspaceEndFrame WorkspaceEndFrame::fromJson(const Json& json) {
    auto frame = wirefields::decodeRecord<WorkspaceEndFrame>(json, endFields);
    if (const auto found = json.find(std::string(Contract::endReasonKey));
        found != json.end() && found->is_string()) {
        frame.endReason = found->get<std::string>();
    }
    return frame;
}

WorkspaceEndFrame::WorkspaceEndFrame(std::string sessionID_,
                                                         std::string connectionInstanceID_,
                                                         std::string endedByDeviceID_) {
    type = Contract::endType;
    protocolVersion = currentProtocolVersion();
    sessionID = std::move(sessionID_);
    connectionInstanceID = std::move(connectionInstanceID_);
    endedByDeviceID = std::move(endedByDeviceID_);
}

// ---- Keepalive ----

WorkspaceKeepAliveFrame::WorkspaceKeepAliveFrame(
    std::string requestID_, std::string hostDeviceID_, std::string clientDeviceID_, std::string sessionID_,
    std::string connectionInstanceID_, std::int64_t sentAtUnixMS_)
    : WorkspaceFrameHead{std::string(Contract::keepAliveType),
                         currentProtocolVersion(),
                         std::move(requestID_),
                         std::move(hostDeviceID_),
                         std::move(clientDeviceID_),
                         std::move(sessionID_),
                         std::move(connectionInstanceID_)},
      sentAtUnixMS(sentAtUnixMS_) {}

Json WorkspaceKeepAliveFrame::toJson() const {
    Json json = envelope(type, protocolVersion);
    json["request_id"] = requestID;
    json["host_device_id"] = hostDeviceID;
    json["client_device_id"] = clientDeviceID;
    json["session_id"] = sessionID;
    json["connection_instance_id"] = connectionInstanceID;
    json["sent_at_unix_ms"] = sentAtUnixMS;
    return json;
}

WorkspaceKeepAliveFrame WorkspaceKeepAliveFrame::fromJson(const Json& json) {
    const JsonObjectReader r(json);
    WorkspaceKeepAliveFrame frame(
        r.requiredString("request_id"), r.requiredString("host_device_id"),
        r.requiredString("client_device_id"), r.requiredString("session_id"),
        r.requiredString("connection_instance_id"), r.required<std::int64_t>("sent_at_unix_ms"));
    frame.type = r.requiredString("type");
    frame.protocolVersion = r.requiredString("protocol_version");
    return frame;
}

} // namespace quandrel
