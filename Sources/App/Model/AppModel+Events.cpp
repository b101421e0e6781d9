// The service's event handlers: each captures what it needs on the delivering
// thread, posts one job to the model's executor and applies it there. Nothing
// is coalesced; the model and the service are held weakly.

#include "App/Model/AppModel.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel {

namespace {
template <class T> bool sameOptional(const std::optional<T>& a, const std::optional<T>& b) {
    return a == b;
}
} // namespace

void AppModel::installEventHandlers(const std::shared_ptr<WorkspaceService>& service) {
    std::weak_ptr<AppModel> weak = weakSelf();
    std::weak_ptr<WorkspaceService> weakService = service;
    auto executor = environment_.executor;
    auto analytics = environment_.analytics;

    auto onSnapshot = [weak, weakService, executor, analytics](const DesktopWorkspaceSnapshot& snapshot) {
        const auto epoch = analytics->captureEpoch();
        bool retainedBroadcastEnded = false;
        if (auto strong = weakService.lock()) {
            retainedBroadcastEnded = strong->didEndRetainedScreenBroadcastForRecovery();
        }
        hop(weak, executor, [snapshot, epoch, retainedBroadcastEnded](AppModel& model) {
            // Two service threads can deliver in the opposite order of their reads:
            // a state older than one already delivered is stale.
            if (model.lastDeliveredWorkspaceVersion_ &&
                snapshot.stateVersion < *model.lastDeliveredWorkspaceVersion_) {
                return;
            }
            model.lastDeliveredWorkspaceVersion_ = snapshot.stateVersion;
            model.applyWorkspaceSnapshot(snapshot, epoch, retainedBroadcastEnded);
        });
    };
    auto onNotice = [weak, executor](const WorkspaceNoticeKind& kind) {
        hop(weak, executor, [kind](AppModel& model) {
            using Case = WorkspaceNoticeKind::Case;
            const auto text = noticeText(kind);
            if (kind.kind == Case::discoveryNoUsableLocalAddress ||
                kind.kind == Case::discoveryServiceUnavailable ||
                kind.kind == Case::connectionServiceStartFailed) {
                model.publish(model.serviceAttentionDetail_, std::optional<std::string>(text));
            }
            // No DNS-SD service is how many machines run: the status says so and a click on
            // it tells why, rather than a sheet over every start.
            if (kind.kind == Case::discoveryServiceUnavailable) {
                return;
            }
            // A start this model asked for that fails: the share card names the cause.
            if (kind.kind == Case::screenFailed && model.hostScreenStartsInFlight_ > 0) {
                return;
            }
            model.publish(model.notice_, std::optional<std::string>(text));
            model.peerShareFailedNotice_ =
                kind.kind == Case::peerScreenStartFailed ? std::optional<std::string>(text) : std::nullopt;
        });
    };
    auto onScreen = [weak, executor, analytics](const ScreenSnapshot& snapshot) {
        const auto epoch = analytics->captureEpoch();
        hop(weak, executor,
            [snapshot, epoch](AppModel& model) { model.applyScreenSnapshot(snapshot, epoch); });
    };
    auto onViewer = [weak, executor, analytics](const ViewerSnapshot& snapshot) {
        const auto epoch = analytics->captureEpoch();
        hop(weak, executor,
            [snapshot, epoch](AppModel& model) { model.applyViewerSnapshot(snapshot, epoch); });
    };
    auto onFeatures = [weak, weakService, executor, analytics](const FeatureSnapshot& snapshot) {
        const auto epoch = analytics->captureEpoch();
        std::optional<std::string> requestID;
        bool accepted = false;
        std::optional<FileMeasurements> measurements;
        if (auto strong = weakService.lock()) {
            requestID = strong->coordinator().current().requestID;
            accepted = strong->fileSendWasAccepted(snapshot.files.operationID);
            measurements = strong->analyticsFileMeasurements(snapshot.files.operationID);
        }
        hop(weak, executor, [snapshot, requestID, epoch, accepted, measurements](AppModel& model) {
            model.applyFeatures(snapshot, requestID, epoch, accepted, measurements);
        });
    };
    auto onVerifiedTransfer = [weak, weakService, executor, analytics](const std::string& operationID,
                                                                       bool received) {
        const auto epoch = analytics->captureEpoch();
        std::optional<std::string> requestID;
        if (auto strong = weakService.lock()) {
            requestID = strong->coordinator().current().requestID;
        }
        hop(weak, executor,
            [weakService, operationID, received, epoch, requestID](AppModel& model) {
                if (auto strong = weakService.lock()) {
                    model.applyVerifiedTransfer(strong, operationID, received, epoch, requestID);
                }
            });
    };
    auto onAvailability = [weak, executor](ServiceAvailability availability) {
        hop(weak, executor, [availability](AppModel& model) {
            // Found or hidden again: the earlier reason no longer holds.
            if (availability == ServiceAvailability::discoverable ||
                availability == ServiceAvailability::notDiscoverable) {
                model.publish(model.serviceAttentionDetail_, std::optional<std::string>());
            }
            model.publish(model.serviceAvailability_, availability);
        });
    };
    auto onCamera = [weak, weakService, executor, analytics](const CameraSnapshot& snapshot) {
        const auto epoch = analytics->captureEpoch();
        auto strong = weakService.lock();
        if (!strong) {
            return;
        }
        const auto workspace = strong->coordinator().current();
        hop(weak, executor, [weakService, snapshot, workspace, epoch](AppModel& model) {
            if (auto service = weakService.lock()) {
                model.applyCamera(service, snapshot, workspace, epoch);
            }
        });
    };
    service->setEventHandlers(std::move(onSnapshot), std::move(onNotice), std::move(onScreen),
                              std::move(onViewer), std::move(onFeatures), std::move(onVerifiedTransfer),
                              std::move(onAvailability), std::move(onCamera), {});
}

