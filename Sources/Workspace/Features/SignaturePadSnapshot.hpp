#pragma once

// The signature-pad part of the feature snapshot: the host side of one
// signature-pad operation as the interface sees it.

#include "Core/Protocol/WorkspaceEntryIntent.hpp"
#include "Core/SignaturePad/SignaturePadProtocol.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class SignaturePadPhase {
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

namespace SignaturePadPhases {
inline constexpr std::array allCases = {SignaturePadPhase::unavailable,
                                        SignaturePadPhase::selectingRegion,
                                        SignaturePadPhase::waitingClientConfirmation,
                                        SignaturePadPhase::ready,
                                        SignaturePadPhase::signing,
                                        SignaturePadPhase::stopping,
                                        SignaturePadPhase::completed,
                                        SignaturePadPhase::cancelled,
                                        SignaturePadPhase::failed};
}

std::string_view toString(SignaturePadPhase phase);
std::optional<SignaturePadPhase> parseSignaturePadPhase(std::string_view rawValue);

// The shared journey stage of a phase; never "validating_region" or "connecting_preview".
WorkspaceSignatureJourneyStage journeyStage(SignaturePadPhase phase);

struct SignaturePadSnapshot {
    static constexpr std::string_view unavailableMessage =
        "A Signature Pad capable phone or tablet must be connected.";

    SignaturePadPhase phase = SignaturePadPhase::unavailable;
    std::optional<SignaturePadOfferFrame> offer; // the operation's offer until it ends
    std::string message{unavailableMessage};

    // No signature pad can run: no capable client, or no workspace.
    static SignaturePadSnapshot unavailable() { return {}; }

    bool operator==(const SignaturePadSnapshot&) const = default;
};

// Why a start or stop did not take effect. It never leaves the process.
enum class SignaturePadRejectionKind {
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
namespace SignaturePadRejectionTexts {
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
} // namespace SignaturePadRejectionTexts

// The one message of a kind; none for `startFailed`, whose text is its error's.
// `noActiveSignaturePad` gives its plain text; the older-operation and
// owner-changed texts are chosen by the stop that meets them.
std::optional<std::string_view> rejectionMessage(SignaturePadRejectionKind kind);

// What a start or stop returns: whether it took effect, the snapshot after it,
// the text for the user and, only when it did not take effect, why.
struct SignaturePadTransition {
    bool applied = false;
    SignaturePadSnapshot snapshot;
    std::string message;
    std::optional<SignaturePadRejectionKind> rejectionKind;

    bool operator==(const SignaturePadTransition&) const = default;
};

} // namespace quandrel
