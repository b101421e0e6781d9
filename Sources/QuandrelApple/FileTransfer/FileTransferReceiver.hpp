#pragma once

// Checks of files offered to this device.

#include <string_view>

namespace quandrel::FileTransferReceiverValidator {

// True when the text is exactly 64 characters, each 0-9, A-F or a-f.
bool isSha256Hex(std::string_view text) noexcept;

} // namespace quandrel::FileTransferReceiverValidator
