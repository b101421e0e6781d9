#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quandrel::platform {

// CLOCK_BOOTTIME as a std::chrono clock: it keeps counting while the machine
// sleeps, so a deadline set on it passes during a suspend as it would awake,
// and changes to the wall clock never move it.
struct ContinuousClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

using ContinuousInstant = ContinuousClock::time_point;

// Where code that keeps deadlines on the continuous clock reads the time. The
// system source reads CLOCK_BOOTTIME; tests hand in a manual one.
class ContinuousTimeSource {
public:
    virtual ~ContinuousTimeSource() = default;
    virtual ContinuousInstant now() const noexcept = 0;
};

const ContinuousTimeSource& systemContinuousTime() noexcept;

// A source that stands still until it is moved. Thread-safe.
class ManualContinuousTime final : public ContinuousTimeSource {
public:
    explicit ManualContinuousTime(ContinuousInstant start = ContinuousInstant(std::chrono::hours(1)))
        : nanoseconds_(start.time_since_epoch().count()) {}

    ContinuousInstant now() const noexcept override {
        return ContinuousInstant(ContinuousClock::duration(nanoseconds_.load()));
    }
    void set(ContinuousInstant instant) noexcept { nanoseconds_.store(instant.time_since_epoch().count()); }
    void advance(ContinuousClock::duration by) noexcept { nanoseconds_.fetch_add(by.count()); }

private:
    std::atomic<std::int64_t> nanoseconds_;
};

} // namespace quandrel::platform
