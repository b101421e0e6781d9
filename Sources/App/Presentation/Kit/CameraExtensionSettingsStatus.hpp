#pragma once

// The virtual camera extension's state made calm enough to show and to log: the
// settings page keeps showing the last settled result while a re-check runs, and
// the diagnostic log summarises re-checks that keep ending in the same result.

#include "Core/Diagnostics/DiagnosticEventLog.hpp"
#include "Workspace/Camera/CameraExtensionManager.hpp"
#include "Workspace/Camera/CameraReceiverReadiness.hpp"

#include <optional>

namespace quandrel {

// One observed status of the extension.
struct CameraExtensionSettingsStatus {
    CameraExtensionPhase phase = CameraExtensionPhase::checking;
    CameraReceiverReadiness readiness;
    CameraOutputDevice outputDevice = CameraOutputDevice::unknown;

    bool isChecking() const { return phase == CameraExtensionPhase::checking; }

    static CameraExtensionSettingsStatus from(const CameraExtensionSnapshot& snapshot) {
        return {snapshot.phase, snapshot.readiness, snapshot.outputDevice};
    }

    bool operator==(const CameraExtensionSettingsStatus&) const = default;
};

// What the settings page's row shows.
struct CameraExtensionShownStatus {
    CameraExtensionSettingsStatus status;
    bool checkRunning = false; // `status` is the last settled one and a re-check is under way

    bool operator==(const CameraExtensionShownStatus&) const = default;
};

// View state of the settings page.
struct CameraExtensionSettingsPresentation {
    std::optional<CameraExtensionSettingsStatus> lastSettled; // never `checking`

    // Called on every snapshot and just before the user's re-check starts; a
    // `checking` status changes nothing.
    void remember(const CameraExtensionSettingsStatus& status);
    CameraExtensionShownStatus shownStatus(const CameraExtensionSettingsStatus& current) const;

    bool operator==(const CameraExtensionSettingsPresentation&) const = default;
};

// Held by the application model, fed every extension snapshot with the uptime.
struct CameraExtensionStatusLogPolicy {
    static constexpr int maximumChecks = 999;
    static constexpr double refreshReportInterval = 30; // seconds of uptime

    std::optional<CameraExtensionPhase> previousPhase;
    std::optional<CameraExtensionSettingsStatus> lastSettled;
    std::optional<double> lastReportedAt; // uptime of the last status that produced details
    int checks = 0;                       // entries into `checking` since the last report

    // The details of a diagnostic row to write, or nothing. `uptime` is seconds of
    // CLOCK_MONOTONIC.
    std::optional<DiagnosticDetails> observe(const CameraExtensionSettingsStatus& status, double uptime);

    bool operator==(const CameraExtensionStatusLogPolicy&) const = default;
};

} // namespace quandrel
