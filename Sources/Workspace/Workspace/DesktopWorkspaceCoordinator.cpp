#include "Workspace/Workspace/DesktopWorkspaceCoordinator.hpp"

#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

using Code = WorkspaceTransitionCode;
using Status = DesktopWorkspaceStatus;
using Role = DesktopWorkspaceRole;

// Trimmed text; empty counts as absent.
std::optional<std::string> normalized(std::string_view text) {
    std::string trimmed = platform::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

std::optional<std::string> normalized(std::optional<std::string_view> text) {
    return text ? normalized(*text) : std::nullopt;
}

constexpr std::string_view busyMessage = "This device already owns a Workspace request.";
constexpr std::string_view useEndMessage = "Use End Workspace after activation.";

} // namespace

DesktopWorkspaceCoordinator::DesktopWorkspaceCoordinator(
    std::string_view localDeviceID, std::shared_ptr<WorkspaceIDFactory> idFactory, Clock now)
    : idFactory_(idFactory ? std::move(idFactory) : std::make_shared<UUIDMacWorkspaceIDFactory>()),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      snapshot_(DesktopWorkspaceSnapshot::idle(
          WorkspacePeer::required(localDeviceID, "local device ID"), 0, WorkspaceOutcome::none)) {}

DesktopWorkspaceSnapshot DesktopWorkspaceCoordinator::current() const {
    std::lock_guard guard(lock_);
    return snapshot_;
}

std::shared_ptr<const DesktopWorkspaceSnapshot> DesktopWorkspaceCoordinator::currentShared() const {
    std::lock_guard guard(lock_);
    if (!shared_) {
        shared_ = std::make_shared<const DesktopWorkspaceSnapshot>(snapshot_);
    }
    return shared_;
}

// ---- Shared rules (lock held) ----

WorkspaceTransition DesktopWorkspaceCoordinator::refuse(WorkspaceTransitionCode code,
                                                              std::string_view message) const {
    return WorkspaceTransition{code, snapshot_, std::string(message)};
}

WorkspaceTransition DesktopWorkspaceCoordinator::apply(DesktopWorkspaceSnapshot next,
                                                             std::string_view message) {
    next.stateVersion = snapshot_.stateVersion + 1;
    next.lastOutcome = WorkspaceOutcome::none;
    snapshot_ = std::move(next);
    shared_.reset();
    return WorkspaceTransition{Code::applied, snapshot_, std::string(message)};
}

WorkspaceTransition DesktopWorkspaceCoordinator::reset(WorkspaceOutcome outcome,
                                                             std::string_view message) {
    snapshot_ =
        DesktopWorkspaceSnapshot::idle(snapshot_.localDeviceID, snapshot_.stateVersion + 1, outcome);
    shared_.reset();
    return WorkspaceTransition{Code::applied, snapshot_, std::string(message)};
}

void DesktopWorkspaceCoordinator::restart() {
    std::lock_guard guard(lock_);
    (void)reset(WorkspaceOutcome::none, {});
}

bool DesktopWorkspaceCoordinator::requestMatches(std::string_view requestID) const {
    const auto given = normalized(requestID);
    return given && snapshot_.requestID && *given == *snapshot_.requestID;
}

bool DesktopWorkspaceCoordinator::isExactSession(std::string_view sessionID,
                                                    std::string_view connectionInstanceID) const {
    const auto session = normalized(sessionID);
    const auto connection = normalized(connectionInstanceID);
    return session && connection && snapshot_.sessionID && snapshot_.connectionInstanceID &&
           *session == *snapshot_.sessionID && *connection == *snapshot_.connectionInstanceID;
}

bool DesktopWorkspaceCoordinator::hasValidAttachedChallenge() const {
    // An expiry equal to now is already over.
    return snapshot_.pairingChallenge && normalizedPairingChallenge(*snapshot_.pairingChallenge) &&
           snapshot_.pairingExpiresAt && *snapshot_.pairingExpiresAt > now_();
}

// ---- Host side ----

