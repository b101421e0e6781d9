#include "QuandrelMacApp/Presentation/Home/MacScreenStatusText.hpp"

#include "Platform/Text/DecimalText.hpp"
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
        return MacStrings::screenTitleFailed();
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
    return MacStrings::fill(row.key, row.english,
                            {mode, rate, suffix, MacStrings::screenDetailChangeAfterStopping()});
}

std::string detail(const std::optional<MacUnifiedScreenSnapshot>& screen, bool hostCannotShare) {
    if (screen && screen->lastError) {
        switch (MacUnifiedScreenOrdinaryCopy::classify(screen->lastError)) {
        case MacUnifiedScreenFailureReason::permissionNeeded:
            return MacStrings::screenFailurePermissionNeeded();
        case MacUnifiedScreenFailureReason::extendDisplayUnavailable:
            return MacStrings::screenFailureExtendDisplayUnavailable();
        case MacUnifiedScreenFailureReason::connectionInterrupted:
            return MacStrings::screenFailureConnectionInterrupted();
        case MacUnifiedScreenFailureReason::generic:
            return MacStrings::screenFailureGeneric();
        }
    }
    if (screen && screen->phase == MacUnifiedScreenPhase::active && screen->offer) {
        return activeSummary(*screen->offer);
    }
    if (hostCannotShare) {
        return MacStrings::screenDetailPeerCannotReceive();
    }
    return MacStrings::nextShareDetail();
}

std::optional<MacLivenessLabel> livenessLabel(const MacShareLivenessDecision& decision,
                                              const std::optional<MacUnifiedScreenSnapshot>& screen,
                                              const char* locale) {
    switch (decision.state) {
    case MacShareLivenessState::hidden:
        return std::nullopt;
    case MacShareLivenessState::stalled: {
        const auto seconds = platform::roundedSaturating(decision.timeSinceLastAdvance);
        return MacLivenessLabel{MacStrings::livenessStalled(std::to_string(seconds)), true};
    }
    case MacShareLivenessState::updating:
        break;
    }
    const double fps = decision.effectivePacketFPS();
    if (!screen || !screen->preferences.resolution()) {
        return std::nullopt;
    }
    const auto& size = *screen->preferences.resolution();
    if (size.width <= 0 || size.height <= 0 || !(fps > 0)) {
        return std::nullopt;
    }
    const std::string rate = platform::decimalText(fps, 1, locale);
    if (rate.empty()) {
        return std::nullopt; // an infinite rate is no measurement
    }
    return MacLivenessLabel{
        MacStrings::livenessUpdating(rate, std::to_string(size.width), std::to_string(size.height)), false};
}

bool showsLivenessLine(const std::optional<MacLivenessLabel>& label,
                       const std::optional<MacUnifiedScreenSnapshot>& screen) {
    if (!label) {
        return false;
    }
    const bool active = screen && screen->phase == MacUnifiedScreenPhase::active;
    return !(active && !label->stalled);
}

} // namespace quandrel::MacScreenStatusText
