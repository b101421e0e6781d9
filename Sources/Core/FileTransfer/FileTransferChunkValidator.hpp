#pragma once

// The one SHA-256 text routine of the system: every per-chunk, per-file and
// manifest digest that travels on the wire, or is compared with one, is made here.
// Beside it: the checks of the bridge-session "file.transfer.chunk" message and the
// joining of one item's chunks.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quandrel {

class FileTransferChunkError : public Error {
public:
    enum class Case {
        duplicateChunkIndex,
        incompleteSequence,
        invalidMessage,
        missingChunkIndex,
        nonContiguousOffset,
        inconsistentMetadata,
    };

    Case kind = Case::invalidMessage;
    std::int64_t index = 0;    // duplicateChunkIndex, missingChunkIndex
    std::int64_t expected = 0; // incompleteSequence, nonContiguousOffset
    std::int64_t actual = 0;   // incompleteSequence, nonContiguousOffset
    std::string message;       // invalidMessage

    static FileTransferChunkError duplicateChunkIndex(std::int64_t index);
    static FileTransferChunkError incompleteSequence(std::int64_t expected, std::int64_t actual);
    static FileTransferChunkError invalidMessage(std::string message);
    static FileTransferChunkError missingChunkIndex(std::int64_t index);
    static FileTransferChunkError nonContiguousOffset(std::int64_t expected, std::int64_t actual);
    static FileTransferChunkError inconsistentMetadata();

    bool operator==(const FileTransferChunkError& other) const {
        return kind == other.kind && index == other.index && expected == other.expected &&
               actual == other.actual && message == other.message;
    }

private:
    FileTransferChunkError(Case kind, std::string description);
};

namespace FileTransferChunkValidator {

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits, two per byte.
// A chunk-sized input (4 KiB to 64 KiB) that any thread of the process hashed a
// moment ago is recognised by comparing all its bytes and not hashed again; what
// this hashes is remembered so. Safe to call from any number of threads.
std::string sha256Hex(ByteView bytes);

// Whether a "sha256" text is the digest of the bytes; letter case does not matter.
// Recognises recent chunks as sha256Hex does, but remembers nothing new.
bool sha256HexMatches(ByteView bytes, std::string_view sha256);

// How many digests were recognised without hashing since the process started.
std::uint64_t recognisedChunkCount();

// Checks one legacy chunk message and returns its decoded payload. Throws
// FileTransferChunkError::invalidMessage naming the first rule it breaks.
Bytes validate(const FileTransferChunk& chunk);

} // namespace FileTransferChunkValidator

namespace FileTransferChunkReassembler {

// The payload of one item, its chunks joined in index order (the list may come in
// any order). An empty list gives empty bytes. Throws FileTransferChunkError for the
// first violation in index order; a chunk's own validation error comes first.
Bytes reassemble(std::span<const FileTransferChunk> chunks);

} // namespace FileTransferChunkReassembler

} // namespace quandrel
