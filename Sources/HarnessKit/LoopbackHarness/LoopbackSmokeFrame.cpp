#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"

#include "Platform/Text/Text.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

namespace quandrel {

namespace LoopbackSmokeFrame {

ClientIdentity clientIdentity(std::string deviceId, std::string displayName) {
    return ClientIdentity{ClientPlatform::macOS,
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
    const Bytes payload = readFramedPayload(FrameCodec{}, socket);
    return platform::parseJsonObject(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

void sendFrame(int socket, const platform::Json& frame) {
    writeAll(FrameCodec{}.encodeJSON(frame), socket);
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

} // namespace quandrel
