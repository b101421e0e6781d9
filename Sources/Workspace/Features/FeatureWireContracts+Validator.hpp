#pragma once

// The receive side of the feature channel: one received frame (a JSON object, or
// a binary file-chunk packet) becomes one typed FeatureFrame, refused
// unless it belongs to the exact active workspace connection and its content obeys
// its feature's rule. Pure: no state, no lock, nothing logged or sent; any thread.
//
// Refusals of this layer are WorkspaceWireError; errors of the JSON
// reader, the frame decoders, the binary codec and the features' own validators
// pass through unchanged.

#include "Platform/Core/Bytes.hpp"
#include "Workspace/Features/FeatureRegistry.hpp"

#include <array>
#include <string_view>
#include <variant>

namespace quandrel {

// One decoded feature frame; the alternative's index is its case number, the
// frames of the registered features in their registry's case order.
using FeatureFrame = FeatureRegistry::Frames::FrameVariant;

namespace FeatureWireValidator {

inline constexpr std::string_view typeRequiredText = "Feature frame type is required.";
inline constexpr std::string_view unsupportedFrameText = "Unsupported Workspace feature frame.";
inline constexpr std::string_view notOwnedText =
    "Feature frame does not own the exact active Workspace connection.";
inline constexpr std::string_view signaturePadOwnerText =
    "Signature Pad owner is not the exact active Workspace.";
inline constexpr std::string_view signaturePadEnvelopeText =
    "Signature Pad frame is not owned by the exact active Workspace.";
inline constexpr std::string_view pendingIncidentText =
    "Pending incident notice does not own the exact active Workspace connection.";

// Every feature type string, in case order: featureTypes[i] selects the
// alternative i of FeatureFrame.
inline constexpr auto featureTypes = FeatureRegistry::Frames::frameTypes;
static_assert(featureTypes.size() == std::variant_size_v<FeatureFrame>,
              "every registered frame has its type word");

// Exact, case-sensitive.
bool isFeatureType(std::string_view type) noexcept;

// Decodes the frame exactly as the secure channel delivered it and runs its
// case's ownership and content rules against the workspace.
FeatureFrame decode(ByteView data, const DesktopWorkspaceSnapshot& workspace);
// The same for a JSON frame already parsed.
FeatureFrame decodeJson(const platform::Json& json, const DesktopWorkspaceSnapshot& workspace);
// The same for a binary chunk the channel already checked, taken as it is.
FeatureFrame decodeCheckedChunk(std::shared_ptr<const WorkspaceFileCheckedPacket> packet,
                                          const DesktopWorkspaceSnapshot& workspace);

// The ownership rule of operation frames, in order: protocol "0.1", an active
// workspace, its five identifiers present and equal to the frame's, and a valid
// operation identifier. Throws stale(notOwnedText); the frame's type is not read.
void validateOwnership(std::string_view protocolVersion, std::string_view requestID,
                       std::string_view hostDeviceID, std::string_view clientDeviceID,
                       std::string_view sessionID, std::string_view connectionInstanceID,
                       std::string_view operationID, const DesktopWorkspaceSnapshot& workspace);

template <OperationFrame Frame>
void validate(const Frame& frame, const DesktopWorkspaceSnapshot& workspace) {
    validateOwnership(frame.protocolVersion, frame.requestID, frame.hostDeviceID, frame.clientDeviceID,
                      frame.sessionID, frame.connectionInstanceID, frame.operationID, workspace);
}

// The pending-incident notice: protocol "0.1", an active workspace and its five
// identifiers (stale(pendingIncidentText)), then the support validator's rule.
void validate(const SupportIncidentPendingNotice& notice, const DesktopWorkspaceSnapshot& workspace);

} // namespace FeatureWireValidator

} // namespace quandrel
