#pragma once

// The wire tables of the workspace frames: included by the files that read or write them.

#include "Core/Protocol/WorkspaceFrameMembers.hpp"
#include "Core/Protocol/ProtocolModels+Fields.hpp"
#include "Core/Protocol/ScreenOfferFields.hpp"

#include <tuple>

namespace quandrel {

namespace wirefields {

// A journey word outside the four fails the frame with WorkspaceEntryDecodingError.
template <> struct EnumText<WorkspaceEntryIntent> {
    static constexpr std::string_view name = "WorkspaceEntryIntent";
    static std::optional<WorkspaceEntryIntent> parse(std::string_view text) {
        return decodeWorkspaceEntryIntent(text);
    }
};

// The request's keys in the order peers write them; a frame's own keys (the
// client's recovery reference) go between the journey and the invitation.
template <class Frame, class... Extra> auto workspaceRequestFields(Extra... extra) {
    return std::tuple_cat(
        std::make_tuple(memberField<Frame>("type", &Frame::type),
                        memberField<Frame>("protocol_version", &Frame::protocolVersion),
                        memberField<Frame>("request_id", &Frame::requestID),
                        memberField<Frame>("host_device_id", &Frame::hostDeviceID),
                        memberField<Frame>("client_device_id", &Frame::clientDeviceID),
                        memberField<Frame>("client_display_name", &Frame::clientDisplayName),
                        memberField<Frame>("client_platform", &Frame::clientPlatform),
                        memberField<Frame>("client_binding_key", &Frame::clientBindingKey),
                        memberField<Frame>("expected_host_binding_key", &Frame::expectedHostBindingKey),
                        memberField<Frame>("endpoint_kind", &Frame::endpointKind),
                        memberField<Frame>("session_target", &Frame::sessionTarget),
                        memberField<Frame>("framing", &Frame::framing),
                        memberField<Frame>("endpoint_capabilities", &Frame::endpointCapabilities),
                        memberField<Frame>("client_capabilities", &Frame::clientCapabilities),
                        memberField<Frame>("journey_hint", &Frame::journeyHint)),
        std::make_tuple(extra...),
        std::make_tuple(memberField<Frame>("qr_invitation", &Frame::qrInvitation)));
}

template <class Frame> auto workspaceStateFields() {
    return std::make_tuple(memberField<Frame>("type", &Frame::type),
                           memberField<Frame>("protocol_version", &Frame::protocolVersion),
                           memberField<Frame>("request_id", &Frame::requestID),
                           memberField<Frame>("host_device_id", &Frame::hostDeviceID),
                           memberField<Frame>("client_device_id", &Frame::clientDeviceID),
                           memberField<Frame>("state", &Frame::state),
                           memberField<Frame>("requires_pairing", &Frame::requiresPairing),
                           memberField<Frame>("challenge", &Frame::challenge),
                           memberField<Frame>("pairing_expires_at_unix_ms", &Frame::pairingExpiresAtUnixMS),
                           memberField<Frame>("host_binding_key", &Frame::hostBindingKey),
                           memberField<Frame>("session_id", &Frame::sessionID),
                           memberField<Frame>("connection_instance_id", &Frame::connectionInstanceID),
                           memberField<Frame>("message", &Frame::message));
}

template <class Frame> auto workspaceConfirmFields() {
    return std::make_tuple(memberField<Frame>("type", &Frame::type),
                           memberField<Frame>("protocol_version", &Frame::protocolVersion),
                           memberField<Frame>("request_id", &Frame::requestID),
                           memberField<Frame>("host_device_id", &Frame::hostDeviceID),
                           memberField<Frame>("client_device_id", &Frame::clientDeviceID),
                           memberField<Frame>("challenge", &Frame::challenge),
                           memberField<Frame>("confirmed", &Frame::confirmed));
}

template <class Frame> auto workspaceCancelFields() {
    return std::make_tuple(memberField<Frame>("type", &Frame::type),
                           memberField<Frame>("protocol_version", &Frame::protocolVersion),
                           memberField<Frame>("request_id", &Frame::requestID),
                           memberField<Frame>("host_device_id", &Frame::hostDeviceID),
                           memberField<Frame>("client_device_id", &Frame::clientDeviceID));
}

template <class Frame> auto workspaceEndFields() {
    return std::make_tuple(memberField<Frame>("type", &Frame::type),
                           memberField<Frame>("protocol_version", &Frame::protocolVersion),
                           memberField<Frame>("session_id", &Frame::sessionID),
                           memberField<Frame>("connection_instance_id", &Frame::connectionInstanceID),
                           memberField<Frame>("ended_by_device_id", &Frame::endedByDeviceID));
}

} // namespace wirefields

} // namespace quandrel
