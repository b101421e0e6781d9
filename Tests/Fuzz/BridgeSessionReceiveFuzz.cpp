// Exists for: the bridge-session connection's reads of a host's stream.
// Reach: BridgeSessionConnection::readNextStatePayload BridgeSessionConnection::receiveDisplayFrame
// Reach: BridgeSessionConnection::receiveFileTransferChunk BridgeSessionConnection::receiveClipboardOffer
// A bridge-session connection on loopback reading a host's byte stream. The host
// answers the hello with a fixed welcome, then writes the input's stream and ends
// its side. The input's first byte gives the number of operations, the next bytes
// choose them (the receives, the queue-only takes and heartbeats), the rest is the
// stream. They run until one fails. Only the client's own errors may escape, the
// queue never passes its bound, and a connection that closed refuses what follows.
#include "HarnessKit/BridgeClient/BridgeSessionConnection.hpp"

#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/FileTransfer/FileTransferReceiver.hpp"
#include "HarnessKitTests/Protocol/ScriptedPeer.hpp"

#include "FuzzInput.hpp"

#include <cstdlib>
#include <functional>

namespace {

using namespace quandrel;

constexpr std::string_view session = "bridge-session-001";
constexpr std::size_t payloadLimit = 8;
constexpr std::size_t byteLimit = 64 * 1'024;

const Bytes& welcomeFrame() {
    static const Bytes frame =
        FrameCodec{}.encodeJSON(BridgeSessionStateFrame{"bridge.session.welcome",
                                                        std::string(session),
                                                        BridgeSessionState::pairedOnline,
                                                        0,
                                                        {},
                                                        std::nullopt,
                                                        std::nullopt,
                                                        std::nullopt,
                                                        std::nullopt}
                                    .toJson());
    return frame;
}

// Runs one operation; false when it failed with one of the client's errors.
bool run(BridgeSessionConnection& connection, std::uint8_t choice) {
    try {
        switch (choice % 12) {
        case 0:
            connection.receiveClipboardOffer();
            break;
        case 1:
            connection.receiveDisplaySessionStart();
            break;
        case 2:
            connection.receiveFileTransferInit();
            break;
        case 3:
            connection.receiveFileTransferChunk();
            break;
        case 4:
            connection.receiveFileTransferProgress();
            break;
        case 5:
            connection.receiveDisplayFrame();
            break;
        case 6:
            connection.receivePendingClipboardOffer();
            break;
        case 7:
            connection.receivePendingDisplaySessionStart();
            break;
        case 8:
            connection.receivePendingFileTransferInit();
            break;
        case 9:
            connection.receivePendingDisplayFrame();
            break;
        case 10:
            connection.receiveLatestPendingDisplayFrame();
            break;
        default:
            connection.sendHeartbeat();
            break;
        }
        return true;
    } catch (const BridgeSessionClientError&) {
    } catch (const FrameError&) {
    } catch (const platform::JsonReadError&) {
    } catch (const ClipboardClientError&) {
    } catch (const DisplayFramePreviewError&) {
    } catch (const FileTransferChunkError&) {
    } catch (const FileTransferReceiverError&) {
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InputReader reader(ByteView(data, size));
    const std::size_t count = reader.byte() % 16 + 1;
    const ByteView choices = reader.take(count);
    const ByteView rest = reader.rest();
    const Bytes stream(rest.begin(), rest.end());

    quandrel::testing::ScriptedPeer host([&stream](int socket, const std::shared_future<void>&) {
        readFramedPayload(FrameCodec{}, socket);
        writeAll(welcomeFrame(), socket);
        writeAll(stream, socket);
    });
    auto connection = std::make_shared<BridgeSessionConnection>(
        ClientIdentity{ClientPlatform::macOS, "mac-1", "Mac", "0.1", {"file.receive"}},
        BridgeSessionEndpoint::manual("127.0.0.1", host.port(), "Desk PC"), std::string(session));
    connection->setPendingLimits(payloadLimit, byteLimit);
    // The host ends its side after the stream, so no read waits for the time-out.
    connection->connect(10);
    for (const std::uint8_t choice : choices) {
        const bool passed = run(*connection, choice);
        if (connection->pendingPayloadCount() > payloadLimit) {
            std::abort();
        }
        if (!passed) {
            break;
        }
    }
    if (!connection->isConnected()) {
        try {
            connection->receiveDisplayFrame();
            std::abort();
        } catch (const BridgeSessionClientError& error) {
            if (!(error == BridgeSessionClientError::notConnected(connection->target()))) {
                std::abort();
            }
        }
    }
    connection->disconnect();
    host.unreadBytesFromClient();
    return 0;
}
