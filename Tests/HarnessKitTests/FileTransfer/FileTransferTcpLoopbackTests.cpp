#include "HarnessKit/FileTransfer/FileTransferTcpLoopback.hpp"

#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKitTests/Protocol/LegacyTcpTestSupport.hpp"
#include "HarnessKit/FileTransfer/FileTransferTcpLoopback+LoopbackServing.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <future>

namespace quandrel {
namespace file_transfer_tcp_loopback_tests {
namespace {

using testing::thrownError;

const Bytes content = bytesOf(FileTransferTcpLoopback::payloadText);

// Runs the receiving side on a worker and feeds it `frames` from a client that
// half-closes afterwards.
std::future<FileTransferTcpLoopbackResult> receiveFrames(const std::vector<platform::Json>& frames) {
    auto side = LoopbackServingSide::make();
    auto result = std::async(std::launch::async, [side] { return receiveLoopback(*side, 10); });
    const auto client = connectToServer(side->port(), 10);
    Bytes all; // one write, so a receiver that stops early cannot reset a later one
    for (const auto& frame : frames) {
        const Bytes framed = FrameCodec{}.encodeJSON(frame);
        all.insert(all.end(), framed.begin(), framed.end());
    }
    writeAll(all, client.get());
    ::shutdown(client.get(), SHUT_WR);
    result.wait();
    return result;
}

std::vector<platform::Json> loopbackFrames(const FileTransferInit& offer, std::size_t chunkCount) {
    std::vector<platform::Json> frames{offer.toJson()};
    const auto chunks = FileTransferTcpLoopback::makeChunks(content, "session-001", "transfer-001");
    for (std::size_t i = 0; i < chunkCount; ++i) {
        frames.push_back(chunks[i % chunks.size()].toJson());
    }
    return frames;
}

TEST(FileTransferTcpLoopback, RunReceivesTheTextInThreeChunks) {
    const auto before = platform::openDescriptorCount();
    const auto result = FileTransferTcpLoopback{}.run(10);
    EXPECT_EQ(result, (FileTransferTcpLoopbackResult{27, 3, "hello quandrel tcp loopback",
                                                     FileTransferReceiverPhase::completed}));
    EXPECT_TRUE(testing::descriptorCountReturnsTo(before));
}

TEST(FileTransferTcpLoopback, MakeChunksCutsNineBytePieces) {
    struct Case {
        std::size_t size;
        std::vector<std::int64_t> offsets;
        std::int64_t lastLength;
    };
    for (const auto& c : std::vector<Case>{{27, {0, 9, 18}, 9}, {28, {0, 9, 18, 27}, 1}, {0, {}, 0}}) {
        Bytes payload(c.size);
        for (std::size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<std::uint8_t>('a' + i % 26);
        }
        const auto chunks = FileTransferTcpLoopback::makeChunks(payload, "s", "t");
        ASSERT_EQ(chunks.size(), c.offsets.size()) << c.size;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].offset, c.offsets[i]);
            EXPECT_EQ(chunks[i].chunkIndex, static_cast<std::int64_t>(i));
            EXPECT_EQ(chunks[i].itemIndex, 0);
            EXPECT_EQ(chunks[i].totalChunks, static_cast<std::int64_t>(chunks.size()));
            EXPECT_EQ(chunks[i].length, i + 1 == chunks.size() ? c.lastLength : 9);
            EXPECT_EQ(chunks[i].type, "file.transfer.chunk");
            EXPECT_EQ(chunks[i].sessionID, "s");
            EXPECT_NO_THROW(FileTransferChunkValidator::validate(chunks[i]));
        }
    }
}

TEST(FileTransferTcpLoopback, ReceivingSideReadsOnlyTheAnnouncedChunks) {
    const auto offer = FileTransferTcpLoopback::makeOffer(content);
    auto surplus = receiveFrames(loopbackFrames(offer, 5));
    const auto result = surplus.get();
    EXPECT_EQ(result.receivedChunks, 3);
    EXPECT_EQ(result.payloadText, "hello quandrel tcp loopback");

    auto tooFew = receiveFrames(loopbackFrames(offer, 2));
    EXPECT_EQ(thrownError<FrameError>([&] { tooFew.get(); }),
              FrameError::truncatedHeader());
}

TEST(FileTransferTcpLoopback, ReceivingSideRefusesContentThatDoesNotMatchTheItemDigest) {
    auto offer = FileTransferTcpLoopback::makeOffer(content);
    offer.items.front().sha256 = FileTransferChunkValidator::sha256Hex(bytesOf("something else entirely"));
    auto received = receiveFrames(loopbackFrames(offer, 3));
    const auto error = thrownError<FileTransferChunkError>([&] { received.get(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, FileTransferChunkError::invalidMessage(
                          "Reassembled payload sha256 must match file.transfer.init item."));
}

} // namespace
} // namespace file_transfer_tcp_loopback_tests
} // namespace quandrel
