#pragma once

// The host's screen-share card as rules over plain values: whether the card has
// anything to report, the liveness line, the badge row of a share in transition,
// whether the share is an extended desktop and the picture of the two displays.
// Pure; main thread or any other.

#include "Core/Protocol/ScreenTopology.hpp"
#include "Workspace/Presentation/ShareLiveness.hpp"
#include "Workspace/Screen/Screen.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quandrel::HostScreenPresentation {

struct LivenessLabel {
    std::string text;
    bool stalled = false;

    bool operator==(const LivenessLabel&) const = default;
};

// Nothing to report and a share could start: no snapshot or a stopped one without
// an error, and a service that can start.
bool screenQuietIdle(const std::optional<ScreenSnapshot>& screen, bool hasService,
                     bool canStartHostScreen);

// "59.9 FPS · 1920×1080" while updating with a size and a rate, the stalled text
// while stalled, none otherwise (hidden, mirror without a size, no measured rate).
// A live share whose viewer lost its stream says so instead, as a stall.
// The one builder for the share card and the screen status line. `locale` is for
// tests; null: the user's.
std::optional<LivenessLabel> livenessLabel(const ShareLivenessDecision& decision,
                                           const std::optional<ScreenSnapshot>& screen,
                                           const char* locale = nullptr);

// The badge row's look; colours name `CommercialStyle` tokens, "secondary" the
// kit's secondary text.
struct StatusRow {
    std::string badgeTitle;
    std::string detail;
    std::string badgeInk;
    std::string badgeFill;
    std::string detailInk;

    bool operator==(const StatusRow&) const = default;
};
StatusRow statusRow(const std::optional<LivenessLabel>& label, bool locked);

// The offer's mode when there is an offer, else the preferences' mode; "mirror"
// without a snapshot.
bool hostScreenUsesExtend(const std::optional<ScreenSnapshot>& screen);

// The two displays and the arrow between them, the extended display on its side.
struct TopologyTile {
    std::string title;
    std::string tint; // "teal" or "accent"
    bool pending = false;

    bool operator==(const TopologyTile&) const = default;
};
struct TopologyPicture {
    bool vertical = false;
    double spacing = 10;
    TopologyTile first;
    std::string arrowSymbol;
    TopologyTile last;

    bool operator==(const TopologyPicture&) const = default;
};
TopologyTile topologyDisplayTile(std::string title, std::string tint, bool pending);
TopologyPicture topologyArrangement(ScreenRelativePlacement placement);

} // namespace quandrel::HostScreenPresentation
