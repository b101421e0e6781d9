#include "QuandrelMacUnified/Workspace/MacUnifiedWorkspaceWireContracts.hpp"

#include "QuandrelApple/Protocol/ProtocolModels.hpp"

namespace quandrel {

using platform::Json;
using platform::JsonObjectReader;

namespace {

namespace Contract = MacUnifiedWorkspaceWireContract;

std::string currentProtocolVersion() {
    return std::string(ProtocolConstants::version);
}

void putOptional(Json& json, const char* key, const std::optional<std::string>& value) {
    if (value) {
        json[key] = *value;
    }
}

// Writes the two envelope keys every frame begins with.
Json envelope(const std::string& type, const std::string& version) {
    Json json = Json::object();
    json["type"] = type;
    json["protocol_version"] = version;
    return json;
}

} // namespace

// ---- MacUnifiedWorkspaceWireError ----

MacUnifiedWorkspaceWireError::MacUnifiedWorkspaceWireError(Case c, std::string t)
    : Error(t), kind(c), text(std::move(t)) {}

MacUnifiedWorkspaceWireError MacUnifiedWorkspaceWireError::malformed(std::string text) {
    return MacUnifiedWorkspaceWireError(Case::malformed, std::move(text));
}
MacUnifiedWorkspaceWireError MacUnifiedWorkspaceWireError::stale(std::string text) {
    return MacUnifiedWorkspaceWireError(Case::stale, std::move(text));
}

// ---- Request ----

MacUnifiedWorkspaceRequestFrame::MacUnifiedWorkspaceRequestFrame(
    std::string requestID_, std::string hostDeviceID_, std::string clientDeviceID_,
    std::string clientDisplayName_, std::string clientPlatform_, std::string clientBindingKey_,
    std::optional<std::string> expectedHostBindingKey_, std::string endpointKind_, std::string sessionTarget_,
    std::string framing_, std::vector<std::string> endpointCapabilities_,
    std::vector<std::string> clientCapabilities_, std::optional<std::string> qrInvitation_,
    std::optional<WorkspaceEntryIntent> journeyHint_)
    : type(Contract::requestType), protocolVersion(currentProtocolVersion()),
      requestID(std::move(requestID_)), hostDeviceID(std::move(hostDeviceID_)),
      clientDeviceID(std::move(clientDeviceID_)), clientDisplayName(std::move(clientDisplayName_)),
      clientPlatform(std::move(clientPlatform_)), clientBindingKey(std::move(clientBindingKey_)),
      expectedHostBindingKey(std::move(expectedHostBindingKey_)), endpointKind(std::move(endpointKind_)),
      sessionTarget(std::move(sessionTarget_)), framing(std::move(framing_)),
      endpointCapabilities(std::move(endpointCapabilities_)),
      clientCapabilities(std::move(clientCapabilities_)), qrInvitation(std::move(qrInvitation_)),
      journeyHint(journeyHint_) {}

Json MacUnifiedWorkspaceRequestFrame::toJson() const {
    Json json = envelope(type, protocolVersion);
    json["request_id"] = requestID;
    json["host_device_id"] = hostDeviceID;
    json["client_device_id"] = clientDeviceID;
    json["client_display_name"] = clientDisplayName;
    json["client_platform"] = clientPlatform;
    json["client_binding_key"] = clientBindingKey;
    putOptional(json, "expected_host_binding_key", expectedHostBindingKey);
    json["endpoint_kind"] = endpointKind;
    json["session_target"] = sessionTarget;
    json["framing"] = framing;
    json["endpoint_capabilities"] = endpointCapabilities;
    json["client_capabilities"] = clientCapabilities;
    // Peers write the journey before the invitation token.
    if (journeyHint) {
        json["journey_hint"] = std::string(toString(*journeyHint));
    }
    putOptional(json, "qr_invitation", qrInvitation);
    return json;
}

MacUnifiedWorkspaceRequestFrame MacUnifiedWorkspaceRequestFrame::fromJson(const Json& json) {
    const JsonObjectReader r(json);
    std::optional<WorkspaceEntryIntent> journey;
    if (auto word = r.optionalString("journey_hint")) {
        journey = decodeWorkspaceEntryIntent(*word);
    }
    MacUnifiedWorkspaceRequestFrame frame(
        r.requiredString("request_id"), r.requiredString("host_device_id"),
        r.requiredString("client_device_id"), r.requiredString("client_display_name"),
        r.requiredString("client_platform"), r.requiredString("client_binding_key"),
        r.optionalString("expected_host_binding_key"), r.requiredString("endpoint_kind"),
        r.requiredString("session_target"), r.requiredString("framing"),
        r.requiredStringArray("endpoint_capabilities"), r.requiredStringArray("client_capabilities"),
        r.optionalString("qr_invitation"), journey);
    frame.type = r.requiredString("type");
    frame.protocolVersion = r.requiredString("protocol_version");
    return frame;
}

// ---- State ----

MacUnifiedWorkspaceStateFrame::MacUnifiedWorkspaceStateFrame(
    std::string requestID_, std::string hostDeviceID_, std::string clientDeviceID_, std::string state_,
    bool requiresPairing_, std::optional<std::string> challenge_,
    std::optional<std::int64_t> pairingExpiresAtUnixMS_, std::optional<std::string> hostBindingKey_,
    std::optional<std::string> sessionID_, std::optional<std::string> connectionInstanceID_,
    std::string message_)
    : type(Contract::stateType), protocolVersion(currentProtocolVersion()), requestID(std::move(requestID_)),
      hostDeviceID(std::move(hostDeviceID_)), clientDeviceID(std::move(clientDeviceID_)),
      state(std::move(state_)), requiresPairing(requiresPairing_), challenge(std::move(challenge_)),
      pairingExpiresAtUnixMS(pairingExpiresAtUnixMS_), hostBindingKey(std::move(hostBindingKey_)),
      sessionID(std::move(sessionID_)), connectionInstanceID(std::move(connectionInstanceID_)),
      message(std::move(message_)) {}

Json MacUnifiedWorkspaceStateFrame::toJson() const {
    Json json = envelope(type, protocolVersion);
    json["request_id"] = requestID;
    json["host_device_id"] = hostDeviceID;
    json["client_device_id"] = clientDeviceID;
    json["state"] = state;
    json["requires_pairing"] = requiresPairing;
    putOptional(json, "challenge", challenge);
    if (pairingExpiresAtUnixMS) {
        json["pairing_expires_at_unix_ms"] = *pairingExpiresAtUnixMS;
    }
    putOptional(json, "host_binding_key", hostBindingKey);
    putOptional(json, "session_id", sessionID);
    putOptional(json, "connection_instance_id", connectionInstanceID);
    json["message"] = message;
    return json;
}

MacUnifiedWorkspaceStateFrame MacUnifiedWorkspaceStateFrame::fromJson(const Json& json) {
    const JsonObjectReader r(json);
    MacUnifiedWorkspaceStateFrame frame(
        r.requiredString("request_id"), r.requiredString("host_device_id"),
        r.requiredString("client_device_id"), r.requiredString("state"), r.requiredBool("requires_pairing"),
        r.optionalString("challenge"), r.optional<std::int64_t>("pairing_expires_at_unix_ms"),
        r.optionalString("host_binding_key"), r.optionalString("session_id"),
        r.optionalString("connection_instance_id"), r.requiredString("message"));
    frame.type = r.requiredString("type");
    frame.protocolVersion = r.requiredString("protocol_version");
    return frame;
}

// ---- Confirm ----

MacUnifiedWorkspaceConfirmFrame::MacUnifiedWorkspaceConfirmFrame(std::string requestID_,
                                                                 std::string hostDeviceID_,
                                                                 std::string clientDeviceID_,
                                                                 std::string challenge_, bool confirmed_)
    : type(Contract::confirmType), protocolVersion(currentProtocolVersion()),
      requestID(std::move(requestID_)), hostDeviceID(std::move(hostDeviceID_)),
      clientDeviceID(std::move(clientDeviceID_)), challenge(std::move(challenge_)), confirmed(confirmed_) {}

Json MacUnifiedWorkspaceConfirmFrame::toJson() const {
    Json json = envelope(type, protocolVersion);
    json["request_id"] = requestID;
    json["host_device_id"] = hostDeviceID;
    json["client_device_id"] = clientDeviceID;
    json["challenge"] = challenge;
    json["confirmed"] = confirmed;
    return json;
}

MacUnifiedWorkspaceConfirmFrame MacUnifiedWorkspaceConfirmFrame::fromJson(const Json& json) {
    const JsonObjectReader r(json);
    MacUnifiedWorkspaceConfirmFrame frame(r.requiredString("request_id"), r.requiredString("host_device_id"),
                                          r.requiredString("client_device_id"), r.requiredString("challenge"),
                                          r.requiredBool("confirmed"));
    frame.type = r.requiredString("type");
    frame.protocolVersion = r.requiredString("protocol_version");
    return frame;
}

// ---- Cancel ----

MacUnifiedWorkspaceCancelFrame::MacUnifiedWorkspaceCancelFrame(std::string requestID_,
                                                               std::string hostDeviceID_,
                                                               std::string clientDeviceID_)
    : type(Contract::cancelType), protocolVersion(currentProtocolVersion()), requestID(std::move(requestID_)),
      hostDeviceID(std::move(hostDeviceID_)), clientDeviceID(std::move(clientDeviceID_)) {}

Json MacUnifiedWorkspaceCancelFrame::toJson() const {
    Json json = envelope(type, protocolVersion);
    json["request_id"] = requestID;
    json["host_device_id"] = hostDeviceID;
    json["client_device_id"] = clientDeviceID;
    return json;
}

MacUnifiedWorkspaceCancelFrame MacUnifiedWorkspaceCancelFrame::fromJson(const Json& json) {
    const JsonObjectReader r(json);
    MacUnifiedWorkspaceCancelFrame frame(r.requiredString("request_id"), r.requiredString("host_device_id"),
                                         r.requiredString("client_device_id"));
    frame.type = r.requiredString("type");
    frame.protocolVersion = r.requiredString("protocol_version");
    return frame;
}

// ---- End ----

MacUnifiedWorkspaceEndFrame::MacUnifiedWorkspaceEndFrame(std::string sessionID_,
                                                         std::string connectionInstanceID_,
                                                         std::string endedByDeviceID_)
    : type(Contract::endType), protocolVersion(currentProtocolVersion()), sessionID(std::move(sessionID_)),
      connectionInstanceID(std::move(connectionInstanceID_)), endedByDeviceID(std::move(endedByDeviceID_)) {}

Json MacUnifiedWorkspaceEndFrame::toJson() const {
    Json json = envelope(type, protocolVersion);
    json["session_id"] = sessionID;
    json["connection_instance_id"] = connectionInstanceID;
    json["ended_by_device_id"] = endedByDeviceID;
    return json;
}

MacUnifiedWorkspaceEndFrame MacUnifiedWorkspaceEndFrame::fromJson(const Json& json) {
    const JsonObjectReader r(json);
    MacUnifiedWorkspaceEndFrame frame(r.requiredString("session_id"),
                                      r.requiredString("connection_instance_id"),
                                      r.requiredString("ended_by_device_id"));
    frame.type = r.requiredString("type");
    frame.protocolVersion = r.requiredString("protocol_version");
    return frame;
}

// ---- Keepalive ----

MacUnifiedWorkspaceKeepAliveFrame::MacUnifiedWorkspaceKeepAliveFrame(
    std::string requestID_, std::string hostDeviceID_, std::string clientDeviceID_, std::string sessionID_,
    std::string connectionInstanceID_, std::int64_t sentAtUnixMS_)
    : type(Contract::keepAliveType), protocolVersion(currentProtocolVersion()),
      requestID(std::move(requestID_)), hostDeviceID(std::move(hostDeviceID_)),
      clientDeviceID(std::move(clientDeviceID_)), sessionID(std::move(sessionID_)),
      connectionInstanceID(std::move(connectionInstanceID_)), sentAtUnixMS(sentAtUnixMS_) {}

Json MacUnifiedWorkspaceKeepAliveFrame::toJson() const {
    Json json = envelope(type, protocolVersion);
    json["request_id"] = requestID;
    json["host_device_id"] = hostDeviceID;
    json["client_device_id"] = clientDeviceID;
    json["session_id"] = sessionID;
    json["connection_instance_id"] = connectionInstanceID;
    json["sent_at_unix_ms"] = sentAtUnixMS;
    return json;
}

MacUnifiedWorkspaceKeepAliveFrame MacUnifiedWorkspaceKeepAliveFrame::fromJson(const Json& json) {
    const JsonObjectReader r(json);
    MacUnifiedWorkspaceKeepAliveFrame frame(
        r.requiredString("request_id"), r.requiredString("host_device_id"),
        r.requiredString("client_device_id"), r.requiredString("session_id"),
        r.requiredString("connection_instance_id"), r.required<std::int64_t>("sent_at_unix_ms"));
    frame.type = r.requiredString("type");
    frame.protocolVersion = r.requiredString("protocol_version");
    return frame;
}

} // namespace quandrel
