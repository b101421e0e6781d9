#pragma once

// The pieces of the legacy clipboard loopback check that no application path calls: the
// offer intake and the fixed offer. Only the check itself and its tests include this.

#include "Platform/Core/Bytes.hpp"
#include "HarnessKit/Clipboard/ClipboardOfferTcpClient.hpp"

#include <cstdint>
#include <string_view>

namespace quandrel {

// The offer intake shared by the clipboard client and its check.
ClipboardOfferTcpClientResult makeClipboardOfferTcpClientResult(ByteView offerPayload, std::string_view host,
                                                                std::uint16_t port, std::string_view deviceId,
                                                                std::string_view displayName);
// The fixed offer of the clipboard check, validated.
ClipboardOffer clipboardOfferFixture();

} // namespace quandrel
