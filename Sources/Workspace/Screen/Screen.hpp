#pragma once

// The screen feature's state values: its phase, the reservation a host start holds,
// the snapshot the coordinator keeps and hands out, the answer to each operation
// with the kind of text the interface shows for a refusal, the reasons a share
// failed, and the environment the screen parts are built with.

#include "Core/Display/VirtualDisplayExperimentalFeature.hpp"
#include "Workspace/Screen/Screen+Values.hpp"
#include "Workspace/Screen/ScreenWire.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class ScreenPhase { stopped, starting, active, degraded, stopping, failed };

namespace ScreenPhases {
inline constexpr std::array allCases = {ScreenPhase::stopped,  ScreenPhase::starting,
                                        ScreenPhase::active,   ScreenPhase::degraded,
                                        ScreenPhase::stopping, ScreenPhase::failed};
}

std::string_view toString(ScreenPhase phase);
std::optional<ScreenPhase> parseScreenPhase(std::string_view rawValue);

// What a host start holds between its reservation and the moment its offer exists.
struct ScreenStartReservation {
    static constexpr std::string_view idPrefix = "screen-reservation-";

    std::string id;                          // idPrefix + a lower-case UUID
    WorkspaceLease workspace;             // the full lease: session and connection instance present
    ScreenPreferences preferences; // frozen at reservation

    bool operator==(const ScreenStartReservation&) const = default;
};

// A host start that failed before any offer existed: "failed" for the reservation's
// operation, so the client learns that the share did not start. No stream was
// made, so the reservation's identifier names the stream too.
namespace ScreenStartFailure {
ScreenStateFrame state(const ScreenStartReservation& reservation, std::string message);
// Whether the frame is such a report from the host of exactly this workspace.
bool isReport(const ScreenStateFrame& state, const WorkspaceLease& lease);
} // namespace ScreenStartFailure

struct ScreenSnapshot {
    ScreenPhase phase = ScreenPhase::stopped;
    ScreenPreferences preferences;
    std::optional<ScreenStartReservation> reservation; // only while a host start is reserved
    std::optional<ScreenOfferFrame> offer;             // the exact offer of the current operation
    std::optional<std::string> lastError;
    // The viewing side stopped the last share (on either end), until the next offer.
    bool stoppedByViewer = false;
    // Host side: the live share's viewer lost its stream and has not come back (the
    // share goes on and waits for it), until it reconnects or the share ends.
    bool viewerDisconnected = false;

    // The settings may not change while a share starts, runs or stops.
    bool settingsLocked() const {
        return phase == ScreenPhase::starting || phase == ScreenPhase::active ||
               phase == ScreenPhase::degraded || phase == ScreenPhase::stopping;
    }

    bool operator==(const ScreenSnapshot&) const = default;
};

enum class ScreenTransitionCode {
    applied,
    invalidWorkspace, // the right role, but the workspace is not active or lacks an owner identifier
    wrongRole,
    invalidState,      // the phase does not allow the operation
    staleOperation,    // names a reservation, offer or operation that is not the current one
    unsupportedMode,   // the configuration cannot be used here or is not valid
    invalidPreference, // a preference value outside its allowed set
};

// Which localized text the interface shows for a refusal; the comment names what raises it.
enum class ScreenRejectionKind {
    frameRateChangeRequiresStop,       // selectTargetFPS
    unsupportedFrameRate,              // selectTargetFPS
    hostOnlyConfiguration,             // configure
    displaySettingsChangeRequiresStop, // configure
    extendUnavailable,                 // configure
    extendConfigurationFailed,         // configure
    hostWorkspaceRequired,             // reserveHostStart
    alreadyStartingOrActive,           // reserveHostStart
    startCompletionStale,              // completeHostStart
    startCompletionFailed,             // completeHostStart
    clientOnlyOfferAcceptance,         // acceptClientOffer
    offerAcceptanceStale,              // acceptClientOffer
    offerAcceptanceFailed,             // acceptClientOffer
    firstRenderNoOffer,                // confirmFirstRenderedFrame
    firstRenderFailed,                 // confirmFirstRenderedFrame
    firstRenderInvalidAfterTeardown,   // confirmFirstRenderedFrame
    resumeOwnershipMismatch,           // replaceHostOfferForResume
    resumeFailed,                      // replaceHostOfferForResume
    noOperationToStop,                 // beginStop
    stopCompletionStale,               // completeStop
    stopOperationFailed,               // completeStop
    noWorkspaceConnection,             // the service's screen operations, from here on
    peerCannotReceiveScreen,
    receivingAnotherDevicesMedia,
    workspaceConnectionChangedDuringStart,
    couldNotReserveOwner, // only the interface text table has it
    hostOnlyStop,
    alreadyStopped,
    clientOnlyRemoteStop,
    noRemoteOperationToStop,
};

