#include "QuandrelApple/LiveEvidence/WindowsDashboardStatus.hpp"

#include "Platform/Text/Characters.hpp"

namespace quandrel {

std::optional<WindowsMvpVisibleLane> WindowsDashboardMvpVisibleLanes::lane(std::string_view name) const {
    for (const auto& each : lanes) {
        if (platform::canonicallyEquivalent(each.name, name)) {
            return each;
        }
    }
    return std::nullopt;
}

} // namespace quandrel
