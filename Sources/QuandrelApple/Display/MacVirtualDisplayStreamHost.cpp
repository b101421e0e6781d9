#include "QuandrelApple/Display/MacVirtualDisplayStreamHost.hpp"

#include <utility>

namespace quandrel {

MacVirtualDisplayStreamHost::MacVirtualDisplayStreamHost(std::map<std::string, std::string> environment,
                                                         bool requiresLegacyRuntimeRole)
    : environment_(std::move(environment)), requiresLegacyRuntimeRole_(requiresLegacyRuntimeRole) {}

void MacVirtualDisplayStreamHost::stop() {}

std::optional<MacVirtualDisplayStreamHostTelemetry> MacVirtualDisplayStreamHost::telemetry() const {
    return std::nullopt;
}

} // namespace quandrel