void AppModel::applyFeatures(const FeatureSnapshot& snapshot,
                                       const std::optional<std::string>& requestID, Epoch epoch,
                                       bool fileSendAccepted,
                                       std::optional<FileMeasurements> measurements) {
    checkExecutor();
    const auto previousOffer = featureSnapshot_.signaturePad.offer;
    if (analyticsRequestID_ == requestID && workspaceService_) {
        observeAnalyticsFeatures(snapshot, workspaceService_->featureCoordinator().snapshot(), epoch,
                                 fileSendAccepted, measurements);
    }
    const bool offered = snapshot.files.phase == FilePhase::offered;
    if (offered) {
        publish(fileSelectionWarning_, std::nullopt);
    }
    publish(featureSnapshot_, snapshot);
    const auto phase = snapshot.signaturePad.phase;
    if (previousOffer && !snapshot.signaturePad.offer &&
        (phase == SignaturePadPhase::selectingRegion ||
         phase == SignaturePadPhase::completed || phase == SignaturePadPhase::cancelled ||
         phase == SignaturePadPhase::failed)) {
        environment_.notifications->post(
            {std::string(AppNotificationCenter::openMainWindow), std::nullopt});
    }
    if (offered && !appPreferences_.confirmIncomingFiles) {
        // Snapshots are not coalesced, so one offer arrives in several of them:
        // it is decided once, as the offer that was delivered.
        const auto& offer = snapshot.files.receivedOffer;
        const auto offerID =
            offer ? std::optional<std::string>(offer->operationID) : snapshot.files.operationID;
        if (offerID && autoDecidedFileOfferID_ == offerID) {
            return;
        }
        autoDecidedFileOfferID_ = offerID;
        if (!decideFileOffer(true, offer)) {
            publish(notice_, Strings::noticeFilesRequestExpired());
        }
    }
}

void AppModel::applyVerifiedTransfer(const std::shared_ptr<WorkspaceService>& service,
                                               const std::string& operationID, bool received, Epoch epoch,
                                               const std::optional<std::string>& requestID) {
    checkExecutor();
    if (!epoch || epoch != environment_.analytics->captureEpoch()) {
        return;
    }
    if (analyticsRequestID_ != requestID) {
        return;
    }
    const auto current = service->coordinator().current();
    if (current.requestID != requestID || current.status != DesktopWorkspaceStatus::active) {
        return;
    }
    if (!workspaceSnapshot_ || workspaceSnapshot_->status != DesktopWorkspaceStatus::active) {
        return;
    }
    const auto files = service->featureCoordinator().snapshot().files;
    if (!files.operationID || *files.operationID != operationID ||
        files.phase != FilePhase::completed) {
        return;
    }
    if (!analyticsJourney_) {
        return;
    }
    analyticsJourney_->transferVerified(operationID, received ? UsageAnalyticsDirection::receive
                                                              : UsageAnalyticsDirection::send);
}

void AppModel::applyCamera(const std::shared_ptr<WorkspaceService>& service,
                                     const CameraSnapshot& snapshot,
                                     const DesktopWorkspaceSnapshot& workspace, Epoch epoch) {
    checkExecutor();
    const auto workspaceNow = service->coordinator().current();
    const auto cameraNow = service->cameraSnapshot();
    if (workspaceNow.status != workspace.status || !sameOptional(workspaceNow.lease(), workspace.lease())) {
        return; // overtaken: the workspace moved on while this travelled
    }
    if (analyticsRequestID_ == workspace.requestID && snapshot.operationID == cameraNow.operationID &&
        analyticsJourney_) {
        using Phase = CameraPhase;
        switch (snapshot.phase) {
        case Phase::paused:
            break;
        case Phase::requested:
        case Phase::starting:
            analyticsJourney_->request(UsageAnalyticsFeature::camera, snapshot.operationID,
                                       cameraNow.operationID, epoch, std::nullopt, std::nullopt,
                                       std::nullopt);
            break;
        default:
            if (snapshot.phase == Phase::idle && cameraNow.phase == Phase::idle) {
                analyticsJourney_->endFeature(UsageAnalyticsFeature::camera);
            } else {
                analyticsJourney_->observe(UsageAnalyticsFeature::camera, snapshot.operationID,
                                           snapshot.phase == Phase::active
                                               ? UsageAnalyticsJourney::Phase::started
                                               : UsageAnalyticsJourney::Phase::ended,
                                           std::nullopt);
            }
            break;
        }
    }
    if (snapshot != cameraNow) {
        return; // a newer snapshot comes with its own event
    }
    if (snapshot.phase == CameraPhase::requested &&
        cameraPurposeOperationID_ != snapshot.operationID) {
        cameraPurposeOperationID_ = snapshot.operationID;
        publish(cameraUseDirectView_,
                snapshot.sourceKind == CameraSourceKind::screen ? true : !cameraCanUseVirtual());
    }
    publish(cameraSnapshot_, snapshot);
    updateIdleSleepAssertion();
}

void AppModel::applyCameraExtension(const CameraExtensionSnapshot& snapshot,
                                              bool hasService) {
    checkExecutor();
    const auto details = cameraExtensionStatusLogPolicy_.observe(
        CameraExtensionSettingsStatus::from(snapshot), environment_.facts.uptime());
    if (!details || !hasService) {
        return;
    }
    DiagnosticDetails row;
    for (const auto& [key, value] : *details) {
        row[key] = value;
    }
    recordAppRow("app", "camera_extension_status_sample", toString(snapshot.phase), std::move(row));
}

} // namespace quandrel
