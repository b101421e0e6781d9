#include "Core/Clipboard/ClipboardPullTransfer.hpp"

#include "Core/Clipboard/ClipboardImageTransfer+HeadFields.hpp"
#include "Core/FileTransfer/FileTransferReceiver.hpp"
#include "Core/Protocol/ProtocolModels+Fields.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;

const auto requestFields = wirefields::operationFrameFields<ClipboardPullRequestFrame>(
    field("requester_device_id", &ClipboardPullRequestFrame::requesterDeviceID),
    field("accepted_formats", &ClipboardPullRequestFrame::acceptedFormats),
    field("max_bytes", &ClipboardPullRequestFrame::maxBytes),
    field("known_content_sha256", &ClipboardPullRequestFrame::knownContentSha256));

const auto responseFields = wirefields::operationFrameFields<ClipboardPullResponseFrame>(
    field("available", &ClipboardPullResponseFrame::available),
    field("reason", &ClipboardPullResponseFrame::reason),
    field("content_kind", &ClipboardPullResponseFrame::contentKind),
    field("content_sha256", &ClipboardPullResponseFrame::contentSha256),
    field("byte_length", &ClipboardPullResponseFrame::byteLength),
    field("payload_operation_id", &ClipboardPullResponseFrame::payloadOperationID),
    field("reason_code", &ClipboardPullResponseFrame::reasonCode));

template <class T> platform::Json orNull(const std::optional<T>& value) {
    return value ? platform::Json(*value) : platform::Json(nullptr);
}

[[noreturn]] void malformed(std::string message) {
    throw ClipboardImageError::malformed(std::move(message));
}

constexpr std::array supportedReasons = {ClipboardPullContract::availableReason,
                                         ClipboardPullContract::unchangedReason,
                                         ClipboardPullContract::emptyReason,
                                         ClipboardPullContract::excludedReason,
                                         ClipboardPullContract::unsupportedFormatReason,
                                         ClipboardPullContract::tooLargeReason,
                                         ClipboardPullContract::notPermittedReason,
                                         ClipboardPullContract::busyReason};

} // namespace

platform::Json ClipboardPullRequestFrame::toJson() const {
    return wirefields::encodeRecord(*this, requestFields);
}
ClipboardPullRequestFrame ClipboardPullRequestFrame::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<ClipboardPullRequestFrame>(json, requestFields);
}

platform::Json ClipboardPullResponseFrame::toJson() const {
    platform::Json json = wirefields::encodeRecord(*this, responseFields);
    // Peers expect the content keys even when a pull is refused.
    json["content_kind"] = orNull(contentKind);
    json["content_sha256"] = orNull(contentSha256);
    json["byte_length"] = orNull(byteLength);
    json["payload_operation_id"] = orNull(payloadOperationID);
    if (reasonCode) {
        // Keep "reason_code" last, after the content keys.
        json.erase("reason_code");
        json["reason_code"] = *reasonCode;
    }
    return json;
}
ClipboardPullResponseFrame ClipboardPullResponseFrame::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<ClipboardPullResponseFrame>(json, responseFields);
}

namespace ClipboardPullContract {

bool isSupportedReason(std::string_view reason) noexcept {
    return std::find(supportedReasons.begin(), supportedReasons.end(), reason) != supportedReasons.end();
}

bool isSupportedFormat(std::string_view format) noexcept {
    return format == "text/plain" || format == ClipboardImageContract::pngFormat ||
           format == ClipboardImageContract::jpegFormat;
}

} // namespace ClipboardPullContract

ClipboardPullRequestFrame::ClipboardPullRequestFrame(const ClipboardImageOperationOwner& owner,
                                                     std::string requesterDeviceID_,
                                                     std::vector<std::string> acceptedFormats_,
                                                     std::int64_t maxBytes_,
                                                     std::optional<std::string> knownContentSha256_)
    : requesterDeviceID(std::move(requesterDeviceID_)), acceptedFormats(std::move(acceptedFormats_)),
      maxBytes(maxBytes_), knownContentSha256(std::move(knownContentSha256_)) {
    fillClipboardFrameHead(*this, ClipboardPullContract::requestType, owner);
}

