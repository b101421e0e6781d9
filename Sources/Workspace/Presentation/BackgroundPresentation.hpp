#pragma once

// The plain values of the background presentation: what the menu-bar item and the
// two floating panels (approval, notice) are told while the main window is not in
// front. No behaviour beyond identity, equality and the two panel flags.

#include "Platform/Geometry/Geometry.hpp"
#include "QuandrelApple/Camera/WorkspaceCameraFrames.hpp"
#include "QuandrelApple/Protocol/WorkspaceEntryIntent.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureRuntime.hpp"
#include "QuandrelMacUnified/Presentation/MacServiceAttention.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"
#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

enum class MacBackgroundStatusItemState { ready, connected, needsAttention, active };
enum class MacBackgroundApprovalKind { files, workspace, control, camera };
enum class MacBackgroundActivityKind { screen, camera, control, signaturePad };
enum class MacBackgroundInformationalKind {
    connectionInterrupted,
    remoteEnd,
    journeyConflict,
    requestOutcome
};

namespace MacBackgroundStatusItemStates {
inline constexpr std::array allCases = {
    MacBackgroundStatusItemState::ready, MacBackgroundStatusItemState::connected,
    MacBackgroundStatusItemState::needsAttention, MacBackgroundStatusItemState::active};
}
namespace MacBackgroundApprovalKinds {
inline constexpr std::array allCases = {
    MacBackgroundApprovalKind::files, MacBackgroundApprovalKind::workspace,
    MacBackgroundApprovalKind::control, MacBackgroundApprovalKind::camera};
}
namespace MacBackgroundActivityKinds {
inline constexpr std::array allCases = {MacBackgroundActivityKind::screen, MacBackgroundActivityKind::camera,
                                        MacBackgroundActivityKind::control,
                                        MacBackgroundActivityKind::signaturePad};
}
namespace MacBackgroundInformationalKinds {
inline constexpr std::array allCases = {
    MacBackgroundInformationalKind::connectionInterrupted, MacBackgroundInformationalKind::remoteEnd,
    MacBackgroundInformationalKind::journeyConflict, MacBackgroundInformationalKind::requestOutcome};
}

std::string_view toString(MacBackgroundStatusItemState state);
std::optional<MacBackgroundStatusItemState> parseMacBackgroundStatusItemState(std::string_view rawValue);
std::string_view toString(MacBackgroundApprovalKind kind);
std::optional<MacBackgroundApprovalKind> parseMacBackgroundApprovalKind(std::string_view rawValue);
std::string_view toString(MacBackgroundActivityKind kind);
std::optional<MacBackgroundActivityKind> parseMacBackgroundActivityKind(std::string_view rawValue);
std::string_view toString(MacBackgroundInformationalKind kind);
std::optional<MacBackgroundInformationalKind> parseMacBackgroundInformationalKind(std::string_view rawValue);

// Exactly one request or operation of one workspace on one connection.
struct MacBackgroundExactOwner {
    std::string requestID;
    std::string hostDeviceID;
    std::string clientDeviceID;
    std::optional<std::string> sessionID;
    std::optional<std::string> connectionInstanceID;
    std::optional<std::string> operationID;        // absent for the workspace request itself
    std::optional<std::string> relatedOperationID; // the screen operation under control or signing

    // The seven values in field order, an absent one as "none", NUL between
    // neighbours. An absent identifier and the text "none" give the same id.
    std::string stableID() const;

    bool operator==(const MacBackgroundExactOwner&) const = default;
};

struct MacBackgroundExactOwnerHash {
    std::size_t operator()(const MacBackgroundExactOwner& owner) const noexcept;
};

struct MacBackgroundApprovalPresentation {
    MacBackgroundApprovalKind kind = MacBackgroundApprovalKind::workspace;
    MacBackgroundExactOwner owner;
    std::string peerDisplayName;
    std::optional<std::string> challenge;            // workspace requests only
    std::optional<WorkspaceEntryIntent> journeyHint; // workspace requests only
    std::int64_t fileCount = 0;
    std::string fileSummary;
    std::optional<MacUnifiedFileOfferFrame> fileOffer; // files only
    CameraSourceKind cameraSourceKind = CameraSourceKind::camera;

    // Kind word, NUL, the owner's stableID.
    std::string id() const;

    bool operator==(const MacBackgroundApprovalPresentation&) const = default;
};

struct MacBackgroundInformationalStatus {
    MacBackgroundInformationalKind kind = MacBackgroundInformationalKind::connectionInterrupted;
    MacBackgroundExactOwner owner;
    std::string peerDisplayName;
    std::optional<WorkspaceJourneyConflict> journeyConflict;
    // A request outcome's notice only: how this computer's request ended and, for a
    // failure, why; the notice words it as the outcome panel does.
    MacWorkspaceOutcome outcome = MacWorkspaceOutcome::none;
    std::optional<MacWorkspaceOutcomeReason> outcomeReason = std::nullopt;

