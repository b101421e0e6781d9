#pragma once

// The screen stream this machine hosts. Until display capture exists it never
// hosts anything: there is nothing to stop and no telemetry.

#include "QuandrelApple/MacVirtualDisplayStreamHost.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class MacUnifiedHostScreenRuntime {
public:
    explicit MacUnifiedHostScreenRuntime(const std::map<std::string, std::string>& environment);
    MacUnifiedHostScreenRuntime(const MacUnifiedHostScreenRuntime&) = delete;
    MacUnifiedHostScreenRuntime& operator=(const MacUnifiedHostScreenRuntime&) = delete;

    // Stops and forgets the hosted operation; throws when the host cannot release it.
    void stop(std::string_view reason);
    std::optional<MacVirtualDisplayStreamHostTelemetry> telemetry() const;

private:
    std::unique_ptr<MacVirtualDisplayStreamHost> host_;
};

} // namespace quandrel
