#pragma once

// Base64 (RFC 4648): the standard alphabet with padding, and the URL-safe
// alphabet without padding.

#include "Platform/Core/Bytes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quandrel::platform {

// Standard alphabet ('+', '/'), '=' padding, no line breaks.
std::string base64Encode(ByteView bytes);

// Standard alphabet with the padding the length requires; no white space, no line
// breaks, no URL-safe characters. Spare bits of the last group are ignored, as most
// decoders do; callers that need the one canonical spelling compare a re-encoding.
std::optional<Bytes> base64Decode(std::string_view text);

// URL-safe alphabet ('-', '_') without padding.
std::string base64UrlEncodeUnpadded(ByteView bytes);

} // namespace quandrel::platform
