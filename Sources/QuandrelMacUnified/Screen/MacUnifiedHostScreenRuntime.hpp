#pragma once

// The screen stream this machine hosts, through its own display host.

#include "QuandrelApple/Display/MacVirtualDisplayStreamHost.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quandrel {

class MacUnifiedHostScreenRuntime {
public:
    explicit MacUnifiedHostScreenRuntime(const std::map<std::string, std::string>& environment);
    virtual ~MacUnifiedHostScreenRuntime() = default;
    MacUnifiedHostScreenRuntime(const MacUnifiedHostScreenRuntime&) = delete;
    MacUnifiedHostScreenRuntime& operator=(const MacUnifiedHostScreenRuntime&) = delete;

    // Stops and forgets the hosted operation; throws when the host cannot release it.
    // Virtual so that tests can make the release fail.
    virtual void stop(std::string_view reason);
    std::optional<MacVirtualDisplayStreamHostTelemetry> telemetry() const;
    // The running start, read under the runtime's lock; none while no share runs.
    std::optional<MacVirtualDisplayStreamHostStartResult> current() const;
    // The shared display of the running start; none while no share runs.
    std::optional<std::uint32_t> currentDisplayID() const;
    // Its size: the virtual display's for Extend, the mirrored stream's for Mirror.
    std::optional<std::pair<std::int64_t, std::int64_t>> currentSourceDimensions() const;

private:
    friend struct MacUnifiedFeatureDispatchTestAccess; // tests stand in for a started share
    friend struct MacUnifiedHostScreenRuntimeTestAccess;

    std::unique_ptr<MacVirtualDisplayStreamHost> host_;
    mutable std::mutex lock_;
    std::optional<MacVirtualDisplayStreamHostStartResult> current_;
};

} // namespace quandrel
