#include "Workspace/Features/FeatureWireContracts+Clipboard.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Workspace/Features/FeatureWireContracts+Fields.hpp"

namespace quandrel {

namespace {

using featurewire::field;
using featurewire::frameFields;
namespace Contract = FeatureWireContract;

const auto offerFields = frameFields<ClipboardOfferFrame>(
    field("sender_device_id", &ClipboardOfferFrame::senderDeviceID),
    field("format", &ClipboardOfferFrame::format),
    field("byte_length", &ClipboardOfferFrame::byteLength),
    field("sha256", &ClipboardOfferFrame::sha256),
    field("payload_base64", &ClipboardOfferFrame::payloadBase64),
    field("preview_text", &ClipboardOfferFrame::previewText));

const auto decisionFields = frameFields<ClipboardDecisionFrame>(
    field("accepted", &ClipboardDecisionFrame::accepted),
    field("message", &ClipboardDecisionFrame::message),
    field("reason_code", &ClipboardDecisionFrame::reasonCode));

const auto stateFields = frameFields<ClipboardStateFrame>(
    field("state", &ClipboardStateFrame::state),
    field("message", &ClipboardStateFrame::message),
    field("reason_code", &ClipboardStateFrame::reasonCode));

} // namespace

ClipboardOfferFrame::ClipboardOfferFrame(const OperationOwner& owner,
                                                             std::string senderDeviceID_,
                                                             std::string_view text) {
    if (text.size() > static_cast<std::size_t>(maxTextBytes)) {
        throw WorkspaceWireError::malformed(std::string(tooLargeText));
    }
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    featurewire::fillOwner(*this, Contract::clipboardOfferType, owner);
    senderDeviceID = std::move(senderDeviceID_);
    format = std::string(ClipboardClientCore::textPlainFormat);
    byteLength = static_cast<std::int64_t>(text.size());
    sha256 = FileTransferChunkValidator::sha256Hex(bytes);
    payloadBase64 = platform::base64Encode(bytes);
    previewText = ClipboardClientCore::preview(text);
}

ClipboardDecisionFrame::ClipboardDecisionFrame(const OperationOwner& owner,
                                                                   bool accepted_, std::string message_,
                                                                   std::optional<std::string> reasonCode_)
    : accepted(accepted_), message(std::move(message_)), reasonCode(std::move(reasonCode_)) {
    featurewire::fillOwner(*this, Contract::clipboardDecisionType, owner);
}

ClipboardStateFrame::ClipboardStateFrame(const OperationOwner& owner,
                                                             std::string state_, std::string message_,
                                                             std::optional<std::string> reasonCode_)
    : state(std::move(state_)), message(std::move(message_)), reasonCode(std::move(reasonCode_)) {
    featurewire::fillOwner(*this, Contract::clipboardStateType, owner);
}

QUANDREL_FEATURE_FRAME_JSON(ClipboardOfferFrame, offerFields)
QUANDREL_FEATURE_FRAME_JSON(ClipboardDecisionFrame, decisionFields)
QUANDREL_FEATURE_FRAME_JSON(ClipboardStateFrame, stateFields)

} // namespace quandrel
