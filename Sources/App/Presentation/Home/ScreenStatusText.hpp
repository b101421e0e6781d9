#pragma once

// The short texts about this computer's screen share: the share card's title and
// detail line, and whether the liveness line under it shows. Pure functions of the
// snapshot.

#include "App/Presentation/Home/HostScreenPresentation.hpp"
#include "Workspace/Screen/Screen.hpp"

#include <optional>
#include <string>

namespace quandrel {

namespace ScreenStatusText {

// No snapshot counts as stopped.
std::string title(const std::optional<ScreenSnapshot>& screen);

// The first that applies: the failure text of a last error, the running share's
// summary, the host whose peer cannot receive, the client's note.
// `hostCannotShare`: the workspace is hosted here and no service can start a share.
std::string detail(const std::optional<ScreenSnapshot>& screen, bool hostCannotShare);

// The summary of an active share's offer: mode · rate FPS placement. next note.
std::string activeSummary(const ScreenOfferFrame& offer);

// The share card draws the line only when there is one, and not while an active
// share still moves (the status row says so then).
bool showsLivenessLine(const std::optional<HostScreenPresentation::LivenessLabel>& label,
                       const std::optional<ScreenSnapshot>& screen);

} // namespace ScreenStatusText

} // namespace quandrel
