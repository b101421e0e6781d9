#include "HarnessKit/BridgeClient/BridgeSessionFrames.hpp"

#include "Platform/Text/Text.hpp"
#include "Core/Protocol/ProtocolModels+Fields.hpp"

#include <tuple>

namespace quandrel {

namespace wirefields {
template <> struct EnumText<BridgeSessionState> {
    static constexpr std::string_view name = "BridgeSessionState";
    static std::optional<BridgeSessionState> parse(std::string_view text) {
        return parseBridgeSessionState(text);
    }
};
} // namespace wirefields

namespace {

using wirefields::field;

const auto helloFields = std::make_tuple(                               //
    field("type", &BridgeSessionHello::type),                           //
    field("sessionId", &BridgeSessionHello::sessionId),                 //
    field("clientDeviceId", &BridgeSessionHello::clientDeviceId),       //
    field("clientDisplayName", &BridgeSessionHello::clientDisplayName), //
    field("clientPlatform", &BridgeSessionHello::clientPlatform),       //
    field("capabilities", &BridgeSessionHello::capabilities),           //
    field("pairingId", &BridgeSessionHello::pairingId),                 //
    field("pairingPinDisplay", &BridgeSessionHello::pairingPinDisplay));

const auto stateFrameFields = std::make_tuple(                                             //
    field("type", &BridgeSessionStateFrame::type),                                         //
    field("sessionId", &BridgeSessionStateFrame::sessionId),                               //
    field("state", &BridgeSessionStateFrame::state),                                       //
    field("heartbeatCount", &BridgeSessionStateFrame::heartbeatCount),                     //
    field("capabilities", &BridgeSessionStateFrame::capabilities),                         //
    field("controlState", &BridgeSessionStateFrame::controlState),                         //
    field("controlRequestId", &BridgeSessionStateFrame::controlRequestId),                 //
    field("controlRequesterDeviceId", &BridgeSessionStateFrame::controlRequesterDeviceId), //
    field("controlApprovedBy", &BridgeSessionStateFrame::controlApprovedBy));

const auto heartbeatFields = std::make_tuple(                         //
    field("type", &BridgeSessionHeartbeat::type),                     //
    field("sessionId", &BridgeSessionHeartbeat::sessionId),           //
    field("clientDeviceId", &BridgeSessionHeartbeat::clientDeviceId), //
    field("sequence", &BridgeSessionHeartbeat::sequence));

const auto envelopeFields = std::make_tuple(field("type", &BridgeSessionFrameEnvelope::type));

std::string describe(BridgeSessionClientError::Case kind, const std::string& text, const std::string& actual,
                     std::int64_t sequence) {
    using C = BridgeSessionClientError::Case;
    switch (kind) {
    case C::invalidEndpoint:
        return "Invalid Bridge Session endpoint: " + text;
    case C::unexpectedFrameType:
        return "Expected " + text + " frame, got " + actual + ".";
    case C::unexpectedState:
        return "Unexpected Bridge Session state: " + text + ".";
    case C::sessionMismatch:
        return "Unexpected Bridge Session id: " + text + ".";
    case C::invalidHeartbeatSequence:
        return "Invalid Bridge Session heartbeat sequence: " + platform::decimal(sequence) + ".";
    case C::alreadyConnected:
        return "Bridge Session is already connected to " + text + ".";
    case C::notConnected:
        return "Bridge Session is not connected to " + text + ".";
    case C::pairingRequired:
        return "Pair this device on Windows, then try again.";
    }
    return {};
}

} // namespace

BridgeSessionClientError::BridgeSessionClientError(Case kind, std::string text, std::string actual,
                                                   std::int64_t sequence)
    : Error(describe(kind, text, actual, sequence)), kind(kind), text(std::move(text)),
      actual(std::move(actual)), sequence(sequence) {}

BridgeSessionClientError BridgeSessionClientError::invalidEndpoint(std::string target) {
    return {Case::invalidEndpoint, std::move(target), {}, 0};
}
BridgeSessionClientError BridgeSessionClientError::unexpectedFrameType(std::string expected,
                                                                       std::string actual) {
    return {Case::unexpectedFrameType, std::move(expected), std::move(actual), 0};
}
BridgeSessionClientError BridgeSessionClientError::unexpectedState(std::string rawValue) {
    return {Case::unexpectedState, std::move(rawValue), {}, 0};
}
BridgeSessionClientError BridgeSessionClientError::sessionMismatch(std::string sessionId) {
    return {Case::sessionMismatch, std::move(sessionId), {}, 0};
}
BridgeSessionClientError BridgeSessionClientError::invalidHeartbeatSequence(std::int64_t sequence) {
    return {Case::invalidHeartbeatSequence, {}, {}, sequence};
}
BridgeSessionClientError BridgeSessionClientError::alreadyConnected(std::string target) {
    return {Case::alreadyConnected, std::move(target), {}, 0};
}
BridgeSessionClientError BridgeSessionClientError::notConnected(std::string target) {
    return {Case::notConnected, std::move(target), {}, 0};
}
BridgeSessionClientError BridgeSessionClientError::pairingRequired() {
    return {Case::pairingRequired, {}, {}, 0};
}

BridgeSessionHello BridgeSessionHello::make(std::string sessionId, const ClientIdentity& identity,
                                            const std::optional<BridgeSessionPairingProof>& proof) {
    BridgeSessionHello hello;
    hello.type = std::string(BridgeSessionFrameTypes::hello);
    hello.sessionId = std::move(sessionId);
    hello.clientDeviceId = identity.deviceId;
    hello.clientDisplayName = identity.displayName;
    hello.clientPlatform = std::string(toString(identity.platform));
    hello.capabilities = identity.capabilities;
    if (proof) {
        hello.pairingId = proof->pairingId;
        hello.pairingPinDisplay = proof->pinDisplay;
    }
    return hello;
}

#define QUANDREL_BRIDGE_RECORD(Record, fields)                                                               \
    platform::Json Record::toJson() const {                                                                  \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Record Record::fromJson(const platform::Json& json) {                                                    \
        return wirefields::decodeRecord<Record>(json, fields);                                               \
    }

QUANDREL_BRIDGE_RECORD(BridgeSessionHello, helloFields)
QUANDREL_BRIDGE_RECORD(BridgeSessionStateFrame, stateFrameFields)
QUANDREL_BRIDGE_RECORD(BridgeSessionHeartbeat, heartbeatFields)
QUANDREL_BRIDGE_RECORD(BridgeSessionFrameEnvelope, envelopeFields)

#undef QUANDREL_BRIDGE_RECORD

Bytes encodeBridgeSessionJson(const platform::Json& json) {
    return bytesOf(platform::writeJson(json, platform::JsonWriteOptions::wire()));
}

BridgeSessionStateFrame decodeBridgeSessionStateFrame(ByteView payload, std::string_view expectedType,
                                                      std::string_view sessionId) {
    auto frame = decodeBridgeSessionRecord<BridgeSessionStateFrame>(payload);
    if (frame.type != expectedType) {
        throw BridgeSessionClientError::unexpectedFrameType(std::string(expectedType), frame.type);
    }
    if (frame.sessionId != sessionId) {
        throw BridgeSessionClientError::sessionMismatch(frame.sessionId);
    }
    return frame;
}

namespace {
template <class Read> Bytes classifyingShortPayload(Read read) {
    try {
        return read();
    } catch (const FrameError& error) {
        if (error.kind == FrameError::Case::truncatedPayload &&
            error.actual < static_cast<std::int64_t>(FrameCodec::headerLength)) {
            throw FrameError::truncatedHeader();
        }
        throw;
    }
}
} // namespace

Bytes readBridgeSessionFramedPayload(const FrameCodec& codec, int socket) {
    return classifyingShortPayload([&] { return readFramedPayload(codec, socket); });
}

Bytes readBridgeSessionFramedPayload(const FrameCodec& codec, int socket,
                                     FramedPayloadReadTelemetry& telemetry) {
    return classifyingShortPayload([&] { return readFramedPayload(codec, socket, telemetry); });
}

} // namespace quandrel
