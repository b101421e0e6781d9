#pragma once

// The self-test of the legacy framed file transfer: one process sends a short
// text as a "file.transfer.init" offer and 9-byte "file.transfer.chunk" messages
// over the loopback interface, and receives, reassembles and verifies it with the
// legacy file receiver. No file is touched.

#include "Platform/Core/Bytes.hpp"
#include "Core/FileTransfer/FileTransferReceiver.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct FileTransferTcpLoopbackResult {
    std::int64_t receivedBytes = 0;
    std::int64_t receivedChunks = 0;
    std::string payloadText; // invalid UTF-8 repaired with U+FFFD
    FileTransferReceiverPhase state = FileTransferReceiverPhase::idle;

    bool operator==(const FileTransferTcpLoopbackResult&) const = default;
};

struct FileTransferTcpLoopback {
    static constexpr std::string_view payloadText = "hello quandrel tcp loopback";
    static constexpr std::int64_t chunkSize = 9;
    static constexpr std::string_view sessionId = "session-001";
    static constexpr std::string_view transferId = "transfer-001";
    static constexpr std::string_view fileName = "tcp-loopback.txt";
    static constexpr std::string_view savedItemURL = "loopback://tcp-loopback.txt";

    FrameCodec codec;

    // Returns what the receiving side reported; compares nothing itself.
    FileTransferTcpLoopbackResult run(double timeout) const;

    // The content in 9-byte pieces (the last may be shorter), item 0, indexes from 0.
    static std::vector<FileTransferChunk> makeChunks(ByteView payload, std::string_view sessionId,
                                                     std::string_view transferId);
    // The offer the sending side makes for the content.
    static FileTransferInit makeOffer(ByteView payload);
};

} // namespace quandrel
