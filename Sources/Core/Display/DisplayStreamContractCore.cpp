#include "Core/Display/DisplayStreamContractCore.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

using platform::decimal;
using platform::shortestDecimal;
namespace Types = ProtocolConstants::MessageTypes;
using C = DisplayStreamContractError::Case;

std::string describe(const DisplayStreamContractError& e) {
    switch (e.kind) {
    case C::invalidByteLength:
        return "byte_length must be 1..." + decimal(DisplayStreamContractCore::maxPacketBytes) + ", got " +
               decimal(e.value) + ".";
    case C::invalidDimension:
        return e.field + " must be positive, got " + decimal(e.value) + ".";
    case C::invalidDuration:
        return "duration_ns must be positive, got " + decimal(e.value) + ".";
    case C::invalidFpsTarget:
        return "fps_target must be 1...120, got " + decimal(e.value) + ".";
    case C::invalidSha256:
        return "sha256 must be 64 hex characters, got " + e.text + ".";
    case C::invalidTimescale:
        return "timescale must be positive, got " + decimal(e.value) + ".";
    case C::invalidTimestamp:
        return "timestamp must be non-negative, got " + decimal(e.value) + ".";
    case C::missingField:
        return e.field + " must not be empty.";
    case C::nonContiguousSequence:
        return "display.stream packet sequence must be contiguous and one-based; got " + decimal(e.sequence) +
               ".";
    case C::nonContiguousCursorSequence:
        return "display.stream cursor sequence must be contiguous and one-based; got " + decimal(e.sequence) +
               ".";
    case C::payloadLengthMismatch:
        return "byte_length must match decoded payload size: expected " + decimal(e.value) + ", got " +
               decimal(e.actual) + ".";
    case C::unsupportedCodec:
        return "Unsupported display.stream codec: " + e.text + ".";
    case C::invalidCursorCoordinate:
        return e.field + " must be finite and normalized to 0...1, got " + shortestDecimal(e.coordinate) +
               ".";
    case C::invalidCursorDimensions:
        return "cursor image point dimensions must be positive and finite, got " + shortestDecimal(e.width) +
               "x" + shortestDecimal(e.height) + ".";
    case C::unsupportedCursorKind:
        return "Unsupported display.stream cursor kind: " + e.text + ".";
    case C::unsupportedCursorMode:
        return "Unsupported display.stream cursor mode: " + e.text + ".";
    case C::unsupportedFallback:
        return "Unsupported display.stream fallback message type: " + e.text + ".";
    case C::unsupportedStopReason:
        return "Unsupported display.stream stop reason: " + e.text + ".";
    case C::unsupportedTransport:
        return "Unsupported display.stream transport: " + e.text + ".";
    case C::unsupportedType:
        return "Unsupported display.stream message type: " + e.text + ".";
    case C::emptyPacketSequence:
        return "display.stream requires at least one packet.";
    case C::invalidPayloadBase64:
        return "payload_base64 must be valid base64.";
    case C::missingAnnexBStartCode:
        return "payload must start with an Annex-B start code.";
    case C::sha256Mismatch:
        return "sha256 must match decoded payload.";
    case C::streamIdentityMismatch:
        return "display.stream session_id and stream_id must match.";
    case C::invalidCursorImage:
        return "cursor image_png_base64 must be a bounded PNG payload or omitted for a fallback cursor.";
    }
    return {};
}