    std::string id() const;

    bool operator==(const MacBackgroundInformationalStatus&) const = default;
};

struct MacBackgroundActivityPresentation {
    MacBackgroundActivityKind kind = MacBackgroundActivityKind::screen;
    MacBackgroundExactOwner owner;
    std::string peerDisplayName;
    std::string phase; // the word of the feature's phase
    // Signature pad only: the signing region in root-window coordinates (top-left
    // origin). Carried as given, never read here.
    std::optional<platform::Rect> signatureTargetFrame;

    std::string id() const;

    bool operator==(const MacBackgroundActivityPresentation&) const = default;
};

struct MacBackgroundCompactSharePresentation {
    MacBackgroundExactOwner owner;
    std::string peerDisplayName;
    MacUnifiedScreenPreferences preferences;
    std::vector<MacUnifiedScreenMode> availableModes;

    // "compact_share", NUL, the owner's stableID.
    std::string id() const;

    bool operator==(const MacBackgroundCompactSharePresentation&) const = default;
};

// Everything the router looks at, copied out of the application model at once.
struct MacBackgroundPresentationInput {
    bool mainWindowVisible = false;
    bool appInForeground = false;
    MacUnifiedServiceAvailability serviceAvailability = MacUnifiedServiceAvailability::starting;
    std::optional<MacDesktopWorkspaceSnapshot> workspace;
    std::optional<MacUnifiedScreenSnapshot> screen;
    MacUnifiedFeatureSnapshot features;
    MacUnifiedCameraSnapshot camera = MacUnifiedCameraSnapshot::idle();
    std::optional<MacBackgroundInformationalStatus> informationalStatus;
    bool canStartHostScreen = false;
    std::vector<MacUnifiedScreenMode> availableScreenModes;
    std::optional<platform::Rect> signatureTargetFrame;

    MacBackgroundPresentationInput() = default;
    // Without `appInForeground` the application counts as in front exactly when
    // its main window is visible.
    MacBackgroundPresentationInput(bool mainWindowVisible, MacUnifiedServiceAvailability serviceAvailability,
                                   std::optional<MacDesktopWorkspaceSnapshot> workspace,
                                   std::optional<MacUnifiedScreenSnapshot> screen,
                                   MacUnifiedFeatureSnapshot features, MacUnifiedCameraSnapshot camera,
                                   std::optional<MacBackgroundInformationalStatus> informationalStatus,
                                   bool canStartHostScreen,
                                   std::vector<MacUnifiedScreenMode> availableScreenModes,
                                   std::optional<platform::Rect> signatureTargetFrame,
                                   std::optional<bool> appInForeground = std::nullopt);

    bool operator==(const MacBackgroundPresentationInput&) const = default;
};

// What the menu-bar item and the panels show.
// The camera purpose choice as the application model holds it, carried beside a
// camera approval so the tray's cards draw the picker from the snapshot and a new
// choice redraws them.
struct MacBackgroundCameraPurpose {
    bool canChoosePurpose = false;
    bool canUseVirtual = false;
    bool useDirectView = true;

    bool operator==(const MacBackgroundCameraPurpose&) const = default;
};

// Files this computer received that the person has not seen yet: the tray tells them
// while the window is hidden.
struct MacBackgroundReceivedFiles {
    std::int64_t count = 0;
    std::int64_t totalBytes = 0;
    std::string folder; // as the person reads it (the home folder abbreviated)

    bool operator==(const MacBackgroundReceivedFiles&) const = default;
};

struct MacBackgroundPresentationSnapshot {
    bool mainWindowVisible = false;
    bool appInForeground = false;
    MacBackgroundStatusItemState statusItemState = MacBackgroundStatusItemState::ready;
    std::optional<MacBackgroundApprovalPresentation> approval;
    std::optional<MacBackgroundInformationalStatus> informationalStatus;
    std::optional<MacBackgroundActivityPresentation> activity;
    std::optional<MacBackgroundCompactSharePresentation> compactShare;
    // Only with a camera approval; the application model fills it, the router never.
    std::optional<MacBackgroundCameraPurpose> cameraPurpose;
    // Nothing else needs the user, but the connection service does (no usable
    // network, stopped): the tray says why, as the window's status does.
    MacServiceAttention serviceAttention = MacServiceAttention::none;
    // Only while a workspace is connected; the application model fills it, the router never.
    std::optional<MacBackgroundReceivedFiles> receivedFiles;

    // Neither panel shows while the user is looking at the application; an
    // approval always hides the notice.
    bool showsApprovalPanel() const;
    bool showsInformationalPanel() const;

    bool operator==(const MacBackgroundPresentationSnapshot&) const = default;
};

} // namespace quandrel
