#pragma once

// Outside text (peer and file names, offers) as the interface draws it: invalid
// UTF-8 repaired, and every character that could hide or reorder what follows
// shown as U+FFFD: C0 and C1 controls, line and paragraph separators,
// bidirectional marks, embeddings, overrides and isolates, and every other
// format or default-ignorable character (zero-width spaces and joiners, soft
// hyphens, byte order marks, tag characters, interlinear annotations). Joiners
// and variation selectors stay where they belong to what is drawn: inside emoji
// sequences, joiners in the scripts that spell with them, selectors after an
// ideograph.

#include <string>
#include <string_view>

namespace quandrel::platform {

std::string displayText(std::string_view text);

// For a name inside a sentence: the display text in a first-strong isolate
// (U+2068 ... U+2069), so its direction cannot move the words around it.
std::string displayTextInSentence(std::string_view text);

// Valid UTF-8 that `displayText` draws unchanged: what a peer may name itself.
bool isPlainDisplayText(std::string_view text);

// A name as the interface draws it: every character that `displayText` would mark
// left out (nothing hidden, nothing reordered), the white space and blank-drawn
// characters (U+2800, the Hangul fillers) at either end left out and each run of
// them inside drawn as one space. Empty when nothing is left to see.
std::string nameText(std::string_view name);

// The first eight characters of an identifier as `nameText` draws it: enough to
// tell two devices apart by eye, where a name has nothing to see.
std::string shortIdentifier(std::string_view identifier);

// The name as `nameText` draws it, or the display text of `fallback` (the device's
// short id) when that is empty.
std::string displayName(std::string_view name, std::string_view fallback);
// The same in a first-strong isolate, for a name inside a sentence.
std::string displayNameInSentence(std::string_view name, std::string_view fallback);

} // namespace quandrel::platform
