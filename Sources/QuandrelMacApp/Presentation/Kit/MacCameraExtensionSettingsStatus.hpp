#pragma once

// Least form until the interface kit's own version lands: the status value and a
// log policy that reports a settled status when it is first seen or changes.

#include "QuandrelApple/Diagnostics/DiagnosticEventLog.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedCameraExtensionManager.hpp"

#include <optional>
#include <string>

namespace quandrel {

struct MacCameraExtensionSettingsStatus {
    MacUnifiedCameraExtensionPhase phase = MacUnifiedCameraExtensionPhase::checking;
    MacUnifiedCameraReceiverReadiness readiness;
    bool operator==(const MacCameraExtensionSettingsStatus&) const = default;
};

struct MacCameraExtensionStatusLogPolicy {
    std::optional<MacUnifiedCameraExtensionPhase> previousPhase;
    std::optional<MacCameraExtensionSettingsStatus> lastSettled;
    std::optional<double> lastReportedAt;
    int checks = 0;

    std::optional<DiagnosticDetails> observe(const MacCameraExtensionSettingsStatus& status, double uptime) {
        if (status.phase == MacUnifiedCameraExtensionPhase::checking) {
            previousPhase = status.phase;
            return std::nullopt;
        }
        const bool changed = lastSettled != status;
        lastSettled = status;
        previousPhase = status.phase;
        if (!changed) {
            return std::nullopt;
        }
        lastReportedAt = uptime;
        return DiagnosticDetails{{"reason_code", "status_changed"},
                                 {"result_code", std::string(toString(status.phase))}};
    }
};

} // namespace quandrel
