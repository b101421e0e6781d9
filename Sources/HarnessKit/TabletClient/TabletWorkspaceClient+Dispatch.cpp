#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"

#include <algorithm>
#include <array>

namespace quandrel {

namespace {

namespace Contract = TabletWorkspaceContract;
using Event = TabletWorkspaceEvent;

constexpr std::array<std::string_view, 4> screenStates = {"accepted", "active", "stopped", "failed"};
constexpr std::array<std::string_view, 4> controlStates = {"active", "denied", "stopped", "failed"};
constexpr std::array<std::string_view, 7> padStates = {
    "target_selected", "waiting_client_confirmation", "ready", "signing", "stopping", "completed", "failed"};

template <std::size_t N> bool oneOf(const std::string& word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::string_view textOf(const Bytes& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

bool isVersion(const std::string& version) {
    return version == ProtocolConstants::version;
}

[[noreturn]] void invalid(const char* text) {
    throw TabletWorkspaceError::invalidFrame(text);
}

template <class Frame> bool namesScreen(const Frame& frame, const TabletScreenOfferFrame& offer) {
    return frame.requestID == offer.requestID && frame.hostDeviceID == offer.hostDeviceID &&
           frame.clientDeviceID == offer.clientDeviceID && frame.sessionID == offer.sessionID &&
           frame.connectionInstanceID == offer.connectionInstanceID &&
           frame.screenOperationID == offer.screenOperationID && frame.streamID == offer.streamID;
}

template <class Frame> bool namesControl(const Frame& frame, const TabletControlRequestFrame& request) {
    return frame.requestID == request.requestID && frame.hostDeviceID == request.hostDeviceID &&
           frame.clientDeviceID == request.clientDeviceID && frame.sessionID == request.sessionID &&
           frame.connectionInstanceID == request.connectionInstanceID &&
           frame.operationID == request.operationID && frame.screenOperationID == request.screenOperationID;
}

template <class Frame> bool namesCamera(const Frame& frame, const WorkspaceCameraRequest& request) {
    return frame.requestId == request.requestId && frame.hostDeviceId == request.hostDeviceId &&
           frame.clientDeviceId == request.clientDeviceId && frame.sessionId == request.sessionId &&
           frame.connectionInstanceId == request.connectionInstanceId &&
           frame.cameraOperationId == request.cameraOperationId;
}

} // namespace

void TabletWorkspaceClient::handle(const Bytes& payload) {
    const bool binary = WorkspaceFileBinaryCodec::isBinary(payload);
    platform::Json object;
    if (binary) {
        object = WorkspaceFileBinaryCodec::check(payload);
    } else {
        object = platform::parseJsonValue(textOf(payload));
        if (!object.is_object()) {
            throw SecureChannelV1TransportFailure::invalidFrame();
        }
    }
    const auto typeValue = object.find("type");
    if (typeValue == object.end() || !typeValue->is_string()) {
        invalid("Workspace frame type is missing.");
    }
    const std::string type = typeValue->get<std::string>();

    if (Contract::featureFrameTypes().contains(type)) {
        validateFeaturePayload(payload);
        emit(Event::feature(payload));
        return;
    }
    static constexpr std::array<std::string_view, 14> decodedTypes = {Contract::stateType,
                                                                      Contract::screenOfferType,
                                                                      Contract::screenStateType,
                                                                      Contract::screenStopType,
                                                                      Contract::viewerLifecycleType,
                                                                      Contract::controlStateType,
                                                                      Contract::controlStopType,
                                                                      Contract::signaturePadOfferType,
                                                                      Contract::signaturePadStateType,
                                                                      Contract::signaturePadInputBatchType,
                                                                      Contract::signaturePadStopType,
                                                                      Contract::cameraDecisionType,
                                                                      Contract::cameraStateType,
                                                                      Contract::cameraCommandType};
    if (std::find(decodedTypes.begin(), decodedTypes.end(), type) == decodedTypes.end()) {
        return; // not a frame the client takes: dropped
    }
    // These frames are JSON: a binary frame naming one of them does not decode.
    const platform::Json json = binary ? platform::parseJsonValue(textOf(payload)) : std::move(object);

    if (type == Contract::stateType) {
        const auto frame = TabletWorkspaceStateFrame::fromJson(json);
        validate(frame);
        {
            std::lock_guard guard(lock_);
            updateWorkspaceOwner(frame);
        }
        emit(Event::state(frame));
    } else if (type == Contract::screenOfferType) {
        const auto offer = TabletScreenOfferFrame::fromJson(json);
        validate(offer);
        {
            std::lock_guard guard(lock_);
            bindCurrentScreen(offer);
        }
        emit(Event::screenOffer(offer));
    } else if (type == Contract::screenStateType || type == Contract::screenStopType) {
        handleScreenFrame(type, json);
    } else if (type == Contract::viewerLifecycleType) {
        handleViewerLifecycleResponse(TabletViewerLifecycleFrame::fromJson(json));
    } else if (type == Contract::controlStateType || type == Contract::controlStopType) {
        handleControlFrame(type, json);
    } else if (type == Contract::signaturePadOfferType || type == Contract::signaturePadStateType ||
               type == Contract::signaturePadInputBatchType || type == Contract::signaturePadStopType) {
        handleSignaturePadFrame(type, json);
    } else {
        handleCameraFrame(type, json); // decision, state, command
    }
}

// A screen's state or stop, for the screen this client took.
void TabletWorkspaceClient::handleScreenFrame(const std::string& type, const platform::Json& json) {
    const bool isState = type == Contract::screenStateType;
    const auto state = isState ? TabletScreenStateFrame::fromJson(json) : TabletScreenStateFrame();
    const auto stop = isState ? TabletScreenStopFrame() : TabletScreenStopFrame::fromJson(json);
    std::optional<TabletScreenOfferFrame> offer;
    {
        std::lock_guard guard(lock_);
        offer = currentScreenOffer_;
    }
    if (!offer || !(isState ? namesScreen(state, *offer) : namesScreen(stop, *offer))) {
        // The host still shares a screen this client cleared itself: its own
        // stop of that screen is expected, not a foreign frame.
        if (isState ? namesLocallyClearedScreen(state) : namesLocallyClearedScreen(stop)) {
            return;
        }
        throw TabletWorkspaceError::staleOwner();
    }
    if (isState) {
        if (state.type != Contract::screenStateType || !isVersion(state.protocolVersion) ||
            !oneOf(state.state, screenStates) || state.message.empty()) {
            invalid("Screen state is incomplete or unsupported.");
        }
        if (state.state == "stopped" || state.state == "failed") {
            std::lock_guard guard(lock_);
            clearCurrentScreen(*offer);
        }
        emit(Event::screenState(state));
    } else {
        if (stop.type != Contract::screenStopType || !isVersion(stop.protocolVersion) ||
            stop.reason.empty()) {
            invalid("Screen stop is incomplete.");
        }
        emit(Event::screenStop(stop));
    }
}

// A control state or stop, for the control this client asked for.
void TabletWorkspaceClient::handleControlFrame(const std::string& type, const platform::Json& json) {
    if (type == Contract::controlStateType) {
        const auto frame = TabletControlStateFrame::fromJson(json);
        std::optional<TabletControlRequestFrame> request;
        {
            std::lock_guard guard(lock_);
            request = currentControlRequest_;
        }
        if (!request || !namesControl(frame, *request)) {
            return;
        }
        if (frame.type != Contract::controlStateType || !isVersion(frame.protocolVersion) ||
            !oneOf(frame.state, controlStates) || frame.message.empty()) {
            invalid("Control state is incomplete or unsupported.");
        }
        {
            std::lock_guard guard(lock_);
            if (frame.state == "active") {
                controlApprovalActive_ = true;
                controlInputActive_ = !controlInputSuspendedForLifecycle_;
            } else {
                controlApprovalActive_ = false;
                controlInputActive_ = false;
                controlInputEpoch_ = platform::Uuid::random();
                pendingControlInput_.reset();
                controlInputSendInFlightRequest_.reset();
            }
        }
        emit(Event::controlState(frame));
        if (frame.state != "active") {
            std::lock_guard guard(lock_);
            clearCurrentControl(*request);
        }
    } else if (type == Contract::controlStopType) {
        const auto frame = TabletControlStopFrame::fromJson(json);
        std::optional<TabletControlRequestFrame> request;
        {
            std::lock_guard guard(lock_);
            request = currentControlRequest_;
        }
        if (!request || !namesControl(frame, *request)) {
            return;
        }
        if (frame.type != Contract::controlStopType || !isVersion(frame.protocolVersion) ||
            (frame.stoppedByDeviceID != frame.hostDeviceID &&
             frame.stoppedByDeviceID != frame.clientDeviceID) ||
            frame.reason.empty()) {
            invalid("Control stop is incomplete.");
        }
        {
            std::lock_guard guard(lock_);
            controlApprovalActive_ = false;
            controlInputActive_ = false;
            controlInputSuspendedForLifecycle_ = false;
            controlInputEpoch_ = platform::Uuid::random();
            controlInputSendInFlightRequest_.reset();
            pendingControlInput_.reset();
        }
        emit(Event::controlStop(frame));
        std::lock_guard guard(lock_);
        clearCurrentControl(*request);
    }
}

// A signature pad's offer, state, strokes or stop.
void TabletWorkspaceClient::handleSignaturePadFrame(const std::string& type,
                                                         const platform::Json& json) {
    if (type == Contract::signaturePadOfferType) {
        const auto offer = SignaturePadOfferFrame::fromJson(json);
        validate(offer);
        {
            std::lock_guard guard(lock_);
            bindCurrentSignaturePad(offer);
        }
        emit(Event::signaturePadOffer(offer));
    } else if (type == Contract::signaturePadStateType) {
        const auto frame = SignaturePadStateFrame::fromJson(json);
        const auto offer = requireCurrentSignaturePad(frame);
        if (frame.type != Contract::signaturePadStateType || !isVersion(frame.protocolVersion) ||
            !oneOf(frame.state, padStates) || frame.message.empty() || frame.timestampNs < 0) {
            invalid("Signature Pad state is incomplete or unsupported.");
        }
        emit(Event::signaturePadState(frame));
        if (frame.state == "completed" || frame.state == "failed") {
            bool reselecting = false;
            {
                std::lock_guard guard(lock_);
                reselecting = pendingSignaturePadReselectionOffer_ == offer;
            }
            if (!reselecting) {
                std::lock_guard guard(lock_);
                clearCurrentSignaturePad(offer);
            }
        }
    } else if (type == Contract::signaturePadInputBatchType) {
        const auto frame = SignaturePadInputBatchFrame::fromJson(json);
        (void)requireCurrentSignaturePad(frame);
        SignaturePadProtocolValidator::validate(frame);
        emit(Event::signaturePadInputBatch(frame));
    } else if (type == Contract::signaturePadStopType) {
        const auto frame = SignaturePadStopFrame::fromJson(json);
        if (frame.type != Contract::signaturePadStopType || !isVersion(frame.protocolVersion) ||
            (frame.stoppedByDeviceID != frame.hostDeviceID &&
             frame.stoppedByDeviceID != frame.clientDeviceID) ||
            frame.reason.empty()) {
            invalid("Signature Pad stop is incomplete.");
        }
        SignaturePadOfferFrame offer;
        try {
            offer = requireCurrentSignaturePad(frame);
        } catch (const TabletWorkspaceError&) {
            return; // the stop of an earlier pad
        }
        emit(Event::signaturePadStop(frame));
        std::lock_guard guard(lock_);
        clearCurrentSignaturePad(offer);
    }
}

// The camera frames: decision, state, command.
void TabletWorkspaceClient::handleCameraFrame(const std::string& type, const platform::Json& json) {
    std::optional<WorkspaceCameraRequest> request;
    std::optional<std::string> streamID;
    {
        std::lock_guard guard(lock_);
        request = currentCameraRequest_;
        streamID = currentCameraStreamID_;
    }
    if (type == Contract::cameraDecisionType) {
        const auto frame = WorkspaceCameraDecision::fromJson(json);
        if (!request || !namesCamera(frame, *request)) {
            throw TabletWorkspaceError::staleOwner();
        }
        CameraProtocolContract::validate(frame);
        if (frame.allowed) {
            if (!frame.cameraStreamId || frame.cameraStreamId->empty()) {
                invalid("Camera Allow did not allocate a stream.");
            }
            std::lock_guard guard(lock_);
            currentCameraStreamID_ = frame.cameraStreamId;
        }
        emit(Event::cameraDecision(frame));
        if (!frame.allowed) {
            std::lock_guard guard(lock_);
            clearCurrentCamera(*request);
        }
    } else if (type == Contract::cameraStateType) {
        const auto frame = WorkspaceCameraState::fromJson(json);
        if (!request || !namesCamera(frame, *request) ||
            (frame.cameraStreamId && (!streamID || *streamID != *frame.cameraStreamId))) {
            throw TabletWorkspaceError::staleOwner();
        }
        CameraProtocolContract::validate(frame);
        emit(Event::cameraState(frame));
        if (frame.state == "stopped" || frame.state == "failed" || frame.state == "denied") {
            std::lock_guard guard(lock_);
            clearCurrentCamera(*request);
        }
    } else {
        const auto frame = WorkspaceCameraCommand::fromJson(json);
        if (!request || !namesCamera(frame, *request) || !streamID || *streamID != frame.cameraStreamId) {
            throw TabletWorkspaceError::staleOwner();
        }
        CameraProtocolContract::validate(frame);
        emit(Event::cameraCommand(frame));
    }
}

} // namespace quandrel
