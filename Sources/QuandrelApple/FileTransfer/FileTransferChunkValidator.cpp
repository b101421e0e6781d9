#include "QuandrelApple/FileTransfer/FileTransferChunkValidator.hpp"

#include "Platform/Crypto/Crypto.hpp"

namespace quandrel::FileTransferChunkValidator {

std::string sha256Hex(ByteView bytes) {
    return hexEncodeLower(platform::sha256(bytes));
}

} // namespace quandrel::FileTransferChunkValidator
