#pragma once

// The signing region's stream and the injection of the peer's strokes. Until the
// signature pad is built neither starts: there is never a stream to stop nor a
// pressed pen to release.

#include "QuandrelApple/Display/MacVirtualDisplayStreamHost.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quandrel {

class MacUnifiedSignaturePadRuntime {
public:
    explicit MacUnifiedSignaturePadRuntime(const std::map<std::string, std::string>& environment);
    virtual ~MacUnifiedSignaturePadRuntime() = default;
    MacUnifiedSignaturePadRuntime(const MacUnifiedSignaturePadRuntime&) = delete;
    MacUnifiedSignaturePadRuntime& operator=(const MacUnifiedSignaturePadRuntime&) = delete;

    // Stops the region stream and forgets it; throws when it cannot be released.
    // Virtual so that tests can make the release fail.
    virtual void stop();
    std::optional<MacVirtualDisplayStreamHostTelemetry> telemetry() const;

private:
    std::unique_ptr<MacVirtualDisplayStreamHost> host_;
};

class MacUnifiedSignaturePadInputInjector {
public:
    MacUnifiedSignaturePadInputInjector() = default;
    MacUnifiedSignaturePadInputInjector(const MacUnifiedSignaturePadInputInjector&) = delete;
    MacUnifiedSignaturePadInputInjector& operator=(const MacUnifiedSignaturePadInputInjector&) = delete;

    // Releases a pressed pen and resets the stroke state.
    void stop();
};

} // namespace quandrel
