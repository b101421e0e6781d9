#include "Workspace/Features/FeatureWireContracts+Validator.hpp"

#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace quandrel::FeatureWireValidator {

namespace {

using Workspace = DesktopWorkspaceSnapshot;

bool same(const std::optional<std::string>& workspaceValue, std::string_view frameValue) {
    return workspaceValue && *workspaceValue == frameValue;
}

// The five workspace identifiers, present and equal, in this order.
bool ownsIdentifiers(const Workspace& workspace, std::string_view requestID, std::string_view hostDeviceID,
                     std::string_view clientDeviceID, std::string_view sessionID,
                     std::string_view connectionInstanceID) {
    return same(workspace.requestID, requestID) && same(workspace.hostDeviceID, hostDeviceID) &&
           same(workspace.clientDeviceID, clientDeviceID) && same(workspace.sessionID, sessionID) &&
           same(workspace.connectionInstanceID, connectionInstanceID);
}

template <class Frame> bool ownsIdentifiers(const Workspace& workspace, const Frame& frame) {
    return ownsIdentifiers(workspace, frame.requestID, frame.hostDeviceID, frame.clientDeviceID,
                           frame.sessionID, frame.connectionInstanceID);
}

[[noreturn]] void refuseStale(std::string_view text) {
    throw WorkspaceWireError::stale(std::string(text));
}

// ---- Content rules by frame ----

// The rules of Part-owned frames and of the neighbours' validators, chosen by overload.
template <class Frame> void contentRule(const Frame& frame) {
    validateContent(frame);
}
void contentRule(const ClipboardDecisionFrame&) {}
void contentRule(const FileDecisionFrame&) {}
void contentRule(const ClipboardImageOfferFrame& frame) {
    ClipboardImageValidator::validate(frame);
}
void contentRule(const ClipboardImageDecisionFrame& frame) {
    ClipboardImageValidator::validate(frame);
}
void contentRule(const ClipboardImageChunkFrame& frame) {
    (void)ClipboardImageValidator::validate(frame); // the bytes are read again by the receive path
}
void contentRule(const ClipboardImageStateFrame& frame) {
    ClipboardImageValidator::validate(frame);
}
void contentRule(const ClipboardImageCancelFrame& frame) {
    ClipboardImageValidator::validate(frame);
}
void contentRule(const ClipboardPullRequestFrame& frame) {
    ClipboardPullValidator::validate(frame);
}
void contentRule(const ClipboardPullResponseFrame& frame) {
    ClipboardPullValidator::validate(frame);
}
void contentRule(const SupportReportContributionRequest& frame) {
    SupportReportContributionValidator::validate(frame);
}
void contentRule(const SupportReportContribution& frame) {
    SupportReportContributionValidator::validate(frame);
}

// ---- Ownership rules of the frames without an operation identifier field ----

void validateSignaturePadOwner(const SignaturePadOfferFrame& offer, const Workspace& workspace) {
    // The protocol version is the offer rule's to judge.
    if (workspace.status != DesktopWorkspaceStatus::active || !ownsIdentifiers(workspace, offer) ||
        offer.signatureOperationID.empty()) {
        refuseStale(signaturePadOwnerText);
    }
}

// Any workspace status passes: a frame of the exact workspace is judged by its content rule.
template <class Frame> void validateSignaturePadEnvelope(const Frame& frame, const Workspace& workspace) {
    if (frame.protocolVersion != ProtocolConstants::version || frame.signatureOperationID.empty() ||
        !ownsIdentifiers(workspace, frame)) {
        refuseStale(signaturePadEnvelopeText);
    }
}

// ---- Per-case validation ----

template <OperationFrame Frame> void validateCase(const Frame& frame, const Workspace& workspace) {
    validate(frame, workspace);
    contentRule(frame);
}

void validateCase(const SignaturePadOfferFrame& frame, const Workspace& workspace) {
    validateSignaturePadOwner(frame, workspace);
    SignaturePadProtocolValidator::validate(frame);
}
void validateCase(const SignaturePadRegionRequestFrame& frame, const Workspace& workspace) {
    validateSignaturePadEnvelope(frame, workspace);
    SignaturePadProtocolValidator::validate(frame);
}
void validateCase(const SignaturePadStateFrame& frame, const Workspace& workspace) {
    validateSignaturePadEnvelope(frame, workspace);
    validateContent(frame);
}
void validateCase(const SignaturePadInputBatchFrame& frame, const Workspace& workspace) {
    validateSignaturePadEnvelope(frame, workspace);
    SignaturePadProtocolValidator::validate(frame);
}
void validateCase(const SignaturePadStopFrame& frame, const Workspace& workspace) {
    validateSignaturePadEnvelope(frame, workspace);
    validateContent(frame);
}
void validateCase(const SupportIncidentPendingNotice& frame, const Workspace& workspace) {
    validate(frame, workspace); // runs the support rule at its end
}

// ---- Decoding by type ----

using Decoder = FeatureFrame (*)(const platform::Json&, const Workspace&);

template <class Frame>
FeatureFrame decodeAs(const platform::Json& json, const Workspace& workspace) {
    Frame frame = Frame::fromJson(json);
    validateCase(frame, workspace);
    return FeatureFrame(std::in_place_type<Frame>, std::move(frame));
}

template <std::size_t... Case> constexpr auto makeDecoders(std::index_sequence<Case...>) {
    return std::array<Decoder, sizeof...(Case)>{
        &decodeAs<std::variant_alternative_t<Case, FeatureFrame>>...};
}

constexpr auto decoders =
    makeDecoders(std::make_index_sequence<std::variant_size_v<FeatureFrame>>{});

FeatureFrame decodeBinaryChunk(ByteView data, const Workspace& workspace) {
    FileChunkFrame frame = FileChunkFrame::fromBinaryPacket(data);
    validateCase(frame, workspace);
    return FeatureFrame(std::in_place_type<FileChunkFrame>, std::move(frame));
}

} // namespace

