// Screen sharing as host or client, the host's frame rate and extend width,
// returning windows from the extended display, and reopening the viewer. The
// service does the work; the model checks the caller's owner, publishes what the
// service answers and turns refusals into the notice. Start, stop and the window
// return's confirmation can take seconds, so they run on the global pool.

#include "App/Model/AppModel.hpp"

#include "Platform/Input/Input.hpp"
#include "App/Text/Strings.hpp"

#include <algorithm>

namespace quandrel {

namespace {
constexpr std::string_view clientStopReason = "user_stop";
constexpr std::string_view hostStopReason = "screen_stop";
constexpr std::string_view windowReturnCancelReason = "Window return was cancelled.";
} // namespace

void AppModel::applyScreenTransition(const ScreenTransition& transition) {
    publish(screenSnapshot_, transition.snapshot);
    updateIdleSleepAssertion();
    if (!transition.applied()) {
        publish(notice_, screenRejectionText(transition));
    }
}

bool AppModel::startFailureShownByCard(const ScreenTransition& transition) {
    return !transition.applied() &&
           transition.rejectionKind == ScreenRejectionKind::stopOperationFailed &&
           transition.snapshot.phase == ScreenPhase::failed && transition.snapshot.lastError;
}

void AppModel::startScreen(const std::optional<BackgroundExactOwner>& expectedWorkspaceOwner) {
    checkExecutor();
    if (!matchesCurrentWorkspaceOwner(expectedWorkspaceOwner) || !workspaceService_) {
        return;
    }
    const auto service = workspaceService_;
    if (service->incomingMediaBlocksHostScreen()) {
        publish(notice_, Strings::phoneScreenBlocksShare());
        return;
    }
    // X11 has no access prompt: asking once more is probing once more. On Wayland the
    // share's own start asks the portal, and its cause is told on both sides.
    if (!platform::desktopAsksBeforeInput() && !environment_.facts.screenCaptureAllowed() &&
        !environment_.facts.screenCaptureAllowed()) {
        publish(notice_, Strings::noticeScreenRecordingRequired());
        return;
    }
    std::weak_ptr<AppModel> weak = weakSelf();
    std::weak_ptr<WorkspaceService> weakService = service;
    auto executor = environment_.executor;
    ++hostScreenStartsInFlight_;
    environment_.dispatchGlobal(platform::QualityOfService::userInitiated, [weak, weakService, executor] {
        std::optional<ScreenTransition> transition;
        if (auto strong = weakService.lock()) {
            transition = strong->startScreen();
        }
        hop(weak, executor, [weakService, transition = std::move(transition)](AppModel& model) {
            --model.hostScreenStartsInFlight_;
            const auto same = weakService.lock();
            if (!transition || !same || model.workspaceService_ != same) {
                return;
            }
            auto current = *transition;
            current.snapshot = same->screenCoordinator().snapshot(); // what holds now, not at the answer
            if (startFailureShownByCard(current)) {
                // The card's status names the cause; the stop-failure text would hide it.
                model.publish(model.screenSnapshot_, current.snapshot);
                model.updateIdleSleepAssertion();
                return;
            }
            model.applyScreenTransition(current);
        });
    });
}

void AppModel::stopScreen(const std::optional<BackgroundExactOwner>& expectedOwner,
                                    const std::optional<ScreenOfferFrame>& expectedScreenOffer) {
    checkExecutor();
    if (!matchesCurrentActivityOwner(BackgroundActivityKind::screen, expectedOwner) ||
        !workspaceService_) {
        return;
    }
    const auto service = workspaceService_;
    const std::optional<DesktopWorkspaceRole> role =
        workspaceSnapshot_ ? std::optional(workspaceSnapshot_->localRole) : std::nullopt;
    auto offer = expectedScreenOffer ? expectedScreenOffer : service->screenCoordinator().snapshot().offer;
    std::weak_ptr<AppModel> weak = weakSelf();
    std::weak_ptr<WorkspaceService> weakService = service;
    auto executor = environment_.executor;
    environment_.dispatchGlobal(platform::QualityOfService::userInitiated, [weak, weakService, executor, role,
                                                                            offer = std::move(offer)] {
        auto strong = weakService.lock();
        if (!strong) {
            return;
        }
        auto transition = role == DesktopWorkspaceRole::client
                              ? strong->requestClientScreenStop(clientStopReason)
                              : strong->stopScreen(hostStopReason, offer);
        strong.reset();
        hop(weak, executor, [weakService, transition = std::move(transition)](AppModel& model) {
            const auto same = weakService.lock();
            if (!same || model.workspaceService_ != same) {
                return;
            }
            auto current = transition;
            current.snapshot = same->screenCoordinator().snapshot();
            model.publish(model.windowReturnSnapshot_, same->windowReturnSnapshot());
            model.applyScreenTransition(current);
        });
    });
}

void AppModel::configureScreen(
    ScreenMode mode, const std::optional<ScreenResolution>& resolution,
    const std::optional<BackgroundExactOwner>& expectedWorkspaceOwner) {
    checkExecutor();
    if (!matchesCurrentWorkspaceOwner(expectedWorkspaceOwner) || !workspaceService_) {
        return;
    }
    applyScreenTransition(workspaceService_->configureScreen(mode, resolution));
}

void AppModel::setHostScreenTargetFPS(
    std::int64_t fps, const std::optional<BackgroundExactOwner>& expectedWorkspaceOwner) {
    checkExecutor();
    // The rate is a preference for the next share: chosen in Settings with no workspace
    // at all; only a caller naming a workspace needs it to be the current one.
    if ((expectedWorkspaceOwner && !matchesCurrentWorkspaceOwner(expectedWorkspaceOwner)) || !workspaceService_) {
        return;
    }
    const auto transition = workspaceService_->selectHostScreenTargetFPS(fps);
    applyScreenTransition(transition);
    if (!transition.applied()) {
        return; // the preferences keep the rate that still holds
    }
    auto copy = appPreferences_;
    copy.hostScreenTargetFPS = fps;
    publish(appPreferences_, copy);
    preferencesStore_->save(copy);
}

void AppModel::setExtendResolutionWidth(std::int64_t width) {
    checkExecutor();
    const auto& supported = ScreenResolution::supported;
    const auto listed = std::find_if(supported.begin(), supported.end(),
                                     [width](const auto& resolution) { return resolution.width == width; });
    if (listed == supported.end()) {
        return;
    }
    auto copy = appPreferences_;
    copy.extendResolutionWidth = width;
    publish(appPreferences_, copy);
    preferencesStore_->save(copy);
    if (screenSnapshot_ && screenSnapshot_->preferences.mode() == ScreenMode::extend &&
        !screenSnapshot_->settingsLocked()) {
        configureScreen(ScreenMode::extend, *listed, std::nullopt);
    }
}

void AppModel::previewWindowReturn() {
    checkExecutor();
    if (!workspaceService_) {
        return;
    }
    const auto transition = workspaceService_->previewWindowReturn();
    publish(windowReturnSnapshot_, transition.snapshot);
    using Code = WindowReturnCode;
    switch (transition.code) {
    case Code::applied:
    case Code::noWindows:
        break;
    case Code::invalidWorkspace:
        publish(notice_, Strings::windowReturnRejectedInvalidWorkspace());
        break;
    case Code::invalidScreen:
        publish(notice_, Strings::windowReturnRejectedInvalidScreen());
        break;
    case Code::staleOperation:
        publish(notice_, Strings::windowReturnRejectedStale());
        break;
    case Code::permissionRequired:
        publish(notice_, Strings::windowReturnRejectedPreviewPermission());
        break;
    case Code::desktopKeepsWindows:
        publish(notice_, Strings::windowReturnRejectedDesktopKeepsWindows());
        break;
    case Code::wrongRole:
    case Code::failed:
        publish(notice_, Strings::windowReturnFailed());
        break;
    }
}

void AppModel::confirmWindowReturn() {
    checkExecutor();
    if (!workspaceService_ || !windowReturnSnapshot_.operationID) {
        return;
    }
    std::weak_ptr<AppModel> weak = weakSelf();
    std::weak_ptr<WorkspaceService> weakService = workspaceService_;
    auto executor = environment_.executor;
    environment_.dispatchGlobal(
        platform::QualityOfService::userInitiated,
        [weak, weakService, executor, operationID = *windowReturnSnapshot_.operationID] {
            auto strong = weakService.lock();
            if (!strong) {
                return;
            }
            auto transition = strong->confirmWindowReturn(operationID);
            strong.reset();
            hop(weak, executor, [transition = std::move(transition)](AppModel& model) {
                model.publish(model.windowReturnSnapshot_, transition.snapshot);
                model.publish(model.notice_, windowReturnConfirmText(transition));
            });
        });
}

void AppModel::cancelWindowReturn() {
    checkExecutor();
    if (!workspaceService_) {
        publish(windowReturnSnapshot_, WindowReturnSnapshot::idle());
        return;
    }
    workspaceService_->cancelWindowReturn(windowReturnCancelReason);
    publish(windowReturnSnapshot_, workspaceService_->windowReturnSnapshot());
}

} // namespace quandrel
