#include "HarnessKit/LoopbackHarness/BridgeSessionClientLoopbackSmoke.hpp"

#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

namespace quandrel::BridgeSessionClientLoopbackSmoke {

namespace {

const std::vector<std::string>& serverCapabilities() {
    static const std::vector<std::string> capabilities{"clipboard.send", "file.send", "display.host",
                                                       "input.receive"};
    return capabilities;
}

BridgeSessionStateFrame stateFrame(std::string_view type, std::int64_t heartbeatCount) {
    return {std::string(type),
            std::string(LoopbackSmokeFrame::sessionId),
            BridgeSessionState::pairedOnline,
            heartbeatCount,
            serverCapabilities(),
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt};
}

} // namespace

namespace detail {

BridgeSessionHello runLoopbackServer(LoopbackServingSide& side) {
    // No socket time-out here: the run cancels the serving side whatever way it ends.
    LoopbackServingSide::Connection connection = side.accept();
    const int socket = connection.fd();
    BridgeSessionHello hello = BridgeSessionHello::fromJson(LoopbackSmokeFrame::readFrame(socket));
    LoopbackSmokeFrame::sendFrame(socket, stateFrame(BridgeSessionFrameTypes::welcome, 0).toJson());
    for (std::int64_t expected = 1; expected <= 2; ++expected) {
        const auto heartbeat = BridgeSessionHeartbeat::fromJson(LoopbackSmokeFrame::readFrame(socket));
        if (heartbeat.type != BridgeSessionFrameTypes::heartbeat || heartbeat.sessionId != hello.sessionId ||
            heartbeat.sequence != expected) {
            throw BridgeSessionClientError::invalidHeartbeatSequence(heartbeat.sequence);
        }
        LoopbackSmokeFrame::sendFrame(socket, stateFrame(BridgeSessionFrameTypes::state, expected).toJson());
    }
    connection.close();
    return hello;
}

} // namespace detail

BridgeSessionClientResult run(double timeout) {
    BridgeSessionClientResult result;
    std::optional<BridgeSessionHello> received;
    try {
        received = runOneShotLoopback<BridgeSessionHello>(
            timeout, [](LoopbackServingSide& side) { return detail::runLoopbackServer(side); },
            [&](std::uint16_t port) {
                const BridgeSessionClient client(
                    LoopbackSmokeFrame::clientIdentity("mac-client-001", "Mac Bridge Hub"),
                    std::string(LoopbackSmokeFrame::sessionId));
                result = client.connect(LoopbackSmokeFrame::loopbackHost, port, timeout, 2);
            });
    } catch (const FrameError& error) {
        // A worker that ended without storing anything reads as an empty payload.
        if (error.kind == FrameError::Case::missingLoopbackResult) {
            throw FrameError::truncatedPayload(1, 0);
        }
        throw;
    }
    const BridgeSessionHello& hello = *received;
    if (hello.type != BridgeSessionFrameTypes::hello || hello.sessionId != LoopbackSmokeFrame::sessionId) {
        throw BridgeSessionClientError::sessionMismatch(hello.sessionId);
    }
    return result;
}

} // namespace quandrel::BridgeSessionClientLoopbackSmoke
