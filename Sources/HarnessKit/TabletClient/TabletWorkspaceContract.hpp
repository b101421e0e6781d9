#pragma once

// The fixed words of the client half of the workspace protocol: the host it
// dials, the framing, capability words and sets, frame types, input kinds and
// limits, the feature frames handed through whole, and feature operation ids.

#include "Core/Input/ControlFrameMembers.hpp"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::TabletWorkspaceContract {

inline constexpr std::string_view desktopUnifiedRole = "desktop_unified";
inline constexpr std::string_view bridgeSessionEndpoint = "bridge_session";
inline constexpr std::string_view jsonFraming = "tcp.length-prefixed-json";

inline constexpr std::string_view workspaceHostCapability = "workspace.host";
inline constexpr std::string_view workspaceClientCapability = "workspace.client";
inline constexpr std::string_view screenViewerCapability = "screen.viewer";
inline constexpr std::string_view signaturePadClientCapability = "signature.pad.client";
inline constexpr std::string_view signaturePadScreenRegionCapability = "signature.pad.screen_region";
inline constexpr std::string_view signaturePadDraftReplayCapability = "signature.pad.draft_replay.v1";

inline constexpr std::string_view requestType = "workspace.request";
inline constexpr std::string_view stateType = "workspace.request.state";
inline constexpr std::string_view confirmType = "workspace.request.confirm";
inline constexpr std::string_view cancelType = "workspace.request.cancel";
inline constexpr std::string_view endType = "workspace.session.end";
inline constexpr std::string_view screenOfferType = "workspace.screen.offer";
inline constexpr std::string_view screenStateType = "workspace.screen.state";
inline constexpr std::string_view screenStopType = "workspace.screen.stop";
inline constexpr std::string_view viewerLifecycleType = "workspace.viewer.lifecycle";
inline constexpr std::string_view controlRequestType = "workspace.control.request";
inline constexpr std::string_view controlStateType = "workspace.control.state";
inline constexpr std::string_view controlInputBatchType = "workspace.control.input.batch";
inline constexpr std::string_view controlStopType = "workspace.control.stop";
inline constexpr std::string_view signaturePadOfferType = "workspace.signature.pad.offer";
inline constexpr std::string_view signaturePadStateType = "workspace.signature.pad.state";
inline constexpr std::string_view signaturePadInputBatchType = "workspace.signature.pad.input.batch";
inline constexpr std::string_view signaturePadStopType = "workspace.signature.pad.stop";
inline constexpr std::string_view cameraRequestType = "workspace.camera.request";
inline constexpr std::string_view cameraDecisionType = "workspace.camera.decision";
inline constexpr std::string_view cameraStateType = "workspace.camera.state";
inline constexpr std::string_view cameraCommandType = "workspace.camera.command";

inline constexpr std::string_view touchInputKind = "touch";
inline constexpr std::string_view touchPencilInputKind = "touch_pencil";
inline constexpr std::int64_t maximumControlSamplesPerBatch = ControlSampleRule::maximumSamplesPerBatch;
inline constexpr std::uint32_t maximumConcurrentControlContacts =
    ControlSampleRule::maximumConcurrentContacts;

const std::vector<std::string>& screenOnlyClientCapabilities();
const std::vector<std::string>& clientCapabilities(); // the screen-only set
const std::vector<std::string>& touchOnlyClientCapabilities();
const std::vector<std::string>& touchPencilClientCapabilities();
const std::vector<std::string>& phoneFeatureClientCapabilities();
const std::vector<std::string>& phoneDesktopFeatureClientCapabilities(); // the same 19 words
const std::vector<std::string>& tabletFeatureClientCapabilities();

// The 20 frame types the client hands to its application whole, after the
// ownership check, in both directions.
const std::set<std::string, std::less<>>& featureFrameTypes();

// prefix + "-" + a fresh lower-case UUID (36 characters); the prefix unchanged.
std::string makeFeatureOperationID(std::string_view prefix);

// "touch_pencil" when the exact word "input.pencil" is offered, else "touch".
std::string controlInputKind(const std::vector<std::string>& clientCapabilities);

} // namespace quandrel::TabletWorkspaceContract
