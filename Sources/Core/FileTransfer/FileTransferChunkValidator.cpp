#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/FileTransfer/FileTransferReceiver.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace quandrel {

FileTransferChunkError::FileTransferChunkError(Case kind_, std::string description)
    : Error(std::move(description)), kind(kind_) {}

FileTransferChunkError FileTransferChunkError::duplicateChunkIndex(std::int64_t index) {
    FileTransferChunkError error(Case::duplicateChunkIndex,
                                 "Duplicate chunk index: " + std::to_string(index) + ".");
    error.index = index;
    return error;
}

FileTransferChunkError FileTransferChunkError::incompleteSequence(std::int64_t expected,
                                                                  std::int64_t actual) {
    FileTransferChunkError error(Case::incompleteSequence, "Chunk sequence is incomplete: expected " +
                                                               std::to_string(expected) + ", got " +
                                                               std::to_string(actual) + ".");
    error.expected = expected;
    error.actual = actual;
    return error;
}

FileTransferChunkError FileTransferChunkError::invalidMessage(std::string message) {
    FileTransferChunkError error(Case::invalidMessage, message);
    error.message = std::move(message);
    return error;
}

FileTransferChunkError FileTransferChunkError::missingChunkIndex(std::int64_t index) {
    FileTransferChunkError error(Case::missingChunkIndex,
                                 "Missing chunk index: " + std::to_string(index) + ".");
    error.index = index;
    return error;
}

FileTransferChunkError FileTransferChunkError::nonContiguousOffset(std::int64_t expected,
                                                                   std::int64_t actual) {
    FileTransferChunkError error(Case::nonContiguousOffset,
                                 "Chunk sequence offsets are not contiguous: expected " +
                                     std::to_string(expected) + ", got " + std::to_string(actual) + ".");
    error.expected = expected;
    error.actual = actual;
    return error;
}

FileTransferChunkError FileTransferChunkError::inconsistentMetadata() {
    return FileTransferChunkError(
        Case::inconsistentMetadata,
        "Chunk sequence must share session, transfer, item, and total chunk metadata.");
}

namespace {

// A chunk is checked at every layer it passes on one side (built, packed and
// sealed; opened, decoded and written), and those layers may run on different
// threads (a frame is built by a read-ahead worker and sealed on the sending
// thread). So the process keeps its last few chunk digests with the bytes they came
// from: the same bytes again cost one comparison instead of another SHA-256, and any
// other bytes are hashed anew. Small inputs are cheaper to hash than to keep.
constexpr std::size_t rememberedMinimumBytes = 4'096;
constexpr std::size_t rememberedMaximumBytes = 65'536;
// Covers a send from its read-ahead to its last check before sealing (up to 16
// chunks) and a receive from the channel's check to the write (a few chunks, up
// to 64 when writing lags), both at once in one process, with room to spare:
// at most 4 MiB kept.
constexpr std::size_t rememberedSlots = 64;

struct RememberedDigest {
    Bytes bytes;
    std::string hex;
};

// A cheap key over the size and a few sampled words, to skip most slots without
// touching their bytes; a matching key still needs every byte to be equal.
std::uint64_t sampledKey(ByteView bytes) {
    std::uint64_t key = bytes.size() * 0x9E3779B97F4A7C15ULL;
    const auto mix = [&](std::size_t at) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        key = (key ^ word) * 0xBF58476D1CE4E5B9ULL;
        key ^= key >> 31;
    };
    for (std::size_t at = 0; at + sizeof(std::uint64_t) <= bytes.size(); at += 4'096) {
        mix(at);
    }
    mix(bytes.size() - sizeof(std::uint64_t));
    return key;
}

class RecentDigests {
public:
    std::optional<std::string> find(ByteView bytes, std::uint64_t key) const {
        // The bytes are compared outside the lock: the entries never change.
        std::array<std::shared_ptr<const RememberedDigest>, rememberedSlots> candidates;
        std::size_t count = 0;
        {
            std::lock_guard guard(mutex_);
            for (std::size_t i = 0; i < rememberedSlots; ++i) {
                if (slots_[i] && keys_[i] == key) {
                    candidates[count++] = slots_[i];
                }
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            const auto& entry = *candidates[i];
            if (entry.bytes.size() == bytes.size() &&
                std::memcmp(entry.bytes.data(), bytes.data(), bytes.size()) == 0) {
                recognised_.fetch_add(1, std::memory_order_relaxed);
                return entry.hex;
            }
        }
        return std::nullopt;
    }
    void remember(ByteView bytes, std::uint64_t key, const std::string& hex) {
        auto entry = std::make_shared<const RememberedDigest>(
            RememberedDigest{Bytes(bytes.begin(), bytes.end()), hex});
        std::shared_ptr<const RememberedDigest> dropped; // freed after unlocking
        std::lock_guard guard(mutex_);
        dropped = std::exchange(slots_[next_], std::move(entry));
        keys_[next_] = key;
        next_ = (next_ + 1) % rememberedSlots;
    }
    std::uint64_t recognised() const { return recognised_.load(std::memory_order_relaxed); }

private:
    mutable std::mutex mutex_;
    std::array<std::shared_ptr<const RememberedDigest>, rememberedSlots> slots_;
    std::array<std::uint64_t, rememberedSlots> keys_{};
    std::size_t next_ = 0;
    mutable std::atomic<std::uint64_t> recognised_{0};
};

// Never destroyed: a pool thread may still hash while the process exits.
RecentDigests& recentDigests() {
    static auto* recent = new RecentDigests;
    return *recent;
}

} // namespace

