#include "Platform/Text/DisplayText.hpp"
#include "Core/Discovery/WorkspaceQRCodeGenerator.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"

namespace quandrel {

const platform::ContinuousTimeSource& HomeView::clock() const {
    return port_.clock != nullptr ? *port_.clock : platform::systemContinuousTime();
}

std::pair<std::string, std::string>
HomeView::mobileWaitingStep3(std::optional<WorkspaceEntryIntent> intent) {
    switch (intent.value_or(WorkspaceEntryIntent::screenShare)) {
    case WorkspaceEntryIntent::signaturePad:
        return {Strings::mobileWaitingStep3SignatureTitle(), Strings::mobileWaitingStep3SignatureDetail()};
    case WorkspaceEntryIntent::mobileCamera:
        return {Strings::mobileWaitingStep3CameraTitle(), Strings::mobileWaitingStep3CameraDetail()};
    case WorkspaceEntryIntent::fileTransfer:
        return {Strings::mobileWaitingStep3FilesTitle(), Strings::mobileWaitingStep3FilesDetail()};
    case WorkspaceEntryIntent::screenShare:
        break;
    }
    return {Strings::mobileWaitingStep3ScreenTitle(), Strings::mobileWaitingStep3ScreenDetail()};
}

void HomeView::clearMobileWaitingQR() {
    mobileWaitingQRInvitation_.reset();
    mobileWaitingQRCodeImage_.reset();
}

void HomeView::prepareMobileWaitingQR(std::optional<WorkspaceEntryIntent> intent) {
    // Every failure clears both values: the page shows its preparing state and the
    // loop tries again.
    if (!port_.makeWorkspaceQRInvitation) {
        clearMobileWaitingQR();
        return;
    }
    std::optional<WorkspaceQRInvitation> invitation;
    try {
        invitation = port_.makeWorkspaceQRInvitation(intent);
    } catch (const std::exception&) {
        invitation.reset();
    }
    if (!invitation) {
        clearMobileWaitingQR();
        return;
    }
    std::string url;
    try {
        url = invitation->encodedURL();
    } catch (const std::exception&) {
        clearMobileWaitingQR();
        return;
    }
    auto image = port_.renderQRCode ? port_.renderQRCode(url) : WorkspaceQRCodeGenerator::cgImage(url, "M");
    if (!image) {
        clearMobileWaitingQR();
        return;
    }
    mobileWaitingQRInvitation_ = std::move(invitation);
    mobileWaitingQRCodeImage_ = std::move(image);
    ++qrImageGeneration_;
}

void HomeView::refreshMobileWaitingQRIfNeeded() {
    if (!mobileWaitingQRCodeImage_) {
        prepareMobileWaitingQR(preparedEntryIntent_);
        return;
    }
    // An invitation without a deadline is kept until the page is left.
    if (!mobileWaitingQRInvitation_ || !mobileWaitingQRInvitation_->deadline()) {
        return;
    }
    if (clock().now() >= *mobileWaitingQRInvitation_->deadline()) {
        prepareMobileWaitingQR(preparedEntryIntent_);
    }
}

void HomeView::mobileWaitingAppeared() {
    // The refresh on show and the loop's first pass fall on the same turn: one refresh.
    mobileWaitingShown_ = true;
    const auto loop = ++mobileWaitingLoop_;
    refreshMobileWaitingQRIfNeeded();
    scheduleMobileWaitingTick(loop);
}

void HomeView::mobileWaitingDisappeared() {
    mobileWaitingShown_ = false;
    ++mobileWaitingLoop_;
}

void HomeView::scheduleMobileWaitingTick(std::uint64_t loop) {
    if (!port_.mainQueue) {
        return;
    }
    port_.mainQueue->asyncAfter(1.0, [weak = std::weak_ptr<int>(lifetime_), this, loop] {
        if (!weak.lock() || loop != mobileWaitingLoop_) {
            return; // the page went away
        }
        const auto generation = qrImageGeneration_;
        const bool hadImage = mobileWaitingQRCodeImage_.has_value();
        refreshMobileWaitingQRIfNeeded();
        if (generation != qrImageGeneration_ || hadImage != mobileWaitingQRCodeImage_.has_value()) {
            notifyChanged();
        }
        scheduleMobileWaitingTick(loop);
    });
}

void HomeView::serviceAvailabilityChanged() {
    if (mobileWaitingShown_) {
        refreshMobileWaitingQRIfNeeded();
    }
}

void HomeView::returnToIdleHome() {
    preparedEntryIntent_.reset();
    entryIntent_.reset();
    if (port_.resetJourneyConflictAcknowledgement) {
        port_.resetJourneyConflictAcknowledgement();
    }
    // The code on screen no longer admits anyone.
    if (port_.revokeWorkspaceQRInvitation) {
        port_.revokeWorkspaceQRInvitation();
    }
    clearMobileWaitingQR();
    idleSurface_ = IdleSurface::home;
}

MobileWaitingPage HomeView::waitingForMobileSurface(const Inputs& inputs) const {
    MobileWaitingPage page;
    const auto task = intentTask(preparedEntryIntent_.value_or(WorkspaceEntryIntent::screenShare));
    page.taskSymbol = task.symbol;
    page.taskTitle = task.title;
    page.backTitle = Strings::commonBack();
    page.showsCode = mobileWaitingQRCodeImage_.has_value();
    page.qrImageGeneration = qrImageGeneration_;
    page.codeAccessibilityLabel = Strings::mobileWaitingAccessibilityLabel();
    page.preparingTitle = Strings::mobileWaitingPreparing();
    if (!page.showsCode && inputs.serviceAvailability == ServiceAvailability::localOnly) {
        // An invitation names an address other devices can reach; there is none to wait for.
        page.isPreparing = false;
        page.preparingTitle = Strings::mobileWaitingNoNetworkTitle();
        page.unavailableDetail = Strings::mobileWaitingNoNetworkDetail();
    }
    if (mobileWaitingQRInvitation_) {
        // This computer's own name, but it travels in the invitation: drawn in its display form.
        page.deviceName = platform::displayText(mobileWaitingQRInvitation_->displayName());
    }
    page.autoRefresh = Strings::mobileWaitingAutoRefresh();
    page.heading = Strings::mobileWaitingHeading();
    page.subtitle = Strings::mobileWaitingSubtitle();
    const auto [step3Title, step3Detail] = mobileWaitingStep3(preparedEntryIntent_);
    page.steps = {
        {"iphone",
         "current",
         !inputs.reduceMotion,
         Strings::mobileWaitingStep1Title(),
         Strings::mobileWaitingStep1Detail(),
         false,
         MobileWaitingStep::Chip{Strings::mobileWaitingStep1Live(), "accentSoft", "accentDeep", true}},
        {"checkmark",
         "upcoming",
         false,
         Strings::mobileWaitingStep2Title(),
         Strings::mobileWaitingStep2Detail(),
         false,
         MobileWaitingStep::Chip{Strings::mobileWaitingStep2FirstTime(), "attentionSoft", "attention",
                                    false}},
        {task.symbol, "upcoming", false, step3Title, step3Detail, true, std::nullopt},
    };
    page.nearbyDetail = Strings::mobileWaitingNearbyDetail();
    return page;
}

} // namespace quandrel