// The answer of every screen operation: the snapshot after it (unchanged when
// refused), an English message for logs, and on a refusal the kind of text to show.
struct ScreenTransition {
    ScreenTransitionCode code = ScreenTransitionCode::invalidState;
    ScreenSnapshot snapshot;
    std::string message;
    std::optional<ScreenRejectionKind> rejectionKind;

    bool applied() const { return code == ScreenTransitionCode::applied; }
    bool operator==(const ScreenTransition&) const = default;
};

// Why a share failed, as the user is told.
enum class ScreenFailureReason {
    permissionNeeded,
    extendDisplayUnavailable,
    connectionInterrupted,
    generic,
    // Extend on an X screen whose maximum size leaves no room for the added display.
    extendScreenCannotGrow,
    // The user said no in the desktop's own dialog: their choice, not a fault.
    declinedByUser,
    // A Wayland desktop without the screen cast portal that would ask the user.
    desktopPortalMissing,
};

// Turns a technical failure text into the reason the user is shown.
namespace ScreenOrdinaryCopy {
// Trimmed and lower-cased, the first reason whose words occur as plain
// substrings: permission, then a screen too small to grow, then the Extend display,
// then the connection; else generic.
ScreenFailureReason classify(const std::optional<std::string>& technicalError);
// The one of the four texts that belongs to the classified reason (a screen that
// cannot grow counts as the Extend display's).
std::string failureDetail(const std::optional<std::string>& technicalError, std::string permissionNeeded,
                          std::string extendDisplayUnavailable, std::string connectionInterrupted,
                          std::string generic);
// The same with the text for a screen that cannot grow.
std::string failureDetail(const std::optional<std::string>& technicalError, std::string permissionNeeded,
                          std::string extendDisplayUnavailable, std::string connectionInterrupted,
                          std::string generic, std::string extendScreenCannotGrow);
// The same with the text for a share the user declined in the desktop's dialog
// (a missing portal then reads as generic).
std::string failureDetail(const std::optional<std::string>& technicalError, std::string permissionNeeded,
                          std::string extendDisplayUnavailable, std::string connectionInterrupted,
                          std::string generic, std::string extendScreenCannotGrow, std::string declinedByUser);
// The same with the text for a desktop that has no screen cast portal.
std::string failureDetail(const std::optional<std::string>& technicalError, std::string permissionNeeded,
                          std::string extendDisplayUnavailable, std::string connectionInterrupted,
                          std::string generic, std::string extendScreenCannotGrow, std::string declinedByUser,
                          std::string desktopPortalMissing);
// The words of the virtual display runtime's refusal of a screen at its maximum size.
inline constexpr std::string_view screenCannotGrowWords = "the screen cannot grow";
// The words of the capture layer when the user refused in the desktop's dialog.
inline constexpr std::string_view declinedInDialogWords = "refused in the desktop's dialog";
// The words of the capture layer when the Wayland desktop has no screen cast portal.
inline constexpr std::string_view noScreenCastPortalWords = "offers no screen cast portal";
} // namespace ScreenOrdinaryCopy

// The process environment as the screen parts see it.
namespace CommercialRuntimeEnvironment {
// The virtual-display feature switch; live virtual displays need it to be "1".
inline constexpr std::string_view virtualDisplayFeatureKey = VirtualDisplayExperimentalFeature::environmentKey;
// The environment with the virtual-display switch on unless the process sets it
// itself (to anything, "0" and "" included).
std::map<std::string, std::string> resolved(std::map<std::string, std::string> environment);
} // namespace CommercialRuntimeEnvironment

} // namespace quandrel
