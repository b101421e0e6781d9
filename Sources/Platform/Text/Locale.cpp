#include "Platform/Text/Locale.hpp"

#include <string_view>
#include <unicode/locid.h>

namespace quandrel::platform {

std::string currentLanguageCode() {
    // ICU's default follows the environment; the C locale reads as en_US_POSIX.
    const icu::Locale& locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") {
        return {};
    }
    return locale.getLanguage();
}

} // namespace quandrel::platform
