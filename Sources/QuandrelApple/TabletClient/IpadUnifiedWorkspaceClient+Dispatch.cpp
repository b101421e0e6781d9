#include "QuandrelApple/TabletClient/IpadUnifiedWorkspaceClient.hpp"

#include "QuandrelApple/FileTransfer/WorkspaceFileBinaryCodec.hpp"

#include <algorithm>
#include <array>

namespace quandrel {

namespace {

namespace Contract = IpadUnifiedWorkspaceContract;

std::string_view textOf(const Bytes& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Types 2 to 14 of the table: decoded, then refused until their operations exist.
template <class Frame> void refuseUntilOperationsExist(const platform::Json& json) {
    (void)Frame::fromJson(json);
    throw IpadUnifiedWorkspaceError::staleOwner();
}

} // namespace

void IpadUnifiedWorkspaceClient::handle(const Bytes& payload) {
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
        throw IpadUnifiedWorkspaceError::invalidFrame("Workspace frame type is missing.");
    }
    const std::string type = typeValue->get<std::string>();

    if (Contract::featureFrameTypes().contains(type)) {
        validateFeaturePayload(payload);
        emit(IpadUnifiedWorkspaceEvent::feature(payload));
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
        const auto frame = IpadUnifiedWorkspaceStateFrame::fromJson(json);
        validate(frame);
        {
            std::lock_guard guard(lock_);
            updateWorkspaceOwner(frame);
        }
        emit(IpadUnifiedWorkspaceEvent::state(frame));
    } else if (type == Contract::screenOfferType) {
        refuseUntilOperationsExist<IpadUnifiedScreenOfferFrame>(json);
    } else if (type == Contract::screenStateType) {
        refuseUntilOperationsExist<IpadUnifiedScreenStateFrame>(json);
    } else if (type == Contract::screenStopType) {
        refuseUntilOperationsExist<IpadUnifiedScreenStopFrame>(json);
    } else if (type == Contract::viewerLifecycleType) {
        refuseUntilOperationsExist<IpadUnifiedViewerLifecycleFrame>(json);
    } else if (type == Contract::controlStateType) {
        refuseUntilOperationsExist<IpadUnifiedControlStateFrame>(json);
    } else if (type == Contract::controlStopType) {
        refuseUntilOperationsExist<IpadUnifiedControlStopFrame>(json);
    } else if (type == Contract::signaturePadOfferType) {
        refuseUntilOperationsExist<SignaturePadOfferFrame>(json);
    } else if (type == Contract::signaturePadStateType) {
        refuseUntilOperationsExist<SignaturePadStateFrame>(json);
    } else if (type == Contract::signaturePadInputBatchType) {
        refuseUntilOperationsExist<SignaturePadInputBatchFrame>(json);
    } else if (type == Contract::signaturePadStopType) {
        refuseUntilOperationsExist<SignaturePadStopFrame>(json);
    } else if (type == Contract::cameraDecisionType) {
        refuseUntilOperationsExist<WorkspaceCameraDecision>(json);
    } else if (type == Contract::cameraStateType) {
        refuseUntilOperationsExist<WorkspaceCameraState>(json);
    } else {
        refuseUntilOperationsExist<WorkspaceCameraCommand>(json);
    }
}

} // namespace quandrel
