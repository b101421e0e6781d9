#pragma once

// Dates as a number of seconds since the reference date 2001-01-01 00:00:00 UTC, the
// form the identity and trust records store.

#include <chrono>
#include <optional>

namespace quandrel::platform {

using SystemTime = std::chrono::system_clock::time_point;

// 2001-01-01T00:00:00Z on the Unix time line.
inline constexpr std::chrono::seconds referenceDateUnixSeconds{978'307'200};

// A stored date keeps whole microseconds: a double of seconds holds no finer time
// exactly for the dates of this age, and every date read back must equal the one
// written. Rounds to the nearest microsecond.
SystemTime storedDatePrecision(SystemTime time);

// Seconds since the reference date, of the time rounded to the microsecond.
double secondsSinceReferenceDate(SystemTime time);

// The time the number names, rounded to the microsecond; nothing for a number that
// is not finite or lies more than 200 years from the reference date.
std::optional<SystemTime> dateFromSecondsSinceReferenceDate(double seconds);

} // namespace quandrel::platform
