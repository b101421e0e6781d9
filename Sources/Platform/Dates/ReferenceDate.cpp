#include "Platform/Dates/ReferenceDate.hpp"

#include <cmath>

namespace quandrel::platform {

namespace {

using Microseconds = std::chrono::microseconds;

// Keeps every reading well inside the clock's range (about 1678 to 2262).
constexpr double maximumDistanceSeconds = 200.0 * 366 * 24 * 60 * 60;

} // namespace

SystemTime storedDatePrecision(SystemTime time) {
    return std::chrono::round<Microseconds>(time);
}

double secondsSinceReferenceDate(SystemTime time) {
    const auto micros = std::chrono::round<Microseconds>(time.time_since_epoch()) - referenceDateUnixSeconds;
    // Exact in a double up to 2^53 microseconds (285 years); the division rounds once.
    return static_cast<double>(std::chrono::duration_cast<Microseconds>(micros).count()) / 1e6;
}

std::optional<SystemTime> dateFromSecondsSinceReferenceDate(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > maximumDistanceSeconds) {
        return std::nullopt;
    }
    const auto micros = Microseconds(std::llround(seconds * 1e6));
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(micros + referenceDateUnixSeconds));
}

} // namespace quandrel::platform