WorkspaceTransition DesktopWorkspaceCoordinator::receiveIncomingRequest(
    const WorkspacePeer& client, const WorkspaceEndpointContract& endpoint, std::string_view requestID,
    bool requiresPairing, std::optional<WorkspaceEntryIntent> journeyHint) {
    std::lock_guard guard(lock_);
    constexpr std::string_view routeMessage =
        "The incoming request does not name this exact Host and Client.";
    if (snapshot_.status != Status::idle) {
        return refuse(Code::busy, busyMessage);
    }
    if (client.deviceID() == snapshot_.localDeviceID || endpoint.hostDeviceID() != snapshot_.localDeviceID) {
        return refuse(Code::invalidRoute, routeMessage);
    }
    const auto request = normalized(requestID);
    if (!request) {
        return refuse(Code::invalidRoute, routeMessage);
    }
    auto next = DesktopWorkspaceSnapshot::idle(snapshot_.localDeviceID, 0, WorkspaceOutcome::none);
    next.status = Status::incoming;
    next.localRole = Role::host;
    next.peer = client;
    next.hostDeviceID = snapshot_.localDeviceID;
    next.clientDeviceID = client.deviceID();
    next.requestID = request;
    next.journeyHint = journeyHint;
    next.endpoint = endpoint;
    next.requiresPairing = requiresPairing;
    return apply(std::move(next), "Incoming Workspace request now owns this device.");
}

WorkspaceTransition DesktopWorkspaceCoordinator::attachPairingChallenge(std::string_view challenge,
                                                                              TimePoint expiresAt,
                                                                              std::string_view requestID) {
    std::lock_guard guard(lock_);
    if (!requestMatches(requestID)) {
        return refuse(Code::staleRequest, "The pairing challenge belongs to a stale request.");
    }
    if (!snapshot_.requiresPairing ||
        (snapshot_.status != Status::incoming && snapshot_.status != Status::awaitingHostApproval)) {
        return refuse(Code::invalidState, "A pairing challenge is not valid in the current state.");
    }
    const auto normalizedChallenge = normalizedPairingChallenge(challenge);
    if (!normalizedChallenge || !(expiresAt > now_())) {
        return refuse(Code::invalidState, "The pairing challenge is invalid or expired.");
    }
    auto next = snapshot_;
    next.pairingChallenge = normalizedChallenge;
    next.pairingExpiresAt = expiresAt;
    return apply(std::move(next), "The exact pairing challenge is attached to the request.");
}

WorkspaceTransition DesktopWorkspaceCoordinator::approveIncomingRequest(std::string_view requestID) {
    std::lock_guard guard(lock_);
    if (!requestMatches(requestID)) {
        return refuse(Code::staleRequest, "The Host decision belongs to a stale request.");
    }
    if (snapshot_.localRole != Role::host) {
        return refuse(Code::wrongRole, "Only the current Host can allow this request.");
    }
    if (snapshot_.status != Status::incoming) {
        return refuse(Code::invalidState, "The request is no longer awaiting a Host decision.");
    }
    if (snapshot_.requiresPairing && !hasValidAttachedChallenge()) {
        return refuse(Code::invalidState, "The Host cannot allow before a valid shared challenge exists.");
    }
    // Identifiers are made before anything changes, so a failing factory leaves the snapshot as it was.
    auto next = snapshot_;
    next.sessionID = idFactory_->newSessionID();
    next.connectionInstanceID = idFactory_->newConnectionInstanceID();
    next.hostApproved = true;
    if (next.requiresPairing) {
        next.status = Status::awaitingClientConfirmation;
    } else {
        next.clientConfirmed = true;
        next.status = Status::active;
    }
    return apply(std::move(next), "The Host allowed this exact Workspace request.");
}

WorkspaceTransition
DesktopWorkspaceCoordinator::completeBeforeActivation(std::string_view requestID,
                                                         DesktopWorkspaceRole role) {
    std::lock_guard guard(lock_);
    if (!requestMatches(requestID)) {
        return refuse(Code::staleRequest, "The completion belongs to a stale request.");
    }
    if (snapshot_.localRole != role) {
        return refuse(Code::wrongRole, "The current role cannot apply this completion.");
    }
    if (snapshot_.status == Status::active) {
        return refuse(Code::invalidState, useEndMessage);
    }
    return reset(WorkspaceOutcome::denied, "The Host denied this request.");
}

