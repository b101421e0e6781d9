#include "Core/Protocol/TabletWorkspaceError.hpp"

namespace quandrel {

TabletWorkspaceError::TabletWorkspaceError(Case c, std::string t, std::string description)
    : Error(std::move(description)), kind(c), text(std::move(t)) {}

TabletWorkspaceError TabletWorkspaceError::invalidFrame(std::string text) {
    std::string description = text;
    return TabletWorkspaceError(Case::invalidFrame, std::move(text), std::move(description));
}
TabletWorkspaceError TabletWorkspaceError::invalidEndpoint() {
    return TabletWorkspaceError(Case::invalidEndpoint, "",
                                     "The Unified Workspace endpoint is invalid or expired.");
}
TabletWorkspaceError TabletWorkspaceError::staleOwner() {
    return TabletWorkspaceError(Case::staleOwner, "",
                                     "The Workspace frame belongs to another request or connection.");
}
TabletWorkspaceError TabletWorkspaceError::closed() {
    return TabletWorkspaceError(Case::closed, "", "The Workspace connection is closed.");
}

} // namespace quandrel
