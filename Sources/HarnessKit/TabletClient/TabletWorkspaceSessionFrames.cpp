#include "HarnessKit/TabletClient/TabletWorkspaceSessionFrames.hpp"

#include "Core/Protocol/WorkspaceFrameMembers+Fields.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceContract.hpp"

#include <set>

namespace quandrel {

namespace {

namespace Contract = TabletWorkspaceContract;
using Request = TabletWorkspaceRequestFrame;

const auto recoveryFields = std::make_tuple(
    wirefields::field("request_id", &WorkspaceRecoveryReference::requestID),
    wirefields::field("session_id", &WorkspaceRecoveryReference::sessionID),
    wirefields::field("connection_instance_id", &WorkspaceRecoveryReference::connectionInstanceID));
const auto requestFields = wirefields::workspaceRequestFields<Request>(
    wirefields::memberField<Request>("recovery", &Request::recovery));
const auto stateFields = wirefields::workspaceStateFields<TabletWorkspaceStateFrame>();
const auto confirmFields = wirefields::workspaceConfirmFields<TabletWorkspaceConfirmFrame>();
const auto cancelFields = wirefields::workspaceCancelFields<TabletWorkspaceCancelFrame>();
const auto endFields = wirefields::workspaceEndFields<TabletWorkspaceEndFrame>();

std::string version() {
    return std::string(ProtocolConstants::version);
}

// Reads a frame whose fixed keys are the type's own, whatever the object holds there.
template <class Frame, class Fields>
Frame decodeFixed(const platform::Json& json, const Frame& fixed, const Fields& fields) {
    platform::Json copy = json;
    if (copy.is_object()) {
        const platform::Json written = fixed.toJson();
        copy["type"] = written.at("type");
        copy["protocol_version"] = written.at("protocol_version");
        if (written.contains("confirmed")) {
            copy["confirmed"] = written.at("confirmed");
        }
    }
    return wirefields::decodeRecord<Frame>(copy, fields);
}

} // namespace

platform::Json WorkspaceRecoveryReference::toJson() const {
    return wirefields::encodeRecord(*this, recoveryFields);
}

WorkspaceRecoveryReference WorkspaceRecoveryReference::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<WorkspaceRecoveryReference>(json, recoveryFields);
}

TabletWorkspaceRequestFrame::TabletWorkspaceRequestFrame(
    std::string requestID_, const TabletWorkspaceEndpoint& endpoint,
    const TabletWorkspaceIdentity& identity, std::optional<std::string> expectedHostBindingKey_,
    const std::vector<std::string>& clientCapabilities_, std::optional<WorkspaceEntryIntent> journeyHint_,
    std::optional<WorkspaceRecoveryReference> recovery_)
    : recovery(std::move(recovery_)) {
    type = Contract::requestType;
    protocolVersion = version();
    requestID = std::move(requestID_);
    hostDeviceID = endpoint.deviceID();
    clientDeviceID = identity.deviceID;
    clientDisplayName = identity.displayName;
    clientPlatform = "ipados";
    clientBindingKey = identity.bindingKey;
    expectedHostBindingKey = std::move(expectedHostBindingKey_);
    endpointKind = Contract::bridgeSessionEndpoint;
    sessionTarget = endpoint.sessionTarget();
    framing = Contract::jsonFraming;
    endpointCapabilities = endpoint.capabilities();
    const std::set<std::string> unique(clientCapabilities_.begin(), clientCapabilities_.end());
    clientCapabilities.assign(unique.begin(), unique.end());
    if (endpoint.qrInvitation) {
        qrInvitation = endpoint.qrInvitation->invitationID();
    }
    journeyHint = journeyHint_;
}

platform::Json TabletWorkspaceRequestFrame::toJson() const {
    return wirefields::encodeRecord(*this, requestFields);
}

TabletWorkspaceRequestFrame TabletWorkspaceRequestFrame::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<TabletWorkspaceRequestFrame>(json, requestFields);
}

platform::Json TabletWorkspaceStateFrame::toJson() const {
    return wirefields::encodeRecord(*this, stateFields);
}

TabletWorkspaceStateFrame TabletWorkspaceStateFrame::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<TabletWorkspaceStateFrame>(json, stateFields);
}

TabletWorkspaceConfirmFrame::TabletWorkspaceConfirmFrame(std::string requestID_,
                                                                   std::string hostDeviceID_,
                                                                   std::string clientDeviceID_,
                                                                   std::string challenge_) {
    type = Contract::confirmType;
    protocolVersion = version();
    requestID = std::move(requestID_);
    hostDeviceID = std::move(hostDeviceID_);
    clientDeviceID = std::move(clientDeviceID_);
    challenge = std::move(challenge_);
    confirmed = true;
}

platform::Json TabletWorkspaceConfirmFrame::toJson() const {
    return wirefields::encodeRecord(*this, confirmFields);
}

TabletWorkspaceConfirmFrame TabletWorkspaceConfirmFrame::fromJson(const platform::Json& json) {
    return decodeFixed(json, TabletWorkspaceConfirmFrame("", "", "", ""), confirmFields);
}

TabletWorkspaceCancelFrame::TabletWorkspaceCancelFrame(std::string requestID_,
                                                                 std::string hostDeviceID_,
                                                                 std::string clientDeviceID_) {
    type = Contract::cancelType;
    protocolVersion = version();
    requestID = std::move(requestID_);
    hostDeviceID = std::move(hostDeviceID_);
    clientDeviceID = std::move(clientDeviceID_);
}

platform::Json TabletWorkspaceCancelFrame::toJson() const {
    return wirefields::encodeRecord(*this, cancelFields);
}

TabletWorkspaceCancelFrame TabletWorkspaceCancelFrame::fromJson(const platform::Json& json) {
    return decodeFixed(json, TabletWorkspaceCancelFrame("", "", ""), cancelFields);
}

TabletWorkspaceEndFrame::TabletWorkspaceEndFrame(std::string sessionID_,
                                                           std::string connectionInstanceID_,
                                                           std::string endedByDeviceID_) {
    type = Contract::endType;
    protocolVersion = version();
    sessionID = std::move(sessionID_);
    connectionInstanceID = std::move(connectionInstanceID_);
    endedByDeviceID = std::move(endedByDeviceID_);
}

platform::Json TabletWorkspaceEndFrame::toJson() const {
    return wirefields::encodeRecord(*this, endFields);
}

TabletWorkspaceEndFrame TabletWorkspaceEndFrame::fromJson(const platform::Json& json) {
    return decodeFixed(json, TabletWorkspaceEndFrame("", "", ""), endFields);
}

} // namespace quandrel
