#include "Workspace/Screen/HostScreenStartDeadline.hpp"

namespace quandrel {

bool HostScreenStartDeadline::shouldExpire(const ScreenSnapshot& screen,
                                              const DesktopWorkspaceSnapshot& workspace,
                                              std::uint64_t generation, double now) const {
    // Written so that a NaN difference fails.
    if (!(now - startedAt >= timeout)) {
        return false;
    }
    if (screen.phase != ScreenPhase::starting || !screen.offer || !(*screen.offer == offer)) {
        return false;
    }
    if (workspace.status != DesktopWorkspaceStatus::active ||
        workspace.localRole != DesktopWorkspaceRole::host || generation != connectionGeneration) {
        return false;
    }
    const auto lease = workspace.lease();
    if (!lease) {
        return false;
    }
    try {
        ScreenWireValidator::validateOffer(offer, *lease);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace quandrel
