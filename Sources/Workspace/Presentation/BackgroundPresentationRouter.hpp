#pragma once

// Decides, from one input, what the menu-bar item and the background panels show.
// Pure: equal inputs give equal snapshots, so the presence controller can skip
// redrawing. Callable from any thread.

#include "QuandrelMacUnified/Presentation/MacBackgroundPresentation.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quandrel::MacBackgroundPresentationRouter {

inline constexpr std::string_view fallbackPeerDisplayName = "Nearby device";

MacBackgroundPresentationSnapshot makeSnapshot(const MacBackgroundPresentationInput& input);

// Absent without a workspace, without its host, client or request identifier, or
// without an endpoint; otherwise the workspace's identifiers and the two given.
std::optional<MacBackgroundExactOwner> exactOwner(const std::optional<MacDesktopWorkspaceSnapshot>& workspace,
                                                  const std::optional<std::string>& operationID,
                                                  const std::optional<std::string>& relatedOperationID);

// The request that waits for the user's decision, and the feature that runs.
std::optional<MacBackgroundApprovalPresentation> approval(const MacBackgroundPresentationInput& input);
std::optional<MacBackgroundActivityPresentation> activity(const MacBackgroundPresentationInput& input);

} // namespace quandrel::MacBackgroundPresentationRouter
