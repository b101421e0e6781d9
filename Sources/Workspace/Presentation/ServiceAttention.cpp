#include "Workspace/Presentation/ServiceAttention.hpp"

namespace quandrel {

ServiceAttention serviceAttention(ServiceAvailability availability) noexcept {
    switch (availability) {
    case ServiceAvailability::starting:
    case ServiceAvailability::discoverable:
    case ServiceAvailability::notDiscoverable:
        return ServiceAttention::none;
    case ServiceAvailability::localOnly:
        return ServiceAttention::noUsableNetwork;
    case ServiceAvailability::stopped:
        return ServiceAttention::serviceStopped;
    }
    return ServiceAttention::none;
}

} // namespace quandrel
