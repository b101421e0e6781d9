// Signature pad operations: whether a start is possible, the permission checks,
// bringing the target application to the front and waiting until it is, the
// start and the stop on the global pool, and the signing region on screen.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

namespace {

// The target gets about a second to come to the front.
constexpr int frontmostChecks = 20;
constexpr double frontmostCheckPause = 0.05; // seconds

} // namespace

bool MacUnifiedAppModel::canStartSignaturePad() const {
    const auto& workspace = on(workspaceSnapshot_);
    return workspace && workspace->status == MacDesktopWorkspaceStatus::active &&
           workspace->localRole == MacDesktopWorkspaceRole::host &&
           featureSnapshot_.capabilities.canHostSignaturePad && screenSnapshot_ &&
           screenSnapshot_->phase == MacUnifiedScreenPhase::stopped && !featureSnapshot_.signaturePad.offer;
}

void MacUnifiedAppModel::startSignaturePad(const platform::Rect& region, std::uint32_t displayID,
                                           std::optional<std::int32_t> targetProcessIdentifier) {
    checkExecutor();
    if (!workspaceService_) {
        return;
    }
    // X11 has no prompt: asking again is probing again.
    const auto& facts = environment_.facts;
    if (!facts.screenCaptureAllowed() && !facts.screenCaptureAllowed()) {
        publish(notice_, MacStrings::noticeScreenRecordingRequired());
        return;
    }
    if (!facts.accessibilityAllowed()) {
        publish(notice_, MacStrings::noticeSignatureAccessibilityRequired());
        return;
    }
    auto& windows = *environment_.windowSystem;
    if (!targetProcessIdentifier || !windows.hasManagedWindow(*targetProcessIdentifier)) {
        publish(notice_, MacStrings::signaturePadRejectNoForegroundTargetApp());
        return;
    }
    windows.activateApplication(*targetProcessIdentifier);
    checkSignatureTarget(workspaceService_, *targetProcessIdentifier, region, displayID, 1);
}

void MacUnifiedAppModel::checkSignatureTarget(const std::weak_ptr<MacUnifiedWorkspaceService>& service,
                                              std::int32_t processID, const platform::Rect& region,
                                              std::uint32_t displayID, int check) {
    const auto frontmost = environment_.windowSystem->frontmostApplication();
    if (!frontmost || frontmost->processIdentifier != processID) {
        environment_.executor->asyncAfter(
            frontmostCheckPause, [weak = weakSelf(), service, processID, region, displayID, check] {
                const auto model = weak.lock();
                if (!model) {
                    return;
                }
                if (check >= frontmostChecks) {
                    model->publish(model->notice_, MacStrings::signaturePadRejectNoForegroundTargetApp());
                    return;
                }
                model->checkSignatureTarget(service, processID, region, displayID, check + 1);
            });
        return;
    }
    auto strongService = service.lock();
    if (!strongService) {
        return;
    }
    // The start captures and offers the region and waits for the peer: on the pool.
    environment_.dispatchGlobal(platform::QualityOfService::userInitiated, [weak = weakSelf(),
                                                                            executor = environment_.executor,
                                                                            strongService, service, processID,
                                                                            region, displayID]() mutable {
        MacUnifiedSignaturePadTransition transition;
        try {
            transition = strongService->startSignaturePad(region, displayID, processID);
        } catch (const std::exception& error) {
            transition.applied = false;
            transition.message = error.what();
            transition.rejectionKind = MacUnifiedSignaturePadRejectionKind::startFailed;
        }
        strongService.reset(); // only the model ends the service, on its executor
        hop(weak, executor, [service, transition](MacUnifiedAppModel& model) {
            model.publishServiceFeatures(service);
            if (!transition.applied) {
                model.publish(model.notice_, signaturePadRejectionText(transition));
            }
        });
    });
}

void MacUnifiedAppModel::publishServiceFeatures(const std::weak_ptr<MacUnifiedWorkspaceService>& service) {
    if (const auto strong = service.lock()) {
        publish(featureSnapshot_, strong->featureCoordinator().snapshot());
    }
}

void MacUnifiedAppModel::stopSignaturePad(const std::string& reason,
                                          const std::optional<MacBackgroundExactOwner>& expectedOwner) {
    if (!matchesCurrentActivityOwner(MacBackgroundActivityKind::signaturePad, expectedOwner) ||
        !workspaceService_ || !featureSnapshot_.signaturePad.offer) {
        return;
    }
    std::weak_ptr<MacUnifiedWorkspaceService> service = workspaceService_;
    environment_.dispatchGlobal(
        platform::QualityOfService::userInitiated,
        [weak = weakSelf(), executor = environment_.executor, strongService = workspaceService_, service,
         reason, offer = *featureSnapshot_.signaturePad.offer]() mutable {
            // A stop shows no notice, whatever the service answers.
            try {
                strongService->stopSignaturePad(reason, offer);
            } catch (const std::exception&) {
            }
            strongService.reset();
            hop(weak, executor,
                [service](MacUnifiedAppModel& model) { model.publishServiceFeatures(service); });
        });
}

// X11 and the views share top-left root coordinates: the frame is the region
// itself, while its display is still there.
std::optional<platform::Rect> MacUnifiedAppModel::signatureTargetFrameInRootCoordinates() const {
    if (!on(workspaceService_)) {
        return std::nullopt;
    }
    const auto region = workspaceService_->activeSignaturePadRegion();
    if (!region) {
        return std::nullopt;
    }
    for (const auto& display : environment_.displays->displays()) {
        if (display.displayID == region->displayID) {
            return region->rect;
        }
    }
    return std::nullopt;
}

} // namespace quandrel
