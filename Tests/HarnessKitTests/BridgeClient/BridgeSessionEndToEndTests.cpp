// A whole bridge session against a host thread that plays the desktop's side
// and keeps every frame it read, checked afterwards.
#include "HarnessKit/BridgeClient/BridgeSessionConnection.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKitTests/BridgeClient/BridgeSessionTestSupport.hpp"
#include "HarnessKitTests/Protocol/LegacyTcpTestSupport.hpp"
#include "HarnessKitTests/Protocol/ScriptedPeer.hpp"
#include "HarnessKit/Clipboard/ClipboardOfferTcpClient+LoopbackServing.hpp"
#include "HarnessKit/Display/WindowsDisplayFrameArtifactSmoke.hpp"

#include <gtest/gtest.h>

#include <future>

namespace quandrel {
namespace bridge_session_end_to_end_tests {
namespace {

using testing::readJson;
using testing::ScriptedPeer;
using testing::send;
using testing::thrownError;

constexpr std::string_view session = "bridge-session-001";
constexpr std::string_view transfer = "transfer-001";

std::vector<std::string> everyCapability() {
    return {ProtocolConstants::Capabilities::all.begin(), ProtocolConstants::Capabilities::all.end()};
}

platform::Json stateFrame(std::string_view type, std::int64_t count) {
    return testing::bridgeStateFrame(type, count, everyCapability(), "paired_online", session);
}

platform::Json displayFrame(std::int64_t index) {
    DisplayFrame frame = WindowsDisplayFrameArtifactSmoke::run().preview.frame;
    frame.sessionId = std::string(session);
    frame.frameIndex = index;
    return frame.toJson();
}

const std::vector<std::string> chunkTexts = {"first part ", "second part ", "third part"};

Bytes fileBytes() {
    std::string all;
    for (const auto& text : chunkTexts) {
        all += text;
    }
    return Bytes(all.begin(), all.end());
}

FileTransferChunk chunk(std::int64_t index, std::int64_t offset) {
    const auto& text = chunkTexts[static_cast<std::size_t>(index)];
    const Bytes data(text.begin(), text.end());
    return {{0, index, offset, static_cast<std::int64_t>(data.size()), 3,
             FileTransferChunkValidator::sha256Hex(data)},
            "file.transfer.chunk",
            std::string(session),
            std::string(transfer),
            platform::base64Encode(data)};
}

// The desktop's side of one session, in the order the client drives it.
void playSession(int socket, std::vector<platform::Json>& read) {
    read.push_back(readJson(socket)); // hello
    send(socket, stateFrame(BridgeSessionFrameTypes::welcome, 0));
    for (std::int64_t beat = 1; beat <= 3; ++beat) {
        read.push_back(readJson(socket));
        if (beat == 1) {
            ClipboardOffer offer = clipboardOfferFixture();
            offer.sessionId = std::string(session);
            send(socket, offer.toJson());
        }
        send(socket, displayFrame(beat));
        send(socket, stateFrame(BridgeSessionFrameTypes::state, beat * 10));
    }
    read.push_back(readJson(socket)); // clipboard acknowledgement

    const Bytes file = fileBytes();
    const FileTransferInit init{"file.transfer.init",
                                std::string(session),
                                std::string(transfer),
                                {{"notes.txt", static_cast<std::int64_t>(file.size()), "text/plain",
                                  FileTransferChunkValidator::sha256Hex(file), std::nullopt}}};
    send(socket, init.toJson());
    read.push_back(readJson(socket)); // decision
    std::int64_t offset = 0;
    for (std::int64_t index = 0; index < 3; ++index) {
        const auto part = chunk(index, offset);
        offset += part.length;
        send(socket, part.toJson());
        read.push_back(readJson(socket)); // its acknowledgement
    }
    send(socket, FileTransferProgressEvidence{"file.transfer.progress", std::string(session),
                                                   std::string(transfer), offset, offset, 100, offset}
                     .toJson());
    read.push_back(readJson(socket)); // checksum
    read.push_back(readJson(socket)); // completion
}

TEST(BridgeSessionEndToEnd, APlayedSessionFromHelloToDisconnect) {
    const auto before = platform::openDescriptorCount();
    std::vector<platform::Json> read;
    {
        ScriptedPeer host([&](int socket, const std::shared_future<void>&) { playSession(socket, read); });
        auto connection = std::make_shared<BridgeSessionConnection>(
            ClientIdentity{ClientPlatform::macOS, "mac-1", "Studio Mac", "0.1", {"file.receive"}},
            BridgeSessionEndpoint::manual("127.0.0.1", host.port(), "Desk PC"), std::string(session));

        // No time-out at all: every wait lasts until the host answers or a disconnect.
        EXPECT_EQ(connection->connect(0).capabilities, everyCapability());
        for (std::int64_t beat = 1; beat <= 3; ++beat) {
            EXPECT_EQ(connection->sendHeartbeat().heartbeatCount, beat * 10);
        }
        EXPECT_EQ(connection->pendingPayloadCount(), 4u); // the offer and three display frames

        const auto offer = connection->receiveClipboardOffer(); // from the queue
        EXPECT_EQ(offer.payloadText, "hello clipboard from windows cli");
        connection->sendClipboardFeatureAck(offer.offer.clipboardId);
        EXPECT_EQ(connection->receivePendingDisplayFrame()->frame.frameIndex, 1);
        EXPECT_EQ(connection->receiveLatestPendingDisplayFrame()->frame.frameIndex, 3);
        EXPECT_EQ(connection->pendingPayloadCount(), 0u);

        const auto init = connection->receiveFileTransferInit();
        connection->sendFileTransferDecision(init.initMessage.transferID, true);
        Bytes received;
        for (std::int64_t index = 0; index < 3; ++index) {
            const auto part = connection->receiveFileTransferChunk();
            EXPECT_EQ(part.chunk.chunkIndex, index);
            received.insert(received.end(), part.payload.begin(), part.payload.end());
            connection->sendFileTransferFeatureAck(
                FileTransferEvidenceWords::chunkMessageId(transfer, index));
        }
        EXPECT_EQ(received, fileBytes());
        const auto progress = connection->receiveFileTransferProgress();
        EXPECT_EQ(progress.progress.lastVerifiedOffset, static_cast<std::int64_t>(received.size()));
        const std::string digest = FileTransferChunkValidator::sha256Hex(received);
        connection->sendFileTransferChecksum({"file.transfer.checksum", std::string(session), "files",
                                              FileTransferEvidenceWords::checksumMessageId(transfer),
                                              std::string(transfer), digest, true,
                                              static_cast<std::int64_t>(received.size())});
        connection->sendFileTransferComplete(
            {"file.transfer.complete",
             std::string(session),
             "files",
             FileTransferEvidenceWords::completeMessageId(transfer),
             std::string(transfer),
             {{"notes.txt", "/downloads/notes.txt", static_cast<std::int64_t>(received.size()), digest}},
             digest});

        // A receive that waits without limit, ended from this thread.
        auto waiting = std::async(std::launch::async, [&] { connection->receiveDisplayFrame(); });
        connection->disconnect();
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { waiting.get(); }),
                  BridgeSessionClientError::notConnected(connection->target()));
        EXPECT_EQ(host.unreadBytesFromClient(), 0u); // the host saw the end and read every byte it was sent

