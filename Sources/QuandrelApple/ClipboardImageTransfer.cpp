#include "QuandrelApple/ClipboardImageTransfer.hpp"

#include "QuandrelApple/ProtocolModels+Fields.hpp"

#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;

const auto progressFields =
    std::make_tuple(field("type", &ClipboardImageProgressFrame::type),
                    field("protocol_version", &ClipboardImageProgressFrame::protocolVersion),
                    field("request_id", &ClipboardImageProgressFrame::requestID),
                    field("host_device_id", &ClipboardImageProgressFrame::hostDeviceID),
                    field("client_device_id", &ClipboardImageProgressFrame::clientDeviceID),
                    field("session_id", &ClipboardImageProgressFrame::sessionID),
                    field("connection_instance_id", &ClipboardImageProgressFrame::connectionInstanceID),
                    field("operation_id", &ClipboardImageProgressFrame::operationID),
                    field("bytes_sent", &ClipboardImageProgressFrame::bytesSent),
                    field("total_bytes", &ClipboardImageProgressFrame::totalBytes),
                    field("percent", &ClipboardImageProgressFrame::percent));

} // namespace

ClipboardImageError::ClipboardImageError(Case c, std::string reason, std::string text)
    : Error(text), kind(c), refusalReason(std::move(reason)), message(std::move(text)) {}

ClipboardImageError ClipboardImageError::refused(std::string reason, std::string message) {
    return ClipboardImageError(Case::refused, std::move(reason), std::move(message));
}

ClipboardImageError ClipboardImageError::malformed(std::string message) {
    return ClipboardImageError(Case::malformed, {}, std::move(message));
}

std::string ClipboardImageError::reason() const {
    return kind == Case::refused ? refusalReason : std::string(ClipboardImageContract::transferFailedReason);
}

platform::Json ClipboardImageProgressFrame::toJson() const {
    return wirefields::encodeRecord(*this, progressFields);
}

ClipboardImageProgressFrame ClipboardImageProgressFrame::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<ClipboardImageProgressFrame>(json, progressFields);
}

} // namespace quandrel
