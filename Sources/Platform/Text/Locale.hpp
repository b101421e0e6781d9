#pragma once

// The user's locale as the process sees it (LC_ALL, LC_MESSAGES, LANG).

#include <string>

namespace quandrel::platform {

// The ISO 639 language code of the current locale ("zh", "en", ...); empty for
// the C and POSIX locales.
std::string currentLanguageCode();

} // namespace quandrel::platform
