#pragma once

#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreenWire.hpp"
#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

#include <cstdint>

namespace quandrel {

// The first-render deadline of a screen this machine offered: the offer, the
// active connection's generation when it was sent, and when it was armed
// (uptime seconds).
struct MacHostScreenStartDeadline {
    static constexpr double timeout = 15.0; // seconds

    MacUnifiedScreenOfferFrame offer;
    std::uint64_t connectionGeneration = 0;
    double startedAt = 0;

    bool operator==(const MacHostScreenStartDeadline&) const = default;

    // True only when the timeout has passed while this very offer is still
    // starting, on the same connection generation of the same hosted workspace.
    bool shouldExpire(const MacUnifiedScreenSnapshot& screen, const MacDesktopWorkspaceSnapshot& workspace,
                      std::uint64_t connectionGeneration, double now) const;
};

} // namespace quandrel
