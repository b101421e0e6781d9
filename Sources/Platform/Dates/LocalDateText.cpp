#include "Platform/Dates/LocalDateText.hpp"

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace quandrel::platform {

std::string formatMediumDateShortTime(std::chrono::system_clock::time_point time,
                                      const std::optional<std::string>& locale,
                                      const std::optional<std::string>& timeZone) {
    const icu::Locale chosen = locale ? icu::Locale(locale->c_str()) : icu::Locale::getDefault();
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, chosen));
    if (!format) {
        return {};
    }
    if (timeZone) {
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZone)));
    }
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(milliseconds), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

} // namespace quandrel::platform