WorkspaceTransition DesktopWorkspaceCoordinator::denyIncomingRequest(std::string_view requestID) {
    return completeBeforeActivation(requestID, Role::host);
}

WorkspaceTransition
DesktopWorkspaceCoordinator::withdrawUnapprovedPairingRequest(std::string_view requestID) {
    std::lock_guard guard(lock_);
    if (!requestMatches(requestID)) {
        return refuse(Code::staleRequest, "The withdrawal belongs to a stale request.");
    }
    if (snapshot_.localRole != Role::host) {
        return refuse(Code::wrongRole, "Only the current Host can withdraw an incoming request.");
    }
    if (snapshot_.status != Status::incoming || snapshot_.hostApproved || !snapshot_.requiresPairing) {
        return refuse(Code::invalidState, "Only an unapproved pairing request can be withdrawn.");
    }
    return reset(WorkspaceOutcome::cancelled, "The Host withdrew this pairing request.");
}

WorkspaceTransition DesktopWorkspaceCoordinator::observeClientConfirmation(std::string_view requestID) {
    std::lock_guard guard(lock_);
    if (!requestMatches(requestID)) {
        return refuse(Code::staleRequest, "The Client confirmation belongs to a stale request.");
    }
    if (snapshot_.localRole != Role::host) {
        return refuse(Code::wrongRole, "Only the current Host can observe Client confirmation.");
    }
    if (snapshot_.status != Status::awaitingClientConfirmation || !snapshot_.hostApproved ||
        !hasValidAttachedChallenge()) {
        return refuse(Code::invalidState, "The exact pairing request is not ready for Client confirmation.");
    }
    auto next = snapshot_;
    next.clientConfirmed = true;
    next.status = Status::active;
    return apply(std::move(next), "The Client confirmation activated this Workspace.");
}

// ---- Client side ----

WorkspaceTransition DesktopWorkspaceCoordinator::beginOutgoingRequest(
    const WorkspacePeer& host, const WorkspaceEndpointContract& endpoint, bool requiresPairing,
    std::optional<WorkspaceEntryIntent> journeyHint, std::optional<std::string_view> requestID) {
    std::lock_guard guard(lock_);
    constexpr std::string_view routeMessage =
        "The selected Host route does not match the exact peer identity.";
    if (snapshot_.status != Status::idle) {
        return refuse(Code::busy, busyMessage);
    }
    // Only computers can host a workspace.
    if (host.platform() == WorkspacePlatform::iPadOS || host.platform() == WorkspacePlatform::android ||
        host.deviceID() == snapshot_.localDeviceID || endpoint.hostDeviceID() != host.deviceID()) {
        return refuse(Code::invalidRoute, routeMessage);
    }
    std::string request;
    if (requestID) {
        auto given = normalized(*requestID);
        if (!given) {
            return refuse(Code::invalidRoute, "The discovery request id is invalid.");
        }
        request = std::move(*given);
    } else {
        request = idFactory_->newRequestID();
    }
    auto next = DesktopWorkspaceSnapshot::idle(snapshot_.localDeviceID, 0, WorkspaceOutcome::none);
    next.status = Status::awaitingHostApproval;
    next.localRole = Role::client;
    next.peer = host;
    next.hostDeviceID = host.deviceID();
    next.clientDeviceID = snapshot_.localDeviceID;
    next.requestID = std::move(request);
    next.journeyHint = journeyHint;
    next.endpoint = endpoint;
    next.requiresPairing = requiresPairing;
    return apply(std::move(next), "Outgoing Workspace request now owns this device.");
}

