#pragma once

// A request's life after its admission: the frames that move it forward (the
// host's state as client, the client's confirmation as host, a cancellation and
// an end from either side), the rules that recognise frames arriving after the
// fact, why a request failed, and the user's decisions (allow, deny, confirm the
// code, cancel, end, the trusted devices).
//
// Its state is guarded by the service's lock (serviceLock()). Frames come on the
// connection's queue, decisions on their caller's thread. Locks, in order: the
// request decision lock, the screen start lifecycle lock, then serviceLock();
// nothing is emitted under the decision lock, and no handler runs under the others.

#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Connectivity/Pairing/PairingHost.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

class PairingDesk {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using ConnectionPointer = WorkspaceConnection::Pointer;

    // How long a pairing code is good for, on either side.
    static constexpr double pairingCodeLifetime = workspacePairingCodeLifetime;

    PairingDesk(WorkspaceRoomHost& host, PairingHost& pairing)
        : host_(host), pairing_(pairing) {}

    // The cause a host's ending answer ("cancelled", "expired", "invalid") names,
    // read from its own wording; unspecified for any other text.
    static WorkspaceOutcomeReason outcomeReasonOfHostAnswer(std::string_view state,
                                                               std::string_view message);
    // Frames that arrive after the fact.
    static bool isExactWorkspaceEndAcknowledgement(const WorkspaceStateFrame& frame,
                                                   const std::optional<WorkspaceLease>& recentlyEndedLease,
                                                   bool sameConnection);
    static bool
    shouldAbsorbRecentlyEndedWorkspaceError(const std::exception& error,
                                            const std::optional<WorkspaceLease>& recentlyEndedLease,
                                            bool sameConnection);

    // The request's frames, already bound to its connection; throw the refusals.
    void receiveState(const WorkspaceStateFrame& frame, const ConnectionPointer& connection);
    void receiveConfirmation(const WorkspaceConfirmFrame& frame,
                             const ConnectionPointer& connection);
    void receiveCancellation(const WorkspaceCancelFrame& frame);
    // `quit`: the peer said its application is quitting.
    void applyRemoteWorkspaceEnd(const std::string& sessionID, const std::string& connectionInstanceID,
                                 bool acknowledge, bool quit);
    // The client closes a request whose host it cannot believe.
    void failOutgoingRequestAsClient(const ConnectionPointer& connection, WorkspaceOutcome outcome,
                                     std::string_view reasonCode);

    // Keeps why the request failed, before the snapshot that shows it is published.
    void noteOutcomeReason(const std::optional<std::string>& requestID, WorkspaceOutcomeReason reason);
    std::optional<WorkspaceOutcomeReason> outcomeReason(const std::string& requestID) const;
    // Why a host that took this machine's connection closed it before answering: the
    // cool-down it told this machine, while it lasts, else that too many are asking.
    // `hostAnswered`: the host sent anything at all (a host under load still answers the
    // hello before it closes); without it nothing said the host was busy.
    WorkspaceOutcomeReason reasonOfCloseBeforeAnswer(const std::string& hostDeviceID,
                                                        bool hostAnswered) const;
    // Under serviceLock(): a new outgoing request starts its own pairing window.
    void forgetShownPairingCodeLocked() { clientPairingCodeShownAt_.reset(); }

    // The user's decisions.
    WorkspaceTransition allowIncomingRequest();
    WorkspaceTransition denyIncomingRequest();
    WorkspaceTransition confirmPairingAsClient();
    WorkspaceTransition cancelCurrentRequest();
    WorkspaceTransition endWorkspace();
    // Ends an active or recovering workspace; otherwise cancels the current request.
    WorkspaceTransition endOrCancelCurrent();
    std::vector<TrustedDevice> trustedDevices();
    bool revokeTrust(const std::string& deviceID);

    // No outcome reason, wait or shown code is remembered (WorkspaceService+Reset.cpp).
    void forgetSessionLocked();

private:
    // The host failed a request after a confirmation it could not accept.
    void failPairingAsHost(const DesktopWorkspaceSnapshot& snapshot, std::string_view reasonCode);

    WorkspaceRoomHost& host_;
    PairingHost& pairing_;

    // Guarded by host_.serviceLock().
    std::optional<std::pair<std::string, WorkspaceOutcomeReason>> lastOutcomeReason_; // by request
    std::optional<std::pair<std::string, TimePoint>> heldBackBy_; // the host that told a wait, and its end
    // The client's own pairing window: from when it first showed the code.
    std::optional<std::pair<std::string, TimePoint>> clientPairingCodeShownAt_; // request, instant
};

} // namespace quandrel
