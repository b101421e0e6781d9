#pragma once

#include "Workspace/Screen/Screen.hpp"
#include "Workspace/Screen/ScreenWire.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <cstdint>

namespace quandrel {

// The first-render deadline of a screen this machine offered: the offer, the
// active connection's generation when it was sent, and when it was armed
// (uptime seconds).
struct HostScreenStartDeadline {
    static constexpr double timeout = 15.0; // seconds

    ScreenOfferFrame offer;
    std::uint64_t connectionGeneration = 0;
    double startedAt = 0;

    bool operator==(const HostScreenStartDeadline&) const = default;

    // True only when the timeout has passed while this very offer is still
    // starting, on the same connection generation of the same hosted workspace.
    bool shouldExpire(const ScreenSnapshot& screen, const DesktopWorkspaceSnapshot& workspace,
                      std::uint64_t connectionGeneration, double now) const;
};

} // namespace quandrel