namespace FileTransferChunkValidator {

namespace {

// `remember`: keep a new digest for the checks that follow. A side's first look at
// a chunk remembers it (building a frame, checking a packet); the last check (the
// receive operation's) only looks it up, and so does not pay for a copy that
// nothing would use.
std::string digestOf(ByteView bytes, bool remember) {
    const bool rememberable =
        bytes.size() >= rememberedMinimumBytes && bytes.size() <= rememberedMaximumBytes;
    if (!rememberable) {
        return hexEncodeLower(platform::sha256(bytes));
    }
    auto& recent = recentDigests();
    const auto key = sampledKey(bytes);
    if (auto known = recent.find(bytes, key)) {
        return std::move(*known);
    }
    std::string hex = hexEncodeLower(platform::sha256(bytes));
    if (remember) {
        recent.remember(bytes, key, hex);
    }
    return hex;
}

} // namespace

std::string sha256Hex(ByteView bytes) {
    return digestOf(bytes, true);
}

bool sha256HexMatches(ByteView bytes, std::string_view sha256) {
    const std::string digest = digestOf(bytes, false);
    if (digest.size() != sha256.size()) {
        return false;
    }
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const char c = sha256[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != digest[i]) {
            return false;
        }
    }
    return true;
}

std::uint64_t recognisedChunkCount() {
    return recentDigests().recognised();
}

Bytes validate(const FileTransferChunk& chunk) {
    const auto fail = [](std::string text) { throw FileTransferChunkError::invalidMessage(std::move(text)); };
    if (chunk.type != "file.transfer.chunk") {
        fail("Unexpected message type: " + chunk.type);
    }
    if (platform::trimWhitespaceAndNewlines(chunk.sessionID).empty()) {
        fail("session_id must not be empty.");
    }
    if (platform::trimWhitespaceAndNewlines(chunk.transferID).empty()) {
        fail("transfer_id must not be empty.");
    }
    if (chunk.itemIndex < 0) {
        fail("item_index must be non-negative.");
    }
    if (chunk.totalChunks < 1) {
        fail("total_chunks must be positive.");
    }
    if (chunk.chunkIndex < 0 || chunk.chunkIndex >= chunk.totalChunks) {
        fail("chunk_index must be within total_chunks.");
    }
    if (chunk.offset < 0) {
        fail("offset must be non-negative.");
    }
    if (chunk.length < 1) {
        fail("length must be positive.");
    }
    if (!FileTransferReceiverValidator::isSha256Hex(chunk.sha256)) {
        fail("sha256 must be 64 hex characters.");
    }
    if (platform::trimWhitespaceAndNewlines(chunk.payloadBase64).empty()) {
        fail("payload_base64 must not be empty.");
    }
    auto payload = platform::base64Decode(chunk.payloadBase64);
    if (!payload) {
        fail("payload_base64 must be valid base64.");
    }
    if (static_cast<std::int64_t>(payload->size()) != chunk.length) {
        fail("length must match decoded payload size.");
    }
    if (!sha256HexMatches(*payload, chunk.sha256)) {
        fail("sha256 must match decoded payload.");
    }
    return std::move(*payload);
}

} // namespace FileTransferChunkValidator

namespace FileTransferChunkReassembler {

Bytes reassemble(std::span<const FileTransferChunk> chunks) {
    if (chunks.empty()) {
        return {};
    }
    std::vector<const FileTransferChunk*> sorted;
    sorted.reserve(chunks.size());
    for (const auto& chunk : chunks) {
        sorted.push_back(&chunk);
    }
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const FileTransferChunk* a, const FileTransferChunk* b) {
            return a->chunkIndex != b->chunkIndex ? a->chunkIndex < b->chunkIndex : a->offset < b->offset;
        });
    const FileTransferChunk& reference = *sorted.front();
    Bytes joined;
    std::set<std::int64_t> seen;
    std::int64_t position = 0;
    std::int64_t total = 0;
    for (const FileTransferChunk* chunk : sorted) {
        const Bytes payload = FileTransferChunkValidator::validate(*chunk);
        if (chunk->sessionID != reference.sessionID || chunk->transferID != reference.transferID ||
            chunk->itemIndex != reference.itemIndex || chunk->totalChunks != reference.totalChunks) {
            throw FileTransferChunkError::inconsistentMetadata();
        }
        if (!seen.insert(chunk->chunkIndex).second) {
            throw FileTransferChunkError::duplicateChunkIndex(chunk->chunkIndex);
        }
        if (chunk->chunkIndex != position) {
            throw FileTransferChunkError::missingChunkIndex(position);
        }
        if (chunk->offset != total) {
            throw FileTransferChunkError::nonContiguousOffset(total, chunk->offset);
        }
        joined.insert(joined.end(), payload.begin(), payload.end());
        total += static_cast<std::int64_t>(payload.size());
        ++position;
    }
    const auto count = static_cast<std::int64_t>(sorted.size());
    if (count != reference.totalChunks) {
        throw FileTransferChunkError::incompleteSequence(reference.totalChunks, count);
    }
    return joined;
}

} // namespace FileTransferChunkReassembler

} // namespace quandrel
