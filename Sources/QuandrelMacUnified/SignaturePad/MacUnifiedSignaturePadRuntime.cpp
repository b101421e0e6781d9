#include "QuandrelMacUnified/SignaturePad/MacUnifiedSignaturePadRuntime.hpp"

namespace quandrel {

MacUnifiedSignaturePadRuntime::MacUnifiedSignaturePadRuntime(
    const std::map<std::string, std::string>& environment)
    : host_(std::make_unique<MacVirtualDisplayStreamHost>(environment, false)) {}

void MacUnifiedSignaturePadRuntime::stop() {
    host_->shutdown("user_stop");
}

std::optional<MacVirtualDisplayStreamHostTelemetry> MacUnifiedSignaturePadRuntime::telemetry() const {
    return host_->telemetry();
}

void MacUnifiedSignaturePadInputInjector::stop() {}

} // namespace quandrel
