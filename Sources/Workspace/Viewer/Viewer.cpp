#include "Workspace/Viewer/Viewer.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Uuid/Uuid.hpp"

#include <utility>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<ViewerPhase, 7> phaseNames = {{
    {ViewerPhase::unavailable, "unavailable"},
    {ViewerPhase::available, "available"},
    {ViewerPhase::connecting, "connecting"},
    {ViewerPhase::waitingForFirstFrame, "waiting_for_first_frame"},
    {ViewerPhase::rendering, "rendering"},
    {ViewerPhase::stopped, "stopped"},
    {ViewerPhase::failed, "failed"},
}};

} // namespace

std::string_view toString(ViewerPhase phase) {
    return platform::enumWord(phaseNames, phase);
}

std::optional<ViewerPhase> parseViewerPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseNames, rawValue);
}

namespace {

constexpr std::string_view activeClientText = "Viewer requires the active Client Workspace.";
constexpr std::string_view clientOfferText = "Viewer requires an active Client Screen offer.";
constexpr std::string_view alreadyOpenText = "Viewer is already open.";
constexpr std::string_view oldCallbackText = "Viewer callback belongs to an old operation.";
constexpr std::string_view staleFrameText = "Decoded frame belongs to a stale Viewer operation.";
constexpr std::string_view updatedText = "Viewer state updated.";

// Host, client, request and endpoint: what a lease needs.
bool namesWholeWorkspace(const DesktopWorkspaceSnapshot& workspace) {
    return workspace.hostDeviceID && workspace.clientDeviceID && workspace.requestID && workspace.endpoint;
}

// The offer's validation text, or none when it belongs to the workspace.
std::optional<std::string> offerProblem(const ScreenOfferFrame& offer,
                                        const DesktopWorkspaceSnapshot& workspace) {
    const auto lease = workspace.lease();
    if (!lease) {
        return std::string(ScreenWireValidator::offerStaleText);
    }
    try {
        ScreenWireValidator::validateOffer(offer, *lease);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

} // namespace

bool ViewerSnapshot::operator==(const ViewerSnapshot& other) const {
    const bool sameImage = renderImage == other.renderImage ||
                           (renderImage && other.renderImage && *renderImage == *other.renderImage);
    return sameImage && phase == other.phase && viewerOperationID == other.viewerOperationID &&
           offer == other.offer && decodedFrameCount == other.decodedFrameCount &&
           packetCount == other.packetCount && keyframeCount == other.keyframeCount &&
           lastError == other.lastError;
}

ViewerSnapshot ViewerCoordinator::snapshot() const {
    std::lock_guard lock(lock_);
    return value_;
}

ViewerTransition ViewerCoordinator::refuse(ViewerTransitionCode code,
                                                               std::string_view message) const {
    return {code, value_, std::string(message)};
}

ViewerTransition
ViewerCoordinator::offerAvailable(const ScreenOfferFrame& offer,
                                            const DesktopWorkspaceSnapshot& workspace) {
    std::lock_guard lock(lock_);
    if (workspace.localRole != DesktopWorkspaceRole::client) {
        return refuse(ViewerTransitionCode::wrongRole, activeClientText);
    }
    if (workspace.status != DesktopWorkspaceStatus::active || !namesWholeWorkspace(workspace)) {
        return refuse(ViewerTransitionCode::invalidWorkspace, activeClientText);
    }
    if (auto problem = offerProblem(offer, workspace)) {
        return refuse(ViewerTransitionCode::staleOperation, *problem);
    }
    value_ = ViewerSnapshot{};
    value_.phase = ViewerPhase::available;
    value_.offer = offer;
    return {ViewerTransitionCode::applied, value_,
            "Viewer is available for the current Screen operation."};
}

std::variant<std::string, ViewerTransitionError>
ViewerCoordinator::begin(const DesktopWorkspaceSnapshot& workspace) {
    std::lock_guard lock(lock_);
    if (workspace.status != DesktopWorkspaceStatus::active ||
        workspace.localRole != DesktopWorkspaceRole::client || !value_.offer ||
        !namesWholeWorkspace(workspace)) {
        return ViewerTransitionError(
            refuse(ViewerTransitionCode::invalidWorkspace, clientOfferText));
    }
    if (auto problem = offerProblem(*value_.offer, workspace)) {
        return ViewerTransitionError(
            refuse(ViewerTransitionCode::staleOperation, *problem));
    }
    if (value_.phase != ViewerPhase::available && value_.phase != ViewerPhase::stopped &&
        value_.phase != ViewerPhase::failed) {
        return ViewerTransitionError(
            refuse(ViewerTransitionCode::invalidState, alreadyOpenText));
    }
    std::string operationID = std::string(operationIDPrefix) + platform::Uuid::random().lowercaseString();
    ViewerSnapshot next;
    next.phase = ViewerPhase::connecting;
    next.viewerOperationID = operationID;
    next.offer = value_.offer;
    value_ = std::move(next);
    return operationID;
}

ViewerTransition ViewerCoordinator::connected(std::string_view operationID) {
    std::lock_guard lock(lock_);
    if (value_.viewerOperationID != operationID) {
        return refuse(ViewerTransitionCode::staleOperation, oldCallbackText);
    }
    value_.phase = ViewerPhase::waitingForFirstFrame;
    value_.renderImage.reset();
    value_.decodedFrameCount = value_.packetCount = value_.keyframeCount = 0;
    value_.lastError.reset();
    return {ViewerTransitionCode::applied, value_, std::string(updatedText)};
}

ViewerTransition
ViewerCoordinator::record(std::string_view operationID, const ScreenOfferFrame& offer,
                                    const DisplayStreamDecodedPreviewFrame& frame) {
    std::lock_guard lock(lock_);
    const bool decoding = value_.phase == ViewerPhase::connecting ||
                          value_.phase == ViewerPhase::waitingForFirstFrame ||
                          value_.phase == ViewerPhase::rendering;
    if (value_.viewerOperationID != operationID || !value_.offer || !(*value_.offer == offer) || !decoding) {
        return refuse(ViewerTransitionCode::staleOperation, staleFrameText);
    }
    value_.phase = ViewerPhase::rendering;
    value_.offer = offer;
    value_.renderImage = frame.renderImage;
    value_.decodedFrameCount = frame.decodedFrameCount;
    value_.packetCount = frame.packetCount;
    value_.keyframeCount = frame.keyframeCount;
    value_.lastError.reset();
    return {ViewerTransitionCode::applied, value_, "Viewer rendered the current Screen operation."};
}

ViewerTransition ViewerCoordinator::fail(std::string_view operationID,
                                                             std::string_view errorDescription) {
    std::lock_guard lock(lock_);
    if (value_.viewerOperationID != operationID) {
        return refuse(ViewerTransitionCode::staleOperation, oldCallbackText);
    }
    // The counters stay, so the user sees how far the stream got.
    value_.phase = ViewerPhase::failed;
    value_.viewerOperationID.reset();
    value_.renderImage.reset();
    value_.lastError = std::string(errorDescription);
    return {ViewerTransitionCode::applied, value_, std::string(updatedText)};
}

ViewerTransition ViewerCoordinator::close(bool clearScreen) {
    std::lock_guard lock(lock_);
    ViewerSnapshot next;
    next.offer = clearScreen ? std::nullopt : value_.offer;
    next.phase = next.offer ? ViewerPhase::available : ViewerPhase::unavailable;
    value_ = std::move(next);
    return {ViewerTransitionCode::applied, value_,
            clearScreen ? "Screen stopped and Viewer pixels were cleared."
                        : "Viewer closed; Screen and Workspace remain active."};
}

// ---- Runtime ----

ViewerRuntime::ViewerRuntime() : state_(std::make_shared<State>()) {}

ViewerRuntime::~ViewerRuntime() {
    stop();
}

void ViewerRuntime::start(const std::string& operationID, const ScreenOfferFrame& offer,
                                    ConnectedCallback onConnected, FrameCallback onFrame,
                                    CompletionCallback onCompletion) {
    stop();
    auto token = std::make_shared<DisplayStreamBinaryTcpCancellation>();
    {
        std::lock_guard lock(state_->lock);
        state_->cancellation = token;
        state_->operationID = operationID;
    }
    std::weak_ptr<State> weak = state_;
    auto complete = [onCompletion, operationID](std::exception_ptr error) {
        if (onCompletion) {
            onCompletion(operationID, error);
        }
    };
    platform::dispatchGlobal(platform::QualityOfService::userInitiated, [weak, token, operationID, offer,
                                                                         onConnected = std::move(onConnected),
                                                                         onFrame = std::move(onFrame),
                                                                         complete] {
        if (weak.expired()) {
            return; // the runtime went before the task began
        }
        DisplayStreamH264LivePreviewSession session(false, DisplayStreamLivePreviewRenderSurface::cgImage);
        // The offer's check admits ports 1 to 65535 only; anything else fails to connect.
        const auto port = offer.mediaPort > 0 && offer.mediaPort <= 65535
                              ? static_cast<std::uint16_t>(offer.mediaPort)
                              : std::uint16_t{0};
        bool decodeFailed = false;
        bool packetSeen = false;
        const auto onPacket = [&](const DisplayStreamBinaryTcpReceiveProgress& progress) {
            if (decodeFailed) {
                return;
            }
            // The stream came again on a fresh connection after a stall of the link:
            // a new decoder takes it from its keyframe.
            if (progress.packetCount == 1 && std::exchange(packetSeen, true)) {
                session.suspend();
            }
            const auto state = weak.lock();
            if (!state) {
                return;
            }
            {
                std::lock_guard lock(state->lock);
                if (state->operationID != operationID) {
                    return; // stopped or replaced
                }
            }
            std::optional<DisplayStreamDecodedPreviewFrame> frame;
            try {
                frame = session.render(progress);
            } catch (...) {
                decodeFailed = true;
                token->cancel(); // the blocking receive returns
                complete(std::current_exception());
                return;
            }
            if (frame && onFrame) {
                onFrame(operationID, offer, *frame);
            }
        };
        try {
            DisplayStreamBinaryTcpClient{}.receiveStream(
                offer.mediaHost, port, connectTimeout, token, std::nullopt,
                [&] {
                    if (onConnected) {
                        onConnected(operationID);
                    }
                },
                retainedPacketLimit, {}, onPacket, DisplayStreamLinkDropRideOut{});
            complete(nullptr);
        } catch (const DisplayStreamBinaryTcpClientError&) {
            complete(nullptr); // stopped, replaced or ended after a decoder error
        } catch (...) {
            complete(std::current_exception());
        }
    });
}

void ViewerRuntime::stop() {
    std::shared_ptr<DisplayStreamBinaryTcpCancellation> token;
    {
        std::lock_guard lock(state_->lock);
        token = std::move(state_->cancellation);
        state_->cancellation.reset();
        state_->operationID.reset();
    }
    if (token) {
        token->cancel();
    }
}

std::optional<std::string> ViewerRuntime::currentOperationID() const {
    std::lock_guard lock(state_->lock);
    return state_->operationID;
}

} // namespace quandrel
