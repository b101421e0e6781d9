#pragma once

// Every payload of a workspace connection becomes one typed frame here, and every
// session frame is checked here against the state the service holds before the
// service acts on it. Pure functions of their arguments; any thread.
//
// Refusals are WorkspaceWireError: malformed for a frame wrong in itself,
// stale for a well-formed frame of another request, owner, challenge or
// connection. Errors of the JSON reader, the binary codec, the typed decoders and
// the feature validator pass through the decode operations unchanged.

#include "Platform/Core/Bytes.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"
#include "Core/TabletClient/TabletViewerLifecycle.hpp"
#include "Workspace/Features/FeatureWireContracts+Validator.hpp"
#include "Workspace/Screen/ScreenWire.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <string_view>
#include <variant>

namespace quandrel {

// One decoded workspace frame; the alternative's index is its case number.
using WorkspaceFrameType = std::variant<WorkspaceRequestFrame,   // request
                                                  WorkspaceStateFrame,     // state
                                                  WorkspaceConfirmFrame,   // confirm
                                                  WorkspaceCancelFrame,    // cancel
                                                  WorkspaceEndFrame,       // end
                                                  WorkspaceKeepAliveFrame, // keepAlive
                                                  ScreenOfferFrame,        // screenOffer
                                                  ScreenStateFrame,        // screenState
                                                  ScreenStopFrame,         // screenStop
                                                  FeatureFrame,            // feature
                                                  WorkspaceCameraRequest,            // cameraRequest
                                                  WorkspaceCameraDecision,           // cameraDecision
                                                  WorkspaceCameraState,              // cameraState
                                                  WorkspaceCameraCommand,            // cameraCommand
                                                  TabletViewerLifecycleFrame>;  // viewerLifecycle

namespace WorkspaceWireValidator {

inline constexpr std::string_view typeRequiredText = "Workspace frame type is required.";
inline constexpr std::string_view featureNeedsWorkspaceText =
    "Feature frames require an active Workspace context.";
inline constexpr std::string_view unsupportedTypeText = "Unsupported Workspace frame type.";
inline constexpr std::string_view typeOrVersionText = "Workspace frame type or protocol version is invalid.";
inline constexpr std::string_view requestEndpointText =
    "Workspace request does not match the exact advertised endpoint.";
inline constexpr std::string_view stateOtherRequestText = "Workspace state belongs to another request.";
inline constexpr std::string_view stateUnsupportedText = "Workspace state is unsupported.";
inline constexpr std::string_view pairingStateText = "Pairing state requires challenge and expiry.";
inline constexpr std::string_view ownedStateText = "Owned Workspace state requires session ownership.";
inline constexpr std::string_view endStateOwnerText = "Workspace End state belongs to another owner.";
inline constexpr std::string_view confirmText = "Pairing confirmation belongs to another challenge.";
inline constexpr std::string_view cancelText = "Cancellation belongs to another request.";
inline constexpr std::string_view endText = "End belongs to another Workspace connection.";
inline constexpr std::string_view keepAliveText = "Workspace keepalive belongs to another active connection.";

// The length and alphabet of a QR invitation token carried by a request.
inline constexpr std::size_t invitationTokenLength = 22;

// Bounds of what a request names, in bytes (a discovery resolve has the same ones):
// every later row and frame of the request carries them.
inline constexpr std::size_t maximumRequestIDBytes = 128;
inline constexpr std::size_t maximumDisplayNameBytes = 128;
inline constexpr std::size_t maximumBindingKeyBytes = 64;
inline constexpr std::size_t maximumDeviceIDBytes = 256;
inline constexpr std::string_view requestIDText = "Workspace request id must be 1 to 128 bytes.";
inline constexpr std::string_view requestFieldsText =
    "Workspace request names a device, display name or binding key out of bounds.";
inline constexpr std::string_view displayNameText =
    "Workspace request display name must be 1 to 128 bytes of UTF-8.";

// Without a workspace: every kind but `feature` (a feature type is refused).
WorkspaceFrameType decode(ByteView data);
// With the service's current workspace: feature types go to the feature validator.
WorkspaceFrameType decode(ByteView data, const DesktopWorkspaceSnapshot& workspace);
// The same two for a JSON frame its reader already parsed (the binary chunk form
// has no JSON; it goes through decode): a received frame is parsed once.
WorkspaceFrameType decodeJson(const platform::Json& json);
WorkspaceFrameType decodeJson(const platform::Json& json, const DesktopWorkspaceSnapshot& workspace);

// Each check begins with the frame's own type and protocol "0.1" (typeOrVersionText)
// and then reports the first rule that fails.
void validateRequest(const WorkspaceRequestFrame& request, std::string_view localDeviceID,
                     const WorkspaceEndpointContract& listenerEndpoint);
// The request's own identifiers: a display name of 1 to 128 bytes of UTF-8 (checked
// first, displayNameText; what it shows is the presentation's business), a client
// device id of at most 256 bytes, binding keys of 1 to 64 bytes (requestFieldsText).
// validateRequest checks the request id (requestIDText) but not these: the host
// answers them with "invalid" and the reason.
void validateRequestFields(const WorkspaceRequestFrame& request);
// This machine's name as a request and a discovery answer carry it: valid UTF-8, cut
// at a character boundary to the bound a host accepts.
std::string displayNameForTheWire(std::string_view name);
void validateState(const WorkspaceStateFrame& state, const WorkspaceLease& lease);
void validateConfirm(const WorkspaceConfirmFrame& confirm,
                     const DesktopWorkspaceSnapshot& snapshot);
void validateCancel(const WorkspaceCancelFrame& cancel,
                    const DesktopWorkspaceSnapshot& snapshot);
void validateEnd(const WorkspaceEndFrame& end, const DesktopWorkspaceSnapshot& snapshot);
void validateKeepAlive(const WorkspaceKeepAliveFrame& keepAlive,
                       const DesktopWorkspaceSnapshot& snapshot);

} // namespace WorkspaceWireValidator

} // namespace quandrel
