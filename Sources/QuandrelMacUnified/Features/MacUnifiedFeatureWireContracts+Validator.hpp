#pragma once

// The receive side of the feature channel: one received frame (a JSON object, or
// a binary file-chunk packet) becomes one typed MacUnifiedFeatureFrame, refused
// unless it belongs to the exact active workspace connection and its content obeys
// its feature's rule. Pure: no state, no lock, nothing logged or sent; any thread.
//
// Refusals of this layer are MacUnifiedWorkspaceWireError; errors of the JSON
// reader, the frame decoders, the binary codec and the features' own validators
// pass through unchanged.

#include "Platform/Core/Bytes.hpp"
#include "QuandrelApple/Clipboard/ClipboardImageTransfer.hpp"
#include "QuandrelApple/Clipboard/ClipboardPullTransfer.hpp"
#include "QuandrelApple/SignaturePad/SignaturePadProtocol.hpp"
#include "QuandrelApple/Support/SupportReportProtocol.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+ContentRules.hpp"

#include <array>
#include <string_view>
#include <variant>

namespace quandrel {

// One decoded feature frame; the alternative's index is its case number.
using MacUnifiedFeatureFrame = std::variant<MacUnifiedClipboardOfferFrame,    // 0
                                            MacUnifiedClipboardDecisionFrame, // 1
                                            MacUnifiedClipboardStateFrame,    // 2
                                            ClipboardImageOfferFrame,         // 3
                                            ClipboardImageDecisionFrame,      // 4
                                            ClipboardImageChunkFrame,         // 5
                                            ClipboardImageProgressFrame,      // 6
                                            ClipboardImageStateFrame,         // 7
                                            ClipboardImageCancelFrame,        // 8
                                            ClipboardPullRequestFrame,        // 9
                                            ClipboardPullResponseFrame,       // 10
                                            MacUnifiedFileOfferFrame,         // 11
                                            MacUnifiedFileDecisionFrame,      // 12
                                            MacUnifiedFileChunkFrame,         // 13
                                            MacUnifiedFileProgressFrame,      // 14
                                            MacUnifiedFileChecksumFrame,      // 15
                                            MacUnifiedFileCompleteFrame,      // 16
                                            MacUnifiedFileCancelFrame,        // 17
                                            MacUnifiedControlRequestFrame,    // 18
                                            MacUnifiedControlStateFrame,      // 19
                                            MacUnifiedControlInputFrame,      // 20
                                            MacUnifiedControlInputBatchFrame, // 21
                                            MacUnifiedControlStopFrame,       // 22
                                            SignaturePadOfferFrame,           // 23
                                            SignaturePadRegionRequestFrame,   // 24
                                            SignaturePadStateFrame,           // 25
                                            SignaturePadInputBatchFrame,      // 26
                                            SignaturePadStopFrame,            // 27
                                            SupportReportContributionRequest, // 28
                                            SupportReportContribution,        // 29
                                            SupportIncidentPendingNotice>;    // 30

namespace MacUnifiedFeatureWireValidator {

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

namespace Types = MacUnifiedFeatureWireContract;

// Every feature type string, in case order: featureTypes[i] selects the
// alternative i of MacUnifiedFeatureFrame.
inline constexpr std::array<std::string_view, std::variant_size_v<MacUnifiedFeatureFrame>> featureTypes = {
    Types::clipboardOfferType,
    Types::clipboardDecisionType,
    Types::clipboardStateType,
    Types::clipboardImageOfferType,
    Types::clipboardImageDecisionType,
    Types::clipboardImageChunkType,
    Types::clipboardImageProgressType,
    Types::clipboardImageStateType,
    Types::clipboardImageCancelType,
    Types::clipboardPullRequestType,
    Types::clipboardPullResponseType,
    Types::fileOfferType,
    Types::fileDecisionType,
    Types::fileChunkType,
    Types::fileProgressType,
    Types::fileChecksumType,
    Types::fileCompleteType,
    Types::fileCancelType,
    Types::controlRequestType,
    Types::controlStateType,
    Types::controlInputType,
    Types::controlInputBatchType,
    Types::controlStopType,
    Types::signaturePadOfferType,
    Types::signaturePadRegionRequestType,
    Types::signaturePadStateType,
    Types::signaturePadInputBatchType,
    Types::signaturePadStopType,
    Types::supportReportContributionRequestType,
    Types::supportReportContributionType,
    Types::supportIncidentPendingType,
};

// Exact, case-sensitive.
bool isFeatureType(std::string_view type) noexcept;

// Decodes the frame exactly as the secure channel delivered it and runs its
// case's ownership and content rules against the workspace.
MacUnifiedFeatureFrame decode(ByteView data, const MacDesktopWorkspaceSnapshot& workspace);
// The same for a JSON frame already parsed.
MacUnifiedFeatureFrame decodeJson(const platform::Json& json, const MacDesktopWorkspaceSnapshot& workspace);
// The same for a binary chunk the channel already checked, taken as it is.
MacUnifiedFeatureFrame decodeCheckedChunk(std::shared_ptr<const WorkspaceFileCheckedPacket> packet,
                                          const MacDesktopWorkspaceSnapshot& workspace);

// The ownership rule of operation frames, in order: protocol "0.1", an active
// workspace, its five identifiers present and equal to the frame's, and a valid
// operation identifier. Throws stale(notOwnedText); the frame's type is not read.
void validateOwnership(std::string_view protocolVersion, std::string_view requestID,
                       std::string_view hostDeviceID, std::string_view clientDeviceID,
                       std::string_view sessionID, std::string_view connectionInstanceID,
                       std::string_view operationID, const MacDesktopWorkspaceSnapshot& workspace);

template <MacUnifiedOperationFrame Frame>
void validate(const Frame& frame, const MacDesktopWorkspaceSnapshot& workspace) {
    validateOwnership(frame.protocolVersion, frame.requestID, frame.hostDeviceID, frame.clientDeviceID,
                      frame.sessionID, frame.connectionInstanceID, frame.operationID, workspace);
}

// The pending-incident notice: protocol "0.1", an active workspace and its five
// identifiers (stale(pendingIncidentText)), then the support validator's rule.
void validate(const SupportIncidentPendingNotice& notice, const MacDesktopWorkspaceSnapshot& workspace);

} // namespace MacUnifiedFeatureWireValidator

} // namespace quandrel
