#pragma once

// Numbers as the user reads them: ICU's formatter in ICU's default locale (which
// follows the environment), never the C library's locale, which Qt changes.

#include <cstdint>
#include <string>

namespace quandrel::platform {

// `value` with exactly `fractionDigits` digits after the separator, no grouping
// (59.94 with 1 gives "59.9", "59,9" in German). `locale` is an ICU locale name;
// null: ICU's default. Not finite: empty.
std::string decimalText(double value, int fractionDigits, const char* locale = nullptr);

// `value` rounded half away from zero to a whole number, clamped to the 64-bit
// range (NaN gives 0).
std::int64_t roundedSaturating(double value);

} // namespace quandrel::platform
