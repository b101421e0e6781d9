#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quandrel::platform {

// Removes Unicode white space and line breaks from both ends of UTF-8 text.
std::string trimWhitespaceAndNewlines(std::string_view text);

// True when the text is empty or holds nothing but Unicode white space and line
// breaks: trimWhitespaceAndNewlines(text).empty(), without making the copy.
bool isBlank(std::string_view text);

// True when the code point is Unicode white space or a line break.
bool isWhitespaceOrNewline(char32_t codePoint) noexcept;

// The shortest decimal text that reads back as the same double, always with a
// fractional part or an exponent: 5 -> "5.0", 0.1 -> "0.1", 1e16 -> "1e+16",
// 0.00001 -> "1e-05". Independent of the C locale.
std::string shortestDecimal(double value);

// Plain decimal text of an integer, independent of the locale.
std::string decimal(std::int64_t value);
std::string decimal(std::uint64_t value);

// printf's "%.Nf" with a dot whatever the locale: 24 with 2 digits -> "24.00"
// (rounded from the binary value as printf rounds), NaN -> "nan", infinity -> "inf".
std::string fixedDecimal(double value, int digits);

} // namespace quandrel::platform
