// Replaying the tutorial and restarting the first run from the settings: a
// running workspace is ended first, a pending request cancelled.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

void MacUnifiedAppModel::endOrCancelWorkspaceForFirstRun() {
    const auto workspace = on(workspaceSnapshot_);
    if (!workspace || workspace->status == MacDesktopWorkspaceStatus::idle) {
        return;
    }
    const auto service = workspaceService_;
    std::optional<MacWorkspaceTransition> transition;
    if (workspace->status == MacDesktopWorkspaceStatus::active ||
        workspace->status == MacDesktopWorkspaceStatus::recovering) {
        localWorkspaceEndInProgress_ = true;
        if (service) {
            transition = service->endWorkspace();
        }
        apply(transition);
        localWorkspaceEndInProgress_ = false;
        return;
    }
    if (service) {
        transition = service->cancelCurrentRequest();
    }
    apply(transition);
}

void MacUnifiedAppModel::prepareForTutorialReplay() {
    endOrCancelWorkspaceForFirstRun();
    firstRunFlow_->beginTutorialReplay();
}

void MacUnifiedAppModel::restartFirstRun() {
    endOrCancelWorkspaceForFirstRun();
    firstRunFlow_->restart();
}

bool MacUnifiedAppModel::firstRunGateMayPresent() const {
    const auto& workspace = on(workspaceSnapshot_);
    return MacFirstRunPresentationGate::mayPresent(
        workspace ? std::optional(workspace->status) : std::nullopt,
        screenSnapshot_ ? std::optional(screenSnapshot_->phase) : std::nullopt,
        viewerSnapshot_ ? std::optional(viewerSnapshot_->phase) : std::nullopt);
}

bool MacUnifiedAppModel::cameraCanChoosePurpose() const {
    return on(cameraSnapshot_).phase == MacUnifiedCameraPhase::requested && workspaceService_ &&
           workspaceService_->cameraSupportsDirectSource();
}

bool MacUnifiedAppModel::cameraCanUseVirtual() const {
    return on(cameraExtensionSnapshot_).readiness.isReady() && workspaceService_ &&
           workspaceService_->cameraCanPublishVirtual();
}

// Deciding an incoming offer; the background approvals build on it.
bool MacUnifiedAppModel::decideFileOffer(bool accepted,
                                         const std::optional<MacUnifiedFileOfferFrame>& expectedOffer) {
    checkExecutor();
    const auto temporary = std::filesystem::temp_directory_path();
    if (accepted && appPreferences_.fileReceiveFolder) {
        std::error_code error;
        if (!std::filesystem::is_directory(*appPreferences_.fileReceiveFolder, error)) {
            if (workspaceService_) {
                workspaceService_->decideFiles(false, temporary, expectedOffer);
            }
            publish(notice_, MacStrings::fileCustomFolderUnavailable(fileReceiveRoot().string()));
            return true;
        }
    }
    if (!workspaceService_) {
        return false;
    }
    if (!accepted) {
        return workspaceService_->decideFiles(false, temporary, expectedOffer);
    }
    // The service opens the root without following links; hand it the resolved
    // folder so that a receive folder reached through a link still receives.
    auto root = fileReceiveRoot();
    std::error_code error;
    if (auto resolved = std::filesystem::weakly_canonical(root, error); !error) {
        root = std::move(resolved);
    }
    return workspaceService_->decideFiles(true, root, expectedOffer);
}

std::filesystem::path MacUnifiedAppModel::fileReceiveRoot() const {
    if (on(appPreferences_).fileReceiveFolder) {
        return *appPreferences_.fileReceiveFolder;
    }
    return environment_.defaultFileReceiveRoot();
}

} // namespace quandrel
