#pragma once

// Decides, from one input, what the menu-bar item and the background panels show.
// Pure: equal inputs give equal snapshots, so the presence controller can skip
// redrawing. Callable from any thread.

#include "Workspace/Presentation/BackgroundPresentation.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quandrel::BackgroundPresentationRouter {

inline constexpr std::string_view fallbackPeerDisplayName = "Nearby device";

BackgroundPresentationSnapshot makeSnapshot(const BackgroundPresentationInput& input);

// Absent without a workspace, without its host, client or request identifier, or
// without an endpoint; otherwise the workspace's identifiers and the two given.
std::optional<BackgroundExactOwner> exactOwner(const std::optional<DesktopWorkspaceSnapshot>& workspace,
                                                  const std::optional<std::string>& operationID,
                                                  const std::optional<std::string>& relatedOperationID);

// The request that waits for the user's decision, and the feature that runs.
std::optional<BackgroundApprovalPresentation> approval(const BackgroundPresentationInput& input);
std::optional<BackgroundActivityPresentation> activity(const BackgroundPresentationInput& input);

} // namespace quandrel::BackgroundPresentationRouter
