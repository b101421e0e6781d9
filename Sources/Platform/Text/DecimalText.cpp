#include "Platform/Text/DecimalText.hpp"

#include <cmath>
#include <limits>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>

namespace quandrel::platform {

std::string decimalText(double value, int fractionDigits, const char* locale) {
    if (!std::isfinite(value) || fractionDigits < 0) {
        return {};
    }
    const icu::Locale chosen = locale != nullptr ? icu::Locale(locale) : icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = icu::number::NumberFormatter::withLocale(chosen)
                               .precision(icu::number::Precision::fixedFraction(fractionDigits))
                               .grouping(UNUM_GROUPING_OFF)
                               .formatDouble(value, status);
    if (U_FAILURE(status)) {
        return {};
    }
    std::string text;
    formatted.toString(status).toUTF8String(text);
    return U_FAILURE(status) ? std::string() : text;
}

std::int64_t roundedSaturating(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // The largest double below 2^63 is still in range; anything at or past it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    const double rounded = std::round(value); // halves away from zero
    if (rounded >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(rounded);
}

} // namespace quandrel::platform
