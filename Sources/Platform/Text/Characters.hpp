#pragma once

// User-perceived characters (extended grapheme clusters) of UTF-8 text and the
// Unicode properties that the system's text rules test on them, over ICU.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

// The characters of the text in order, each a view into `text`. Invalid bytes form
// characters of their own.
std::vector<std::string_view> splitCharacters(std::string_view text);

// Number of characters; "e" followed by a combining accent counts one, as does "\r\n".
std::size_t characterCount(std::string_view text);

// The Unicode scalars of the text; each invalid sequence gives one U+FFFD.
std::u32string unicodeScalars(std::string_view text);

// The first scalar of the text; U+FFFD for an invalid sequence, 0 for empty text.
char32_t firstScalar(std::string_view text) noexcept;

// Tests on one character. A letter is a character whose first scalar is alphabetic;
// a number one whose first scalar has a Unicode numeric type (digits of every script,
// vulgar fractions, Roman numerals). A single scalar is lower-case when it has the
// Lowercase property; a longer character when it equals its lower-case mapping and
// differs from its upper-case one.
bool isLetter(std::string_view character) noexcept;
bool isNumber(std::string_view character) noexcept;
bool isLowercase(std::string_view character);

// Whether one scalar is a letter, mark or digit of any script (general categories
// L, M and N); what a file name keeps of a name received from a peer.
bool isAlphanumericScalar(char32_t scalar) noexcept;

// Whether the text holds a scalar beyond ASCII that a pattern's letters, digits or
// spaces could match: a letter, mark or digit of any script, one that case folding
// changes, or white space (an invalid sequence counts as one). Symbols, punctuation
// and U+FFFD do not: a text with none of the others can be tested as ASCII.
bool holdsNonAsciiWordOrSpace(std::string_view text) noexcept;

// Whether two texts are the same Unicode text under canonical equivalence (a composed
// and a decomposed accent are equal); for ASCII text, byte equality.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

} // namespace quandrel::platform
