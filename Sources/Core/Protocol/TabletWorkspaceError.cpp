#include "QuandrelApple/Protocol/IpadUnifiedWorkspaceError.hpp"

namespace quandrel {

IpadUnifiedWorkspaceError::IpadUnifiedWorkspaceError(Case c, std::string t, std::string description)
    : Error(std::move(description)), kind(c), text(std::move(t)) {}

IpadUnifiedWorkspaceError IpadUnifiedWorkspaceError::invalidFrame(std::string text) {
    std::string description = text;
    return IpadUnifiedWorkspaceError(Case::invalidFrame, std::move(text), std::move(description));
}
IpadUnifiedWorkspaceError IpadUnifiedWorkspaceError::invalidEndpoint() {
    return IpadUnifiedWorkspaceError(Case::invalidEndpoint, "",
                                     "The Unified Workspace endpoint is invalid or expired.");
}
IpadUnifiedWorkspaceError IpadUnifiedWorkspaceError::staleOwner() {
    return IpadUnifiedWorkspaceError(Case::staleOwner, "",
                                     "The Workspace frame belongs to another request or connection.");
}
IpadUnifiedWorkspaceError IpadUnifiedWorkspaceError::closed() {
    return IpadUnifiedWorkspaceError(Case::closed, "", "The Workspace connection is closed.");
}

} // namespace quandrel
