#pragma once

// What every feature frame of a workspace shares: the exact owner of a feature
// operation, the shape of a frame that carries one, and the table of feature
// type strings, control input kinds and limits. The frames themselves are in
// the "+Clipboard", "+Files" and "+Control" headers, their content rules in
// "+ContentRules".

#include "Platform/Json/JsonFwd.hpp"
#include "Core/Clipboard/ClipboardImageTransfer.hpp"
#include "Core/Clipboard/ClipboardPullTransfer.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace quandrel {

// The workspace and the operation that a feature frame belongs to. Only made from
// an active workspace snapshot; never changed afterwards. Because the connection
// instance is part of it, an operation started before the workspace moved to a new
// connection has a different owner from one started after.
class OperationOwner {
public:
    static constexpr std::string_view requiredText = "An exact active Workspace and operation are required.";
    static constexpr std::size_t maxOperationIDLength = 128;

    // Copies the five workspace identifiers unchanged. Throws
    // WorkspaceWireError::stale(requiredText), whatever the cause: a
    // workspace that is not active (recovering included), a missing identifier, or
    // an invalid operation identifier.
    OperationOwner(const DesktopWorkspaceSnapshot& workspace, std::string_view operationID);

    // 1 to 128 characters, each an ASCII letter, digit, "-" or "_".
    static bool validOperationID(std::string_view operationID) noexcept;
    // Whether that workspace, as it is, gives this owner's operation this very
    // owner: what constructing one from it and comparing would say, without copies.
    bool isOwnerIn(const DesktopWorkspaceSnapshot& workspace) const noexcept;

    const std::string& requestID() const { return requestID_; }
    const std::string& hostDeviceID() const { return hostDeviceID_; }
    const std::string& clientDeviceID() const { return clientDeviceID_; }
    const std::string& sessionID() const { return sessionID_; }
    const std::string& connectionInstanceID() const { return connectionInstanceID_; }
    const std::string& operationID() const { return operationID_; }

    bool operator==(const OperationOwner&) const = default;

private:
    std::string requestID_;
    std::string hostDeviceID_;
    std::string clientDeviceID_;
    std::string sessionID_;
    std::string connectionInstanceID_;
    std::string operationID_;
};

// A feature frame that names its owner: its first eight fields are these strings,
// written under "type", "protocol_version", "request_id", "host_device_id",
// "client_device_id", "session_id", "connection_instance_id" and "operation_id".
template <class Frame>
concept OperationFrame = requires(const Frame& frame, const platform::Json& json) {
    { frame.type } -> std::same_as<const std::string&>;
    { frame.protocolVersion } -> std::same_as<const std::string&>;
    { frame.requestID } -> std::same_as<const std::string&>;
    { frame.hostDeviceID } -> std::same_as<const std::string&>;
    { frame.clientDeviceID } -> std::same_as<const std::string&>;
    { frame.sessionID } -> std::same_as<const std::string&>;
    { frame.connectionInstanceID } -> std::same_as<const std::string&>;
    { frame.operationID } -> std::same_as<const std::string&>;
    // Through decltype, so that the value's name alone is enough here.
    requires std::same_as<decltype(frame.toJson()), platform::Json>;
    requires std::same_as<decltype(Frame::fromJson(json)), Frame>;
};

static_assert(OperationFrame<ClipboardImageProgressFrame>);

namespace FeatureWireContract {

inline constexpr std::string_view clipboardOfferType = "workspace.clipboard.offer";
inline constexpr std::string_view clipboardDecisionType = "workspace.clipboard.decision";
inline constexpr std::string_view clipboardStateType = "workspace.clipboard.state";
// The image, pull, signature-pad and support types are their features' own constants.
inline constexpr std::string_view clipboardImageOfferType = ClipboardImageContract::offerType;
inline constexpr std::string_view clipboardImageDecisionType = ClipboardImageContract::decisionType;
inline constexpr std::string_view clipboardImageChunkType = ClipboardImageContract::chunkType;
inline constexpr std::string_view clipboardImageProgressType = ClipboardImageContract::progressType;
inline constexpr std::string_view clipboardImageStateType = ClipboardImageContract::stateType;
inline constexpr std::string_view clipboardImageCancelType = ClipboardImageContract::cancelType;
inline constexpr std::string_view clipboardPullRequestType = ClipboardPullContract::requestType;
inline constexpr std::string_view clipboardPullResponseType = ClipboardPullContract::responseType;
inline constexpr std::string_view fileOfferType = "workspace.file.offer";
inline constexpr std::string_view fileDecisionType = "workspace.file.decision";
inline constexpr std::string_view fileChunkType = "workspace.file.chunk";
inline constexpr std::string_view fileProgressType = "workspace.file.progress";
inline constexpr std::string_view fileChecksumType = "workspace.file.checksum";
inline constexpr std::string_view fileCompleteType = "workspace.file.complete";
inline constexpr std::string_view fileCancelType = "workspace.file.cancel";
inline constexpr std::string_view controlRequestType = "workspace.control.request";
inline constexpr std::string_view controlStateType = "workspace.control.state";
inline constexpr std::string_view controlInputType = "workspace.control.input";
inline constexpr std::string_view controlInputBatchType = "workspace.control.input.batch";
inline constexpr std::string_view controlStopType = "workspace.control.stop";
inline constexpr std::string_view signaturePadOfferType =
    ProtocolConstants::MessageTypes::workspaceSignaturePadOffer;
inline constexpr std::string_view signaturePadRegionRequestType =
    ProtocolConstants::MessageTypes::workspaceSignaturePadRegionRequest;
inline constexpr std::string_view signaturePadStateType =
    ProtocolConstants::MessageTypes::workspaceSignaturePadState;
inline constexpr std::string_view signaturePadInputBatchType =
    ProtocolConstants::MessageTypes::workspaceSignaturePadInputBatch;
inline constexpr std::string_view signaturePadStopType =
    ProtocolConstants::MessageTypes::workspaceSignaturePadStop;
inline constexpr std::string_view supportReportContributionRequestType =
    ProtocolConstants::MessageTypes::supportReportContributionRequest;
inline constexpr std::string_view supportReportContributionType =
    ProtocolConstants::MessageTypes::supportReportContribution;
inline constexpr std::string_view supportIncidentPendingType =
    ProtocolConstants::MessageTypes::supportIncidentPending;

// The "input_kind" words of a control request besides the pointer capability word.
inline constexpr std::string_view legacyPointerInputKind = "pointer";
inline constexpr std::string_view touchInputKind = "touch";
inline constexpr std::string_view touchPencilInputKind = "touch_pencil";

inline constexpr std::int64_t maxFileCount = 16;
inline constexpr std::int64_t maxTransferBytes = 1'073'741'824; // 1 GiB, the wire format's ceiling
inline constexpr std::int64_t chunkBytes = 65'536;
inline constexpr std::int64_t maxControlSamplesPerBatch = 64;
inline constexpr std::uint32_t maxControlContacts = 2; // contact identifiers 1 and 2

// True exactly for "input.pointer", "pointer", "touch" and "touch_pencil" (exact comparison).
bool isSupportedControlInputKind(std::string_view inputKind) noexcept;

} // namespace FeatureWireContract

} // namespace quandrel
