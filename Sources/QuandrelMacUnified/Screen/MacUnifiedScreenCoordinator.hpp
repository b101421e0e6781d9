#pragma once

// Holds the screen feature's state under its own lock, always the last lock taken.
// Until screen sharing is built nothing starts a share: the phase stays stopped.

#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace quandrel {

class MacUnifiedScreenCoordinator {
public:
    MacUnifiedScreenCoordinator(const std::map<std::string, std::string>& environment,
                                std::int64_t initialTargetFPS);
    MacUnifiedScreenCoordinator(const MacUnifiedScreenCoordinator&) = delete;
    MacUnifiedScreenCoordinator& operator=(const MacUnifiedScreenCoordinator&) = delete;

    MacUnifiedScreenSnapshot snapshot() const;
    // Back to stopped with no offer or error; the preferences stay.
    void reset();

private:
    mutable std::mutex lock_;
    MacUnifiedScreenSnapshot value_;
};

} // namespace quandrel
