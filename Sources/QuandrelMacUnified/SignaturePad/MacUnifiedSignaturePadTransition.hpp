#pragma once

// The answer of a signature-pad operation, with the kind of refusal to show.
// Least form until the signature-pad operations land.

#include <optional>
#include <string>

namespace quandrel {

enum class MacUnifiedSignaturePadRejectionKind {
    noSignaturePadClient,
    screenShareMustStopFirst,
    screenRecordingPermissionRequired,
    accessibilityPermissionRequired,
    noLocalMediaRoute,
    noForegroundTargetApp,
    startFailed,
    noActiveSignaturePad,
    cleanupFailed,
};

struct MacUnifiedSignaturePadTransition {
    bool applied = false;
    std::string message;
    std::optional<MacUnifiedSignaturePadRejectionKind> rejectionKind;
    bool operator==(const MacUnifiedSignaturePadTransition&) const = default;
};

} // namespace quandrel
