#include "Core/Protocol/ProtocolModels.hpp"

#include "Platform/Json/Json.hpp"
#include "Core/Protocol/ProtocolModels+Fields.hpp"

#include <atomic>
#include <tuple>

namespace quandrel {

namespace wirefields {
template <> struct EnumText<InputEventSource> {
    static constexpr std::string_view name = "InputEventSource";
    static std::optional<InputEventSource> parse(std::string_view text) {
        return parseInputEventSource(text);
    }
};
template <> struct EnumText<InputEventPhase> {
    static constexpr std::string_view name = "InputEventPhase";
    static std::optional<InputEventPhase> parse(std::string_view text) { return parseInputEventPhase(text); }
};
} // namespace wirefields

namespace {

using wirefields::field;

// ---- Enumerations: one table each drives both directions ----

constexpr std::pair<InputEventSource, std::string_view> inputEventSourceWords[] = {
    {InputEventSource::touch, "touch"},
    {InputEventSource::pencil, "pencil"},
    {InputEventSource::mouse, "mouse"},
    {InputEventSource::keyboard, "keyboard"},
};

constexpr std::pair<InputEventPhase, std::string_view> inputEventPhaseWords[] = {
    {InputEventPhase::began, "began"},
    {InputEventPhase::moved, "moved"},
    {InputEventPhase::ended, "ended"},
    {InputEventPhase::cancelled, "cancelled"},
};

template <class E, std::size_t N>
std::string_view wordOf(const std::pair<E, std::string_view> (&table)[N], E value) {
    for (const auto& [each, word] : table) {
        if (each == value) {
            return word;
        }
    }
    return {};
}

template <class E, std::size_t N>
std::optional<E> valueOf(const std::pair<E, std::string_view> (&table)[N], std::string_view word) {
    for (const auto& [each, text] : table) {
        if (text == word) {
            return each;
        }
    }
    return std::nullopt;
}

// ---- Field tables, in the order of each record's keys ----
// clang-format off

const auto discoveryManualFallbackFields = std::make_tuple(
    field("status", &DiscoveryManualFallback::status),
    field("connect_info", &DiscoveryManualFallback::connectInfo));

const auto discoveryAdvertisementFields = std::make_tuple(
    field("service", &DiscoveryAdvertisement::service),
    field("protocol_version", &DiscoveryAdvertisement::protocolVersion),
    field("device_id", &DiscoveryAdvertisement::deviceId),
    field("display_name", &DiscoveryAdvertisement::displayName),
    field("status", &DiscoveryAdvertisement::status),
    field("host", &DiscoveryAdvertisement::host),
    field("capabilities", &DiscoveryAdvertisement::capabilities),
    field("port", &DiscoveryAdvertisement::port),
    field("target", &DiscoveryAdvertisement::target),
    field("session_target", &DiscoveryAdvertisement::sessionTarget),
    field("cadence_seconds", &DiscoveryAdvertisement::cadenceSeconds),
    field("expires_in_seconds", &DiscoveryAdvertisement::expiresInSeconds),
    field("manual_fallback", &DiscoveryAdvertisement::manualFallback),
    field("platform", &DiscoveryAdvertisement::platform),
    field("app_role", &DiscoveryAdvertisement::appRole),
    field("endpoint_kind", &DiscoveryAdvertisement::endpointKind),
    field("framing", &DiscoveryAdvertisement::framing));

const auto pairingStartFields = std::make_tuple(
    field("type", &PairingStart::type),
    field("protocol_version", &PairingStart::protocolVersion),
    field("client_device_id", &PairingStart::clientDeviceId),
    field("client_public_key", &PairingStart::clientPublicKey),
    field("client_capabilities", &PairingStart::clientCapabilities),
    field("client_display_name", &PairingStart::clientDisplayName),
    field("client_platform", &PairingStart::clientPlatform));

const auto pairingChallengeFields = std::make_tuple(
    field("type", &PairingChallenge::type),
    field("pairing_id", &PairingChallenge::pairingId),
    field("pin_display", &PairingChallenge::pinDisplay),
    field("host_public_key", &PairingChallenge::hostPublicKey),
    field("expires_in_seconds", &PairingChallenge::expiresInSeconds));

const auto pairingCancelFields = std::make_tuple(
    field("type", &PairingCancel::type),
    field("protocol_version", &PairingCancel::protocolVersion),
    field("pairing_id", &PairingCancel::pairingId),
    field("client_device_id", &PairingCancel::clientDeviceId),
    field("reason", &PairingCancel::reason));

const auto pairingCancelledFields = std::make_tuple(
    field("type", &PairingCancelled::type),
    field("pairing_id", &PairingCancelled::pairingId),
    field("cancelled", &PairingCancelled::cancelled),
    field("state", &PairingCancelled::state));

const auto pairingDecisionRequestFields = std::make_tuple(
    field("type", &PairingDecisionRequest::type),
    field("protocol_version", &PairingDecisionRequest::protocolVersion),
    field("pairing_id", &PairingDecisionRequest::pairingId),
    field("client_device_id", &PairingDecisionRequest::clientDeviceId));

const auto pairingDecisionFields = std::make_tuple(
    field("type", &PairingDecision::type),
    field("pairing_id", &PairingDecision::pairingId),
    field("state", &PairingDecision::state),
    field("windows_confirmed", &PairingDecision::windowsConfirmed),
    field("terminal", &PairingDecision::terminal));

const auto secureChannelHelloFields = std::make_tuple(
    field("type", &SecureChannelHello::type),
    field("protocol_version", &SecureChannelHello::protocolVersion),
    field("session_id", &SecureChannelHello::sessionId),
    field("device_id", &SecureChannelHello::deviceId),
    field("role", &SecureChannelHello::role),
    field("supported_algorithms", &SecureChannelHello::supportedAlgorithms),
    field("ephemeral_public_key", &SecureChannelHello::ephemeralPublicKey),
    field("nonce_base64", &SecureChannelHello::nonceBase64));

const auto secureChannelAcceptFields = std::make_tuple(
    field("type", &SecureChannelAccept::type),
    field("protocol_version", &SecureChannelAccept::protocolVersion),
    field("session_id", &SecureChannelAccept::sessionId),
    field("device_id", &SecureChannelAccept::deviceId),
    field("selected_algorithm", &SecureChannelAccept::selectedAlgorithm),
    field("ephemeral_public_key", &SecureChannelAccept::ephemeralPublicKey),
    field("transcript_hash", &SecureChannelAccept::transcriptHash));

const auto clipboardOfferFields = std::make_tuple(
    field("type", &ClipboardOffer::type),
    field("session_id", &ClipboardOffer::sessionId),
    field("clipboard_id", &ClipboardOffer::clipboardId),
    field("format", &ClipboardOffer::format),
    field("byte_length", &ClipboardOffer::byteLength),
    field("sha256", &ClipboardOffer::sha256),
    field("payload_base64", &ClipboardOffer::payloadBase64),
    field("preview_text", &ClipboardOffer::previewText),
    field("user_action_required", &ClipboardOffer::userActionRequired),
    field("timestamp_ns", &ClipboardOffer::timestampNs));

const auto clipboardRequestFields = std::make_tuple(
    field("type", &ClipboardRequest::type),
    field("session_id", &ClipboardRequest::sessionId),
    field("clipboard_id", &ClipboardRequest::clipboardId),
    field("request_id", &ClipboardRequest::requestId),
    field("accepted_formats", &ClipboardRequest::acceptedFormats),
    field("user_action_required", &ClipboardRequest::userActionRequired),
    field("timestamp_ns", &ClipboardRequest::timestampNs));

const auto fileTransferItemFields = std::make_tuple(
    field("file_name", &FileTransferItem::fileName),
    field("file_size", &FileTransferItem::fileSize),
    field("mime_type", &FileTransferItem::mimeType),
    field("sha256", &FileTransferItem::sha256),
    field("modified_at_utc", &FileTransferItem::modifiedAtUTC));

const auto fileTransferInitFields = std::make_tuple(
    field("type", &FileTransferInit::type),
    field("session_id", &FileTransferInit::sessionID),
    field("transfer_id", &FileTransferInit::transferID),
    field("items", &FileTransferInit::items));

const auto fileTransferChunkFields = std::tuple_cat(
    std::make_tuple(field("type", &FileTransferChunk::type),
                    field("session_id", &FileTransferChunk::sessionID),
                    field("transfer_id", &FileTransferChunk::transferID)),
    wirefields::fileChunkPlaceFields<FileTransferChunk>(),
    std::make_tuple(field("payload_base64", &FileTransferChunk::payloadBase64)));

const auto displayStreamStartFields = std::make_tuple(
    field("type", &DisplayStreamStart::type),
    field("session_id", &DisplayStreamStart::sessionId),
    field("stream_id", &DisplayStreamStart::streamId),
    field("codec", &DisplayStreamStart::codec),
    field("width", &DisplayStreamStart::width),
    field("height", &DisplayStreamStart::height),
    field("fps_target", &DisplayStreamStart::fpsTarget),
    field("timescale", &DisplayStreamStart::timescale),
    field("transport", &DisplayStreamStart::transport),
    field("fallback_message_type", &DisplayStreamStart::fallbackMessageType),
    field("started_at_ns", &DisplayStreamStart::startedAtNs),
    field("platform", &DisplayStreamStart::platform),
    field("mode", &DisplayStreamStart::mode),
    field("host_device_id", &DisplayStreamStart::hostDeviceId),
    field("receiver_device_id", &DisplayStreamStart::receiverDeviceId),
    field("request_id", &DisplayStreamStart::requestId),
    field("display_operation_id", &DisplayStreamStart::displayOperationId),
    field("cursor_mode", &DisplayStreamStart::cursorMode));

const auto displayStreamPacketFields = std::make_tuple(
    field("type", &DisplayStreamPacket::type),
    field("session_id", &DisplayStreamPacket::sessionId),
    field("stream_id", &DisplayStreamPacket::streamId),
    field("sequence", &DisplayStreamPacket::sequence),
    field("timestamp_ns", &DisplayStreamPacket::timestampNs),
    field("duration_ns", &DisplayStreamPacket::durationNs),
    field("is_keyframe", &DisplayStreamPacket::isKeyframe),
    field("byte_length", &DisplayStreamPacket::byteLength),
    field("sha256", &DisplayStreamPacket::sha256),
    field("payload_base64", &DisplayStreamPacket::payloadBase64));

const auto displayStreamCursorFields = std::make_tuple(
    field("type", &DisplayStreamCursor::type),
    field("session_id", &DisplayStreamCursor::sessionId),
    field("stream_id", &DisplayStreamCursor::streamId),
    field("sequence", &DisplayStreamCursor::sequence),
    field("timestamp_ns", &DisplayStreamCursor::timestampNs),
    field("visible", &DisplayStreamCursor::visible),
    field("normalized_x", &DisplayStreamCursor::normalizedX),
    field("normalized_y", &DisplayStreamCursor::normalizedY),
    field("hotspot_x", &DisplayStreamCursor::hotspotX),
    field("hotspot_y", &DisplayStreamCursor::hotspotY),
    field("image_width_points", &DisplayStreamCursor::imageWidthPoints),
    field("image_height_points", &DisplayStreamCursor::imageHeightPoints),
    field("appearance_id", &DisplayStreamCursor::appearanceId),
    field("kind", &DisplayStreamCursor::kind),
    field("image_png_base64", &DisplayStreamCursor::imagePngBase64));

const auto displayStreamStopFields = std::make_tuple(
    field("type", &DisplayStreamStop::type),
    field("session_id", &DisplayStreamStop::sessionId),
    field("stream_id", &DisplayStreamStop::streamId),
    field("reason", &DisplayStreamStop::reason),
    field("stopped_at_ns", &DisplayStreamStop::stoppedAtNs));

const auto inputEventFields = std::make_tuple(
    field("type", &InputEvent::type),
    field("session_id", &InputEvent::sessionId),
    field("event_id", &InputEvent::eventId),
    field("source", &InputEvent::source),
    field("phase", &InputEvent::phase),
    field("x", &InputEvent::x),
    field("y", &InputEvent::y),
    field("pressure", &InputEvent::pressure),
    field("altitude", &InputEvent::altitude),
    field("azimuth", &InputEvent::azimuth),
    field("timestamp_ns", &InputEvent::timestampNs));

const auto sessionHealthFields = std::make_tuple(
    field("type", &SessionHealth::type),
    field("session_id", &SessionHealth::sessionId),
    field("source_device_id", &SessionHealth::sourceDeviceId),
    field("connection_state", &SessionHealth::connectionState),
    field("screen_state", &SessionHealth::screenState),
    field("control_state", &SessionHealth::controlState),
    field("quality", &SessionHealth::quality),
    field("preview_update_count", &SessionHealth::previewUpdateCount),
    field("rendered_update_count", &SessionHealth::renderedUpdateCount),
    field("coalesced_update_count", &SessionHealth::coalescedUpdateCount),
    field("render_fps", &SessionHealth::renderFps),
    field("last_rendered_at_ns", &SessionHealth::lastRenderedAtNs),
    field("last_input_event_id", &SessionHealth::lastInputEventId),
    field("last_input_sent_at_ns", &SessionHealth::lastInputSentAtNs),
    field("timestamp_ns", &SessionHealth::timestampNs),
    field("input_feedback_state", &SessionHealth::inputFeedbackState),
    field("input_feedback_label", &SessionHealth::inputFeedbackLabel),
    field("input_feedback_age_ms", &SessionHealth::inputFeedbackAgeMs),
    field("input_feedback_last_event_id", &SessionHealth::inputFeedbackLastEventId),
    field("input_feedback_round_trip_confirmed", &SessionHealth::inputFeedbackRoundTripConfirmed),
    field("input_feedback_stale", &SessionHealth::inputFeedbackStale),
    field("viewer_mode", &SessionHealth::viewerMode),
    field("viewer_label", &SessionHealth::viewerLabel),
    field("control_request_id", &SessionHealth::controlRequestId),
    field("display_operation_id", &SessionHealth::displayOperationId));

const auto displayFrameFields = std::make_tuple(
    field("type", &DisplayFrame::type),
    field("session_id", &DisplayFrame::sessionId),
    field("stream_id", &DisplayFrame::streamId),
    field("frame_index", &DisplayFrame::frameIndex),
    field("width", &DisplayFrame::width),
    field("height", &DisplayFrame::height),
    field("codec", &DisplayFrame::codec),
    field("pixel_format", &DisplayFrame::pixelFormat),
    field("byte_length", &DisplayFrame::byteLength),
    field("sha256", &DisplayFrame::sha256),
    field("payload_base64", &DisplayFrame::payloadBase64),
    field("timestamp_ns", &DisplayFrame::timestampNs));

const auto displaySessionStartFields = std::make_tuple(
    field("type", &DisplaySessionStart::type),
    field("session_id", &DisplaySessionStart::sessionId),
    field("stream_id", &DisplaySessionStart::streamId),
    field("host", &DisplaySessionStart::host),
    field("port", &DisplaySessionStart::port),
    field("transport", &DisplaySessionStart::transport),
    field("codec", &DisplaySessionStart::codec),
    field("target_interval_ms", &DisplaySessionStart::targetIntervalMs),
    field("started_at_ns", &DisplaySessionStart::startedAtNs));
// clang-format on

std::atomic<std::size_t> sharedReadersCreated{0};

} // namespace

std::string_view toString(InputEventSource source) {
    return wordOf(inputEventSourceWords, source);
}
std::optional<InputEventSource> parseInputEventSource(std::string_view rawValue) {
    return valueOf(inputEventSourceWords, rawValue);
}
std::string_view toString(InputEventPhase phase) {
    return wordOf(inputEventPhaseWords, phase);
}
std::optional<InputEventPhase> parseInputEventPhase(std::string_view rawValue) {
    return valueOf(inputEventPhaseWords, rawValue);
}

#define QUANDREL_WIRE_RECORD(Record, fields)                                                                 \
    platform::Json Record::toJson() const {                                                                  \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Record Record::fromJson(const platform::Json& json) {                                                    \
        return wirefields::decodeRecord<Record>(json, fields);                                               \
    }

QUANDREL_WIRE_RECORD(DiscoveryManualFallback, discoveryManualFallbackFields)
QUANDREL_WIRE_RECORD(DiscoveryAdvertisement, discoveryAdvertisementFields)
QUANDREL_WIRE_RECORD(PairingStart, pairingStartFields)
QUANDREL_WIRE_RECORD(PairingChallenge, pairingChallengeFields)
QUANDREL_WIRE_RECORD(PairingCancel, pairingCancelFields)
QUANDREL_WIRE_RECORD(PairingCancelled, pairingCancelledFields)
QUANDREL_WIRE_RECORD(PairingDecisionRequest, pairingDecisionRequestFields)
QUANDREL_WIRE_RECORD(PairingDecision, pairingDecisionFields)
QUANDREL_WIRE_RECORD(SecureChannelHello, secureChannelHelloFields)
QUANDREL_WIRE_RECORD(SecureChannelAccept, secureChannelAcceptFields)
QUANDREL_WIRE_RECORD(ClipboardOffer, clipboardOfferFields)
QUANDREL_WIRE_RECORD(ClipboardRequest, clipboardRequestFields)
QUANDREL_WIRE_RECORD(FileTransferItem, fileTransferItemFields)
QUANDREL_WIRE_RECORD(FileTransferInit, fileTransferInitFields)
QUANDREL_WIRE_RECORD(FileTransferChunk, fileTransferChunkFields)
QUANDREL_WIRE_RECORD(DisplayStreamStart, displayStreamStartFields)
QUANDREL_WIRE_RECORD(DisplayStreamPacket, displayStreamPacketFields)
QUANDREL_WIRE_RECORD(DisplayStreamCursor, displayStreamCursorFields)
QUANDREL_WIRE_RECORD(DisplayStreamStop, displayStreamStopFields)
QUANDREL_WIRE_RECORD(InputEvent, inputEventFields)
QUANDREL_WIRE_RECORD(SessionHealth, sessionHealthFields)
QUANDREL_WIRE_RECORD(DisplayFrame, displayFrameFields)
QUANDREL_WIRE_RECORD(DisplaySessionStart, displaySessionStartFields)

#undef QUANDREL_WIRE_RECORD

namespace ProtocolDecoder {

SharedReader::SharedReader() {
    sharedReadersCreated.fetch_add(1, std::memory_order_relaxed);
}

std::size_t SharedReader::createdCount() {
    return sharedReadersCreated.load(std::memory_order_relaxed);
}

const SharedReader& sharedReader() {
    static const SharedReader reader; // initialised once, whichever thread comes first
    return reader;
}

// Defined here, where every record it reads is instantiated, so that the header
// needs only the JSON value's name.
template <class Record> Record SharedReader::decode(ByteView data) const {
    return Record::fromJson(platform::parseJsonObject(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
}

#define QUANDREL_DECODE(Record)                                                                              \
    Record decode##Record(ByteView data) {                                                                   \
        return sharedReader().decode<Record>(data);                                                          \
    }

QUANDREL_DECODE(SecureChannelHello)
QUANDREL_DECODE(SecureChannelAccept)
QUANDREL_DECODE(PairingStart)
QUANDREL_DECODE(PairingChallenge)
QUANDREL_DECODE(PairingCancel)
QUANDREL_DECODE(PairingCancelled)
QUANDREL_DECODE(PairingDecisionRequest)
QUANDREL_DECODE(PairingDecision)
QUANDREL_DECODE(DiscoveryAdvertisement)
QUANDREL_DECODE(ClipboardOffer)
QUANDREL_DECODE(ClipboardRequest)
QUANDREL_DECODE(FileTransferInit)
QUANDREL_DECODE(FileTransferChunk)
QUANDREL_DECODE(DisplayStreamStart)
QUANDREL_DECODE(DisplayStreamPacket)
QUANDREL_DECODE(DisplayStreamCursor)
QUANDREL_DECODE(DisplayStreamStop)
QUANDREL_DECODE(InputEvent)
QUANDREL_DECODE(SessionHealth)
QUANDREL_DECODE(DisplayFrame)

#undef QUANDREL_DECODE

} // namespace ProtocolDecoder

} // namespace quandrel
