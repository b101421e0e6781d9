#include "App/Presentation/Home/RequestOutcomeText.hpp"

#include "App/Text/Strings.hpp"

#include <algorithm>

namespace quandrel {

std::optional<RequestOutcomeText>
requestOutcomeText(WorkspaceOutcome outcome, const std::optional<WorkspaceOutcomeReason>& reason,
                   const std::string& peerInSentence) {
    using O = WorkspaceOutcome;
    using C = WorkspaceOutcomeCause;
    using T = RequestOutcomeText;
    if (outcome == O::failed && reason) {
        switch (reason->cause) {
        case C::unspecified:
            break;
        case C::hostSkippedPairing:
            return T{Strings::outcomeHostSkippedPairingStatus(),
                     Strings::outcomeHostSkippedPairingTitle(),
                     Strings::outcomeHostSkippedPairingDetail()};
        case C::pairingCodeMismatch:
            return T{Strings::outcomeCodeMismatchStatus(), Strings::outcomeCodeMismatchTitle(),
                     Strings::outcomeCodeMismatchDetail()};
        case C::heldBack:
            return T{Strings::outcomeHeldBackStatus(), Strings::outcomeHeldBackTitle(),
                     Strings::outcomeHeldBackDetail(std::max(1, reason->retryAfterSeconds.value_or(60)))};
        case C::pairingPaused:
            return T{Strings::outcomePairingPausedStatus(), Strings::outcomePairingPausedTitle(),
                     Strings::outcomePairingPausedDetail()};
        case C::requestExpired:
            return T{Strings::outcomeRequestExpiredStatus(), Strings::outcomeRequestExpiredTitle(),
                     Strings::outcomeRequestExpiredDetail()};
        case C::connectionLost:
            return T{Strings::outcomeConnectionLostStatus(), Strings::outcomeConnectionLostTitle(),
                     Strings::outcomeConnectionLostDetail()};
        case C::networkUnavailable:
            return T{Strings::outcomeNoNetworkStatus(), Strings::outcomeNoNetworkTitle(),
                     Strings::outcomeNoNetworkDetail()};
        case C::invitationUnavailable:
            return T{Strings::outcomeInvitationUnavailableStatus(),
                     Strings::outcomeInvitationUnavailableTitle(),
                     Strings::outcomeInvitationUnavailableDetail()};
        case C::requestWithdrawn:
            return T{Strings::outcomeRequestWithdrawnStatus(), Strings::outcomeRequestWithdrawnTitle(),
                     Strings::outcomeRequestWithdrawnDetail()};
        case C::hostUnderLoad:
            return T{Strings::outcomeHostUnderLoadStatus(), Strings::outcomeHostUnderLoadTitle(),
                     Strings::outcomeHostUnderLoadDetail()};
        case C::hostUnreachable:
            return T{Strings::outcomeHostUnreachableStatus(),
                     Strings::outcomeHostUnreachableTitle(
                         peerInSentence.empty() ? Strings::peerFallbackName() : peerInSentence),
                     Strings::outcomeHostUnreachableDetail()};
        case C::hostDidNotAnswer:
            return T{Strings::outcomeNoAnswerStatus(), Strings::outcomeNoAnswerTitle(),
                     Strings::outcomeNoAnswerDetail()};
        case C::hostReason:
        case C::hostAnsweringRequest:
            break;
        case C::endedByPeer:
        case C::peerQuit:
        case C::peerClosed:
            break; // an established workspace's end: workspaceEndText
        }
    }
    // Busy because of another device's request: in this side's words. Any other reason
    // keeps the fixed busy texts, the host's own words only quoted after them, never as
    // the title.
    if (outcome == O::busy && reason && reason->cause == C::hostAnsweringRequest) {
        return T{Strings::outcomeAnsweringRequestStatus(), Strings::outcomeAnsweringRequestTitle(),
                 Strings::outcomeAnsweringRequestDetail()};
    }
    if (outcome == O::busy && reason && reason->cause == C::hostReason && reason->hostMessage) {
        return T{Strings::outcomeBusyStatus(), Strings::outcomeBusyTitle(),
                 Strings::outcomeBusyDetail() + " " +
                     Strings::outcomeBusyHostWords(*reason->hostMessage)};
    }
    switch (outcome) {
    case O::none:
    case O::cancelled:
    case O::ended:
        return std::nullopt;
    case O::denied:
        return T{Strings::outcomeDeniedStatus(), Strings::outcomeDeniedTitle(),
                 Strings::outcomeDeniedDetail()};
    case O::busy:
        return T{Strings::outcomeBusyStatus(), Strings::outcomeBusyTitle(),
                 Strings::outcomeBusyDetail()};
    case O::expired:
        return T{Strings::outcomeExpiredStatus(), Strings::outcomeExpiredTitle(),
                 Strings::outcomeExpiredDetail()};
    case O::failed:
        return T{Strings::outcomeFailedStatus(), Strings::outcomeFailedTitle(),
                 Strings::outcomeFailedDetail()};
    case O::identityChanged:
        return T{Strings::outcomeIdentityChangedStatus(), Strings::outcomeIdentityChangedTitle(),
                 Strings::outcomeIdentityChangedDetail()};
    }
    return std::nullopt;
}

RequestOutcomeText workspaceEndText(WorkspaceOutcomeCause cause, const std::string& peerInSentence) {
    using C = WorkspaceOutcomeCause;
    switch (cause) {
    case C::endedByPeer:
        return {Strings::connectionEnded(), Strings::resultRemoteEndedTitle(peerInSentence),
                Strings::workspaceClosedDetail()};
    case C::peerQuit:
        return {Strings::connectionEnded(), Strings::resultPeerQuitTitle(peerInSentence),
                Strings::resultPeerQuitDetail()};
    case C::peerClosed:
        return {Strings::connectionEnded(), Strings::resultPeerClosedTitle(peerInSentence),
                Strings::resultPeerClosedDetail()};
    case C::connectionLost:
        // The link went, not the connection's validity: there is nothing left to end. The
        // card says which device was lost and that the workspace is over.
        return {Strings::outcomeConnectionLostStatus(),
                Strings::resultConnectionLostTitle(peerInSentence),
                Strings::resultConnectionLostDetail()};
    default:
        return {Strings::resultDisconnectedEyebrow(), Strings::resultDisconnectedTitle(),
                Strings::resultDisconnectedDetail()};
    }
}

} // namespace quandrel
