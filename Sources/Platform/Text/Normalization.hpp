#pragma once

#include <string>
#include <string_view>

namespace quandrel::platform {

// Unicode canonical composition (NFC) of UTF-8 text; invalid bytes are
// repaired first. ASCII text comes back unchanged.
std::string canonicalComposition(std::string_view text);

} // namespace quandrel::platform
