#pragma once

// The user's locale as the process sees it (LC_ALL, LC_MESSAGES, LANG).

#include <optional>
#include <span>
#include <string>

namespace quandrel::platform {

// The ISO 639 language code of the current locale ("zh", "en", ...); empty for
// the C and POSIX locales.
std::string currentLanguageCode();

// The BCP 47 tag (as given) among `available` that ICU's locale matcher picks for
// the current default locale, with English as the default: absent when English
// fits best or nothing fits well enough (the C and POSIX locales read as English).
// Tags ICU cannot parse are skipped.
std::optional<std::string> bestAvailableLanguage(std::span<const std::string> available);

} // namespace quandrel::platform