ClipboardPullResponseFrame::ClipboardPullResponseFrame(const ClipboardPullRequestFrame& answering,
                                                       bool available_, std::string reason_,
                                                       std::optional<std::string> contentKind_,
                                                       std::optional<std::string> contentSha256_,
                                                       std::optional<std::int64_t> byteLength_,
                                                       std::optional<std::string> payloadOperationID_)
    : available(available_), reason(std::move(reason_)), contentKind(std::move(contentKind_)),
      contentSha256(std::move(contentSha256_)), byteLength(byteLength_),
      payloadOperationID(std::move(payloadOperationID_)) {
    fillClipboardFrameHead(*this, ClipboardPullContract::responseType, answering);
}

namespace ClipboardPullValidator {

namespace C = ClipboardPullContract;

constexpr std::string_view sha256RequiredText = "A 64-character SHA-256 hex value is required.";

void validate(const ClipboardPullRequestFrame& request) {
    if (request.requesterDeviceID != request.hostDeviceID &&
        request.requesterDeviceID != request.clientDeviceID) {
        malformed("Clipboard pull requester must be one Workspace participant.");
    }
    const auto& formats = request.acceptedFormats;
    if (formats.empty()) {
        malformed("A Clipboard pull request must accept at least one format.");
    }
    for (auto it = formats.begin(); it != formats.end(); ++it) {
        if (std::find(std::next(it), formats.end(), *it) != formats.end()) {
            malformed("Clipboard pull accepted formats must be unique.");
        }
    }
    for (const auto& format : formats) {
        if (!C::isSupportedFormat(format)) {
            malformed("Unsupported Clipboard pull format '" + format + "'.");
        }
    }
    const auto accepts = [&](std::string_view format) {
        return std::find(formats.begin(), formats.end(), format) != formats.end();
    };
    if (accepts(ClipboardImageContract::jpegFormat) && !accepts(ClipboardImageContract::pngFormat)) {
        malformed("A Clipboard pull request accepting image/jpeg must also accept image/png.");
    }
    if (request.maxBytes < 1 || request.maxBytes > C::maxImageBytes) {
        malformed("Clipboard pull max_bytes must be 1 to 32 MiB.");
    }
    if (request.knownContentSha256 &&
        !FileTransferReceiverValidator::isSha256Hex(*request.knownContentSha256)) {
        malformed(std::string(sha256RequiredText));
    }
}

void validate(const ClipboardPullResponseFrame& response) {
    if (!C::isSupportedReason(response.reason)) {
        malformed("Unsupported Clipboard pull reason '" + response.reason + "'.");
    }
    if (!response.available) {
        if (response.reason == C::availableReason || response.contentKind || response.contentSha256 ||
            response.byteLength || response.payloadOperationID) {
            malformed("An unavailable Clipboard pull response must carry no content fields.");
        }
        return;
    }
    if (response.reason != C::availableReason) {
        malformed("An available Clipboard pull response must report reason 'available'.");
    }
    if (!response.contentKind ||
        (*response.contentKind != C::textContentKind && *response.contentKind != C::imageContentKind)) {
        malformed("Unsupported Clipboard pull content kind.");
    }
    if (!response.contentSha256) {
        malformed("An available Clipboard pull response must announce a checksum.");
    }
    if (!FileTransferReceiverValidator::isSha256Hex(*response.contentSha256)) {
        malformed(std::string(sha256RequiredText));
    }
    if (!response.payloadOperationID || response.payloadOperationID->empty()) {
        malformed("An available Clipboard pull response must name its payload operation.");
    }
    const std::int64_t limit =
        *response.contentKind == C::textContentKind ? C::maxTextBytes : C::maxImageBytes;
    if (!response.byteLength || *response.byteLength < 1 || *response.byteLength > limit) {
        malformed("A Clipboard pull '" + *response.contentKind + "' response announced an impossible size.");
    }
}

} // namespace ClipboardPullValidator

} // namespace quandrel
