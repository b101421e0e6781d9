#pragma once

// The plain values of the background presentation: what the menu-bar item and the
// two floating panels (approval, notice) are told while the main window is not in
// front. No behaviour beyond identity, equality and the two panel flags.

#include "Platform/Geometry/Geometry.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"
#include "Core/Protocol/WorkspaceEntryIntent.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"
#include "Workspace/Features/FeatureRuntime.hpp"
#include "Workspace/Presentation/ServiceAttention.hpp"
#include "Workspace/Screen/Screen.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

enum class BackgroundStatusItemState { ready, connected, needsAttention, active };
enum class BackgroundApprovalKind { files, workspace, control, camera };
enum class BackgroundActivityKind { screen, camera, control, signaturePad };
enum class BackgroundInformationalKind {
    connectionInterrupted,
    remoteEnd,
    journeyConflict,
    requestOutcome
};

namespace BackgroundStatusItemStates {
inline constexpr std::array allCases = {
    BackgroundStatusItemState::ready, BackgroundStatusItemState::connected,
    BackgroundStatusItemState::needsAttention, BackgroundStatusItemState::active};
}
namespace BackgroundApprovalKinds {
inline constexpr std::array allCases = {
    BackgroundApprovalKind::files, BackgroundApprovalKind::workspace,
    BackgroundApprovalKind::control, BackgroundApprovalKind::camera};
}
namespace BackgroundActivityKinds {
inline constexpr std::array allCases = {BackgroundActivityKind::screen, BackgroundActivityKind::camera,
                                        BackgroundActivityKind::control,
                                        BackgroundActivityKind::signaturePad};
}
namespace BackgroundInformationalKinds {
inline constexpr std::array allCases = {
    BackgroundInformationalKind::connectionInterrupted, BackgroundInformationalKind::remoteEnd,
    BackgroundInformationalKind::journeyConflict, BackgroundInformationalKind::requestOutcome};
}

std::string_view toString(BackgroundStatusItemState state);
std::optional<BackgroundStatusItemState> parseBackgroundStatusItemState(std::string_view rawValue);
std::string_view toString(BackgroundApprovalKind kind);
std::optional<BackgroundApprovalKind> parseBackgroundApprovalKind(std::string_view rawValue);
std::string_view toString(BackgroundActivityKind kind);
std::optional<BackgroundActivityKind> parseBackgroundActivityKind(std::string_view rawValue);
std::string_view toString(BackgroundInformationalKind kind);
std::optional<BackgroundInformationalKind> parseBackgroundInformationalKind(std::string_view rawValue);

// Exactly one request or operation of one workspace on one connection.
struct BackgroundExactOwner {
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

    bool operator==(const BackgroundExactOwner&) const = default;
};

struct BackgroundExactOwnerHash {
    std::size_t operator()(const BackgroundExactOwner& owner) const noexcept;
};

struct BackgroundApprovalPresentation {
    BackgroundApprovalKind kind = BackgroundApprovalKind::workspace;
    BackgroundExactOwner owner;
    std::string peerDisplayName;
    std::optional<std::string> challenge;            // workspace requests only
    std::optional<WorkspaceEntryIntent> journeyHint; // workspace requests only
    std::int64_t fileCount = 0;
    std::string fileSummary;
    std::optional<FileOfferFrame> fileOffer; // files only
    CameraSourceKind cameraSourceKind = CameraSourceKind::camera;

    // Kind word, NUL, the owner's stableID.
    std::string id() const;

    bool operator==(const BackgroundApprovalPresentation&) const = default;
};

struct BackgroundInformationalStatus {
    BackgroundInformationalKind kind = BackgroundInformationalKind::connectionInterrupted;
    BackgroundExactOwner owner;
    std::string peerDisplayName;
    std::optional<WorkspaceJourneyConflict> journeyConflict;
    // A request outcome's notice only: how this computer's request ended and, for a
    // failure, why; the notice words it as the outcome panel does.
    WorkspaceOutcome outcome = WorkspaceOutcome::none;
    std::optional<WorkspaceOutcomeReason> outcomeReason = std::nullopt;

    std::string id() const;

    bool operator==(const BackgroundInformationalStatus&) const = default;
};

