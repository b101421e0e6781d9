// Exists for: the legacy file-transfer chunk's validator and reassembler.
// Reach: FileTransferChunk::fromJson FileTransferChunkValidator::validate
// Reach: FileTransferChunkReassembler::reassemble
// Legacy "file.transfer.chunk" messages from a peer, as one JSON array of chunks.
// Each chunk is validated and the list reassembled: either FileTransferChunkError
// (or the JSON reader's error for a record that does not read) or bytes that are
// exactly the chunks' payloads in index order. No other error, no crash.
#include "Platform/Crypto/Base64.hpp"
#include "Platform/Json/Json.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using namespace quandrel;

void check(ByteView input) {
    std::vector<FileTransferChunk> chunks;
    try {
        const auto value = platform::parseJsonValue(
            std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
        if (!value.is_array() || value.size() > 64) {
            return;
        }
        for (const auto& element : value) {
            chunks.push_back(FileTransferChunk::fromJson(element));
        }
    } catch (const platform::JsonReadError&) {
        return;
    } catch (const nlohmann::json::exception&) {
        return;
    }
    for (const auto& chunk : chunks) {
        try {
            const auto payload = FileTransferChunkValidator::validate(chunk);
            if (static_cast<std::int64_t>(payload.size()) != chunk.length || payload.empty()) {
                std::abort();
            }
        } catch (const FileTransferChunkError& error) {
            if (error.kind != FileTransferChunkError::Case::invalidMessage) {
                std::abort();
            }
        }
    }
    Bytes joined;
    try {
        joined = FileTransferChunkReassembler::reassemble(chunks);
    } catch (const FileTransferChunkError&) {
        return;
    }
    // Accepted: the payloads in index order, each at its offset.
    std::sort(chunks.begin(), chunks.end(),
              [](const auto& a, const auto& b) { return a.chunkIndex < b.chunkIndex; });
    Bytes expected;
    for (const auto& chunk : chunks) {
        if (chunk.offset != static_cast<std::int64_t>(expected.size())) {
            std::abort();
        }
        const auto payload = platform::base64Decode(chunk.payloadBase64);
        expected.insert(expected.end(), payload->begin(), payload->end());
    }
    if (expected != joined) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(ByteView(data, size));
    return 0;
}
