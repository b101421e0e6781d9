#pragma once

// ISO 8601 internet date-times in UTC, the form every diagnostic row and manifest
// carries: 2025-03-14T09:26:53.589Z. Independent of the locale and the time zone.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel::platform {

using SystemTime = std::chrono::system_clock::time_point;

// "YYYY-MM-DDTHH:MM:SS.mmmZ". The milliseconds are truncated toward the past
// (never rounded up), so a time never formats later than it is and order is kept.
std::string formatInternetDateTimeMilliseconds(SystemTime time);

// "YYYY-MM-DDTHH:MM:SSZ", the seconds truncated toward the past.
std::string formatInternetDateTimeSeconds(SystemTime time);

// The same form for a count of seconds since 1970, which reaches years the
// nanosecond clock cannot hold (file times). Years 0 to 9999 only; absent otherwise.
std::optional<std::string> formatInternetDateTimeSeconds(std::int64_t secondsSinceEpoch);

// Reads "YYYY-MM-DDTHH:MM:SS" followed, with `fractionalSeconds`, by "." and one or
// more digits (required) or, without it, by nothing more; then "Z" or an offset
// "+HH:MM" / "-HH:MM". Digits beyond nanoseconds are ignored. Absent for anything
// else, including impossible dates (February 30) and times (24:00:00).
std::optional<SystemTime> parseInternetDateTime(std::string_view text, bool fractionalSeconds);

// Tries with fractional seconds first, then without.
std::optional<SystemTime> parseInternetDateTimeEitherForm(std::string_view text);

} // namespace quandrel::platform
