#pragma once

// A moment as the user reads it: ICU's medium date and short time for a locale and
// time zone (by default the process's own).

#include <chrono>
#include <optional>
#include <string>

namespace quandrel::platform {

// "Dec 17, 2026, 3:04 PM" in English (ICU 72 puts a narrow no-break space before
// "PM"). `locale` is an ICU locale identifier, `timeZone` an Olson name; each
// absent takes the default. Empty when ICU cannot format.
std::string formatMediumDateShortTime(std::chrono::system_clock::time_point time,
                                      const std::optional<std::string>& locale = std::nullopt,
                                      const std::optional<std::string>& timeZone = std::nullopt);

} // namespace quandrel::platform
