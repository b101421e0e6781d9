#pragma once

// The short texts about this computer's screen share: the share card's title and
// detail line, and the liveness line under it. Pure functions of the snapshot.

#include "QuandrelMacUnified/Presentation/MacShareLiveness.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"

#include <optional>
#include <string>

namespace quandrel {

struct MacLivenessLabel {
    std::string text;
    bool stalled = false;

    bool operator==(const MacLivenessLabel&) const = default;
};

namespace MacScreenStatusText {

// No snapshot counts as stopped.
std::string title(const std::optional<MacUnifiedScreenSnapshot>& screen);

// The first that applies: the failure text of a last error, the running share's
// summary, the host whose peer cannot receive, the client's note.
// `hostCannotShare`: the workspace is hosted here and no service can start a share.
std::string detail(const std::optional<MacUnifiedScreenSnapshot>& screen, bool hostCannotShare);

// The summary of an active share's offer: mode · rate FPS placement. next note.
std::string activeSummary(const MacUnifiedScreenOfferFrame& offer);

// The line under the card; none while hidden, for a share without a size (mirror)
// or without a measured rate. `locale` is for tests; null: the user's.
std::optional<MacLivenessLabel> livenessLabel(const MacShareLivenessDecision& decision,
                                              const std::optional<MacUnifiedScreenSnapshot>& screen,
                                              const char* locale = nullptr);

// The share card draws the line only when there is one, and not while an active
// share still moves (the status row says so then).
bool showsLivenessLine(const std::optional<MacLivenessLabel>& label,
                       const std::optional<MacUnifiedScreenSnapshot>& screen);

} // namespace MacScreenStatusText

} // namespace quandrel