bool isFeatureType(std::string_view type) noexcept {
    return std::find(featureTypes.begin(), featureTypes.end(), type) != featureTypes.end();
}

FeatureFrame decode(ByteView data, const DesktopWorkspaceSnapshot& workspace) {
    if (WorkspaceFileBinaryCodec::isBinary(data)) {
        return decodeBinaryChunk(data, workspace);
    }
    return decodeJson(
        platform::parseJsonValue(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())),
        workspace);
}

FeatureFrame decodeCheckedChunk(std::shared_ptr<const WorkspaceFileCheckedPacket> packet,
                                          const DesktopWorkspaceSnapshot& workspace) {
    FileChunkFrame frame = FileChunkFrame::fromCheckedPacket(std::move(packet));
    validateCase(frame, workspace);
    return FeatureFrame(std::in_place_type<FileChunkFrame>, std::move(frame));
}

FeatureFrame decodeJson(const platform::Json& json, const DesktopWorkspaceSnapshot& workspace) {
    if (!json.is_object() && !json.is_array()) {
        // A bare scalar is no frame at all: the reader's error, as for any other text that is not a frame.
        throw platform::JsonReadError::invalidJson("The top-level value must be an object or an array.");
    }
    const auto type = json.is_object() ? json.find("type") : json.end();
    if (type == json.end() || !type->is_string()) {
        throw WorkspaceWireError::malformed(std::string(typeRequiredText));
    }
    const auto& word = type->get_ref<const std::string&>();
    const auto match = std::find(featureTypes.begin(), featureTypes.end(), word);
    if (match == featureTypes.end()) {
        throw WorkspaceWireError::malformed(std::string(unsupportedFrameText));
    }
    return decoders[static_cast<std::size_t>(match - featureTypes.begin())](json, workspace);
}

void validateOwnership(std::string_view protocolVersion, std::string_view requestID,
                       std::string_view hostDeviceID, std::string_view clientDeviceID,
                       std::string_view sessionID, std::string_view connectionInstanceID,
                       std::string_view operationID, const DesktopWorkspaceSnapshot& workspace) {
    if (protocolVersion != ProtocolConstants::version ||
        workspace.status != DesktopWorkspaceStatus::active ||
        !ownsIdentifiers(workspace, requestID, hostDeviceID, clientDeviceID, sessionID,
                         connectionInstanceID) ||
        !OperationOwner::validOperationID(operationID)) {
        refuseStale(notOwnedText);
    }
}

void validate(const SupportIncidentPendingNotice& notice, const DesktopWorkspaceSnapshot& workspace) {
    if (notice.protocolVersion != ProtocolConstants::version ||
        workspace.status != DesktopWorkspaceStatus::active || !ownsIdentifiers(workspace, notice)) {
        refuseStale(pendingIncidentText);
    }
    SupportReportContributionValidator::validate(notice);
}

} // namespace quandrel::FeatureWireValidator
