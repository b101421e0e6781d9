#include "App/Presentation/Home/HostScreenPresentation.hpp"

#include "Platform/Text/DecimalText.hpp"
#include "Platform/Text/Text.hpp"
#include "App/Text/Strings.hpp"

#include <cmath>
#include <limits>

namespace quandrel::HostScreenPresentation {

bool screenQuietIdle(const std::optional<ScreenSnapshot>& screen, bool hasService,
                     bool canStartHostScreen) {
    if (screen && screen->phase != ScreenPhase::stopped) {
        return false;
    }
    if (screen && (screen->lastError || screen->stoppedByViewer)) {
        return false; // a failure, or the viewer's stop, is told
    }
    return hasService && canStartHostScreen;
}

std::optional<LivenessLabel> livenessLabel(const ShareLivenessDecision& decision,
                                           const std::optional<ScreenSnapshot>& screen,
                                           const char* locale) {
    // Whether the share still sends, stalls or is unstable, the one thing to tell is
    // that nobody watches: a stalled share whose viewer is gone says that, not its stall.
    if (screen && screen->viewerDisconnected &&
        (screen->phase == ScreenPhase::starting || screen->phase == ScreenPhase::active ||
         screen->phase == ScreenPhase::degraded)) {
        return LivenessLabel{Strings::screenDetailViewerGone(), true}; // nobody watches what is sent
    }
    switch (decision.state) {
    case ShareLivenessState::hidden:
        return std::nullopt;
    case ShareLivenessState::stalled:
        return LivenessLabel{Strings::livenessStalled(platform::decimal(
                                 platform::roundedSaturating(decision.timeSinceLastAdvance))),
                             true};
    case ShareLivenessState::updating:
        break;
    }
    const double fps = decision.effectivePacketFPS();
    // A mirror share carries no size, so it has no label.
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
    return LivenessLabel{
        Strings::livenessUpdating(rate, platform::decimal(size.width), platform::decimal(size.height)),
        false};
}

StatusRow statusRow(const std::optional<LivenessLabel>& label, bool locked) {
    const bool stalled = label && label->stalled;
    StatusRow row;
    if (locked) {
        row.badgeTitle = stalled ? Strings::shareBadgeAttention() : Strings::shareBadgeUpdating();
        row.detail = label ? label->text : Strings::sharingSettingsDecided();
    } else {
        row.badgeTitle = Strings::shareBadgeNotStarted();
        // Nothing is locked before a start (or after one that failed).
        row.detail = Strings::sharingSettingsOpen();
    }
    if (stalled) {
        row.badgeInk = "attention";
        row.badgeFill = "attentionSoft";
        row.detailInk = "attention";
    } else if (locked) {
        row.badgeInk = "accent";
        row.badgeFill = "accentSoft";
        row.detailInk = "secondary";
    } else {
        row.badgeInk = "secondary";
        row.badgeFill = "soft";
        row.detailInk = "secondary";
    }
    return row;
}

bool hostScreenUsesExtend(const std::optional<ScreenSnapshot>& screen) {
    std::string mode = "mirror";
    if (screen && screen->offer) {
        mode = screen->offer->mode;
    } else if (screen) {
        mode = std::string(toString(screen->preferences.mode()));
    }
    return mode == "extend";
}

TopologyTile topologyDisplayTile(std::string title, std::string tint, bool pending) {
    return TopologyTile{std::move(title), std::move(tint), pending};
}

TopologyPicture topologyArrangement(ScreenRelativePlacement placement) {
    const auto extended = topologyDisplayTile(Strings::topologyExtendDisplay(), "teal", false);
    const auto main = topologyDisplayTile(Strings::topologyPrimaryDisplay(), "accent", false);
    switch (placement) {
    case ScreenRelativePlacement::left:
        return {false, 10, extended, "arrow.left", main};
    case ScreenRelativePlacement::right:
        return {false, 10, main, "arrow.right", extended};
    case ScreenRelativePlacement::above:
        return {true, 6, extended, "arrow.up", main};
    case ScreenRelativePlacement::below:
        return {true, 6, main, "arrow.down", extended};
    case ScreenRelativePlacement::overlap:
    case ScreenRelativePlacement::unknown:
        break;
    }
    return {false, 10, main, "questionmark", extended};
}

} // namespace quandrel::HostScreenPresentation