WorkspaceTransition
DesktopWorkspaceCoordinator::observeHostPending(std::string_view requestID, bool requiresPairing,
                                                   std::optional<std::string_view> challenge,
                                                   std::optional<TimePoint> expiresAt) {
    std::lock_guard guard(lock_);
    constexpr std::string_view appliedMessage = "The exact Host pending state was applied.";
    if (!requestMatches(requestID)) {
        return refuse(Code::staleRequest, "The Host pending state belongs to a stale request.");
    }
    if (snapshot_.localRole != Role::client) {
        return refuse(Code::wrongRole, "Only the requesting Client can observe Host pending state.");
    }
    if (snapshot_.status != Status::awaitingHostApproval) {
        return refuse(Code::invalidState, "The Client is no longer awaiting Host approval.");
    }
    auto next = snapshot_;
    if (!requiresPairing) {
        next.requiresPairing = false;
        next.pairingChallenge.reset();
        next.pairingExpiresAt.reset();
        return apply(std::move(next), appliedMessage);
    }
    const auto normalizedChallenge = challenge ? normalizedPairingChallenge(*challenge) : std::nullopt;
    if (!normalizedChallenge || !expiresAt || !(*expiresAt > now_())) {
        return refuse(Code::invalidState, "Host pending pairing state is invalid or expired.");
    }
    next.requiresPairing = true;
    next.pairingChallenge = normalizedChallenge;
    next.pairingExpiresAt = expiresAt;
    return apply(std::move(next), appliedMessage);
}

WorkspaceTransition
DesktopWorkspaceCoordinator::observeHostApproval(std::string_view requestID, std::string_view sessionID,
                                                    std::string_view connectionInstanceID) {
    std::lock_guard guard(lock_);
    if (!requestMatches(requestID)) {
        return refuse(Code::staleRequest, "The Host approval belongs to a stale request.");
    }
    if (snapshot_.localRole != Role::client) {
        return refuse(Code::wrongRole, "Only the requesting Client can observe Host approval.");
    }
    if (snapshot_.status != Status::awaitingHostApproval) {
        return refuse(Code::invalidState, "The Client is no longer awaiting Host approval.");
    }
    auto session = normalized(sessionID);
    auto connection = normalized(connectionInstanceID);
    if (!session || !connection) {
        return refuse(Code::invalidRoute,
                      "Host approval must include exact session and connection ownership.");
    }
    if (snapshot_.requiresPairing && !hasValidAttachedChallenge()) {
        return refuse(Code::invalidState,
                      "The Client cannot confirm before the shared challenge is present.");
    }
    auto next = snapshot_;
    next.hostApproved = true;
    next.sessionID = std::move(session);
    next.connectionInstanceID = std::move(connection);
    if (next.requiresPairing) {
        next.status = Status::awaitingClientConfirmation;
    } else {
        next.clientConfirmed = true;
        next.status = Status::active;
    }
    return apply(std::move(next), "The exact Host approval was applied.");
}

WorkspaceTransition DesktopWorkspaceCoordinator::observeDenial(std::string_view requestID) {
    return completeBeforeActivation(requestID, Role::client);
}

WorkspaceTransition DesktopWorkspaceCoordinator::confirmPairingAsClient(std::string_view requestID) {
    std::lock_guard guard(lock_);
    if (!requestMatches(requestID)) {
        return refuse(Code::staleRequest, "The Client confirmation belongs to a stale request.");
    }
    if (snapshot_.localRole != Role::client) {
        return refuse(Code::wrongRole, "Only the requesting Client can confirm pairing.");
    }
    if (snapshot_.status != Status::awaitingClientConfirmation || !snapshot_.hostApproved ||
        !hasValidAttachedChallenge()) {
        return refuse(Code::invalidState, "Host Allow and a valid shared challenge are required first.");
    }
    auto next = snapshot_;
    next.clientConfirmed = true;
    next.status = Status::awaitingHostActivation;
    return apply(std::move(next),
                 "The Client confirmed the exact shared challenge and is waiting for Host activation.");
}