        ASSERT_EQ(read.size(), 11u);
        EXPECT_EQ(read[0]["type"], "bridge.session.hello");
        EXPECT_EQ(read[0]["sessionId"], session);
        for (std::size_t beat = 1; beat <= 3; ++beat) {
            EXPECT_EQ(read[beat]["type"], "bridge.session.heartbeat");
            EXPECT_EQ(read[beat]["sequence"], beat == 1 ? 1 : (beat - 1) * 10 + 1); // the host's count + 1
        }
        EXPECT_EQ(read[4]["featureType"], "clipboard.offer");
        EXPECT_EQ(read[4]["messageId"], clipboardOfferFixture().clipboardId);
        EXPECT_EQ(read[5]["featureType"], "file.transfer.init");
        EXPECT_EQ(read[5]["messageId"], transfer);
        EXPECT_EQ(read[5]["accepted"], true);
        for (std::size_t index = 0; index < 3; ++index) {
            EXPECT_EQ(read[6 + index]["type"], "bridge.session.feature.ack");
            EXPECT_EQ(read[6 + index]["channel"], "files");
            EXPECT_EQ(read[6 + index]["messageId"], "transfer-001:chunk:" + std::to_string(index));
        }
        EXPECT_EQ(read[9]["type"], "file.transfer.checksum");
        EXPECT_EQ(read[9]["message_id"], "transfer-001:checksum");
        EXPECT_EQ(read[9]["sha256"], FileTransferChunkValidator::sha256Hex(fileBytes()));
        EXPECT_EQ(read[10]["type"], "file.transfer.complete");
        EXPECT_EQ(read[10]["message_id"], "transfer-001:complete");
        EXPECT_EQ(read[10]["saved_items"].size(), 1u);
    } // the host's listener closes too
    EXPECT_TRUE(testing::descriptorCountReturnsTo(before));
}

} // namespace
} // namespace bridge_session_end_to_end_tests
} // namespace quandrel
