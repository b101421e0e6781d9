#include "QuandrelApple/Clipboard/ClipboardPullTransfer.hpp"

#include "QuandrelApple/Clipboard/ClipboardImageTransfer.hpp"
#include "QuandrelApple/Protocol/ProtocolModels+Fields.hpp"

#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;

template <class Frame, class... Own> auto pullFields(Own... own) {
    return std::tuple_cat(
        std::make_tuple(field("type", &Frame::type), field("protocol_version", &Frame::protocolVersion),
                        field("request_id", &Frame::requestID), field("host_device_id", &Frame::hostDeviceID),
                        field("client_device_id", &Frame::clientDeviceID),
                        field("session_id", &Frame::sessionID),
                        field("connection_instance_id", &Frame::connectionInstanceID),
                        field("operation_id", &Frame::operationID)),
        std::make_tuple(own...));
}

const auto requestFields = pullFields<ClipboardPullRequestFrame>(
    field("requester_device_id", &ClipboardPullRequestFrame::requesterDeviceID),
    field("accepted_formats", &ClipboardPullRequestFrame::acceptedFormats),
    field("max_bytes", &ClipboardPullRequestFrame::maxBytes),
    field("known_content_sha256", &ClipboardPullRequestFrame::knownContentSha256));

const auto responseFields = pullFields<ClipboardPullResponseFrame>(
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

[[noreturn]] void unavailable() {
    throw ClipboardImageError::malformed(std::string(ClipboardPullValidator::unavailableText));
}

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

void ClipboardPullValidator::validate(const ClipboardPullRequestFrame&) {
    unavailable();
}
void ClipboardPullValidator::validate(const ClipboardPullResponseFrame&) {
    unavailable();
}

} // namespace quandrel
