#pragma once

// The virtual camera extension's state made calm enough to show and to log: the
// settings page keeps showing the last settled result while a re-check runs, and
// the diagnostic log summarises re-checks that keep ending in the same result.

#include "QuandrelApple/Diagnostics/DiagnosticEventLog.hpp"
#include "QuandrelMacUnified/Camera/MacUnifiedCameraExtensionManager.hpp"
#include "QuandrelMacUnified/Camera/MacUnifiedCameraReceiverReadiness.hpp"

#include <optional>

namespace quandrel {

// One observed status of the extension.
struct MacCameraExtensionSettingsStatus {
    MacUnifiedCameraExtensionPhase phase = MacUnifiedCameraExtensionPhase::checking;
    MacUnifiedCameraReceiverReadiness readiness;
    MacUnifiedCameraOutputDevice outputDevice = MacUnifiedCameraOutputDevice::unknown;

    bool isChecking() const { return phase == MacUnifiedCameraExtensionPhase::checking; }

    static MacCameraExtensionSettingsStatus from(const MacUnifiedCameraExtensionSnapshot& snapshot) {
        return {snapshot.phase, snapshot.readiness, snapshot.outputDevice};
    }

    bool operator==(const MacCameraExtensionSettingsStatus&) const = default;
};

// What the settings page's row shows.
struct MacCameraExtensionShownStatus {
    MacCameraExtensionSettingsStatus status;
    bool checkRunning = false; // `status` is the last settled one and a re-check is under way

    bool operator==(const MacCameraExtensionShownStatus&) const = default;
};

// View state of the settings page.
struct MacCameraExtensionSettingsPresentation {
    std::optional<MacCameraExtensionSettingsStatus> lastSettled; // never `checking`

    // Called on every snapshot and just before the user's re-check starts; a
    // `checking` status changes nothing.
    void remember(const MacCameraExtensionSettingsStatus& status);
    MacCameraExtensionShownStatus shownStatus(const MacCameraExtensionSettingsStatus& current) const;

    bool operator==(const MacCameraExtensionSettingsPresentation&) const = default;
};

// Held by the application model, fed every extension snapshot with the uptime.
struct MacCameraExtensionStatusLogPolicy {
    static constexpr int maximumChecks = 999;
    static constexpr double refreshReportInterval = 30; // seconds of uptime

    std::optional<MacUnifiedCameraExtensionPhase> previousPhase;
    std::optional<MacCameraExtensionSettingsStatus> lastSettled;
    std::optional<double> lastReportedAt; // uptime of the last status that produced details
    int checks = 0;                       // entries into `checking` since the last report

    // The details of a diagnostic row to write, or nothing. `uptime` is seconds of
    // CLOCK_MONOTONIC.
    std::optional<DiagnosticDetails> observe(const MacCameraExtensionSettingsStatus& status, double uptime);

    bool operator==(const MacCameraExtensionStatusLogPolicy&) const = default;
};

} // namespace quandrel
