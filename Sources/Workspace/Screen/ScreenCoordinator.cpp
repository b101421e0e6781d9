#include "Workspace/Screen/ScreenCoordinator.hpp"

#include "Platform/Uuid/Uuid.hpp"

namespace quandrel {

namespace {

using Code = ScreenTransitionCode;
using Kind = ScreenRejectionKind;
using Phase = ScreenPhase;

bool isActive(const DesktopWorkspaceSnapshot& workspace) {
    return workspace.status == DesktopWorkspaceStatus::active;
}

bool allowsSettings(Phase phase) {
    return phase == Phase::stopped || phase == Phase::failed;
}

// The refusal code for a workspace check: the wrong role names the role; the
// right role in a workspace that is not usable names the workspace.
Code workspaceCode(const DesktopWorkspaceSnapshot& workspace, DesktopWorkspaceRole role) {
    return workspace.localRole == role ? Code::invalidWorkspace : Code::wrongRole;
}

bool isFullLease(const WorkspaceLease& lease) {
    return lease.sessionID && lease.connectionInstanceID;
}

// The preferences a received offer describes; the frame rate defaults to the
// legacy 30 for anything but 60. Throws when they cannot be built.
ScreenPreferences preferencesOf(const ScreenOfferFrame& offer) {
    const auto mode = offer.mode == toString(ScreenMode::extend) ? ScreenMode::extend
                                                                           : ScreenMode::mirror;
    std::optional<ScreenResolution> resolution;
    if (offer.sourceWidth && offer.sourceHeight) {
        resolution = ScreenResolution{*offer.sourceWidth, *offer.sourceHeight};
    }
    const std::int64_t fps = offer.targetFPS == ScreenPreferences::smoothTargetFPS
                                 ? ScreenPreferences::smoothTargetFPS
                                 : ScreenPreferences::legacyOfferTargetFPS;
    return ScreenPreferences(mode, resolution, fps);
}

// The text of the wire error a check or build throws; none when it passes.
template <class Check> std::optional<std::string> wireFailure(Check check) {
    try {
        check();
    } catch (const WorkspaceWireError& error) {
        return error.text;
    }
    return std::nullopt;
}

bool sameScreenOperation(const ScreenOfferFrame& a, const ScreenOfferFrame& b) {
    return a.requestID == b.requestID && a.hostDeviceID == b.hostDeviceID &&
           a.clientDeviceID == b.clientDeviceID && a.sessionID == b.sessionID &&
           a.connectionInstanceID == b.connectionInstanceID && a.screenOperationID == b.screenOperationID;
}

} // namespace

ScreenCoordinator::ScreenCoordinator(const Environment& environment,
                                                         std::int64_t initialTargetFPS,
                                                         const ExtendProbe& extendProbe)
    : extendSupport_(extendProbe ? extendProbe(environment) : ExtendSupport::switchedOff),
      extendAvailable_(extendSupport_ == ExtendSupport::available),
      nextHostTargetFPS_(initialTargetFPS == ScreenPreferences::balancedTargetFPS
                             ? ScreenPreferences::balancedTargetFPS
                             : ScreenPreferences::smoothTargetFPS) {
    value_.preferences =
        extendAvailable_
            ? ScreenPreferences(ScreenMode::extend,
                                          ScreenResolution{1920, 1080}, nextHostTargetFPS_)
            : ScreenPreferences(ScreenMode::mirror, std::nullopt, nextHostTargetFPS_);
}

ScreenSnapshot ScreenCoordinator::snapshot() const {
    std::lock_guard guard(lock_);
    return value_;
}

std::vector<ScreenMode> ScreenCoordinator::availableModes() const {
    if (extendAvailable_) {
        return {ScreenMode::mirror, ScreenMode::extend};
    }
    return {ScreenMode::mirror};
}

// The stored mode and resolution are always valid together and the host rate is
// always 30 or 60, so this never throws.
ScreenPreferences ScreenCoordinator::rebuiltPreferencesLocked() const {
    return ScreenPreferences(value_.preferences.mode(), value_.preferences.resolution(),
                                       nextHostTargetFPS_);
}

void ScreenCoordinator::clearLocked(Phase phase) {
    value_.phase = phase;
    value_.reservation.reset();
    value_.offer.reset();
    value_.lastError.reset();
    value_.viewerDisconnected = false;
}

bool ScreenCoordinator::recordViewerStream(const std::string& streamID, bool connected) {
    std::lock_guard guard(lock_);
    const bool live = value_.phase == Phase::starting || value_.phase == Phase::active;
    if (!live || !value_.offer || value_.offer->streamID != streamID || value_.viewerDisconnected == !connected) {
        return false;
    }
    value_.viewerDisconnected = !connected;
    return true;
}

void ScreenCoordinator::recordOfferLocked(Phase phase, const ScreenOfferFrame& offer) {
    clearLocked(phase);
    value_.offer = offer;
    value_.stoppedByViewer = false;
}

ScreenTransition ScreenCoordinator::appliedLocked(std::string message) const {
    return {Code::applied, value_, std::move(message), std::nullopt};
}

ScreenTransition ScreenCoordinator::refusedLocked(Code code, std::string message,
                                                                      Kind kind) const {
    return {code, value_, std::move(message), kind};
}

void ScreenCoordinator::reset() {
    std::lock_guard guard(lock_);
    value_.preferences = rebuiltPreferencesLocked();
    clearLocked(Phase::stopped);
    value_.stoppedByViewer = false;
}

ScreenTransition ScreenCoordinator::selectTargetFPS(std::int64_t fps) {
    std::lock_guard guard(lock_);
    if (!allowsSettings(value_.phase)) {
        return refusedLocked(Code::invalidState, "Stop Screen before changing Host frame rate.",
                             Kind::frameRateChangeRequiresStop);
    }
    if (!ScreenPreferences::isSupportedTargetFPS(fps)) {
        return refusedLocked(Code::invalidPreference, "Host Screen frame rate must be 30 FPS or 60 FPS.",
                             Kind::unsupportedFrameRate);
    }
    nextHostTargetFPS_ = fps;
    value_.preferences = rebuiltPreferencesLocked();
    clearLocked(Phase::stopped);
    return appliedLocked("Host Screen frame rate updated for the next Screen operation.");
}

ScreenTransition
ScreenCoordinator::configure(const DesktopWorkspaceSnapshot& workspace,
                                       ScreenMode mode,
                                       const std::optional<ScreenResolution>& resolution) {
    std::lock_guard guard(lock_);
    if (!isActive(workspace) || workspace.localRole != DesktopWorkspaceRole::host) {
        return refusedLocked(workspaceCode(workspace, DesktopWorkspaceRole::host),
                             "Only the active Host can configure Screen.", Kind::hostOnlyConfiguration);
    }
    if (!allowsSettings(value_.phase)) {
        return refusedLocked(Code::invalidState, "Stop Screen before changing Host display settings.",
                             Kind::displaySettingsChangeRequiresStop);
    }
    if (mode == ScreenMode::extend && !extendAvailable_) {
        return refusedLocked(Code::unsupportedMode, "Extend is unavailable on this runtime.",
                             Kind::extendUnavailable);
    }
    if (const auto failure = wireFailure([&] {
            value_.preferences = ScreenPreferences(mode, resolution, nextHostTargetFPS_);
        })) {
        return refusedLocked(Code::unsupportedMode, *failure, Kind::extendConfigurationFailed);
    }
    clearLocked(Phase::stopped);
    return appliedLocked("Host Screen preferences updated.");
}

ScreenCoordinator::Reservation
ScreenCoordinator::reserveHostStart(const DesktopWorkspaceSnapshot& workspace) {
    std::lock_guard guard(lock_);
    constexpr std::string_view hostRequired = "An exact active Host Workspace is required.";
    if (!isActive(workspace) || workspace.localRole != DesktopWorkspaceRole::host) {
        return refusedLocked(workspaceCode(workspace, DesktopWorkspaceRole::host),
                             std::string(hostRequired), Kind::hostWorkspaceRequired);
    }
    const auto lease = workspace.lease();
    if (!lease || !isFullLease(*lease)) {
        return refusedLocked(Code::invalidWorkspace, std::string(hostRequired), Kind::hostWorkspaceRequired);
    }
    if (!allowsSettings(value_.phase)) {
        return refusedLocked(Code::invalidState, "Screen is already starting or active.",
                             Kind::alreadyStartingOrActive);
    }
    value_.preferences = rebuiltPreferencesLocked();
    ScreenStartReservation reservation{std::string(ScreenStartReservation::idPrefix) +
                                                     platform::Uuid::random().lowercaseString(),
                                                 *lease, value_.preferences};
    clearLocked(Phase::starting);
    value_.reservation = reservation;
    return reservation;
}

ScreenTransition
ScreenCoordinator::completeHostStart(const std::string& reservationID,
                                               const ScreenOfferFrame& offer) {
    std::lock_guard guard(lock_);
    if (value_.phase != Phase::starting || !value_.reservation || value_.reservation->id != reservationID) {
        return refusedLocked(Code::staleOperation, "Screen start completion is stale.",
                             Kind::startCompletionStale);
    }
    if (const auto failure = wireFailure(
            [&] { ScreenWireValidator::validateOffer(offer, value_.reservation->workspace); })) {
        return refusedLocked(Code::staleOperation, *failure, Kind::startCompletionFailed);
    }
    value_.preferences = value_.reservation->preferences;
    recordOfferLocked(Phase::starting, offer);
    return appliedLocked("Screen media is ready; waiting for the Client's first rendered frame.");
}

ScreenTransition
ScreenCoordinator::acceptClientOffer(const ScreenOfferFrame& offer,
                                               const DesktopWorkspaceSnapshot& workspace) {
    std::lock_guard guard(lock_);
    constexpr std::string_view clientOnly = "Only the active Client can accept a Screen offer.";
    if (!isActive(workspace) || workspace.localRole != DesktopWorkspaceRole::client) {
        return refusedLocked(workspaceCode(workspace, DesktopWorkspaceRole::client),
                             std::string(clientOnly), Kind::clientOnlyOfferAcceptance);
    }
    const auto lease = workspace.lease();
    if (!lease) {
        return refusedLocked(Code::invalidWorkspace, std::string(clientOnly),
                             Kind::clientOnlyOfferAcceptance);
    }
    if (const auto failure =
            wireFailure([&] { ScreenWireValidator::validateOffer(offer, *lease); })) {
        return refusedLocked(Code::staleOperation, *failure, Kind::offerAcceptanceStale);
    }
    ScreenPreferences preferences;
    if (const auto failure = wireFailure([&] { preferences = preferencesOf(offer); })) {
        return refusedLocked(Code::unsupportedMode, *failure, Kind::offerAcceptanceFailed);
    }
    value_.preferences = preferences;
    recordOfferLocked(Phase::starting, offer);
    return appliedLocked(
        "Client accepted the exact Screen offer and is waiting for its first rendered frame.");
}

ScreenTransition
ScreenCoordinator::confirmFirstRenderedFrame(const ScreenStateFrame& state) {
    std::lock_guard guard(lock_);
    if (state.state != "active" || !value_.offer) {
        return refusedLocked(Code::staleOperation,
                             "First-render acknowledgement has no current Screen offer.",
                             Kind::firstRenderNoOffer);
    }
    if (const auto failure =
            wireFailure([&] { ScreenWireValidator::validateState(state, *value_.offer); })) {
        return refusedLocked(Code::staleOperation, *failure, Kind::firstRenderFailed);
    }
    if (value_.phase == Phase::active) {
        return appliedLocked("Duplicate first-render acknowledgement ignored.");
    }
    if (value_.phase != Phase::starting) {
        return refusedLocked(Code::invalidState,
                             "First-render acknowledgement is invalid after Screen teardown.",
                             Kind::firstRenderInvalidAfterTeardown);
    }
    value_.phase = Phase::active;
    value_.reservation.reset();
    value_.lastError.reset();
    return appliedLocked("Client rendered the first current Screen frame.");
}

ScreenTransition
ScreenCoordinator::replaceHostOfferForResume(const ScreenOfferFrame& offer,
                                                       const DesktopWorkspaceSnapshot& workspace) {
    std::lock_guard guard(lock_);
    const auto lease = workspace.lease();
    const bool owns = isActive(workspace) && workspace.localRole == DesktopWorkspaceRole::host && lease &&
                      value_.offer && (value_.phase == Phase::starting || value_.phase == Phase::active) &&
                      sameScreenOperation(offer, *value_.offer);
    if (!owns) {
        return refusedLocked(Code::staleOperation, "Screen resume offer does not own the retained operation.",
                             Kind::resumeOwnershipMismatch);
    }
    if (const auto failure =
            wireFailure([&] { ScreenWireValidator::validateOffer(offer, *lease); })) {
        return refusedLocked(Code::staleOperation, *failure, Kind::resumeFailed);
    }
    recordOfferLocked(Phase::starting, offer);
    return appliedLocked("Screen media resumed with a fresh stream generation.");
}

ScreenTransition ScreenCoordinator::beginStop(bool byViewer) {
    std::lock_guard guard(lock_);
    if (value_.phase != Phase::starting && value_.phase != Phase::active && value_.phase != Phase::degraded) {
        return refusedLocked(Code::invalidState, "There is no Screen operation to stop.",
                             Kind::noOperationToStop);
    }
    value_.phase = Phase::stopping; // reservation and offer stay: the completion needs the offer's identity
    value_.lastError.reset();
    value_.stoppedByViewer = byViewer;
    return appliedLocked("Screen is stopping.");
}

ScreenTransition
ScreenCoordinator::completeStop(const std::optional<std::string>& operationID,
                                          const std::exception* error) {
    std::lock_guard guard(lock_);
    if (operationID && value_.offer && value_.offer->screenOperationID != *operationID) {
        return refusedLocked(Code::staleOperation, "Screen stop completion belongs to an old operation.",
                             Kind::stopCompletionStale);
    }
    value_.preferences = rebuiltPreferencesLocked();
    if (error) {
        const std::string description = error->what();
        clearLocked(Phase::failed);
        value_.lastError = description;
        return {Code::invalidState, value_, "Screen operation failed: " + description,
                Kind::stopOperationFailed};
    }
    clearLocked(Phase::stopped);
    return appliedLocked("Screen stopped; Workspace remains active.");
}

} // namespace quandrel
