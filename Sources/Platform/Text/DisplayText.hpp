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

// The display text of a name, or of `fallback` (the device's id) when the name has
// nothing to see once its hidden characters and white space are left out.
std::string displayName(std::string_view name, std::string_view fallback);

} // namespace quandrel::platform
