// The one sentence the interface shows for a service value. Error descriptions
// a value carries are never shown.

#include "App/Model/AppModel.hpp"

#include "App/Text/Strings.hpp"

#include <charconv>

namespace quandrel {

namespace {

// The connection-service notice names the standard port as a fixed text; a listener
// moved to another port (carried as the notice's text) replaces that number, as a
// whole number, wherever a translation puts it. No port, or not a number: as it is.
std::string connectionServiceStartFailed(const std::string& portText) {
    constexpr std::string_view standard = "48225";
    std::string text = Strings::connectionServiceStartFailed();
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

std::string AppModel::noticeText(const WorkspaceNoticeKind& kind) {
    using Case = WorkspaceNoticeKind::Case;
    switch (kind.kind) {
    case Case::connectionRequestFailed:
        return Strings::noticeConnectionRequestFailed();
    case Case::connectFailed:
        return Strings::noticeConnectFailed(kind.text);
    case Case::screenFailed:
        switch (kind.reason) {
        case ScreenFailureReason::permissionNeeded:
            return Strings::screenFailurePermissionNeeded();
        case ScreenFailureReason::extendDisplayUnavailable:
            return Strings::screenFailureExtendDisplayUnavailable();
        case ScreenFailureReason::connectionInterrupted:
            return Strings::screenFailureConnectionInterrupted();
        case ScreenFailureReason::generic:
            return Strings::screenFailureGeneric();
        case ScreenFailureReason::extendScreenCannotGrow:
            return Strings::screenFailureExtendScreenCannotGrow();
        case ScreenFailureReason::declinedByUser:
            return Strings::screenFailureDeclinedByUser();
        case ScreenFailureReason::desktopPortalMissing:
            return Strings::screenFailureDesktopPortalMissing();
        }
        return Strings::screenFailureGeneric();
    case Case::peerScreenStartFailed:
        switch (kind.reason) {
        case ScreenFailureReason::extendScreenCannotGrow:
            return Strings::peerScreenStartFailedExtendScreenCannotGrow();
        case ScreenFailureReason::declinedByUser:
            return Strings::peerScreenStartFailedDeclinedByUser();
        case ScreenFailureReason::desktopPortalMissing:
            return Strings::peerScreenStartFailedDesktopPortalMissing();
        default:
            return Strings::peerScreenStartFailed();
        }
    case Case::signaturePadStartFailed:
        return Strings::noticeSignaturePadStartFailed();
    case Case::discoveryInfoBuildFailed:
        return Strings::noticeDiscoveryInfoBuildFailed();
    case Case::connectionServiceStartFailed:
        return connectionServiceStartFailed(kind.text);
    case Case::pairingTrustSaveFailedWorkspaceStopped:
        return Strings::noticePairingTrustSaveFailedWorkspaceStopped();
    case Case::pairingTrustSaveFailedRequestStopped:
        return Strings::noticePairingTrustSaveFailedRequestStopped();
    case Case::screenStopFailed:
        return Strings::noticeScreenStopFailed();
    case Case::screenStartTimedOut:
        return Strings::screenStartTimedOut();
    case Case::signaturePadRegionUnusable:
        return Strings::noticeSignaturePadRegionUnusable();
    case Case::signaturePadStoppedForegroundChanged:
        return Strings::noticeSignaturePadStoppedForegroundChanged();
    case Case::signaturePadCleanupFailed:
        return Strings::signaturePadCleanupFailed();
    case Case::clipboardSendFailed:
        return Strings::noticeClipboardSendFailed();
    case Case::clipboardPullNothing:
        return Strings::noticeClipboardPullNothing();
    case Case::clipboardPullFailed:
        return Strings::noticeClipboardPullFailed();
    case Case::fileSendFailed:
        return Strings::noticeFilesSendFailed();
    case Case::discoveryNoUsableLocalAddress:
        return Strings::noticeDiscoveryNoUsableLocalAddress();
    case Case::discoveryServiceUnavailable:
        return Strings::noticeDiscoveryServiceUnavailable();
    case Case::rejectedForeignWorkspaceMessage:
        return Strings::noticeRejectedForeignWorkspaceMessage();
    case Case::cameraStartFailed:
        return Strings::noticeCameraStartFailed();
    case Case::pairingAttemptsLimited:
        // A refused pairing is a request that could not be received.
        return Strings::noticeConnectionRequestFailed();
    case Case::manyDevicesConnecting:
        return Strings::noticeManyDevicesConnecting();
    case Case::clipboardPullRequested:
        return Strings::noticeClipboardPullRequested();
    case Case::clipboardPullReceived:
        return Strings::noticeClipboardPullReceived();
    case Case::clipboardPullServed:
        return Strings::noticeClipboardPullServed();
    }
    return Strings::noticeConnectionRequestFailed();
}

std::string AppModel::screenRejectionText(const ScreenTransition& transition) {
    using Kind = ScreenRejectionKind;
    if (!transition.rejectionKind) {
        return Strings::screenFailureGeneric();
    }
    switch (*transition.rejectionKind) {
    case Kind::frameRateChangeRequiresStop:
        return Strings::screenRejectFrameRateChangeRequiresStop();
    case Kind::unsupportedFrameRate:
        return Strings::screenRejectUnsupportedFrameRate();
    case Kind::hostOnlyConfiguration:
        return Strings::screenRejectHostOnlyConfiguration();
    case Kind::displaySettingsChangeRequiresStop:
        return Strings::screenRejectDisplaySettingsChangeRequiresStop();
    case Kind::extendUnavailable:
        return Strings::screenRejectExtendUnavailable();
    case Kind::extendConfigurationFailed:
        return Strings::screenRejectExtendConfigurationFailed();
    case Kind::hostWorkspaceRequired:
        return Strings::screenRejectHostWorkspaceRequired();
    case Kind::alreadyStartingOrActive:
        return Strings::screenRejectAlreadyStartingOrActive();
    case Kind::startCompletionStale:
        return Strings::screenRejectStartCompletionStale();
    case Kind::startCompletionFailed:
        return Strings::screenRejectStartCompletionFailed();
    case Kind::clientOnlyOfferAcceptance:
        return Strings::screenRejectClientOnlyOfferAcceptance();
    case Kind::offerAcceptanceStale:
        return Strings::screenRejectOfferAcceptanceStale();
    case Kind::offerAcceptanceFailed:
        return Strings::screenRejectOfferAcceptanceFailed();
    case Kind::firstRenderNoOffer:
        return Strings::screenRejectFirstRenderNoOffer();
    case Kind::firstRenderFailed:
        return Strings::screenRejectFirstRenderFailed();
    case Kind::firstRenderInvalidAfterTeardown:
        return Strings::screenRejectFirstRenderInvalidAfterTeardown();
    case Kind::resumeOwnershipMismatch:
        return Strings::screenRejectResumeOwnershipMismatch();
    case Kind::resumeFailed:
        return Strings::screenRejectResumeFailed();
    case Kind::noOperationToStop:
        return Strings::screenRejectNoOperationToStop();
    case Kind::stopCompletionStale:
        return Strings::screenRejectStopCompletionStale();
    case Kind::stopOperationFailed:
        return Strings::screenRejectStopOperationFailed();
    case Kind::noWorkspaceConnection:
        return Strings::screenRejectNoWorkspaceConnection();
    case Kind::peerCannotReceiveScreen:
        return Strings::screenRejectPeerCannotReceiveScreen();
    case Kind::receivingAnotherDevicesMedia:
        return Strings::phoneScreenBlocksShare();
    case Kind::workspaceConnectionChangedDuringStart:
        return Strings::screenRejectWorkspaceConnectionChangedDuringStart();
    case Kind::couldNotReserveOwner:
        return Strings::screenRejectCouldNotReserveOwner();
    case Kind::hostOnlyStop:
        return Strings::screenRejectHostOnlyStop();
    case Kind::alreadyStopped:
        return Strings::screenRejectAlreadyStopped();
    case Kind::clientOnlyRemoteStop:
        return Strings::screenRejectClientOnlyRemoteStop();
    case Kind::noRemoteOperationToStop:
        return Strings::screenRejectNoRemoteOperationToStop();
    }
    return Strings::screenFailureGeneric();
}

std::string AppModel::windowReturnConfirmText(const WindowReturnTransition& transition) {
    using Code = WindowReturnCode;
    const auto moved = transition.snapshot.movedCount;
    switch (transition.code) {
    case Code::applied:
        return moved != 0 ? Strings::windowReturnMoved(moved) : Strings::windowReturnNoneNeeded();
    case Code::staleOperation:
        return Strings::windowReturnRejectedStale();
    case Code::permissionRequired:
        return Strings::windowReturnRejectedConfirmPermission();
    case Code::failed:
        return moved > 0 ? Strings::windowReturnPartial(moved, transition.snapshot.failedCount)
                         : Strings::windowReturnFailed();
    case Code::desktopKeepsWindows:
        return Strings::windowReturnRejectedDesktopKeepsWindows();
    case Code::invalidWorkspace:
    case Code::wrongRole:
    case Code::invalidScreen:
    case Code::noWindows:
        return Strings::windowReturnFailed();
    }
    return Strings::windowReturnFailed();
}

std::string AppModel::availabilityTitle() const {
    switch (on(serviceAvailability_)) {
    case ServiceAvailability::starting:
        return Strings::statusPreparingService();
    case ServiceAvailability::discoverable:
        return Strings::statusDiscoverable();
    case ServiceAvailability::notDiscoverable:
        return Strings::statusDiscoverabilityOff();
    case ServiceAvailability::localOnly:
        return Strings::statusLocalOnly();
    case ServiceAvailability::stopped:
        return Strings::statusStopped();
    }
    return Strings::statusPreparingService();
}

} // namespace quandrel
