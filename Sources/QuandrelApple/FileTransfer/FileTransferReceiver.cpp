#include "QuandrelApple/FileTransfer/FileTransferReceiver.hpp"

#include <algorithm>

namespace quandrel::FileTransferReceiverValidator {

bool isSha256Hex(std::string_view text) noexcept {
    // Any byte of a non-ASCII character fails the digit test, so counting bytes is counting characters.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

} // namespace quandrel::FileTransferReceiverValidator
