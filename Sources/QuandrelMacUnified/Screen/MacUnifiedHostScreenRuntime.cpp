#include "QuandrelMacUnified/Screen/MacUnifiedHostScreenRuntime.hpp"

namespace quandrel {

MacUnifiedHostScreenRuntime::MacUnifiedHostScreenRuntime(
    const std::map<std::string, std::string>& environment)
    : host_(std::make_unique<MacVirtualDisplayStreamHost>(environment, false)) {}

void MacUnifiedHostScreenRuntime::stop(std::string_view reason) {
    // The runtime's host serves only its operation: stop whatever it runs.
    host_->shutdown(std::string(reason));
    std::lock_guard guard(lock_);
    current_.reset();
}

std::optional<MacVirtualDisplayStreamHostStartResult> MacUnifiedHostScreenRuntime::current() const {
    std::lock_guard guard(lock_);
    return current_;
}

std::optional<std::uint32_t> MacUnifiedHostScreenRuntime::currentDisplayID() const {
    std::lock_guard guard(lock_);
    if (!current_) {
        return std::nullopt;
    }
    return current_->display.displayID;
}

std::optional<std::pair<std::int64_t, std::int64_t>>
MacUnifiedHostScreenRuntime::currentSourceDimensions() const {
    std::lock_guard guard(lock_);
    if (!current_) {
        return std::nullopt;
    }
    return std::pair<std::int64_t, std::int64_t>(current_->display.width, current_->display.height);
}

std::optional<MacVirtualDisplayStreamHostTelemetry> MacUnifiedHostScreenRuntime::telemetry() const {
    return host_->telemetry();
}

} // namespace quandrel
