#include "Platform/Clock/Clock.hpp"

#include <time.h>

namespace quandrel::platform {

namespace {
std::uint64_t read(clockid_t clock) noexcept {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}
} // namespace

std::uint64_t monotonicNanoseconds() noexcept { return read(CLOCK_MONOTONIC); }

std::uint64_t bootTimeNanoseconds() noexcept { return read(CLOCK_BOOTTIME); }

} // namespace quandrel::platform
