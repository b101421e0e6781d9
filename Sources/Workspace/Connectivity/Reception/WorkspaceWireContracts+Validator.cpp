#include "Workspace/Connectivity/Reception/WorkspaceWireContracts+Validator.hpp"

#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Core/SecureChannelV1/SecureChannelV1ControlTransport.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

namespace quandrel::WorkspaceWireValidator {

namespace {

namespace Contract = WorkspaceWireContract;

// The roles a request must name in its capability lists.
constexpr std::string_view workspaceHostCapability = "workspace.host";
constexpr std::string_view workspaceClientCapability = "workspace.client";

[[noreturn]] void malformed(std::string_view text) {
    throw WorkspaceWireError::malformed(std::string(text));
}
[[noreturn]] void stale(std::string_view text) {
    throw WorkspaceWireError::stale(std::string(text));
}

std::string_view textOf(ByteView data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Present and not blank once white space and line breaks are trimmed.
bool nonempty(const std::optional<std::string>& value) {
    return value && !platform::trimWhitespaceAndNewlines(*value).empty();
}
bool notBlank(std::string_view value) {
    return !platform::trimWhitespaceAndNewlines(value).empty();
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isChallenge(std::string_view text) {
    return text.size() == 6 && std::all_of(text.begin(), text.end(), isDigit);
}

bool isInvitationToken(std::string_view token) {
    return token.size() == invitationTokenLength && std::all_of(token.begin(), token.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '-' || c == '_';
           });
}

bool same(const std::optional<std::string>& snapshotValue, std::string_view frameValue) {
    return snapshotValue && *snapshotValue == frameValue;
}

bool contains(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

template <class Frame> void requireEnvelope(const Frame& frame, std::string_view type) {
    if (frame.type != type || frame.protocolVersion != ProtocolConstants::version) {
        malformed(typeOrVersionText);
    }
}

// ---- Session and neighbour kinds, by type ----

using Decoder = WorkspaceFrameType (*)(const platform::Json&);

template <class Frame> WorkspaceFrameType decodeAs(const platform::Json& json) {
    return WorkspaceFrameType(std::in_place_type<Frame>, Frame::fromJson(json));
}

namespace Types = ProtocolConstants::MessageTypes;

// Compared in this order; the first equal one decides.
const std::array<std::pair<std::string_view, Decoder>, 14> kinds = {{
    {Contract::requestType, &decodeAs<WorkspaceRequestFrame>},
    {Contract::stateType, &decodeAs<WorkspaceStateFrame>},
    {Contract::confirmType, &decodeAs<WorkspaceConfirmFrame>},
    {Contract::cancelType, &decodeAs<WorkspaceCancelFrame>},
    {Contract::endType, &decodeAs<WorkspaceEndFrame>},
    {Contract::keepAliveType, &decodeAs<WorkspaceKeepAliveFrame>},
    {ScreenWireContract::offerType, &decodeAs<ScreenOfferFrame>},
    {ScreenWireContract::stateType, &decodeAs<ScreenStateFrame>},
    {ScreenWireContract::stopType, &decodeAs<ScreenStopFrame>},
    {Types::workspaceCameraRequest, &decodeAs<WorkspaceCameraRequest>},
    {Types::workspaceCameraDecision, &decodeAs<WorkspaceCameraDecision>},
    {Types::workspaceCameraState, &decodeAs<WorkspaceCameraState>},
    {Types::workspaceCameraCommand, &decodeAs<WorkspaceCameraCommand>},
    {TabletViewerLifecycleContract::type, &decodeAs<TabletViewerLifecycleFrame>},
}};

// The "type" string of an object, or nothing.
const std::string* typeOf(const platform::Json& json) {
    if (!json.is_object()) {
        return nullptr;
    }
    const auto type = json.find("type");
    return type != json.end() && type->is_string() ? &type->get_ref<const std::string&>() : nullptr;
}

} // namespace

WorkspaceFrameType decode(ByteView data) {
    return decodeJson(platform::parseJsonValue(textOf(data)));
}

WorkspaceFrameType decodeJson(const platform::Json& json) {
    if (!json.is_object() && !json.is_array()) {
        throw platform::JsonReadError::invalidJson("The top-level value must be an object or an array.");
    }
    const std::string* type = typeOf(json);
    if (type == nullptr) {
        malformed(typeRequiredText);
    }
    for (const auto& [word, decoder] : kinds) {
        if (word == *type) {
            return decoder(json);
        }
    }
    if (FeatureWireValidator::isFeatureType(*type)) {
        malformed(featureNeedsWorkspaceText);
    }
    malformed(unsupportedTypeText);
}

WorkspaceFrameType decode(ByteView data, const DesktopWorkspaceSnapshot& workspace) {
    if (WorkspaceFileBinaryCodec::isBinary(data)) {
        // A packet unpacks only as a file chunk, which is a feature frame: it is
        // taken apart once, by the feature decoder.
        return WorkspaceFrameType(std::in_place_type<FeatureFrame>,
                                            FeatureWireValidator::decode(data, workspace));
    }
    return decodeJson(platform::parseJsonValue(textOf(data)), workspace);
}

WorkspaceFrameType decodeJson(const platform::Json& json, const DesktopWorkspaceSnapshot& workspace) {
    if (!json.is_object()) {
        throw SecureChannelV1TransportFailure::invalidFrame(); // what the metadata reader says of it
    }
    const std::string* type = typeOf(json);
    if (type == nullptr) {
        malformed(typeRequiredText);
    }
    if (FeatureWireValidator::isFeatureType(*type)) {
        return WorkspaceFrameType(std::in_place_type<FeatureFrame>,
                                            FeatureWireValidator::decodeJson(json, workspace));
    }
    return decodeJson(json);
}

void validateRequest(const WorkspaceRequestFrame& request, std::string_view localDeviceID,
                     const WorkspaceEndpointContract& listenerEndpoint) {
    requireEnvelope(request, Contract::requestType);
    if (request.requestID.empty() || request.requestID.size() > maximumRequestIDBytes) {
        malformed(requestIDText);
    }
    const bool matches = (!request.qrInvitation || isInvitationToken(*request.qrInvitation)) &&
                         notBlank(request.requestID) && notBlank(request.clientBindingKey) &&
                         request.clientDeviceID != localDeviceID && request.hostDeviceID == localDeviceID &&
                         request.hostDeviceID == listenerEndpoint.hostDeviceID() &&
                         request.endpointKind == listenerEndpoint.endpointKind() &&
                         request.sessionTarget == listenerEndpoint.sessionTarget() &&
                         request.framing == listenerEndpoint.framing() &&
                         request.endpointCapabilities == listenerEndpoint.capabilities() &&
                         contains(request.endpointCapabilities, workspaceHostCapability) &&
                         contains(request.clientCapabilities, workspaceClientCapability) &&
                         parseWorkspacePlatform(request.clientPlatform).has_value();
    if (!matches) {
        malformed(requestEndpointText);
    }
}

std::string displayNameForTheWire(std::string_view name) {
    auto text = platform::isValidUtf8(name) ? std::string(name) : platform::repairedUtf8(name);
    if (text.size() <= maximumDisplayNameBytes) {
        return text;
    }
    std::size_t end = maximumDisplayNameBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end; // never inside a character: back to the first byte of the one cut
    }
    text.resize(end);
    return text;
}

void validateRequestFields(const WorkspaceRequestFrame& request) {
    const auto within = [](std::string_view text, std::size_t most) {
        return !text.empty() && text.size() <= most;
    };
    // Hidden and direction characters are left out where the name is drawn, and a
    // name with nothing to see is drawn as the device's id: only its size and encoding
    // make a name unusable.
    if (!within(request.clientDisplayName, maximumDisplayNameBytes) ||
        !platform::isValidUtf8(request.clientDisplayName)) {
        malformed(displayNameText);
    }
    const bool fits =
        within(request.clientDeviceID, maximumDeviceIDBytes) &&
        within(request.clientBindingKey, maximumBindingKeyBytes) &&
        (!request.expectedHostBindingKey || within(*request.expectedHostBindingKey, maximumBindingKeyBytes));
    if (!fits) {
        malformed(requestFieldsText);
    }
}

void validateState(const WorkspaceStateFrame& state, const WorkspaceLease& lease) {
    requireEnvelope(state, Contract::stateType);
    if (state.requestID != lease.requestID || state.hostDeviceID != lease.hostDeviceID ||
        state.clientDeviceID != lease.clientDeviceID) {
        stale(stateOtherRequestText);
    }
    const auto& word = state.state;
    if (std::find(Contract::allStates.begin(), Contract::allStates.end(), word) ==
        Contract::allStates.end()) {
        malformed(stateUnsupportedText);
    }
    if (state.requiresPairing && (word == Contract::pendingState || word == Contract::allowedState) &&
        (!state.challenge || !isChallenge(*state.challenge) || !state.pairingExpiresAtUnixMS)) {
        malformed(pairingStateText);
    }
    if ((word == Contract::allowedState || word == Contract::activeState || word == Contract::endedState) &&
        (!nonempty(state.sessionID) || !nonempty(state.connectionInstanceID))) {
        malformed(ownedStateText);
    }
    if (word == Contract::endedState &&
        (state.sessionID != lease.sessionID || state.connectionInstanceID != lease.connectionInstanceID)) {
        stale(endStateOwnerText);
    }
}

void validateConfirm(const WorkspaceConfirmFrame& confirm,
                     const DesktopWorkspaceSnapshot& snapshot) {
    requireEnvelope(confirm, Contract::confirmType);
    if (!confirm.confirmed || !same(snapshot.requestID, confirm.requestID) ||
        !same(snapshot.hostDeviceID, confirm.hostDeviceID) ||
        !same(snapshot.clientDeviceID, confirm.clientDeviceID) ||
        !same(snapshot.pairingChallenge, confirm.challenge)) {
        stale(confirmText);
    }
}

void validateCancel(const WorkspaceCancelFrame& cancel,
                    const DesktopWorkspaceSnapshot& snapshot) {
    requireEnvelope(cancel, Contract::cancelType);
    if (!same(snapshot.requestID, cancel.requestID) || !same(snapshot.hostDeviceID, cancel.hostDeviceID) ||
        !same(snapshot.clientDeviceID, cancel.clientDeviceID)) {
        stale(cancelText);
    }
}

void validateEnd(const WorkspaceEndFrame& end, const DesktopWorkspaceSnapshot& snapshot) {
    requireEnvelope(end, Contract::endType);
    if (!same(snapshot.sessionID, end.sessionID) ||
        !same(snapshot.connectionInstanceID, end.connectionInstanceID) ||
        !(same(snapshot.hostDeviceID, end.endedByDeviceID) ||
          same(snapshot.clientDeviceID, end.endedByDeviceID))) {
        stale(endText);
    }
}

void validateKeepAlive(const WorkspaceKeepAliveFrame& keepAlive,
                       const DesktopWorkspaceSnapshot& snapshot) {
    requireEnvelope(keepAlive, Contract::keepAliveType);
    if (snapshot.status != DesktopWorkspaceStatus::active ||
        !same(snapshot.requestID, keepAlive.requestID) ||
        !same(snapshot.hostDeviceID, keepAlive.hostDeviceID) ||
        !same(snapshot.clientDeviceID, keepAlive.clientDeviceID) ||
        !same(snapshot.sessionID, keepAlive.sessionID) ||
        !same(snapshot.connectionInstanceID, keepAlive.connectionInstanceID) || keepAlive.sentAtUnixMS <= 0) {
        stale(keepAliveText);
    }
}

} // namespace quandrel::WorkspaceWireValidator
