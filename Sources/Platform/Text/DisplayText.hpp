#pragma once

// Outside text (peer and file names, offers) as the interface draws it: invalid
// UTF-8 repaired, and every character that could hide or reorder what follows
// (C0 and C1 controls, line and paragraph separators, bidirectional embeddings,
// overrides and isolates) shown as U+FFFD.

#include <string>
#include <string_view>

namespace quandrel::platform {

std::string displayText(std::string_view text);

// For a name inside a sentence: the display text in a first-strong isolate
// (U+2068 ... U+2069), so its direction cannot move the words around it.
std::string displayTextInSentence(std::string_view text);

} // namespace quandrel::platform
