#include "HarnessKit/TabletClient/TabletControlFrames.hpp"

#include "Core/Input/ControlFrameMembers+Fields.hpp"
#include "Core/Protocol/TabletWorkspaceError.hpp"
#include "HarnessKit/TabletClient/TabletWorkspaceContract.hpp"

namespace quandrel {

namespace {

namespace Contract = TabletWorkspaceContract;

const auto requestFields = wirefields::controlRequestFields<TabletControlRequestFrame>();
const auto stateFields = wirefields::controlStateFields<TabletControlStateFrame>();
const auto batchFields = wirefields::controlInputBatchFields<TabletControlInputBatchFrame>();
const auto stopFields = wirefields::controlStopFields<TabletControlStopFrame>();

// Request identifier through screen operation, from the request.
template <class Frame>
void copyOwner(Frame& frame, std::string_view type, const TabletControlRequestFrame& request) {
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

QUANDREL_CLIENT_CONTROL_JSON(TabletControlRequestFrame, requestFields)
QUANDREL_CLIENT_CONTROL_JSON(TabletControlStateFrame, stateFields)
QUANDREL_CLIENT_CONTROL_JSON(TabletControlInputBatchFrame, batchFields)
QUANDREL_CLIENT_CONTROL_JSON(TabletControlStopFrame, stopFields)

#undef QUANDREL_CLIENT_CONTROL_JSON

TabletControlRequestFrame::TabletControlRequestFrame(const TabletScreenOfferFrame& offer,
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

TabletControlInputBatchFrame::TabletControlInputBatchFrame(
    const TabletControlRequestFrame& request, std::vector<TabletControlInputSample> samples_) {
    copyOwner(*this, Contract::controlInputBatchType, request);
    samples = std::move(samples_);
}

TabletControlStopFrame::TabletControlStopFrame(const TabletControlRequestFrame& request,
                                                         std::string stoppedByDeviceID_,
                                                         std::string reason_) {
    copyOwner(*this, Contract::controlStopType, request);
    stoppedByDeviceID = std::move(stoppedByDeviceID_);
    reason = reason_.empty() ? std::string("user_stop") : std::move(reason_);
}

namespace TabletControlWireValidator {

void validate(const std::vector<TabletControlInputSample>& samples) {
    if (const auto failure = ControlSampleRule::firstFailure(samples)) {
        throw TabletWorkspaceError::invalidFrame(std::string(*failure));
    }
}

} // namespace TabletControlWireValidator

} // namespace quandrel
