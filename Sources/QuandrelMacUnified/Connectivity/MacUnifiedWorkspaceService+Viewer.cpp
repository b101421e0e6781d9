// This machine as viewer of the peer's screen, on the service: open and close
// the viewer, and the runtime's callbacks that keep the coordinator current and
// tell the host, with the first decoded frame, that its screen is shown.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

DiagnosticDetails offerDetails(const MacUnifiedScreenOfferFrame& offer, bool withPort) {
    DiagnosticDetails details{{"screen_operation_id", offer.screenOperationID}};
    if (withPort) {
        details["listener_port"] = platform::decimal(offer.mediaPort);
    }
    return details;
}

} // namespace

MacUnifiedViewerTransition MacUnifiedWorkspaceService::openViewer() {
    const auto workspace = coordinator_->current();
    auto begun = viewerCoordinator_->begin(workspace);
    if (auto* refusal = std::get_if<MacUnifiedViewerTransitionError>(&begun)) {
        return refusal->transition;
    }
    const std::string operationID = std::get<std::string>(begun);
    const auto offer = viewerCoordinator_->snapshot().offer;
    if (!offer) {
        return viewerCoordinator_->close(true); // withdrawn meanwhile
    }

    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    auto onConnected = [weak, offer = *offer](const std::string& id) {
        if (auto service = weak.lock()) {
            service->viewerConnected(id, offer);
        }
    };
    auto onFrame = [weak](const std::string& id, const MacUnifiedScreenOfferFrame& frameOffer,
                          const DisplayStreamDecodedPreviewFrame& frame) {
        if (auto service = weak.lock()) {
            service->viewerFrameDecoded(id, frameOffer, frame);
        }
    };
    auto onCompletion = [weak, offer = *offer](const std::string& id, std::exception_ptr error) {
        if (auto service = weak.lock()) {
            service->viewerCompleted(id, offer, error);
        }
    };
    viewerRuntime_->start(operationID, *offer, std::move(onConnected), std::move(onFrame),
                          std::move(onCompletion));
    emitViewer();

    auto details = offerDetails(*offer, true);
    details["viewer_start_reason"] = "automatic_inline_or_manual_recovery";
    // The operation begun here: a connection refused at once may already have
    // ended it, and the snapshot would then name none.
    recordDiagnostic("viewer", "open", "connecting", "INFO", operationID, std::move(details));
    return {MacUnifiedViewerTransitionCode::applied, viewerCoordinator_->snapshot(), "Viewer is connecting."};
}

void MacUnifiedWorkspaceService::viewerConnected(const std::string& operationID,
                                                 const MacUnifiedScreenOfferFrame& offer) {
    viewerCoordinator_->connected(operationID);
    recordDiagnostic("viewer", "media_connection", "connected", "INFO", operationID,
                     offerDetails(offer, true));
    emitViewer();
}

void MacUnifiedWorkspaceService::viewerFrameDecoded(const std::string& operationID,
                                                    const MacUnifiedScreenOfferFrame& offer,
                                                    const DisplayStreamDecodedPreviewFrame& frame) {
    const auto before = viewerCoordinator_->snapshot().phase;
    const auto recorded = viewerCoordinator_->record(operationID, offer, frame);
    if (recorded.applied()) {
        featureCoordinator_->recordRenderedFrame(now());
        emitFeatures();
        if (before != MacUnifiedViewerPhase::rendering) {
            // The first frame of this viewer operation: the host's share is shown.
            MacUnifiedScreenStateFrame state(offer, "active",
                                             "Client rendered the first current Screen frame.");
            if (screenCoordinator_->confirmFirstRenderedFrame(state).applied()) {
                const auto workspace = coordinator_->current();
                featureCoordinator_->screenAvailability(offer.screenOperationID, workspace.localRole);
                recordDiagnostic("viewer", "first_render", "active", "INFO", operationID,
                                 offerDetails(offer, false));
                emitScreen();
                emitFeatures();
                ConnectionPointer connection;
                {
                    std::lock_guard guard(lock_);
                    connection = activeConnection_;
                }
                if (connection) {
                    try {
                        connection->send(state);
                    } catch (const std::exception&) {
                        // The host's start deadline covers a lost confirmation.
                    }
                }
            }
        }
    }
    emitViewer();
}

void MacUnifiedWorkspaceService::viewerCompleted(const std::string& operationID,
                                                 const MacUnifiedScreenOfferFrame& offer,
                                                 std::exception_ptr error) {
    if (error) {
        std::string text = "Viewer receive failed.";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& thrown) {
            text = thrown.what();
            viewerCoordinator_->fail(operationID, text);
            recordDiagnostic("viewer", "receive", "failed", "ERROR", operationID, offerDetails(offer, true),
                             &thrown);
        } catch (...) {
            viewerCoordinator_->fail(operationID, text);
            recordDiagnostic("viewer", "receive", "failed", "ERROR", operationID, offerDetails(offer, true));
        }
    } else if (viewerCoordinator_->snapshot().viewerOperationID == operationID) {
        // A normal end of the stream: the offer stays, the user may reopen.
        viewerCoordinator_->close(false);
    }
    emitViewer();
}

MacUnifiedViewerTransition MacUnifiedWorkspaceService::closeViewer(bool screenStopped) {
    stopControl(screenStopped ? "screen_stop" : "viewer_closed");
    viewerRuntime_->stop();
    auto transition = viewerCoordinator_->close(screenStopped);
    recordDiagnostic("viewer", "close", screenStopped ? "screen_stopped" : "user_closed", "INFO");
    emitViewer();
    return transition;
}

} // namespace quandrel
