#include "App/Presentation/Home/ScreenStatusText.hpp"

#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"

namespace quandrel::ScreenStatusText {

std::string title(const std::optional<ScreenSnapshot>& screen) {
    switch (screen ? screen->phase : ScreenPhase::stopped) {
    case ScreenPhase::stopped:
        return Strings::nextShare();
    case ScreenPhase::starting:
        return Strings::screenTitleStarting();
    case ScreenPhase::active:
        return Strings::screenTitleActive();
    case ScreenPhase::degraded:
        return Strings::screenTitleDegraded();
    case ScreenPhase::stopping:
        return Strings::screenTitleStopping();
    case ScreenPhase::failed:
        // A no in the desktop's dialog was the user's choice, not a failure.
        return ScreenOrdinaryCopy::classify(screen->lastError) ==
                       ScreenFailureReason::declinedByUser
                   ? Strings::screenTitleDeclined()
                   : Strings::screenTitleFailed();
    }
    return Strings::nextShare();
}

std::string activeSummary(const ScreenOfferFrame& offer) {
    // Only the exact word is mirror; anything else the host offered is its extended display.
    const std::string mode =
        offer.mode == "mirror" ? Strings::screenDetailMirrorMode() : Strings::screenDetailExtendMode();
    const std::string rate = std::to_string(offer.targetFPS.value_or(30));
    std::string suffix;
    if (offer.placement) {
        suffix = Strings::placementSuffix(*offer.placement).value_or(std::string());
    }
    const auto& row = homePlaceOfUseText::screenDetailActiveFormat;
    return Strings::text(row, {mode, rate, suffix, Strings::screenDetailChangeAfterStopping()});
}

std::string detail(const std::optional<ScreenSnapshot>& screen, bool hostCannotShare) {
    if (screen && screen->lastError) {
        return ScreenOrdinaryCopy::failureDetail(
            screen->lastError, Strings::screenFailurePermissionNeeded(),
            Strings::screenFailureExtendDisplayUnavailable(), Strings::screenFailureConnectionInterrupted(),
            Strings::screenFailureGeneric(), Strings::screenFailureExtendScreenCannotGrow(),
            Strings::screenFailureDeclinedByUser(), Strings::screenFailureDesktopPortalMissing());
    }
    if (screen && screen->phase == ScreenPhase::active && screen->offer) {
        return activeSummary(*screen->offer);
    }
    if (hostCannotShare) {
        return Strings::screenDetailPeerCannotReceive();
    }
    return Strings::nextShareDetail();
}

bool showsLivenessLine(const std::optional<HostScreenPresentation::LivenessLabel>& label,
                       const std::optional<ScreenSnapshot>& screen) {
    if (!label) {
        return false;
    }
    const bool active = screen && screen->phase == ScreenPhase::active;
    return !(active && !label->stalled);
}

} // namespace quandrel::ScreenStatusText
