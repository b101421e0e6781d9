#pragma once

#include "Platform/QR/QR.hpp"

#include <optional>
#include <string_view>

namespace quandrel {

// Renders a text (an invitation URL) as a QR code image.
namespace WorkspaceQRCodeGenerator {

inline constexpr std::size_t scale = 8; // pixels a module

// The text's UTF-8 bytes as a byte-mode symbol at the correction level "L", "M",
// "Q" or "H", drawn 8 pixels a module; nothing for another level, an empty text
// or one too long for any symbol.
std::optional<platform::GrayImage> image(std::string_view text, std::string_view correctionLevel);

// The bitmap the interface shows; the same pixels as image().
std::optional<platform::GrayImage> cgImage(std::string_view text, std::string_view correctionLevel);

} // namespace WorkspaceQRCodeGenerator

} // namespace quandrel
