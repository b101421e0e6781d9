#pragma once

// The control frames of a bridge session (hello, welcome and state, heartbeat),
// the envelope that reads the type of any received frame, and the one protocol
// error of the bridge-session client. Frames travel behind the 4-byte length
// prefix of FrameCodec and use camelCase keys; the socket routines
// are the shared ones of Protocol/FrameTransport.hpp.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Json/Json.hpp"
#include "Core/Protocol/ClientIdentity.hpp"
#include "Core/Protocol/BridgeSessionState.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionEndpoint.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

namespace BridgeSessionFrameTypes {
inline constexpr std::string_view hello = "bridge.session.hello";
inline constexpr std::string_view pairingRequired = "bridge.session.pairing_required";
inline constexpr std::string_view welcome = "bridge.session.welcome";
inline constexpr std::string_view heartbeat = "bridge.session.heartbeat";
inline constexpr std::string_view state = "bridge.session.state";
inline constexpr std::string_view featureAck = "bridge.session.feature.ack";
} // namespace BridgeSessionFrameTypes

class BridgeSessionClientError : public Error {
public:
    enum class Case {
        invalidEndpoint,
        unexpectedFrameType,
        unexpectedState,
        sessionMismatch,
        invalidHeartbeatSequence,
        alreadyConnected,
        notConnected,
        pairingRequired,
    };

    Case kind;
    std::string text;   // the target, state word or session identifier; expected of unexpectedFrameType
    std::string actual; // unexpectedFrameType
    std::int64_t sequence = 0; // invalidHeartbeatSequence

    static BridgeSessionClientError invalidEndpoint(std::string target);
    static BridgeSessionClientError unexpectedFrameType(std::string expected, std::string actual);
    static BridgeSessionClientError unexpectedState(std::string rawValue);
    static BridgeSessionClientError sessionMismatch(std::string sessionId);
    static BridgeSessionClientError invalidHeartbeatSequence(std::int64_t sequence);
    static BridgeSessionClientError alreadyConnected(std::string target);
    static BridgeSessionClientError notConnected(std::string target);
    static BridgeSessionClientError pairingRequired();

    bool operator==(const BridgeSessionClientError& other) const {
        return kind == other.kind && text == other.text && actual == other.actual &&
               sequence == other.sequence;
    }

private:
    BridgeSessionClientError(Case kind, std::string text, std::string actual, std::int64_t sequence);
};

// Each record below: toJson() writes compact camelCase keys, optional members only
// when present; fromJson() is the shared strict reader (JsonReadError).

struct BridgeSessionHello {
    std::string type;
    std::string sessionId;
    std::string clientDeviceId;
    std::optional<std::string> clientDisplayName;
    std::optional<std::string> clientPlatform;
    std::vector<std::string> capabilities; // written as [] when empty
    std::optional<std::string> pairingId;
    std::optional<std::string> pairingPinDisplay;

    // The hello a client with this identity sends; the proof's two members only with a proof.
    static BridgeSessionHello make(std::string sessionId, const ClientIdentity& identity,
                                   const std::optional<BridgeSessionPairingProof>& proof);

    platform::Json toJson() const;
    static BridgeSessionHello fromJson(const platform::Json& json);
    bool operator==(const BridgeSessionHello&) const = default;
};

// The welcome and every state frame.
struct BridgeSessionStateFrame {
    std::string type;
    std::string sessionId;
    BridgeSessionState state = BridgeSessionState::noDevice; // any other word fails to decode
    std::int64_t heartbeatCount = 0;
    std::vector<std::string> capabilities;
    std::optional<std::string> controlState;
    std::optional<std::string> controlRequestId;
    std::optional<std::string> controlRequesterDeviceId;
    std::optional<std::string> controlApprovedBy;

    platform::Json toJson() const;
    static BridgeSessionStateFrame fromJson(const platform::Json& json);
    bool operator==(const BridgeSessionStateFrame&) const = default;
};

struct BridgeSessionHeartbeat {
    std::string type;
    std::string sessionId;
    std::string clientDeviceId;
    std::int64_t sequence = 0;

    platform::Json toJson() const;
    static BridgeSessionHeartbeat fromJson(const platform::Json& json);
    bool operator==(const BridgeSessionHeartbeat&) const = default;
};

// Reads only "type"; the rest of the object is ignored.
struct BridgeSessionFrameEnvelope {
    std::string type;

    platform::Json toJson() const;
    static BridgeSessionFrameEnvelope fromJson(const platform::Json& json);
    bool operator==(const BridgeSessionFrameEnvelope&) const = default;
};

// Compact wire-default JSON of a record, and one JSON object (duplicate keys
// refused) read into a record.
Bytes encodeBridgeSessionJson(const platform::Json& json);
template <class Record> Record decodeBridgeSessionRecord(ByteView payload) {
    return Record::fromJson(platform::parseJsonObject(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())));
}

// Decodes the whole payload as a state frame (decoding errors pass unchanged),
// then requires the type (unexpectedFrameType) and the session (sessionMismatch),
// both compared exactly. The state itself is the caller's to judge.
BridgeSessionStateFrame decodeBridgeSessionStateFrame(ByteView payload, std::string_view expectedType,
                                                      std::string_view sessionId);

// One frame of the bridge session: the shared frame reader, except that a payload cut off
// within its first 4 bytes is a truncated header, as the bridge's peers report it. A read
// interrupted by a signal is retried: that is no failure of the peer.
Bytes readBridgeSessionFramedPayload(const FrameCodec& codec, int socket);
Bytes readBridgeSessionFramedPayload(const FrameCodec& codec, int socket,
                                     FramedPayloadReadTelemetry& telemetry);

} // namespace quandrel
