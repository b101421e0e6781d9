#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Core/FileTransfer/FileSendCompletionEvidence.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <thread>
#include <vector>

namespace file_transfer_chunk_validator_tests {
namespace {

using namespace quandrel;
using quandrel::testing::thrownError;
using ChunkError = FileTransferChunkError;

namespace {

// A valid chunk of the payload at the offset.
FileTransferChunk chunkOf(std::string_view payload, std::int64_t index, std::int64_t offset,
                          std::int64_t total) {
    FileTransferChunk chunk;
    chunk.type = "file.transfer.chunk";
    chunk.sessionID = "session-1";
    chunk.transferID = "transfer-1";
    chunk.itemIndex = 0;
    chunk.chunkIndex = index;
    chunk.offset = offset;
    chunk.length = static_cast<std::int64_t>(payload.size());
    chunk.totalChunks = total;
    chunk.sha256 = FileTransferChunkValidator::sha256Hex(bytesOf(payload));
    chunk.payloadBase64 = platform::base64Encode(bytesOf(payload));
    return chunk;
}

std::optional<ChunkError> validationError(const FileTransferChunk& chunk) {
    return thrownError<ChunkError>([&] { (void)FileTransferChunkValidator::validate(chunk); });
}

std::optional<ChunkError> reassemblyError(const std::vector<FileTransferChunk>& chunks) {
    return thrownError<ChunkError>([&] { (void)FileTransferChunkReassembler::reassemble(chunks); });
}

} // namespace

TEST(FileTransferChunkValidator, Sha256HexGivesThePublishedVectorsInLowerCase) {
    EXPECT_EQ(FileTransferChunkValidator::sha256Hex({}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(FileTransferChunkValidator::sha256Hex(bytesOf("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(FileTransferChunkValidator::sha256Hex(
                  bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(FileTransferChunkValidator, EachRuleFailsWithItsTextInOrder) {
    struct Case {
        const char* name;
        std::function<void(FileTransferChunk&)> change;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"type", [](auto& c) { c.type = "file.transfer.init"; },
         "Unexpected message type: file.transfer.init"},
        // An empty session would fail too, but the type is checked first.
        {"type first",
         [](auto& c) {
             c.type = "x";
             c.sessionID = "";
         },
         "Unexpected message type: x"},
        {"blank session", [](auto& c) { c.sessionID = " \n\t"; }, "session_id must not be empty."},
        {"blank transfer", [](auto& c) { c.transferID = "\r\n"; }, "transfer_id must not be empty."},
        {"item", [](auto& c) { c.itemIndex = -1; }, "item_index must be non-negative."},
        {"total", [](auto& c) { c.totalChunks = 0; }, "total_chunks must be positive."},
        {"index -1", [](auto& c) { c.chunkIndex = -1; }, "chunk_index must be within total_chunks."},
        {"index = total", [](auto& c) { c.chunkIndex = 1; }, "chunk_index must be within total_chunks."},
        {"offset", [](auto& c) { c.offset = -1; }, "offset must be non-negative."},
        {"length", [](auto& c) { c.length = 0; }, "length must be positive."},
        {"63 digits", [](auto& c) { c.sha256.pop_back(); }, "sha256 must be 64 hex characters."},
        {"65 digits", [](auto& c) { c.sha256 += "0"; }, "sha256 must be 64 hex characters."},
        {"not hex", [](auto& c) { c.sha256[5] = 'g'; }, "sha256 must be 64 hex characters."},
        {"blank payload", [](auto& c) { c.payloadBase64 = "   "; }, "payload_base64 must not be empty."},
        {"unpadded", [](auto& c) { c.payloadBase64 = "YQ"; }, "payload_base64 must be valid base64."},
        {"spaces inside", [](auto& c) { c.payloadBase64 = " " + c.payloadBase64; },
         "payload_base64 must be valid base64."},
        {"size", [](auto& c) { c.length = 4; }, "length must match decoded payload size."},
        {"digest", [](auto& c) { c.sha256 = std::string(64, 'a'); }, "sha256 must match decoded payload."},
    };
    for (const auto& test : cases) {
        auto chunk = chunkOf("hello", 0, 0, 1);
        test.change(chunk);
        const auto error = validationError(chunk);
        ASSERT_TRUE(error) << test.name;
        EXPECT_EQ(*error, ChunkError::invalidMessage(test.text)) << test.name;
        EXPECT_EQ(std::string(error->what()), test.text) << test.name;
    }
}

TEST(FileTransferChunkValidator, AnUpperCaseDigestThatMatchesPassesAndThePayloadComesBack) {
    auto chunk = chunkOf("hello", 0, 0, 1);
    std::transform(chunk.sha256.begin(), chunk.sha256.end(), chunk.sha256.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(FileTransferChunkValidator::validate(chunk), bytesOf("hello"));
}

// Chunks recently hashed are recognised by their bytes: a chunk that differs from
// one of them in a single byte, or has another size, still gets its own digest.
TEST(FileTransferChunkValidator, RecentChunksAreRecognisedOnlyByIdenticalBytes) {
    Bytes chunk(65'536);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    const auto digestOf = [](const Bytes& bytes) { return hexEncodeLower(platform::sha256(bytes)); };
    const std::string first = FileTransferChunkValidator::sha256Hex(chunk);
    EXPECT_EQ(first, digestOf(chunk));
    auto lastByte = chunk;
    lastByte.back() ^= 1;
    EXPECT_EQ(FileTransferChunkValidator::sha256Hex(lastByte), digestOf(lastByte));
    auto firstByte = chunk;
    firstByte.front() ^= 0x80;
    EXPECT_FALSE(FileTransferChunkValidator::sha256HexMatches(firstByte, first));
    EXPECT_TRUE(FileTransferChunkValidator::sha256HexMatches(firstByte, digestOf(firstByte)));
    const Bytes shorter(chunk.begin(), chunk.end() - 1);
    EXPECT_EQ(FileTransferChunkValidator::sha256Hex(shorter), digestOf(shorter));
    EXPECT_TRUE(FileTransferChunkValidator::sha256HexMatches(chunk, first));
    EXPECT_FALSE(FileTransferChunkValidator::sha256HexMatches(lastByte, first));

    // A chunk hashed on one thread is recognised on another.
    auto elsewhere = chunk;
    elsewhere[100] ^= 0x55;
    std::string fromWorker;
    std::thread([&] { fromWorker = FileTransferChunkValidator::sha256Hex(elsewhere); }).join();
    EXPECT_EQ(fromWorker, digestOf(elsewhere));
    const auto recognised = FileTransferChunkValidator::recognisedChunkCount();
    EXPECT_TRUE(FileTransferChunkValidator::sha256HexMatches(elsewhere, fromWorker));
    EXPECT_EQ(FileTransferChunkValidator::recognisedChunkCount(), recognised + 1);
}

TEST(FileTransferChunkValidator, RecentChunksStayExactWhenManyThreadsShareThem) {
    // Eight chunks that differ in one byte the quick key does not look at, shared by
    // four threads: every answer must still be the digest of the very bytes given.
    std::vector<Bytes> chunks;
    std::vector<std::string> digests;
    for (int v = 0; v < 8; ++v) {
        Bytes bytes(65'536, 0x5A);
        bytes[1'000] = static_cast<std::uint8_t>(v);
        digests.push_back(hexEncodeLower(platform::sha256(bytes)));
        chunks.push_back(std::move(bytes));
    }
    const auto recognised = FileTransferChunkValidator::recognisedChunkCount();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                const auto v = static_cast<std::size_t>((i * 3 + t) % 8);
                if (FileTransferChunkValidator::sha256Hex(chunks[v]) != digests[v] ||
                    !FileTransferChunkValidator::sha256HexMatches(chunks[v], digests[v]) ||
                    FileTransferChunkValidator::sha256HexMatches(chunks[(v + 1) % 8], digests[v])) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(FileTransferChunkValidator::recognisedChunkCount(), recognised);
}

TEST(FileTransferChunkReassembler, JoinsInIndexOrderAndReportsTheFirstBrokenRule) {
    const auto a = chunkOf("abc", 0, 0, 3);
    const auto b = chunkOf("de", 1, 3, 3);
    const auto c = chunkOf("f", 2, 5, 3);
    EXPECT_EQ(FileTransferChunkReassembler::reassemble(std::vector<FileTransferChunk>{b, a, c}),
              bytesOf("abcdef"));
    EXPECT_EQ(FileTransferChunkReassembler::reassemble(std::vector<FileTransferChunk>{}), Bytes{});

    EXPECT_EQ(reassemblyError({a, a}), ChunkError::duplicateChunkIndex(0));
    EXPECT_EQ(reassemblyError({a, c}), ChunkError::missingChunkIndex(1));
    EXPECT_EQ(reassemblyError({a, b}), ChunkError::incompleteSequence(3, 2));
    EXPECT_EQ(reassemblyError({a, chunkOf("de", 1, 4, 3), c}), ChunkError::nonContiguousOffset(3, 4));
    auto otherTransfer = b;
    otherTransfer.transferID = "transfer-2";
    EXPECT_EQ(reassemblyError({a, otherTransfer, c}), ChunkError::inconsistentMetadata());
    // The chunk's own error wins over the sequence's.
    auto broken = c;
    broken.sha256 = std::string(64, '0');
    EXPECT_EQ(reassemblyError({a, a, broken}), ChunkError::duplicateChunkIndex(0));
    EXPECT_EQ(reassemblyError({a, b, broken}),
              ChunkError::invalidMessage("sha256 must match decoded payload."));

    EXPECT_EQ(std::string(ChunkError::nonContiguousOffset(3, 4).what()),
              "Chunk sequence offsets are not contiguous: expected 3, got 4.");
    EXPECT_EQ(std::string(ChunkError::incompleteSequence(3, 2).what()),
              "Chunk sequence is incomplete: expected 3, got 2.");
    EXPECT_EQ(std::string(ChunkError::inconsistentMetadata().what()),
              "Chunk sequence must share session, transfer, item, and total chunk metadata.");
}

// ---- Send completion evidence ----

namespace {

using Evidence = FileSendCompletionEvidence<std::string>;
const std::string manifest(64, 'a');

// Accepted, with the final chunk submitted (not yet delivered).
void submitted(Evidence& evidence) {
    evidence.accept("op");
    evidence.submittingFinalPayload("op", 2, 30);
}

} // namespace

TEST(FileSendCompletionEvidence, TheCompletionIsTakenOnceAfterWhicheverOfDeliveryAndConfirmationIsLast) {
    // Confirmation first, delivery last.
    Evidence first("op", manifest, 2, 30);
    submitted(first);
    first.checksum("op", manifest, true, 30);
    first.acknowledgeCompletion("op", manifest, 2, 30);
    EXPECT_FALSE(first.permitsCompletion("op", manifest, 2, 30));
    EXPECT_FALSE(first.takeCompletion("op"));
    first.payloadFinished("op", 2, 30);
    EXPECT_TRUE(first.permitsCompletion("op", manifest, 2, 30));
    EXPECT_FALSE(first.permitsCompletion("op", manifest, 2, 31));
    EXPECT_FALSE(first.takeCompletion("other"));
    EXPECT_TRUE(first.takeCompletion("op"));
    EXPECT_FALSE(first.takeCompletion("op"));
    EXPECT_FALSE(first.permitsCompletion("op", manifest, 2, 30));

    // Delivery first, confirmation last.
    Evidence last("op", manifest, 2, 30);
    submitted(last);
    last.payloadFinished("op", 2, 30);
    last.checksum("op", manifest, true, 30);
    EXPECT_FALSE(last.takeCompletion("op"));
    last.acknowledgeCompletion("op", manifest, 2, 30);
    EXPECT_TRUE(last.takeCompletion("op"));
}

TEST(FileSendCompletionEvidence, UnprovedStepsAreIgnoredAndAFailureBlocksTheCompletion) {
    struct Case {
        const char* name;
        std::function<void(Evidence&)> run;
    };
    const std::vector<Case> cases = {
        {"checksum before final submission",
         [](Evidence& e) {
             e.accept("op");
             e.checksum("op", manifest, true, 30);
             e.submittingFinalPayload("op", 2, 30);
             e.payloadFinished("op", 2, 30);
             e.acknowledgeCompletion("op", manifest, 2, 30);
         }},
        {"unverified checksum",
         [](Evidence& e) {
             submitted(e);
             e.payloadFinished("op", 2, 30);
             e.checksum("op", manifest, false, 30);
             e.acknowledgeCompletion("op", manifest, 2, 30);
         }},
        {"a verified checksum overwritten by an unverified one",
         [](Evidence& e) {
             submitted(e);
             e.payloadFinished("op", 2, 30);
             e.checksum("op", manifest, true, 30);
             e.checksum("op", manifest, false, 30);
             e.acknowledgeCompletion("op", manifest, 2, 30);
         }},
        {"checksum of other bytes",
         [](Evidence& e) {
             submitted(e);
             e.payloadFinished("op", 2, 30);
             e.checksum("op", manifest, true, 29);
             e.acknowledgeCompletion("op", manifest, 2, 30);
         }},
        {"completion of another manifest",
         [](Evidence& e) {
             submitted(e);
             e.payloadFinished("op", 2, 30);
             e.checksum("op", manifest, true, 30);
             e.acknowledgeCompletion("op", std::string(64, 'b'), 2, 30);
         }},
        {"submission without acceptance",
         [](Evidence& e) {
             e.submittingFinalPayload("op", 2, 30);
             e.accept("op");
             e.payloadFinished("op", 2, 30);
             e.checksum("op", manifest, true, 30);
             e.acknowledgeCompletion("op", manifest, 2, 30);
         }},
        {"payload failed after the acknowledgement",
         [](Evidence& e) {
             submitted(e);
             e.payloadFinished("op", 2, 30);
             e.checksum("op", manifest, true, 30);
             e.acknowledgeCompletion("op", manifest, 2, 30);
             e.payloadFailed("op");
         }},
        {"another owner's facts",
         [](Evidence& e) {
             e.accept("other");
             e.submittingFinalPayload("other", 2, 30);
             e.payloadFinished("other", 2, 30);
             e.checksum("other", manifest, true, 30);
             e.acknowledgeCompletion("other", manifest, 2, 30);
         }},
    };
    for (const auto& test : cases) {
        Evidence evidence("op", manifest, 2, 30);
        test.run(evidence);
        EXPECT_FALSE(evidence.takeCompletion("op")) << test.name;
    }
}

TEST(FileSendCompletionEvidence, TwoThreadsTakingAtOnceGetOneCompletion) {
    for (int round = 0; round < 50; ++round) {
        Evidence evidence("op", manifest, 2, 30);
        submitted(evidence);
        evidence.payloadFinished("op", 2, 30);
        evidence.checksum("op", manifest, true, 30);
        evidence.acknowledgeCompletion("op", manifest, 2, 30);
        std::atomic<int> taken = 0;
        std::thread a([&] { taken += evidence.takeCompletion("op") ? 1 : 0; });
        std::thread b([&] { taken += evidence.takeCompletion("op") ? 1 : 0; });
        a.join();
        b.join();
        EXPECT_EQ(taken.load(), 1);
    }
}

} // namespace
} // namespace file_transfer_chunk_validator_tests
