#pragma once

#include <cstdint>

namespace quandrel::platform {

// Nanoseconds of CLOCK_MONOTONIC: system uptime that does not advance in suspend.
std::uint64_t monotonicNanoseconds() noexcept;

// Nanoseconds of CLOCK_BOOTTIME: continues through suspend.
std::uint64_t bootTimeNanoseconds() noexcept;

} // namespace quandrel::platform
