// Replaying the tutorial and restarting the first run from the settings: a
// running workspace is ended first, a pending request cancelled.

#include "App/Model/AppModel.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel {

void AppModel::endOrCancelWorkspaceForFirstRun() {
    const auto workspace = on(workspaceSnapshot_);
    if (!workspace || workspace->status == DesktopWorkspaceStatus::idle) {
        return;
    }
    const auto service = workspaceService_;
    std::optional<WorkspaceTransition> transition;
    if (workspace->status == DesktopWorkspaceStatus::active ||
        workspace->status == DesktopWorkspaceStatus::recovering) {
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

void AppModel::prepareForTutorialReplay() {
    endOrCancelWorkspaceForFirstRun();
    firstRunFlow_->beginTutorialReplay();
}

void AppModel::restartFirstRun() {
    endOrCancelWorkspaceForFirstRun();
    firstRunFlow_->restart();
}

bool AppModel::firstRunGateMayPresent() const {
    const auto& workspace = on(workspaceSnapshot_);
    return FirstRunPresentationGate::mayPresent(
        workspace ? std::optional(workspace->status) : std::nullopt,
        screenSnapshot_ ? std::optional(screenSnapshot_->phase) : std::nullopt,
        viewerSnapshot_ ? std::optional(viewerSnapshot_->phase) : std::nullopt);
}

bool AppModel::cameraCanChoosePurpose() const {
    return on(cameraSnapshot_).phase == CameraPhase::requested && workspaceService_ &&
           workspaceService_->cameraSupportsDirectSource();
}

bool AppModel::cameraCanUseVirtual() const {
    return on(cameraExtensionSnapshot_).readiness.isReady() && workspaceService_ &&
           workspaceService_->cameraCanPublishVirtual();
}

// Deciding an incoming offer; the background approvals build on it.
bool AppModel::decideFileOffer(bool accepted,
                                         const std::optional<FileOfferFrame>& expectedOffer) {
    checkExecutor();
    const auto temporary = std::filesystem::temp_directory_path();
    if (accepted && appPreferences_.fileReceiveFolder) {
        std::error_code error;
        if (!std::filesystem::is_directory(*appPreferences_.fileReceiveFolder, error)) {
            if (workspaceService_) {
                workspaceService_->decideFiles(false, temporary, expectedOffer);
            }
            publish(notice_, Strings::fileCustomFolderUnavailable(fileReceiveRoot().string()));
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

std::filesystem::path AppModel::fileReceiveRoot() const {
    if (on(appPreferences_).fileReceiveFolder) {
        return *appPreferences_.fileReceiveFolder;
    }
    return environment_.defaultFileReceiveRoot();
}

} // namespace quandrel
