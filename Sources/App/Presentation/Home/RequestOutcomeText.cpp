#include "QuandrelMacApp/Presentation/Home/MacRequestOutcomeText.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <algorithm>

namespace quandrel {

std::optional<MacRequestOutcomeText>
requestOutcomeText(MacWorkspaceOutcome outcome, const std::optional<MacWorkspaceOutcomeReason>& reason,
                   const std::string& peerInSentence) {
    using O = MacWorkspaceOutcome;
    using C = MacWorkspaceOutcomeCause;
    using T = MacRequestOutcomeText;
    if (outcome == O::failed && reason) {
        switch (reason->cause) {
        case C::unspecified:
            break;
        case C::hostSkippedPairing:
            return T{MacStrings::outcomeHostSkippedPairingStatus(),
                     MacStrings::outcomeHostSkippedPairingTitle(),
                     MacStrings::outcomeHostSkippedPairingDetail()};
        case C::pairingCodeMismatch:
            return T{MacStrings::outcomeCodeMismatchStatus(), MacStrings::outcomeCodeMismatchTitle(),
                     MacStrings::outcomeCodeMismatchDetail()};
        case C::heldBack:
            return T{MacStrings::outcomeHeldBackStatus(), MacStrings::outcomeHeldBackTitle(),
                     MacStrings::outcomeHeldBackDetail(std::max(1, reason->retryAfterSeconds.value_or(60)))};
        case C::pairingPaused:
            return T{MacStrings::outcomePairingPausedStatus(), MacStrings::outcomePairingPausedTitle(),
                     MacStrings::outcomePairingPausedDetail()};
        case C::requestExpired:
            return T{MacStrings::outcomeRequestExpiredStatus(), MacStrings::outcomeRequestExpiredTitle(),
                     MacStrings::outcomeRequestExpiredDetail()};
        case C::connectionLost:
            return T{MacStrings::outcomeConnectionLostStatus(), MacStrings::outcomeConnectionLostTitle(),
                     MacStrings::outcomeConnectionLostDetail()};
        case C::networkUnavailable:
            return T{MacStrings::outcomeNoNetworkStatus(), MacStrings::outcomeNoNetworkTitle(),
                     MacStrings::outcomeNoNetworkDetail()};
        case C::invitationUnavailable:
            return T{MacStrings::outcomeInvitationUnavailableStatus(),
                     MacStrings::outcomeInvitationUnavailableTitle(),
                     MacStrings::outcomeInvitationUnavailableDetail()};
        case C::requestWithdrawn:
            return T{MacStrings::outcomeRequestWithdrawnStatus(), MacStrings::outcomeRequestWithdrawnTitle(),
                     MacStrings::outcomeRequestWithdrawnDetail()};
        case C::hostUnderLoad:
            return T{MacStrings::outcomeHostUnderLoadStatus(), MacStrings::outcomeHostUnderLoadTitle(),
                     MacStrings::outcomeHostUnderLoadDetail()};
        case C::hostUnreachable:
            return T{MacStrings::outcomeHostUnreachableStatus(),
                     MacStrings::outcomeHostUnreachableTitle(
                         peerInSentence.empty() ? MacStrings::peerFallbackName() : peerInSentence),
                     MacStrings::outcomeHostUnreachableDetail()};
        case C::hostDidNotAnswer:
            return T{MacStrings::outcomeNoAnswerStatus(), MacStrings::outcomeNoAnswerTitle(),
                     MacStrings::outcomeNoAnswerDetail()};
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
        return T{MacStrings::outcomeAnsweringRequestStatus(), MacStrings::outcomeAnsweringRequestTitle(),
                 MacStrings::outcomeAnsweringRequestDetail()};
    }
    if (outcome == O::busy && reason && reason->cause == C::hostReason && reason->hostMessage) {
        return T{MacStrings::outcomeBusyStatus(), MacStrings::outcomeBusyTitle(),
                 MacStrings::outcomeBusyDetail() + " " +
                     MacStrings::outcomeBusyHostWords(*reason->hostMessage)};
    }
    switch (outcome) {
    case O::none:
    case O::cancelled:
    case O::ended:
        return std::nullopt;
    case O::denied:
        return T{MacStrings::outcomeDeniedStatus(), MacStrings::outcomeDeniedTitle(),
                 MacStrings::outcomeDeniedDetail()};
    case O::busy:
        return T{MacStrings::outcomeBusyStatus(), MacStrings::outcomeBusyTitle(),
                 MacStrings::outcomeBusyDetail()};
    case O::expired:
        return T{MacStrings::outcomeExpiredStatus(), MacStrings::outcomeExpiredTitle(),
                 MacStrings::outcomeExpiredDetail()};
    case O::failed:
        return T{MacStrings::outcomeFailedStatus(), MacStrings::outcomeFailedTitle(),
                 MacStrings::outcomeFailedDetail()};
    case O::identityChanged:
        return T{MacStrings::outcomeIdentityChangedStatus(), MacStrings::outcomeIdentityChangedTitle(),
                 MacStrings::outcomeIdentityChangedDetail()};
    }
    return std::nullopt;
}

MacRequestOutcomeText workspaceEndText(MacWorkspaceOutcomeCause cause, const std::string& peerInSentence) {
    using C = MacWorkspaceOutcomeCause;
    switch (cause) {
    case C::endedByPeer:
        return {MacStrings::connectionEnded(), MacStrings::resultRemoteEndedTitle(peerInSentence),
                MacStrings::workspaceClosedDetail()};
    case C::peerQuit:
        return {MacStrings::connectionEnded(), MacStrings::resultPeerQuitTitle(peerInSentence),
                MacStrings::resultPeerQuitDetail()};
    case C::peerClosed:
        return {MacStrings::connectionEnded(), MacStrings::resultPeerClosedTitle(peerInSentence),
                MacStrings::resultPeerClosedDetail()};
    case C::connectionLost:
        // The link went, not the connection's validity: there is nothing left to end. The
        // card says which device was lost and that the workspace is over.
        return {MacStrings::outcomeConnectionLostStatus(),
                MacStrings::resultConnectionLostTitle(peerInSentence),
                MacStrings::resultConnectionLostDetail()};
    default:
        return {MacStrings::resultDisconnectedEyebrow(), MacStrings::resultDisconnectedTitle(),
                MacStrings::resultDisconnectedDetail()};
    }
}

} // namespace quandrel
