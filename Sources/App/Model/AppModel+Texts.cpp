// The one sentence the interface shows for a service value. Error descriptions
// a value carries are never shown.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <charconv>

namespace quandrel {

namespace {

// The connection-service notice names the standard port as a fixed text; a listener
// moved to another port (carried as the notice's text) replaces that number, as a
// whole number, wherever a translation puts it. No port, or not a number: as it is.
std::string connectionServiceStartFailed(const std::string& portText) {
    constexpr std::string_view standard = "48225";
    std::string text = MacStrings::connectionServiceStartFailed();
    unsigned port = 0;
    const auto* end = portText.data() + portText.size();
    if (const auto [at, error] = std::from_chars(portText.data(), end, port);
        error != std::errc() || at != end || port == 0 || port > 65535) {
        return text;
    }
    const std::string tried = std::to_string(port);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (auto at = text.find(standard); at != std::string::npos; at = text.find(standard, at)) {
        const auto after = at + standard.size();
        if ((at > 0 && isDigit(text[at - 1])) || (after < text.size() && isDigit(text[after]))) {
            at = after;
            continue;
        }
        text.replace(at, standard.size(), tried);
        at += tried.size();
    }
    return text;
}

} // namespace

std::string MacUnifiedAppModel::noticeText(const MacUnifiedWorkspaceNoticeKind& kind) {
    using Case = MacUnifiedWorkspaceNoticeKind::Case;
    switch (kind.kind) {
    case Case::connectionRequestFailed:
        return MacStrings::noticeConnectionRequestFailed();
    case Case::connectFailed:
        return MacStrings::noticeConnectFailed(kind.text);
    case Case::screenFailed:
        switch (kind.reason) {
        case MacUnifiedScreenFailureReason::permissionNeeded:
            return MacStrings::screenFailurePermissionNeeded();
        case MacUnifiedScreenFailureReason::extendDisplayUnavailable:
            return MacStrings::screenFailureExtendDisplayUnavailable();
        case MacUnifiedScreenFailureReason::connectionInterrupted:
            return MacStrings::screenFailureConnectionInterrupted();
        case MacUnifiedScreenFailureReason::generic:
            return MacStrings::screenFailureGeneric();
        case MacUnifiedScreenFailureReason::extendScreenCannotGrow:
            return MacStrings::screenFailureExtendScreenCannotGrow();
        case MacUnifiedScreenFailureReason::declinedByUser:
            return MacStrings::screenFailureDeclinedByUser();
        case MacUnifiedScreenFailureReason::desktopPortalMissing:
            return MacStrings::screenFailureDesktopPortalMissing();
        }
        return MacStrings::screenFailureGeneric();
    case Case::peerScreenStartFailed:
        switch (kind.reason) {
        case MacUnifiedScreenFailureReason::extendScreenCannotGrow:
            return MacStrings::peerScreenStartFailedExtendScreenCannotGrow();
        case MacUnifiedScreenFailureReason::declinedByUser:
            return MacStrings::peerScreenStartFailedDeclinedByUser();
        case MacUnifiedScreenFailureReason::desktopPortalMissing:
            return MacStrings::peerScreenStartFailedDesktopPortalMissing();
        default:
            return MacStrings::peerScreenStartFailed();
        }
    case Case::signaturePadStartFailed:
        return MacStrings::noticeSignaturePadStartFailed();
    case Case::discoveryInfoBuildFailed:
        return MacStrings::noticeDiscoveryInfoBuildFailed();
    case Case::connectionServiceStartFailed:
        return connectionServiceStartFailed(kind.text);
    case Case::pairingTrustSaveFailedWorkspaceStopped:
        return MacStrings::noticePairingTrustSaveFailedWorkspaceStopped();
    case Case::pairingTrustSaveFailedRequestStopped:
        return MacStrings::noticePairingTrustSaveFailedRequestStopped();
    case Case::screenStopFailed:
        return MacStrings::noticeScreenStopFailed();
    case Case::screenStartTimedOut:
        return MacStrings::screenStartTimedOut();
    case Case::signaturePadRegionUnusable:
        return MacStrings::noticeSignaturePadRegionUnusable();
    case Case::signaturePadStoppedForegroundChanged:
        return MacStrings::noticeSignaturePadStoppedForegroundChanged();
    case Case::signaturePadCleanupFailed:
        return MacStrings::signaturePadCleanupFailed();
    case Case::clipboardSendFailed:
        return MacStrings::noticeClipboardSendFailed();
    case Case::clipboardPullNothing:
        return MacStrings::noticeClipboardPullNothing();
    case Case::clipboardPullFailed:
        return MacStrings::noticeClipboardPullFailed();
    case Case::fileSendFailed:
        return MacStrings::noticeFilesSendFailed();
    case Case::discoveryNoUsableLocalAddress:
        return MacStrings::noticeDiscoveryNoUsableLocalAddress();
    case Case::discoveryServiceUnavailable:
        return MacStrings::noticeDiscoveryServiceUnavailable();
    case Case::rejectedForeignWorkspaceMessage:
        return MacStrings::noticeRejectedForeignWorkspaceMessage();
    case Case::cameraStartFailed:
        return MacStrings::noticeCameraStartFailed();
    case Case::pairingAttemptsLimited:
        // A refused pairing is a request that could not be received.
        return MacStrings::noticeConnectionRequestFailed();
    case Case::manyDevicesConnecting:
        return MacStrings::noticeManyDevicesConnecting();
    case Case::clipboardPullRequested:
        return MacStrings::noticeClipboardPullRequested();
    case Case::clipboardPullReceived:
        return MacStrings::noticeClipboardPullReceived();
    case Case::clipboardPullServed:
        return MacStrings::noticeClipboardPullServed();
    }
    return MacStrings::noticeConnectionRequestFailed();
}

std::string MacUnifiedAppModel::screenRejectionText(const MacUnifiedScreenTransition& transition) {
    using Kind = MacUnifiedScreenRejectionKind;
    if (!transition.rejectionKind) {
        return MacStrings::screenFailureGeneric();
    }
    switch (*transition.rejectionKind) {
    case Kind::frameRateChangeRequiresStop:
        return MacStrings::screenRejectFrameRateChangeRequiresStop();
    case Kind::unsupportedFrameRate:
        return MacStrings::screenRejectUnsupportedFrameRate();
    case Kind::hostOnlyConfiguration:
        return MacStrings::screenRejectHostOnlyConfiguration();
    case Kind::displaySettingsChangeRequiresStop:
        return MacStrings::screenRejectDisplaySettingsChangeRequiresStop();
    case Kind::extendUnavailable:
        return MacStrings::screenRejectExtendUnavailable();
    case Kind::extendConfigurationFailed:
        return MacStrings::screenRejectExtendConfigurationFailed();
    case Kind::hostWorkspaceRequired:
        return MacStrings::screenRejectHostWorkspaceRequired();
    case Kind::alreadyStartingOrActive:
        return MacStrings::screenRejectAlreadyStartingOrActive();
    case Kind::startCompletionStale:
        return MacStrings::screenRejectStartCompletionStale();
    case Kind::startCompletionFailed:
        return MacStrings::screenRejectStartCompletionFailed();
    case Kind::clientOnlyOfferAcceptance:
        return MacStrings::screenRejectClientOnlyOfferAcceptance();
    case Kind::offerAcceptanceStale:
        return MacStrings::screenRejectOfferAcceptanceStale();
    case Kind::offerAcceptanceFailed:
        return MacStrings::screenRejectOfferAcceptanceFailed();
    case Kind::firstRenderNoOffer:
        return MacStrings::screenRejectFirstRenderNoOffer();
    case Kind::firstRenderFailed:
        return MacStrings::screenRejectFirstRenderFailed();
    case Kind::firstRenderInvalidAfterTeardown:
        return MacStrings::screenRejectFirstRenderInvalidAfterTeardown();
    case Kind::resumeOwnershipMismatch:
        return MacStrings::screenRejectResumeOwnershipMismatch();
    case Kind::resumeFailed:
        return MacStrings::screenRejectResumeFailed();
    case Kind::noOperationToStop:
        return MacStrings::screenRejectNoOperationToStop();
    case Kind::stopCompletionStale:
        return MacStrings::screenRejectStopCompletionStale();
    case Kind::stopOperationFailed:
        return MacStrings::screenRejectStopOperationFailed();
    case Kind::noWorkspaceConnection:
        return MacStrings::screenRejectNoWorkspaceConnection();
    case Kind::peerCannotReceiveScreen:
        return MacStrings::screenRejectPeerCannotReceiveScreen();
    case Kind::receivingAnotherDevicesMedia:
        return MacStrings::phoneScreenBlocksShare();
    case Kind::workspaceConnectionChangedDuringStart:
        return MacStrings::screenRejectWorkspaceConnectionChangedDuringStart();
    case Kind::couldNotReserveOwner:
        return MacStrings::screenRejectCouldNotReserveOwner();
    case Kind::hostOnlyStop:
        return MacStrings::screenRejectHostOnlyStop();
    case Kind::alreadyStopped:
        return MacStrings::screenRejectAlreadyStopped();
    case Kind::clientOnlyRemoteStop:
        return MacStrings::screenRejectClientOnlyRemoteStop();
    case Kind::noRemoteOperationToStop:
        return MacStrings::screenRejectNoRemoteOperationToStop();
    }
    return MacStrings::screenFailureGeneric();
}

std::string MacUnifiedAppModel::windowReturnConfirmText(const MacUnifiedWindowReturnTransition& transition) {
    using Code = MacUnifiedWindowReturnCode;
    const auto moved = transition.snapshot.movedCount;
    switch (transition.code) {
    case Code::applied:
        return moved != 0 ? MacStrings::windowReturnMoved(moved) : MacStrings::windowReturnNoneNeeded();
    case Code::staleOperation:
        return MacStrings::windowReturnRejectedStale();
    case Code::permissionRequired:
        return MacStrings::windowReturnRejectedConfirmPermission();
    case Code::failed:
        return moved > 0 ? MacStrings::windowReturnPartial(moved, transition.snapshot.failedCount)
                         : MacStrings::windowReturnFailed();
    case Code::desktopKeepsWindows:
        return MacStrings::windowReturnRejectedDesktopKeepsWindows();
    case Code::invalidWorkspace:
    case Code::wrongRole:
    case Code::invalidScreen:
    case Code::noWindows:
        return MacStrings::windowReturnFailed();
    }
    return MacStrings::windowReturnFailed();
}

std::string MacUnifiedAppModel::availabilityTitle() const {
    switch (on(serviceAvailability_)) {
    case MacUnifiedServiceAvailability::starting:
        return MacStrings::statusPreparingService();
    case MacUnifiedServiceAvailability::discoverable:
        return MacStrings::statusDiscoverable();
    case MacUnifiedServiceAvailability::notDiscoverable:
        return MacStrings::statusDiscoverabilityOff();
    case MacUnifiedServiceAvailability::localOnly:
        return MacStrings::statusLocalOnly();
    case MacUnifiedServiceAvailability::stopped:
        return MacStrings::statusStopped();
    }
    return MacStrings::statusPreparingService();
}

} // namespace quandrel
