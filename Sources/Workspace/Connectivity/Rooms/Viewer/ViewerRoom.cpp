// This machine as viewer of the peer's screen: open and close the viewer, and the
// runtime's callbacks that keep the coordinator current and tell the host, with
// the first decoded frame, that its screen is shown.

#include "Workspace/Connectivity/Rooms/Viewer/ViewerRoom.hpp"
#include "Workspace/Connectivity/Rooms/ScreenEvents.hpp"

#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

DiagnosticDetails offerDetails(const ScreenOfferFrame& offer, bool withPort) {
    DiagnosticDetails details{{"screen_operation_id", offer.screenOperationID}};
    if (withPort) {
        details["listener_port"] = platform::decimal(offer.mediaPort);
    }
    return details;
}

} // namespace

ViewerRoom::ViewerRoom(WorkspaceRoomHost& host,
                                           ViewerRoomHost& viewerHost)
    : host_(host), viewerHost_(viewerHost) {}

ViewerTransition ViewerRoom::open() {
    const auto workspace = host_.coordinator().current();
    auto begun = viewerHost_.viewerCoordinator().begin(workspace);
    if (auto* refusal = std::get_if<ViewerTransitionError>(&begun)) {
        return refusal->transition;
    }
    const std::string operationID = std::get<std::string>(begun);
    const auto offer = viewerHost_.viewerCoordinator().snapshot().offer;
    if (!offer) {
        return viewerHost_.viewerCoordinator().close(true); // withdrawn meanwhile
    }

    const auto alive = host_.weakHost();
    auto onConnected = [this, alive, offer = *offer](const std::string& id) {
        if (const auto held = alive.lock()) {
            connected(id, offer);
        }
    };
    auto onFrame = [this, alive](const std::string& id, const ScreenOfferFrame& frameOffer,
                                 const DisplayStreamDecodedPreviewFrame& frame) {
        if (const auto held = alive.lock()) {
            frameDecoded(id, frameOffer, frame);
        }
    };
    auto onCompletion = [this, alive, offer = *offer](const std::string& id, std::exception_ptr error) {
        if (const auto held = alive.lock()) {
            completed(id, offer, error);
        }
    };
    runtime_->start(operationID, *offer, std::move(onConnected), std::move(onFrame), std::move(onCompletion));
    viewerHost_.emitViewer();

    auto details = offerDetails(*offer, true);
    details["viewer_start_reason"] = "automatic_inline_or_manual_recovery";
    // The operation begun here: a connection refused at once may already have
    // ended it, and the snapshot would then name none.
    host_.recordDiagnostic("viewer", "open", "connecting", "INFO", operationID, std::move(details));
    return {ViewerTransitionCode::applied, viewerHost_.viewerCoordinator().snapshot(),
            "Viewer is connecting."};
}

void ViewerRoom::connected(const std::string& operationID,
                                     const ScreenOfferFrame& offer) {
    viewerHost_.viewerCoordinator().connected(operationID);
    host_.recordDiagnostic("viewer", "media_connection", "connected", "INFO", operationID,
                           offerDetails(offer, true));
    viewerHost_.emitViewer();
}

void ViewerRoom::frameDecoded(const std::string& operationID,
                                        const ScreenOfferFrame& offer,
                                        const DisplayStreamDecodedPreviewFrame& frame) {
    const auto before = viewerHost_.viewerCoordinator().snapshot().phase;
    const auto recorded = viewerHost_.viewerCoordinator().record(operationID, offer, frame);
    if (recorded.applied()) {
        host_.featureCoordinator().recordRenderedFrame(host_.now());
        host_.emitFeatures();
        if (before != ViewerPhase::rendering) {
            // The first frame of this viewer operation: the host's share is shown.
            ScreenStateFrame state(offer, "active",
                                             "Client rendered the first current Screen frame.");
            if (host_.screenCoordinator().confirmFirstRenderedFrame(state).applied()) {
                const auto workspace = host_.coordinator().current();
                host_.featureCoordinator().screenAvailability(offer.screenOperationID, workspace.localRole);
                host_.recordDiagnostic("viewer", "first_render", "active", "INFO", operationID,
                                       offerDetails(offer, false));
                viewerHost_.emitScreen();
                host_.emitFeatures();
                ConnectionPointer connection;
                {
                    std::lock_guard guard(host_.serviceLock());
                    connection = host_.activeConnectionLocked();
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
    viewerHost_.emitViewer();
}

void ViewerRoom::completed(const std::string& operationID, const ScreenOfferFrame& offer,
                                     std::exception_ptr error) {
    if (error) {
        std::string text = "Viewer receive failed.";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& thrown) {
            text = thrown.what();
            viewerHost_.viewerCoordinator().fail(operationID, text);
            host_.recordDiagnostic("viewer", "receive", "failed", "ERROR", operationID,
                                   offerDetails(offer, true), &thrown);
        } catch (...) {
            viewerHost_.viewerCoordinator().fail(operationID, text);
            host_.recordDiagnostic("viewer", "receive", "failed", "ERROR", operationID,
                                   offerDetails(offer, true));
        }
    } else if (viewerHost_.viewerCoordinator().snapshot().viewerOperationID == operationID) {
        // A normal end of the stream: the offer stays, the user may reopen.
        viewerHost_.viewerCoordinator().close(false);
    }
    viewerHost_.emitViewer();
}

ViewerTransition ViewerRoom::close(bool screenStopped) {
    const std::string_view controlReason = screenStopped ? "screen_stop" : "viewer_closed";
    host_.tellScreenRooms([&](ScreenEvents& room) { room.screenControlEnds(controlReason); });
    runtime_->stop();
    auto transition = viewerHost_.viewerCoordinator().close(screenStopped);
    host_.recordDiagnostic("viewer", "close", screenStopped ? "screen_stopped" : "user_closed", "INFO");
    viewerHost_.emitViewer();
    return transition;
}

} // namespace quandrel
