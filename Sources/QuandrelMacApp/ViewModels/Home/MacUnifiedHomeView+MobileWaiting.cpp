#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

namespace quandrel {

void MacUnifiedHomeView::prepareMobileWaitingQR(std::optional<WorkspaceEntryIntent> intent) {
    // Without a service, or when it refuses, the page keeps its preparing state.
    mobileWaitingQRInvitation_.reset();
    if (!port_.makeWorkspaceQRInvitation) {
        return;
    }
    try {
        mobileWaitingQRInvitation_ = port_.makeWorkspaceQRInvitation(intent);
    } catch (const std::exception&) {
        mobileWaitingQRInvitation_.reset();
    }
}

void MacUnifiedHomeView::returnToIdleHome() {
    preparedEntryIntent_.reset();
    entryIntent_.reset();
    if (port_.resetJourneyConflictAcknowledgement) {
        port_.resetJourneyConflictAcknowledgement();
    }
    // The code on screen no longer admits anyone.
    if (port_.revokeWorkspaceQRInvitation) {
        port_.revokeWorkspaceQRInvitation();
    }
    mobileWaitingQRInvitation_.reset();
    idleSurface_ = IdleSurface::home;
}

} // namespace quandrel
