#pragma once

// The signature-pad part of the feature snapshot: the host side of one
// signature-pad operation as the interface sees it.

#include "QuandrelApple/Protocol/WorkspaceEntryIntent.hpp"
#include "QuandrelApple/SignaturePad/SignaturePadProtocol.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class MacUnifiedSignaturePadPhase {
    unavailable,
    selectingRegion,
    waitingClientConfirmation,
    ready,
    signing,
    stopping,
    completed, // terminal
    cancelled, // terminal
    failed,    // terminal
};

namespace MacUnifiedSignaturePadPhases {
inline constexpr std::array allCases = {MacUnifiedSignaturePadPhase::unavailable,
                                        MacUnifiedSignaturePadPhase::selectingRegion,
                                        MacUnifiedSignaturePadPhase::waitingClientConfirmation,
                                        MacUnifiedSignaturePadPhase::ready,
                                        MacUnifiedSignaturePadPhase::signing,
                                        MacUnifiedSignaturePadPhase::stopping,
                                        MacUnifiedSignaturePadPhase::completed,
                                        MacUnifiedSignaturePadPhase::cancelled,
                                        MacUnifiedSignaturePadPhase::failed};
}

std::string_view toString(MacUnifiedSignaturePadPhase phase);
std::optional<MacUnifiedSignaturePadPhase> parseMacUnifiedSignaturePadPhase(std::string_view rawValue);

// The shared journey stage of a phase; never "validating_region" or "connecting_preview".
WorkspaceSignatureJourneyStage journeyStage(MacUnifiedSignaturePadPhase phase);

struct MacUnifiedSignaturePadSnapshot {
    static constexpr std::string_view unavailableMessage =
        "A Signature Pad capable phone or tablet must be connected.";

    MacUnifiedSignaturePadPhase phase = MacUnifiedSignaturePadPhase::unavailable;
    std::optional<SignaturePadOfferFrame> offer; // the operation's offer until it ends
    std::string message{unavailableMessage};

    // No signature pad can run: no capable client, or no workspace.
    static MacUnifiedSignaturePadSnapshot unavailable() { return {}; }

    bool operator==(const MacUnifiedSignaturePadSnapshot&) const = default;
};

// Why a start or stop did not take effect. It never leaves the process.
enum class MacUnifiedSignaturePadRejectionKind {
    noSignaturePadClient,
    screenShareMustStopFirst,
    screenRecordingPermissionRequired,
    accessibilityPermissionRequired,
    noLocalMediaRoute,
    noForegroundTargetApp,
    startFailed,          // the message is the description of the error that ended the start
    noActiveSignaturePad, // one of the three stop texts below
    cleanupFailed,
};

// The messages that go with the rejection kinds.
namespace MacUnifiedSignaturePadRejectionTexts {
inline constexpr std::string_view noSignaturePadClient =
    "The current Workspace has no Signature Pad capable Client.";
inline constexpr std::string_view screenShareMustStopFirst =
    "Screen sharing must stop before Signature Pad can start.";
inline constexpr std::string_view screenRecordingPermissionRequired =
    "Screen recording permission is required to capture the signing region.";
inline constexpr std::string_view accessibilityPermissionRequired =
    "Accessibility permission is required to inject strokes into the target app.";
inline constexpr std::string_view noLocalMediaRoute =
    "The current Workspace connection has no usable local media route.";
inline constexpr std::string_view noForegroundTargetApp =
    "No foreground app was found to receive the signature.";
inline constexpr std::string_view noActiveSignaturePad = "There is no active Signature Pad operation.";
inline constexpr std::string_view olderOperation = "The signing stop belongs to an older operation.";
inline constexpr std::string_view ownerChanged = "The signing owner changed during cleanup.";
inline constexpr std::string_view cleanupFailed =
    "Preview cleanup failed; input remains closed and the exact owner is retained.";
} // namespace MacUnifiedSignaturePadRejectionTexts

// The one message of a kind; none for `startFailed`, whose text is its error's.
// `noActiveSignaturePad` gives its plain text; the older-operation and
// owner-changed texts are chosen by the stop that meets them.
std::optional<std::string_view> rejectionMessage(MacUnifiedSignaturePadRejectionKind kind);

// What a start or stop returns: whether it took effect, the snapshot after it,
// the text for the user and, only when it did not take effect, why.
struct MacUnifiedSignaturePadTransition {
    bool applied = false;
    MacUnifiedSignaturePadSnapshot snapshot;
    std::string message;
    std::optional<MacUnifiedSignaturePadRejectionKind> rejectionKind;

    bool operator==(const MacUnifiedSignaturePadTransition&) const = default;
};

} // namespace quandrel
