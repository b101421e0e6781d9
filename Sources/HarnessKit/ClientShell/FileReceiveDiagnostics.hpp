#pragma once

// The client shell's short summary of the last file transfer this device took part
// in as a receiver: an offer, a loopback self-test, or a failure. Describes only.

#include "Core/FileTransfer/FileTransferReceiver.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "HarnessKit/FileTransfer/FileTransferTcpLoopback.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quandrel {

struct FileReceiveDiagnostics {
    static constexpr std::string_view loopbackFileName = "tcp-loopback.txt";

    FileTransferReceiverPhase phase = FileTransferReceiverPhase::idle;
    std::int64_t offeredFileCount = 0;
    std::int64_t offeredByteCount = 0;
    std::int64_t receivedBytes = 0;
    std::int64_t receivedChunks = 0;
    std::optional<std::string> lastFileName;
    std::optional<std::string> payloadPreview;
    std::optional<std::string> failureReason;

    static FileReceiveDiagnostics idle() { return {}; }
    // The byte count saturates at the 64-bit limits rather than overflowing.
    static FileReceiveDiagnostics offered(const FileTransferInit& offer,
                                          const FileTransferReceiverState& state);
    static FileReceiveDiagnostics completed(const FileTransferTcpLoopbackResult& result);
    // A blank reason becomes "Unknown failure."; any other is kept untrimmed.
    static FileReceiveDiagnostics failed(std::string reason);

    bool operator==(const FileReceiveDiagnostics&) const = default;
};

} // namespace quandrel
