#include "QuandrelMacUnified/Presentation/MacServiceAttention.hpp"

namespace quandrel {

MacServiceAttention serviceAttention(MacUnifiedServiceAvailability availability) noexcept {
    switch (availability) {
    case MacUnifiedServiceAvailability::starting:
    case MacUnifiedServiceAvailability::discoverable:
    case MacUnifiedServiceAvailability::notDiscoverable:
        return MacServiceAttention::none;
    case MacUnifiedServiceAvailability::localOnly:
        return MacServiceAttention::noUsableNetwork;
    case MacUnifiedServiceAvailability::stopped:
        return MacServiceAttention::serviceStopped;
    }
    return MacServiceAttention::none;
}

} // namespace quandrel