void requireNonEmpty(const std::string& value, std::string_view field) {
    if (platform::trimWhitespaceAndNewlines(value).empty()) {
        throw DisplayStreamContractError::missingField(std::string(field));
    }
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isNormalized(double v) {
    return std::isfinite(v) && v >= 0.0 && v <= 1.0;
}

bool isKnownStopReason(std::string_view reason) {
    const auto& reasons = DisplayStreamContractCore::knownStopReasons;
    return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

} // namespace

// MARK: error

DisplayStreamContractError::DisplayStreamContractError(Case kind) : kind(kind) {}

DisplayStreamContractError&& DisplayStreamContractError::described() && {
    setDescription(describe(*this));
    return std::move(*this);
}

bool DisplayStreamContractError::operator==(const DisplayStreamContractError& o) const {
    return kind == o.kind && field == o.field && text == o.text && value == o.value && actual == o.actual &&
           sequence == o.sequence && coordinate == o.coordinate && width == o.width && height == o.height;
}

#define QUANDREL_CONTRACT_CASE(name, Type, member)                                                           \
    DisplayStreamContractError DisplayStreamContractError::name(Type payload) {                              \
        DisplayStreamContractError e(Case::name);                                                            \
        e.member = std::move(payload);                                                                       \
        return std::move(e).described();                                                                     \
    }
#define QUANDREL_CONTRACT_BARE_CASE(name)                                                                    \
    DisplayStreamContractError DisplayStreamContractError::name() {                                          \
        return DisplayStreamContractError(Case::name).described();                                           \
    }

QUANDREL_CONTRACT_CASE(invalidByteLength, std::int64_t, value)
QUANDREL_CONTRACT_CASE(invalidDuration, std::int64_t, value)
QUANDREL_CONTRACT_CASE(invalidFpsTarget, std::int64_t, value)
QUANDREL_CONTRACT_CASE(invalidSha256, std::string, text)
QUANDREL_CONTRACT_CASE(invalidTimescale, std::int64_t, value)
QUANDREL_CONTRACT_CASE(invalidTimestamp, std::int64_t, value)
QUANDREL_CONTRACT_CASE(missingField, std::string, field)
QUANDREL_CONTRACT_CASE(nonContiguousSequence, std::uint64_t, sequence)
QUANDREL_CONTRACT_CASE(nonContiguousCursorSequence, std::uint64_t, sequence)
QUANDREL_CONTRACT_CASE(unsupportedCodec, std::string, text)
QUANDREL_CONTRACT_CASE(unsupportedCursorKind, std::string, text)
QUANDREL_CONTRACT_CASE(unsupportedCursorMode, std::string, text)
QUANDREL_CONTRACT_CASE(unsupportedFallback, std::string, text)
QUANDREL_CONTRACT_CASE(unsupportedStopReason, std::string, text)
QUANDREL_CONTRACT_CASE(unsupportedTransport, std::string, text)
QUANDREL_CONTRACT_CASE(unsupportedType, std::string, text)
QUANDREL_CONTRACT_BARE_CASE(emptyPacketSequence)
QUANDREL_CONTRACT_BARE_CASE(invalidPayloadBase64)
QUANDREL_CONTRACT_BARE_CASE(missingAnnexBStartCode)
QUANDREL_CONTRACT_BARE_CASE(sha256Mismatch)
QUANDREL_CONTRACT_BARE_CASE(streamIdentityMismatch)
QUANDREL_CONTRACT_BARE_CASE(invalidCursorImage)

#undef QUANDREL_CONTRACT_CASE
#undef QUANDREL_CONTRACT_BARE_CASE

DisplayStreamContractError DisplayStreamContractError::invalidDimension(std::string field,
                                                                        std::int64_t value) {
    DisplayStreamContractError e(Case::invalidDimension);
    e.field = std::move(field);
    e.value = value;
    return std::move(e).described();
}

DisplayStreamContractError DisplayStreamContractError::payloadLengthMismatch(std::int64_t expected,
                                                                             std::int64_t actual) {
    DisplayStreamContractError e(Case::payloadLengthMismatch);
    e.value = expected;
    e.actual = actual;
    return std::move(e).described();
}

DisplayStreamContractError DisplayStreamContractError::invalidCursorCoordinate(std::string field,
                                                                               double value) {
    DisplayStreamContractError e(Case::invalidCursorCoordinate);
    e.field = std::move(field);
    e.coordinate = value;
    return std::move(e).described();
}

DisplayStreamContractError DisplayStreamContractError::invalidCursorDimensions(double width, double height) {
    DisplayStreamContractError e(Case::invalidCursorDimensions);
    e.width = width;
    e.height = height;
    return std::move(e).described();
}

// MARK: rules

namespace DisplayStreamContractCore {

bool payloadHasAnnexBStartCode(ByteView p) {
    if (p.size() < 4 || p[0] != 0 || p[1] != 0) {
        return false;
    }
    return p[2] == 1 || (p[2] == 0 && p[3] == 1);
}

void validate(const DisplayStreamStart& start) {
    if (start.type != Types::displayStreamStart) {
        throw DisplayStreamContractError::unsupportedType(start.type);
    }
    requireNonEmpty(start.sessionId, "session_id");
    requireNonEmpty(start.streamId, "stream_id");
    if (start.codec != ProtocolConstants::DisplayCodecs::h264AnnexB) {
        throw DisplayStreamContractError::unsupportedCodec(start.codec);
    }
    if (start.width < 1) {
        throw DisplayStreamContractError::invalidDimension("width", start.width);
    }
    if (start.height < 1) {
        throw DisplayStreamContractError::invalidDimension("height", start.height);
    }
    if (start.fpsTarget < 1 || start.fpsTarget > 120) {
        throw DisplayStreamContractError::invalidFpsTarget(start.fpsTarget);
    }
    if (start.timescale < 1) {
        throw DisplayStreamContractError::invalidTimescale(start.timescale);
    }
    const auto& transports = ProtocolConstants::DisplayTransports::all;
    if (std::find(transports.begin(), transports.end(), start.transport) == transports.end()) {
        throw DisplayStreamContractError::unsupportedTransport(start.transport);
    }
    if (start.fallbackMessageType != fallbackMessageType) {
        throw DisplayStreamContractError::unsupportedFallback(start.fallbackMessageType);
    }
    if (start.startedAtNs < 0) {
        throw DisplayStreamContractError::invalidTimestamp(start.startedAtNs);
    }
    if (start.cursorMode && *start.cursorMode != ProtocolConstants::DisplayCursorModes::metadataV1) {
        throw DisplayStreamContractError::unsupportedCursorMode(*start.cursorMode);
    }
}

namespace {

void validatePacketFields(const DisplayStreamPacket& packet) {
    if (packet.type != Types::displayStreamPacket) {
        throw DisplayStreamContractError::unsupportedType(packet.type);
    }
    requireNonEmpty(packet.sessionId, "session_id");
    requireNonEmpty(packet.streamId, "stream_id");
    if (packet.timestampNs < 0) {
        throw DisplayStreamContractError::invalidTimestamp(packet.timestampNs);
    }
    if (packet.durationNs < 1) {
        throw DisplayStreamContractError::invalidDuration(packet.durationNs);
    }
    if (packet.byteLength < 1 || packet.byteLength > maxPacketBytes) {
        throw DisplayStreamContractError::invalidByteLength(packet.byteLength);
    }
    if (packet.sha256.size() != 64 || !std::all_of(packet.sha256.begin(), packet.sha256.end(), isHexDigit)) {
        throw DisplayStreamContractError::invalidSha256(packet.sha256);
    }
}

} // namespace

void validate(const DisplayStreamPacket& packet) {
    validatePacketFields(packet);
    const std::optional<Bytes> payload = platform::base64Decode(packet.payloadBase64);
    if (!payload) {
        throw DisplayStreamContractError::invalidPayloadBase64();
    }
    if (static_cast<std::int64_t>(payload->size()) != packet.byteLength) {
        throw DisplayStreamContractError::payloadLengthMismatch(packet.byteLength,
                                                                static_cast<std::int64_t>(payload->size()));
    }
    if (!payloadHasAnnexBStartCode(*payload)) {
        throw DisplayStreamContractError::missingAnnexBStartCode();
    }
    if (!FileTransferChunkValidator::sha256HexMatches(*payload, packet.sha256)) {
        throw DisplayStreamContractError::sha256Mismatch();
    }
}

void validateBuilt(const DisplayStreamPacket& packet, ByteView payload) {
    validatePacketFields(packet);
    if (static_cast<std::int64_t>(payload.size()) != packet.byteLength) {
        throw DisplayStreamContractError::payloadLengthMismatch(packet.byteLength,
                                                                static_cast<std::int64_t>(payload.size()));
    }
    if (!payloadHasAnnexBStartCode(payload)) {
        throw DisplayStreamContractError::missingAnnexBStartCode();
    }
}

void validate(const DisplayStreamStop& stop) {
    if (stop.type != Types::displayStreamStop) {
        throw DisplayStreamContractError::unsupportedType(stop.type);
    }
    requireNonEmpty(stop.sessionId, "session_id");
    requireNonEmpty(stop.streamId, "stream_id");
    if (!isKnownStopReason(stop.reason)) {
        throw DisplayStreamContractError::unsupportedStopReason(stop.reason);
    }
    if (stop.stoppedAtNs < 0) {
        throw DisplayStreamContractError::invalidTimestamp(stop.stoppedAtNs);
    }
}

void validate(const DisplayStreamCursor& cursor) {
    if (cursor.type != Types::displayStreamCursor) {
        throw DisplayStreamContractError::unsupportedType(cursor.type);
    }
    requireNonEmpty(cursor.sessionId, "session_id");
    requireNonEmpty(cursor.streamId, "stream_id");
    requireNonEmpty(cursor.appearanceId, "appearance_id");
    if (cursor.sequence == 0) {
        throw DisplayStreamContractError::nonContiguousCursorSequence(0);
    }
    if (cursor.timestampNs < 0) {
        throw DisplayStreamContractError::invalidTimestamp(cursor.timestampNs);
    }
    const std::pair<std::string_view, double> coordinates[] = {{"normalized_x", cursor.normalizedX},
                                                               {"normalized_y", cursor.normalizedY},
                                                               {"hotspot_x", cursor.hotspotX},
                                                               {"hotspot_y", cursor.hotspotY}};
    for (const auto& [field, value] : coordinates) {
        if (!isNormalized(value)) {
            throw DisplayStreamContractError::invalidCursorCoordinate(std::string(field), value);
        }
    }
    const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
    if (!positive(cursor.imageWidthPoints) || !positive(cursor.imageHeightPoints)) {
        throw DisplayStreamContractError::invalidCursorDimensions(cursor.imageWidthPoints,
                                                                  cursor.imageHeightPoints);
    }
    namespace Kinds = ProtocolConstants::DisplayCursorKinds;
    if (cursor.kind == Kinds::image) {
        if (cursor.imagePngBase64) {
            const std::optional<Bytes> image = platform::base64Decode(*cursor.imagePngBase64);
            if (!image || image->empty() || static_cast<std::int64_t>(image->size()) > maxCursorImageBytes) {
                throw DisplayStreamContractError::invalidCursorImage();
            }
        }
    } else if (cursor.kind == Kinds::arrowFallback) {
        if (cursor.imagePngBase64) {
            throw DisplayStreamContractError::invalidCursorImage();
        }
    } else {
        throw DisplayStreamContractError::unsupportedCursorKind(cursor.kind);
    }
}

void validateSequence(const DisplayStreamStart& start, const std::vector<DisplayStreamPacket>& packets,
                      const DisplayStreamStop& stop) {
    if (packets.empty()) {
        throw DisplayStreamContractError::emptyPacketSequence();
    }
    std::uint64_t expected = 1;
    for (const DisplayStreamPacket& packet : packets) {
        if (packet.sessionId != start.sessionId || packet.streamId != start.streamId) {
            throw DisplayStreamContractError::streamIdentityMismatch();
        }
        if (packet.sequence != expected) {
            throw DisplayStreamContractError::nonContiguousSequence(packet.sequence);
        }
        ++expected;
    }
    if (stop.sessionId != start.sessionId || stop.streamId != start.streamId) {
        throw DisplayStreamContractError::streamIdentityMismatch();
    }
}

DisplayStreamStart parseStart(ByteView data) {
    DisplayStreamStart start = ProtocolDecoder::decodeDisplayStreamStart(data);
    validate(start);
    return start;
}

DisplayStreamPacket parsePacket(ByteView data) {
    DisplayStreamPacket packet = ProtocolDecoder::decodeDisplayStreamPacket(data);
    validate(packet);
    return packet;
}

DisplayStreamStop parseStop(ByteView data) {
    DisplayStreamStop stop = ProtocolDecoder::decodeDisplayStreamStop(data);
    validate(stop);
    return stop;
}

DisplayStreamCursor parseCursor(ByteView data) {
    DisplayStreamCursor cursor = ProtocolDecoder::decodeDisplayStreamCursor(data);
    validate(cursor);
    return cursor;
}

} // namespace DisplayStreamContractCore

} // namespace quandrel
