#pragma once

// The short texts about this computer's screen share: the share card's title and
// detail line, and whether the liveness line under it shows. Pure functions of the
// snapshot.

#include "QuandrelMacApp/Presentation/Home/MacHostScreenPresentation.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"

#include <optional>
#include <string>

namespace quandrel {

namespace MacScreenStatusText {

// No snapshot counts as stopped.
std::string title(const std::optional<MacUnifiedScreenSnapshot>& screen);

// The first that applies: the failure text of a last error, the running share's
// summary, the host whose peer cannot receive, the client's note.
// `hostCannotShare`: the workspace is hosted here and no service can start a share.
std::string detail(const std::optional<MacUnifiedScreenSnapshot>& screen, bool hostCannotShare);

// The summary of an active share's offer: mode · rate FPS placement. next note.
std::string activeSummary(const MacUnifiedScreenOfferFrame& offer);

// The share card draws the line only when there is one, and not while an active
// share still moves (the status row says so then).
bool showsLivenessLine(const std::optional<MacHostScreenPresentation::LivenessLabel>& label,
                       const std::optional<MacUnifiedScreenSnapshot>& screen);

} // namespace MacScreenStatusText

} // namespace quandrel
