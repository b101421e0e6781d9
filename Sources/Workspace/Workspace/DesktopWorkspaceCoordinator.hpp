#pragma once

#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// The single owner of the state of the one workspace this device takes part in.
// Every operation checks that the call belongs to the exact request or session
// the snapshot holds, applies at most one change (raising stateVersion by one)
// and answers a transition; a refused call changes nothing. Thread-safe; its lock
// is always the last one taken and is held only around the snapshot and the
// identifier factory.
class DesktopWorkspaceCoordinator {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // Trims the local device identifier; throws WorkspaceContractError::emptyValue("local device ID")
    // when nothing is left. A null factory means UUIDMacWorkspaceIDFactory, an empty clock the system clock.
    DesktopWorkspaceCoordinator(std::string_view localDeviceID,
                                   std::shared_ptr<WorkspaceIDFactory> idFactory, Clock now = {});

    DesktopWorkspaceCoordinator(const DesktopWorkspaceCoordinator&) = delete;
    DesktopWorkspaceCoordinator& operator=(const DesktopWorkspaceCoordinator&) = delete;

    DesktopWorkspaceSnapshot current() const;
    // The same, shared: made once per change, so a reader of every chunk takes a
    // reference rather than a copy.
    std::shared_ptr<const DesktopWorkspaceSnapshot> currentShared() const;
    // What `read` finds in the current snapshot, without a copy of it: `read` runs
    // with the coordinator locked, so it must not call back into it.
    template <class Read> auto inspect(Read&& read) const {
        std::lock_guard guard(lock_);
        return read(static_cast<const DesktopWorkspaceSnapshot&>(snapshot_));
    }

    // Host side.
    WorkspaceTransition receiveIncomingRequest(const WorkspacePeer& client,
                                                  const WorkspaceEndpointContract& endpoint,
                                                  std::string_view requestID, bool requiresPairing,
                                                  std::optional<WorkspaceEntryIntent> journeyHint);
    WorkspaceTransition attachPairingChallenge(std::string_view challenge, TimePoint expiresAt,
                                                  std::string_view requestID);
    WorkspaceTransition approveIncomingRequest(std::string_view requestID);
    WorkspaceTransition denyIncomingRequest(std::string_view requestID);
    WorkspaceTransition observeClientConfirmation(std::string_view requestID);
    // Cancels an incoming pairing request that still awaits the host's answer
    // (a trusted device's request takes its place); refused once it was
    // approved, or when the request needs no pairing.
    WorkspaceTransition withdrawUnapprovedPairingRequest(std::string_view requestID);

    // Client side.
    WorkspaceTransition beginOutgoingRequest(const WorkspacePeer& host,
                                                const WorkspaceEndpointContract& endpoint,
                                                bool requiresPairing,
                                                std::optional<WorkspaceEntryIntent> journeyHint,
                                                std::optional<std::string_view> requestID = std::nullopt);
    WorkspaceTransition observeHostPending(std::string_view requestID, bool requiresPairing,
                                              std::optional<std::string_view> challenge,
                                              std::optional<TimePoint> expiresAt);
    WorkspaceTransition observeHostApproval(std::string_view requestID, std::string_view sessionID,
                                               std::string_view connectionInstanceID);
    WorkspaceTransition observeDenial(std::string_view requestID);
    WorkspaceTransition confirmPairingAsClient(std::string_view requestID);
    WorkspaceTransition observeHostActivation(std::string_view requestID,
                                                 std::optional<std::string_view> sessionID,
                                                 std::optional<std::string_view> connectionInstanceID);

    // Either side.
    WorkspaceTransition cancelRequest(std::string_view requestID);
    // Only busy, failed and identityChanged finish a request as a failure.
    WorkspaceTransition failRequest(std::string_view requestID, WorkspaceOutcome outcome);
    WorkspaceTransition markConnectionLost(std::string_view sessionID,
                                              std::string_view connectionInstanceID);
    WorkspaceTransition resumeConnection(std::string_view sessionID,
                                            std::string_view previousConnectionInstanceID,
                                            std::string_view newConnectionInstanceID);
    WorkspaceTransition endWorkspace(std::string_view sessionID, std::string_view connectionInstanceID);
    // Back to idle with no outcome, as made, for a service that is reset; the state
    // version goes on rising, so no earlier state can pass for a newer one.
    void restart();

private:
    // All below run with lock_ held.
    WorkspaceTransition refuse(WorkspaceTransitionCode code, std::string_view message) const;
    WorkspaceTransition apply(DesktopWorkspaceSnapshot next, std::string_view message);
    WorkspaceTransition reset(WorkspaceOutcome outcome, std::string_view message);
    bool requestMatches(std::string_view requestID) const;
    bool isExactSession(std::string_view sessionID, std::string_view connectionInstanceID) const;
    bool hasValidAttachedChallenge() const;
    WorkspaceTransition completeBeforeActivation(std::string_view requestID, DesktopWorkspaceRole role);

    mutable std::mutex lock_;
    std::shared_ptr<WorkspaceIDFactory> idFactory_;
    Clock now_;
    DesktopWorkspaceSnapshot snapshot_;
    mutable std::shared_ptr<const DesktopWorkspaceSnapshot> shared_; // of snapshot_; reset when it changes
};

} // namespace quandrel