WorkspaceTransition
DesktopWorkspaceCoordinator::observeHostActivation(std::string_view requestID,
                                                      std::optional<std::string_view> sessionID,
                                                      std::optional<std::string_view> connectionInstanceID) {
    std::lock_guard guard(lock_);
    if (!requestMatches(requestID)) {
        return refuse(Code::staleRequest, "The Host activation belongs to a stale request.");
    }
    if (snapshot_.localRole != Role::client) {
        return refuse(Code::wrongRole, "Only the requesting Client can observe Host activation.");
    }
    if (snapshot_.status != Status::awaitingHostActivation || !snapshot_.hostApproved ||
        !snapshot_.clientConfirmed || normalized(sessionID) != snapshot_.sessionID ||
        normalized(connectionInstanceID) != snapshot_.connectionInstanceID || !hasValidAttachedChallenge()) {
        return refuse(Code::invalidState,
                      "Host activation must acknowledge the exact confirmed pairing owner.");
    }
    auto next = snapshot_;
    next.status = Status::active;
    return apply(std::move(next), "The Host committed trust and activated this Workspace.");
}

// ---- Either side ----

WorkspaceTransition DesktopWorkspaceCoordinator::cancelRequest(std::string_view requestID) {
    std::lock_guard guard(lock_);
    if (!requestMatches(requestID)) {
        return refuse(Code::staleRequest, "The cancellation belongs to a stale request.");
    }
    if (snapshot_.status == Status::active) {
        return refuse(Code::invalidState, useEndMessage);
    }
    return reset(WorkspaceOutcome::cancelled, "The exact Workspace request was cancelled.");
}

WorkspaceTransition DesktopWorkspaceCoordinator::failRequest(std::string_view requestID,
                                                                   WorkspaceOutcome outcome) {
    std::lock_guard guard(lock_);
    if (!requestMatches(requestID)) {
        return refuse(Code::staleRequest, "The failure belongs to a stale request.");
    }
    if (snapshot_.status == Status::active) {
        return refuse(Code::invalidState, useEndMessage);
    }
    if (outcome != WorkspaceOutcome::busy && outcome != WorkspaceOutcome::failed &&
        outcome != WorkspaceOutcome::identityChanged) {
        return refuse(Code::invalidState, "Unsupported request failure outcome.");
    }
    return reset(outcome, "The exact Workspace request failed safely.");
}

WorkspaceTransition
DesktopWorkspaceCoordinator::markConnectionLost(std::string_view sessionID,
                                                   std::string_view connectionInstanceID) {
    std::lock_guard guard(lock_);
    if (!isExactSession(sessionID, connectionInstanceID)) {
        return refuse(Code::staleSession, "The disconnect belongs to a stale Workspace connection.");
    }
    if (snapshot_.status != Status::active) {
        return refuse(Code::invalidState, "Only an active Workspace can enter recovery.");
    }
    auto next = snapshot_;
    next.status = Status::recovering;
    return apply(std::move(next), "The current Workspace entered recovery.");
}

WorkspaceTransition
DesktopWorkspaceCoordinator::resumeConnection(std::string_view sessionID,
                                                 std::string_view previousConnectionInstanceID,
                                                 std::string_view newConnectionInstanceID) {
    std::lock_guard guard(lock_);
    if (!isExactSession(sessionID, previousConnectionInstanceID)) {
        return refuse(Code::staleSession, "The recovery completion belongs to a stale Workspace connection.");
    }
    // Compared with the stored instance, so spaces around the previous identifier cannot pass off the
    // same instance as a fresh one.
    auto fresh = normalized(newConnectionInstanceID);
    if (snapshot_.status != Status::recovering || !fresh || *fresh == *snapshot_.connectionInstanceID) {
        return refuse(Code::invalidState, "Recovery requires a fresh connection instance.");
    }
    auto next = snapshot_;
    next.connectionInstanceID = std::move(fresh);
    next.status = Status::active;
    return apply(std::move(next), "The Workspace resumed with a fresh connection owner.");
}

WorkspaceTransition DesktopWorkspaceCoordinator::endWorkspace(std::string_view sessionID,
                                                                    std::string_view connectionInstanceID) {
    std::lock_guard guard(lock_);
    if (!isExactSession(sessionID, connectionInstanceID)) {
        return refuse(Code::staleSession, "The end request belongs to a stale Workspace connection.");
    }
    if (snapshot_.status != Status::active && snapshot_.status != Status::recovering) {
        return refuse(Code::invalidState, "There is no active Workspace to end.");
    }
    return reset(WorkspaceOutcome::ended, "The exact Workspace ended.");
}

} // namespace quandrel
