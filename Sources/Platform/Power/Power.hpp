#pragma once

// Power management on the system bus: a logind idle inhibitor that keeps the
// machine from sleeping while the user is away (screen blanking is left alone),
// and the power-profiles daemon's low-power state.

#include <memory>
#include <string_view>

namespace quandrel::platform {

// A held idle inhibitor: logind keeps it as long as the descriptor stays open.
// Closing it (release or destruction) lets the machine idle again.
class IdleInhibitor {
public:
    // Asks logind for a blocking "idle" inhibitor. Absent when there is no system
    // bus, no logind or the call fails or takes more than a second: the caller
    // holds nothing and may ask again later.
    static std::unique_ptr<IdleInhibitor> acquire(std::string_view who, std::string_view why);

    ~IdleInhibitor();
    IdleInhibitor(const IdleInhibitor&) = delete;
    IdleInhibitor& operator=(const IdleInhibitor&) = delete;

    void release() noexcept;
    bool isHeld() const noexcept { return descriptor_ >= 0; }

private:
    explicit IdleInhibitor(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

// True when the power-profiles daemon's active profile is "power-saver"; false
// when it is anything else or there is no daemon.
bool lowPowerModeEnabled();

} // namespace quandrel::platform
