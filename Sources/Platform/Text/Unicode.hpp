#pragma once

// Unicode operations on UTF-8 text, over ICU: case mapping without a locale,
// cutting to user-perceived characters, repairing invalid UTF-8.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quandrel::platform {

// Full Unicode case mappings of the root locale ("ß" upper-cases to "SS").
std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);

// True when the lower-cased text contains one of the (lower-case) words.
bool lowercasedContainsAny(std::string_view text, std::initializer_list<std::string_view> words);

bool isValidUtf8(std::string_view text) noexcept;
// Each invalid sequence becomes U+FFFD; valid text comes back unchanged.
std::string repairedUtf8(std::string_view text);

// The first `count` user-perceived characters (extended grapheme clusters).
std::string prefixCharacters(std::string_view text, std::size_t count);

// Number of Unicode scalars; invalid bytes count one each.
std::size_t scalarCount(std::string_view text) noexcept;

// Appends the UTF-8 bytes of one scalar; the caller passes a valid one (below
// U+110000, not a surrogate).
void appendUtf8(std::string& out, char32_t scalar);

} // namespace quandrel::platform
