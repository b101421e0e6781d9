#include "QuandrelApple/FileTransfer/FileTransferChunkValidator.hpp"

#include "Platform/Crypto/Crypto.hpp"

namespace quandrel::FileTransferChunkValidator {

std::string sha256Hex(ByteView bytes) {
    return hexEncodeLower(platform::sha256(bytes));
}

bool sha256HexMatches(ByteView bytes, std::string_view sha256) {
    const std::string digest = sha256Hex(bytes);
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

} // namespace quandrel::FileTransferChunkValidator
