#pragma once

// The text clipboard contract: the format word of a text offer and the short
// preview shown before the user accepts it.

#include <cstddef>
#include <string>
#include <string_view>

namespace quandrel::ClipboardClientCore {

inline constexpr std::string_view textPlainFormat = "text/plain";

// Most Unicode scalars a preview holds, the ellipsis included.
inline constexpr std::size_t previewScalarLimit = 160;

// The text itself when it has at most 160 Unicode scalars; otherwise its first
// 159 scalars followed by "…" (U+2026). The cut counts scalars, so it may fall
// inside a character built of several scalars.
std::string preview(std::string_view text);

// The number of Unicode scalar values of a UTF-8 text.
std::size_t previewCodePointCount(std::string_view text) noexcept;

} // namespace quandrel::ClipboardClientCore
