#include "QuandrelApple/LoopbackHarness/LoopbackSmokeFrame.hpp"

#include "Platform/Text/Text.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"

namespace quandrel {

namespace LoopbackSmokeFrame {

AppleClientIdentity clientIdentity(std::string deviceId, std::string displayName) {
    return AppleClientIdentity{AppleClientPlatform::macOS,
                               std::move(deviceId),
                               std::move(displayName),
                               std::string(ProtocolConstants::version),
                               {std::string(ProtocolConstants::Capabilities::fileReceive),
                                std::string(ProtocolConstants::Capabilities::inputPointer),
                                std::string(ProtocolConstants::Capabilities::displayDecode)}};
}

BridgeSessionEndpoint loopbackEndpoint(std::uint16_t port) {
    return BridgeSessionEndpoint::manual(std::string(loopbackHost), port, std::string(endpointDisplayName));
}

std::string serviceTarget(std::uint16_t port) {
    return std::string(loopbackHost) + ":" + platform::decimal(std::int64_t{port});
}

platform::Json readFrame(int socket) {
    const Bytes payload = readFramedPayload(FileTransferFrameCodec{}, socket);
    return platform::parseJsonObject(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

void sendFrame(int socket, const platform::Json& frame) {
    writeAll(FileTransferFrameCodec{}.encodeJSON(frame), socket);
}

ServerOpening openServer(LoopbackServingSide& side, double timeout,
                         const std::vector<std::string>& capabilities) {
    LoopbackServingSide::Connection connection = side.accept();
    configureSocketTimeout(timeout, connection.fd());
    BridgeSessionHello hello = BridgeSessionHello::fromJson(readFrame(connection.fd()));
    if (hello.type != BridgeSessionFrameTypes::hello || hello.sessionId != sessionId) {
        throw BridgeSessionClientError::sessionMismatch(hello.sessionId);
    }
    const BridgeSessionStateFrame welcome{std::string(BridgeSessionFrameTypes::welcome),
                                          std::string(sessionId),
                                          BridgeSessionState::pairedOnline,
                                          0,
                                          capabilities,
                                          std::nullopt,
                                          std::nullopt,
                                          std::nullopt,
                                          std::nullopt};
    sendFrame(connection.fd(), welcome.toJson());
    return {std::move(connection), std::move(hello)};
}

BridgeSessionClientError validationFailure(std::string_view tag) {
    return BridgeSessionClientError::unexpectedFrameType(std::string(tag), "invalid");
}

} // namespace LoopbackSmokeFrame

LoopbackSmokeReport& LoopbackSmokeReport::line(std::string_view text) {
    text_ += '\n';
    text_ += text;
    return *this;
}

LoopbackSmokeReport& LoopbackSmokeReport::value(std::string_view key, std::string_view value) {
    text_ += '\n';
    text_ += key;
    text_ += ": ";
    // Values may come from a peer or a file: a control character (C0, DEL and C1,
    // whose NEL ends a line for some readers) is written as an escape, so no value
    // can end its line or forge another.
    static constexpr char hex[] = "0123456789abcdef";
    const auto escape = [&](unsigned byte) {
        text_ += "\\u00";
        text_ += hex[(byte >> 4) & 0xf];
        text_ += hex[byte & 0xf];
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte == '\n') {
            text_ += "\\n";
        } else if (byte == '\r') {
            text_ += "\\r";
        } else if (byte == '\t') {
            text_ += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            escape(byte);
        } else if (byte == 0xc2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(value[i + 1]) <= 0x9f) {
            escape(static_cast<unsigned char>(value[++i]));
        } else {
            text_ += value[i];
        }
    }
    return *this;
}

LoopbackSmokeReport& LoopbackSmokeReport::flag(std::string_view key, bool value) {
    return this->value(key, value ? "true" : "false");
}

LoopbackSmokeReport& LoopbackSmokeReport::number(std::string_view key, std::int64_t value) {
    return this->value(key, platform::decimal(value));
}

LoopbackSmokeReport& LoopbackSmokeReport::optionalValue(std::string_view key,
                                                        const std::optional<std::string>& value,
                                                        std::string_view absentWord) {
    return this->value(key, value ? std::string_view(*value) : absentWord);
}

} // namespace quandrel
