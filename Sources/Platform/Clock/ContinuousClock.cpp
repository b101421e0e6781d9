#include "Platform/Clock/ContinuousClock.hpp"

#include "Platform/Clock/Clock.hpp"

namespace quandrel::platform {

namespace {

class SystemContinuousTime final : public ContinuousTimeSource {
public:
    ContinuousInstant now() const noexcept override { return ContinuousClock::now(); }
};

} // namespace

ContinuousClock::time_point ContinuousClock::now() noexcept {
    return time_point(duration(static_cast<rep>(bootTimeNanoseconds())));
}

const ContinuousTimeSource& systemContinuousTime() noexcept {
    static const SystemContinuousTime source;
    return source;
}

} // namespace quandrel::platform
