#include "HarnessKit/FileTransfer/FileTransferTcpLoopback.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKit/FileTransfer/FileTransferTcpLoopback+LoopbackServing.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cmath>

namespace quandrel {

std::vector<FileTransferChunk> FileTransferTcpLoopback::makeChunks(ByteView payload,
                                                                   std::string_view sessionId,
                                                                   std::string_view transferId) {
    const auto size = static_cast<std::int64_t>(payload.size());
    const auto count = static_cast<std::int64_t>(std::ceil(static_cast<double>(size) / chunkSize));
    std::vector<FileTransferChunk> chunks;
    chunks.reserve(static_cast<std::size_t>(count));
    for (std::int64_t index = 0; index < count; ++index) {
        const std::int64_t start = index * chunkSize;
        const std::int64_t end = std::min(start + chunkSize, size);
        const ByteView piece =
            payload.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        FileTransferChunk chunk;
        chunk.type = std::string(ProtocolConstants::MessageTypes::fileTransferChunk);
        chunk.sessionID = std::string(sessionId);
        chunk.transferID = std::string(transferId);
        chunk.itemIndex = 0;
        chunk.chunkIndex = index;
        chunk.offset = start;
        chunk.length = end - start;
        chunk.totalChunks = count;
        chunk.sha256 = FileTransferChunkValidator::sha256Hex(piece);
        chunk.payloadBase64 = platform::base64Encode(piece);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

FileTransferInit FileTransferTcpLoopback::makeOffer(ByteView payload) {
    FileTransferItem item;
    item.fileName = std::string(fileName);
    item.fileSize = static_cast<std::int64_t>(payload.size());
    item.mimeType = "text/plain";
    item.sha256 = FileTransferChunkValidator::sha256Hex(payload);
    return FileTransferInit{std::string(ProtocolConstants::MessageTypes::fileTransferInit),
                            std::string(sessionId),
                            std::string(transferId),
                            {std::move(item)}};
}

void sendLoopbackFrames(int socket) {
    const FrameCodec codec;
    const Bytes content = bytesOf(FileTransferTcpLoopback::payloadText);
    writeAll(codec.encodeJSON(FileTransferTcpLoopback::makeOffer(content).toJson()), socket);
    for (const auto& chunk : FileTransferTcpLoopback::makeChunks(content, FileTransferTcpLoopback::sessionId,
                                                                 FileTransferTcpLoopback::transferId)) {
        writeAll(codec.encodeJSON(chunk.toJson()), socket);
    }
}

FileTransferTcpLoopbackResult receiveLoopback(LoopbackServingSide& side, double timeout) {
    const FrameCodec codec;
    auto connection = side.accept();
    configureSocketTimeout(timeout, connection.fd());
    const FileTransferInit offer =
        ProtocolDecoder::decodeFileTransferInit(readFramedPayload(codec, connection.fd()));
    FileTransferReceiver receiver;
    receiver.offer(offer);
    receiver.accept();

    // Exactly as many chunks as the first one announces; anything after them stays unread.
    std::vector<FileTransferChunk> chunks;
    do {
        FileTransferChunk chunk =
            ProtocolDecoder::decodeFileTransferChunk(readFramedPayload(codec, connection.fd()));
        FileTransferChunkValidator::validate(chunk);
        chunks.push_back(std::move(chunk));
    } while (static_cast<std::int64_t>(chunks.size()) < chunks.front().totalChunks);

    const Bytes content = FileTransferChunkReassembler::reassemble(chunks);
    if (!FileTransferChunkValidator::sha256HexMatches(content, offer.items.front().sha256)) {
        throw FileTransferChunkError::invalidMessage(
            "Reassembled payload sha256 must match file.transfer.init item.");
    }
    receiver.verifyChecksum(chunks);
    const FileTransferReceiverState state = receiver.complete(FileTransferTcpLoopback::savedItemURL);
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    return {static_cast<std::int64_t>(content.size()), static_cast<std::int64_t>(chunks.size()),
            platform::repairedUtf8(text), state.phase};
}

FileTransferTcpLoopbackResult FileTransferTcpLoopback::run(double timeout) const {
    platform::UniqueFd client;
    return runOneShotLoopback<FileTransferTcpLoopbackResult>(
        timeout, [timeout](LoopbackServingSide& side) { return receiveLoopback(side, timeout); },
        [&](std::uint16_t port) {
            client = connectToServer(port, timeout);
            sendLoopbackFrames(client.get());
            ::shutdown(client.get(), SHUT_WR);
        });
}

} // namespace quandrel
