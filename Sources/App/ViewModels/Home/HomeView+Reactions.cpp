#include "App/ViewModels/Home/HomeView.hpp"
#include <tuple>

namespace quandrel {

namespace {

using Status = DesktopWorkspaceStatus;

} // namespace

bool HomeView::react(const Inputs& inputs, const WorkspaceInputs& workspace) {
    Watched now;
    now.journeyConflict = journeyConflictNow(inputs);
    now.idleSurface = idleSurface_;
    if (workspace.workspaceSnapshot) {
        now.status = workspace.workspaceSnapshot->status;
    }
    now.workspaceSurface = workspaceSurface_;
    if (workspace.viewerSnapshot) {
        now.viewerPhase = workspace.viewerSnapshot->phase;
    }
    // Nothing fires at first show: the first values are only recorded.
    if (!watched_) {
        watched_ = now;
        AppFeatureList::react(*this, HomeReaction{HomeReaction::Moment::read, true, false},
                                 workspace);
        return false;
    }
    const Watched before = *watched_;
    watched_ = now;
    const auto stateBefore =
        std::tuple(idleSurface_, workspaceSurface_, entryIntent_, intentJourneyStarted_, homeEntranceHidden_,
                   isClientViewerFullScreen_, camera().pagePresentation());

    // Journey conflict: also none, so the model withdraws what it shows.
    if (now.journeyConflict != before.journeyConflict && workspacePort_.presentJourneyConflict) {
        workspacePort_.presentJourneyConflict(now.journeyConflict);
    }

    // Idle page.
    if (now.idleSurface != before.idleSurface && now.idleSurface != IdleSurface::home) {
        homeEntranceHidden_ = true;
    }

    // Workspace status.
    if (now.status != before.status) {
        bool leaveFullScreen = true;
        if (!now.status) {
            // the snapshot went away
        } else if (*now.status == Status::idle) {
            if (intentJourneyStarted_) {
                resetJourneyPresentation();
                intentJourneyStarted_ = false;
            }
        } else {
            intentJourneyStarted_ = true;
            homeEntranceHidden_ = true;
            if (*now.status == Status::active) {
                const auto& snapshot = workspace.workspaceSnapshot;
                // The host follows the request's hint, else its own prepared journey; the
                // client keeps the journey it picked.
                if (snapshot && snapshot->localRole == DesktopWorkspaceRole::host) {
                    entryIntent_ = snapshot->journeyHint ? snapshot->journeyHint : preparedEntryIntent_;
                }
                idleSurface_ = IdleSurface::home;
                workspaceSurface_ = WorkspaceSurface::overview;
                if (entryIntent_) {
                    switch (*entryIntent_) {
                    case WorkspaceEntryIntent::signaturePad:
                        workspaceSurface_ = WorkspaceSurface::signature;
                        break;
                    case WorkspaceEntryIntent::mobileCamera:
                        workspaceSurface_ = WorkspaceSurface::camera;
                        break;
                    case WorkspaceEntryIntent::fileTransfer:
                        workspaceSurface_ = WorkspaceSurface::fileTransfer;
                        break;
                    case WorkspaceEntryIntent::screenShare:
                        break;
                    }
                }
                leaveFullScreen = false;
            } else {
                if (settingsWindow_) {
                    settingsWindow_->close(true);
                }
                if (*now.status == Status::incoming) {
                    idleSurface_ = IdleSurface::home;
                    workspaceSurface_ = WorkspaceSurface::overview;
                }
            }
        }
        if (leaveFullScreen && isClientViewerFullScreen_) {
            leaveClientViewerFullScreen();
        }
    }

    // The registered features' reactions (the viewer opens on a new screen offer).
    const bool placesChanged =
        AppFeatureList::react(*this,
                                 HomeReaction{HomeReaction::Moment::read, false,
                                                 now.workspaceSurface != before.workspaceSurface},
                                 workspace);

    // Workspace tab: the camera bookkeeping, whatever the tab.
    if (now.workspaceSurface != before.workspaceSurface) {
        camera().workspaceTabChanged(workspace);
    }

    // Viewer phase.
    if (now.viewerPhase != before.viewerPhase && isClientViewerFullScreen_ &&
        now.viewerPhase != ViewerPhase::rendering) {
        leaveClientViewerFullScreen();
    }

    if (placesChanged) {
        return true;
    }
    return stateBefore != std::tuple(idleSurface_, workspaceSurface_, entryIntent_, intentJourneyStarted_,
                                     homeEntranceHidden_, isClientViewerFullScreen_,
                                     camera().pagePresentation());
}

void HomeView::openSettingsRequested(const Inputs& inputs, const WorkspaceInputs& workspace) {
    if (!settingsAvailable(inputs) || isClientViewerFullScreen_ || activeFocusedSheet(layerConditions(inputs)) ||
        workspace.supportReportOpen) {
        return;
    }
    openSettingsFromButton();
}

void HomeView::windowLeftFullScreen(const std::shared_ptr<ViewerWindow>& window) {
    isClientViewerFullScreen_ = false;
    if (const auto target = window ? window : activeMacWindow()) {
        target->setImmersiveTitlebar(false);
    }
}

void HomeView::windowEnteredFullScreen(const std::shared_ptr<ViewerWindow>& window) {
    if (const auto target = window ? window : activeMacWindow()) {
        target->setImmersiveTitlebar(true);
    }
}

void HomeView::disappeared(const WorkspaceInputs& workspace) {
    if (settingsWindow_) {
        settingsWindow_->close(false);
    }
    AppFeatureList::react(*this, HomeReaction{HomeReaction::Moment::disappeared}, workspace);
}

void HomeView::appeared(const WorkspaceInputs& workspace) {
    AppFeatureList::react(*this, HomeReaction{HomeReaction::Moment::appeared}, workspace);
}

} // namespace quandrel
