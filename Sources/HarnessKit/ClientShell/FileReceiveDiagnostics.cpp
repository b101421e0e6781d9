#include "HarnessKit/ClientShell/FileReceiveDiagnostics.hpp"

#include "Platform/Text/Text.hpp"

#include <limits>

namespace quandrel {

namespace {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

} // namespace

FileReceiveDiagnostics FileReceiveDiagnostics::offered(const FileTransferInit& offer,
                                                       const FileTransferReceiverState& state) {
    FileReceiveDiagnostics diagnostics;
    diagnostics.phase = state.phase;
    diagnostics.offeredFileCount = static_cast<std::int64_t>(offer.items.size());
    for (const auto& item : offer.items) {
        diagnostics.offeredByteCount = saturatingAdd(diagnostics.offeredByteCount, item.fileSize);
    }
    if (!offer.items.empty()) {
        diagnostics.lastFileName = offer.items.front().fileName;
    }
    diagnostics.failureReason = state.failureReason;
    return diagnostics;
}

FileReceiveDiagnostics FileReceiveDiagnostics::completed(const FileTransferTcpLoopbackResult& result) {
    return {result.state,          1,
            result.receivedBytes,  result.receivedBytes,
            result.receivedChunks, std::string(loopbackFileName),
            result.payloadText,    std::nullopt};
}

FileReceiveDiagnostics FileReceiveDiagnostics::failed(std::string reason) {
    FileReceiveDiagnostics diagnostics;
    diagnostics.phase = FileTransferReceiverPhase::failed;
    diagnostics.failureReason = platform::trimWhitespaceAndNewlines(reason).empty()
                                    ? std::string("Unknown failure.")
                                    : std::move(reason);
    return diagnostics;
}

} // namespace quandrel