struct BackgroundActivityPresentation {
    BackgroundActivityKind kind = BackgroundActivityKind::screen;
    BackgroundExactOwner owner;
    std::string peerDisplayName;
    std::string phase; // the word of the feature's phase
    // Signature pad only: the signing region in root-window coordinates (top-left
    // origin). Carried as given, never read here.
    std::optional<platform::Rect> signatureTargetFrame;

    std::string id() const;

    bool operator==(const BackgroundActivityPresentation&) const = default;
};

struct BackgroundCompactSharePresentation {
    BackgroundExactOwner owner;
    std::string peerDisplayName;
    ScreenPreferences preferences;
    std::vector<ScreenMode> availableModes;

    // "compact_share", NUL, the owner's stableID.
    std::string id() const;

    bool operator==(const BackgroundCompactSharePresentation&) const = default;
};

// Everything the router looks at, copied out of the application model at once.
struct BackgroundPresentationInput {
    bool mainWindowVisible = false;
    bool appInForeground = false;
    ServiceAvailability serviceAvailability = ServiceAvailability::starting;
    std::optional<DesktopWorkspaceSnapshot> workspace;
    std::optional<ScreenSnapshot> screen;
    FeatureSnapshot features;
    CameraSnapshot camera = CameraSnapshot::idle();
    std::optional<BackgroundInformationalStatus> informationalStatus;
    bool canStartHostScreen = false;
    std::vector<ScreenMode> availableScreenModes;
    std::optional<platform::Rect> signatureTargetFrame;

    BackgroundPresentationInput() = default;
    // Without `appInForeground` the application counts as in front exactly when
    // its main window is visible.
    BackgroundPresentationInput(bool mainWindowVisible, ServiceAvailability serviceAvailability,
                                   std::optional<DesktopWorkspaceSnapshot> workspace,
                                   std::optional<ScreenSnapshot> screen,
                                   FeatureSnapshot features, CameraSnapshot camera,
                                   std::optional<BackgroundInformationalStatus> informationalStatus,
                                   bool canStartHostScreen,
                                   std::vector<ScreenMode> availableScreenModes,
                                   std::optional<platform::Rect> signatureTargetFrame,
                                   std::optional<bool> appInForeground = std::nullopt);

    bool operator==(const BackgroundPresentationInput&) const = default;
};

// What the menu-bar item and the panels show.
// The camera purpose choice as the application model holds it, carried beside a
// camera approval so the tray's cards draw the picker from the snapshot and a new
// choice redraws them.
struct BackgroundCameraPurpose {
    bool canChoosePurpose = false;
    bool canUseVirtual = false;
    bool useDirectView = true;

    bool operator==(const BackgroundCameraPurpose&) const = default;
};

// Files this computer received that the person has not seen yet: the tray tells them
// while the window is hidden.
struct BackgroundReceivedFiles {
    std::int64_t count = 0;
    std::int64_t totalBytes = 0;
    std::string folder; // as the person reads it (the home folder abbreviated)

    bool operator==(const BackgroundReceivedFiles&) const = default;
};

struct BackgroundPresentationSnapshot {
    bool mainWindowVisible = false;
    bool appInForeground = false;
    BackgroundStatusItemState statusItemState = BackgroundStatusItemState::ready;
    std::optional<BackgroundApprovalPresentation> approval;
    std::optional<BackgroundInformationalStatus> informationalStatus;
    std::optional<BackgroundActivityPresentation> activity;
    std::optional<BackgroundCompactSharePresentation> compactShare;
    // Only with a camera approval; the application model fills it, the router never.
    std::optional<BackgroundCameraPurpose> cameraPurpose;
    // Nothing else needs the user, but the connection service does (no usable
    // network, stopped): the tray says why, as the window's status does.
    ServiceAttention serviceAttention = ServiceAttention::none;
    // Only while a workspace is connected; the application model fills it, the router never.
    std::optional<BackgroundReceivedFiles> receivedFiles;

    // Neither panel shows while the user is looking at the application; an
    // approval always hides the notice.
    bool showsApprovalPanel() const;
    bool showsInformationalPanel() const;

    bool operator==(const BackgroundPresentationSnapshot&) const = default;
};

} // namespace quandrel
