#include "QuandrelMacUnified/Screen/MacHostScreenStartDeadline.hpp"

namespace quandrel {

bool MacHostScreenStartDeadline::shouldExpire(const MacUnifiedScreenSnapshot& screen,
                                              const MacDesktopWorkspaceSnapshot& workspace,
                                              std::uint64_t generation, double now) const {
    // Written so that a NaN difference fails.
    if (!(now - startedAt >= timeout)) {
        return false;
    }
    if (screen.phase != MacUnifiedScreenPhase::starting || !screen.offer || !(*screen.offer == offer)) {
        return false;
    }
    if (workspace.status != MacDesktopWorkspaceStatus::active ||
        workspace.localRole != MacDesktopWorkspaceRole::host || generation != connectionGeneration) {
        return false;
    }
    const auto lease = workspace.lease();
    if (!lease) {
        return false;
    }
    try {
        MacUnifiedScreenWireValidator::validateOffer(offer, *lease);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace quandrel
