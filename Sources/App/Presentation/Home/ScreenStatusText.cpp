#include "QuandrelMacApp/Presentation/Home/MacScreenStatusText.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"

namespace quandrel::MacScreenStatusText {

std::string title(const std::optional<MacUnifiedScreenSnapshot>& screen) {
    switch (screen ? screen->phase : MacUnifiedScreenPhase::stopped) {
    case MacUnifiedScreenPhase::stopped:
        return MacStrings::nextShare();
    case MacUnifiedScreenPhase::starting:
        return MacStrings::screenTitleStarting();
    case MacUnifiedScreenPhase::active:
        return MacStrings::screenTitleActive();
    case MacUnifiedScreenPhase::degraded:
        return MacStrings::screenTitleDegraded();
    case MacUnifiedScreenPhase::stopping:
        return MacStrings::screenTitleStopping();
    case MacUnifiedScreenPhase::failed:
        // A no in the desktop's dialog was the user's choice, not a failure.
        return MacUnifiedScreenOrdinaryCopy::classify(screen->lastError) ==
                       MacUnifiedScreenFailureReason::declinedByUser
                   ? MacStrings::screenTitleDeclined()
                   : MacStrings::screenTitleFailed();
    }
    return MacStrings::nextShare();
}

std::string activeSummary(const MacUnifiedScreenOfferFrame& offer) {
    // Only the exact word is mirror; anything else the host offered is its extended display.
    const std::string mode =
        offer.mode == "mirror" ? MacStrings::screenDetailMirrorMode() : MacStrings::screenDetailExtendMode();
    const std::string rate = std::to_string(offer.targetFPS.value_or(30));
    std::string suffix;
    if (offer.placement) {
        suffix = MacStrings::placementSuffix(*offer.placement).value_or(std::string());
    }
    const auto& row = homePlaceOfUseText::screenDetailActiveFormat;
    return MacStrings::text(row, {mode, rate, suffix, MacStrings::screenDetailChangeAfterStopping()});
}

std::string detail(const std::optional<MacUnifiedScreenSnapshot>& screen, bool hostCannotShare) {
    if (screen && screen->lastError) {
        return MacUnifiedScreenOrdinaryCopy::failureDetail(
            screen->lastError, MacStrings::screenFailurePermissionNeeded(),
            MacStrings::screenFailureExtendDisplayUnavailable(), MacStrings::screenFailureConnectionInterrupted(),
            MacStrings::screenFailureGeneric(), MacStrings::screenFailureExtendScreenCannotGrow(),
            MacStrings::screenFailureDeclinedByUser(), MacStrings::screenFailureDesktopPortalMissing());
    }
    if (screen && screen->phase == MacUnifiedScreenPhase::active && screen->offer) {
        return activeSummary(*screen->offer);
    }
    if (hostCannotShare) {
        return MacStrings::screenDetailPeerCannotReceive();
    }
    return MacStrings::nextShareDetail();
}

bool showsLivenessLine(const std::optional<MacHostScreenPresentation::LivenessLabel>& label,
                       const std::optional<MacUnifiedScreenSnapshot>& screen) {
    if (!label) {
        return false;
    }
    const bool active = screen && screen->phase == MacUnifiedScreenPhase::active;
    return !(active && !label->stalled);
}

} // namespace quandrel::MacScreenStatusText
