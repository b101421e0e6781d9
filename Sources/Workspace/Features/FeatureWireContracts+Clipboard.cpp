#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Clipboard.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "QuandrelApple/Clipboard/ClipboardClientCore.hpp"
#include "QuandrelApple/FileTransfer/FileTransferChunkValidator.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Fields.hpp"

namespace quandrel {

namespace {

using featurewire::field;
using featurewire::frameFields;
namespace Contract = MacUnifiedFeatureWireContract;

const auto offerFields = frameFields<MacUnifiedClipboardOfferFrame>(
    field("sender_device_id", &MacUnifiedClipboardOfferFrame::senderDeviceID),
    field("format", &MacUnifiedClipboardOfferFrame::format),
    field("byte_length", &MacUnifiedClipboardOfferFrame::byteLength),
    field("sha256", &MacUnifiedClipboardOfferFrame::sha256),
    field("payload_base64", &MacUnifiedClipboardOfferFrame::payloadBase64),
    field("preview_text", &MacUnifiedClipboardOfferFrame::previewText));

const auto decisionFields = frameFields<MacUnifiedClipboardDecisionFrame>(
    field("accepted", &MacUnifiedClipboardDecisionFrame::accepted),
    field("message", &MacUnifiedClipboardDecisionFrame::message),
    field("reason_code", &MacUnifiedClipboardDecisionFrame::reasonCode));

const auto stateFields = frameFields<MacUnifiedClipboardStateFrame>(
    field("state", &MacUnifiedClipboardStateFrame::state),
    field("message", &MacUnifiedClipboardStateFrame::message),
    field("reason_code", &MacUnifiedClipboardStateFrame::reasonCode));

} // namespace

MacUnifiedClipboardOfferFrame::MacUnifiedClipboardOfferFrame(const MacUnifiedOperationOwner& owner,
                                                             std::string senderDeviceID_,
                                                             std::string_view text) {
    if (text.size() > static_cast<std::size_t>(maxTextBytes)) {
        throw MacUnifiedWorkspaceWireError::malformed(std::string(tooLargeText));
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

MacUnifiedClipboardDecisionFrame::MacUnifiedClipboardDecisionFrame(const MacUnifiedOperationOwner& owner,
                                                                   bool accepted_, std::string message_,
                                                                   std::optional<std::string> reasonCode_)
    : accepted(accepted_), message(std::move(message_)), reasonCode(std::move(reasonCode_)) {
    featurewire::fillOwner(*this, Contract::clipboardDecisionType, owner);
}

MacUnifiedClipboardStateFrame::MacUnifiedClipboardStateFrame(const MacUnifiedOperationOwner& owner,
                                                             std::string state_, std::string message_,
                                                             std::optional<std::string> reasonCode_)
    : state(std::move(state_)), message(std::move(message_)), reasonCode(std::move(reasonCode_)) {
    featurewire::fillOwner(*this, Contract::clipboardStateType, owner);
}

QUANDREL_FEATURE_FRAME_JSON(MacUnifiedClipboardOfferFrame, offerFields)
QUANDREL_FEATURE_FRAME_JSON(MacUnifiedClipboardDecisionFrame, decisionFields)
QUANDREL_FEATURE_FRAME_JSON(MacUnifiedClipboardStateFrame, stateFields)

} // namespace quandrel
