#include "App/Presentation/Kit/CameraExtensionSettingsStatus.hpp"

#include <algorithm>
#include <string>

namespace quandrel {

namespace {

std::string flag(bool value) {
    return value ? "1" : "0";
}

} // namespace

void CameraExtensionSettingsPresentation::remember(const CameraExtensionSettingsStatus& status) {
    if (!status.isChecking()) {
        lastSettled = status;
    }
}

CameraExtensionShownStatus
CameraExtensionSettingsPresentation::shownStatus(const CameraExtensionSettingsStatus& current) const {
    if (current.isChecking() && lastSettled) {
        return {*lastSettled, true};
    }
    return {current, false};
}

std::optional<DiagnosticDetails>
CameraExtensionStatusLogPolicy::observe(const CameraExtensionSettingsStatus& status, double uptime) {
    if (status.isChecking()) {
        if (previousPhase != CameraExtensionPhase::checking) {
            checks = std::min(checks + 1, maximumChecks);
        }
        previousPhase = CameraExtensionPhase::checking;
        return std::nullopt;
    }

    const std::optional<CameraExtensionSettingsStatus> previousSettled = lastSettled;
    lastSettled = status;
    std::string reason;
    if (!previousSettled || *previousSettled != status) {
        reason = "status_changed";
    } else if (checks >= 1 && lastReportedAt && uptime - *lastReportedAt >= refreshReportInterval) {
        reason = "refresh_completed";
    } else {
        // The same result again: keep counting the checks it took, report later.
        previousPhase = status.phase;
        return std::nullopt;
    }

    const CameraReceiverReadiness& readiness = status.readiness;
    DiagnosticDetails details = {
        {"reason_code", reason},
        {"result_code", std::string(toString(status.phase))},
        {"ready", flag(readiness.isReady())},
        {"approved", flag(readiness.systemExtensionApproved)},
        {"embedded", flag(readiness.extensionEmbedded)},
        {"app_group", flag(readiness.appGroupAvailable)},
        {"sink", flag(readiness.sinkStreamReady)},
        {"receiver", flag(readiness.networkReceiverReady)},
        {"checks", std::to_string(checks)},
    };
    checks = 0;
    lastReportedAt = uptime;
    previousPhase = status.phase;
    return details;
}

} // namespace quandrel
