#include "QuandrelHarnessKit/TabletClient/IpadUnifiedControlFrames.hpp"

#include "QuandrelApple/Input/AppleControlFrameMembers+Fields.hpp"
#include "QuandrelApple/Protocol/IpadUnifiedWorkspaceError.hpp"
#include "QuandrelHarnessKit/TabletClient/IpadUnifiedWorkspaceContract.hpp"

namespace quandrel {

namespace {

namespace Contract = IpadUnifiedWorkspaceContract;

const auto requestFields = wirefields::controlRequestFields<IpadUnifiedControlRequestFrame>();
const auto stateFields = wirefields::controlStateFields<IpadUnifiedControlStateFrame>();
const auto batchFields = wirefields::controlInputBatchFields<IpadUnifiedControlInputBatchFrame>();
const auto stopFields = wirefields::controlStopFields<IpadUnifiedControlStopFrame>();

// Request identifier through screen operation, from the request.
template <class Frame>
void copyOwner(Frame& frame, std::string_view type, const IpadUnifiedControlRequestFrame& request) {
    frame.type = type;
    frame.protocolVersion = ProtocolConstants::version;
    frame.requestID = request.requestID;
    frame.hostDeviceID = request.hostDeviceID;
    frame.clientDeviceID = request.clientDeviceID;
    frame.sessionID = request.sessionID;
    frame.connectionInstanceID = request.connectionInstanceID;
    frame.operationID = request.operationID;
    frame.screenOperationID = request.screenOperationID;
}

} // namespace

#define QUANDREL_CLIENT_CONTROL_JSON(Frame, fields)                                                          \
    platform::Json Frame::toJson() const {                                                                   \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Frame Frame::fromJson(const platform::Json& json) {                                                      \
        return wirefields::decodeRecord<Frame>(json, fields);                                                \
    }

QUANDREL_CLIENT_CONTROL_JSON(IpadUnifiedControlRequestFrame, requestFields)
QUANDREL_CLIENT_CONTROL_JSON(IpadUnifiedControlStateFrame, stateFields)
QUANDREL_CLIENT_CONTROL_JSON(IpadUnifiedControlInputBatchFrame, batchFields)
QUANDREL_CLIENT_CONTROL_JSON(IpadUnifiedControlStopFrame, stopFields)

#undef QUANDREL_CLIENT_CONTROL_JSON

IpadUnifiedControlRequestFrame::IpadUnifiedControlRequestFrame(const IpadUnifiedScreenOfferFrame& offer,
                                                               std::string operationID_,
                                                               std::string inputKind_) {
    type = Contract::controlRequestType;
    protocolVersion = ProtocolConstants::version;
    requestID = offer.requestID;
    hostDeviceID = offer.hostDeviceID;
    clientDeviceID = offer.clientDeviceID;
    sessionID = offer.sessionID;
    connectionInstanceID = offer.connectionInstanceID;
    operationID = std::move(operationID_);
    screenOperationID = offer.screenOperationID;
    requesterDeviceID = offer.clientDeviceID;
    inputKind = std::move(inputKind_);
}

IpadUnifiedControlInputBatchFrame::IpadUnifiedControlInputBatchFrame(
    const IpadUnifiedControlRequestFrame& request, std::vector<IpadUnifiedControlInputSample> samples_) {
    copyOwner(*this, Contract::controlInputBatchType, request);
    samples = std::move(samples_);
}

IpadUnifiedControlStopFrame::IpadUnifiedControlStopFrame(const IpadUnifiedControlRequestFrame& request,
                                                         std::string stoppedByDeviceID_,
                                                         std::string reason_) {
    copyOwner(*this, Contract::controlStopType, request);
    stoppedByDeviceID = std::move(stoppedByDeviceID_);
    reason = reason_.empty() ? std::string("user_stop") : std::move(reason_);
}

namespace IpadUnifiedControlWireValidator {

void validate(const std::vector<IpadUnifiedControlInputSample>& samples) {
    if (const auto failure = AppleControlSampleRule::firstFailure(samples)) {
        throw IpadUnifiedWorkspaceError::invalidFrame(std::string(*failure));
    }
}

} // namespace IpadUnifiedControlWireValidator

} // namespace quandrel
