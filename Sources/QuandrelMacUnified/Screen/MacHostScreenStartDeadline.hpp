#pragma once

#include "QuandrelMacUnified/Screen/MacUnifiedScreenWire.hpp"

#include <cstdint>

namespace quandrel {

// The first-render deadline of a screen this machine offered: the offer, the
// active connection's generation when it was sent, and when it was armed
// (uptime seconds).
struct MacHostScreenStartDeadline {
    MacUnifiedScreenOfferFrame offer;
    std::uint64_t connectionGeneration = 0;
    double startedAt = 0;

    bool operator==(const MacHostScreenStartDeadline&) const = default;
};

} // namespace quandrel
