#include "Workspace/Features/FeatureWireContracts+Control.hpp"

#include "Core/Input/ControlFrameMembers+Fields.hpp"
#include "Workspace/Features/FeatureWireContracts+Fields.hpp"

namespace quandrel {

namespace {

using featurewire::field;
using featurewire::frameFields;
namespace Contract = FeatureWireContract;

const auto requestFields = wirefields::controlRequestFields<ControlRequestFrame>();
const auto stateFields = wirefields::controlStateFields<ControlStateFrame>();
const auto batchFields = wirefields::controlInputBatchFields<ControlInputBatchFrame>();
const auto stopFields = wirefields::controlStopFields<ControlStopFrame>();

const auto inputFields = frameFields<ControlInputFrame>(
    field("screen_operation_id", &ControlInputFrame::screenOperationID),
    field("event_id", &ControlInputFrame::eventID),
    field("phase", &ControlInputFrame::phase), field("x", &ControlInputFrame::x),
    field("y", &ControlInputFrame::y),
    field("timestamp_ns", &ControlInputFrame::timestampNs));

} // namespace

ControlRequestFrame::ControlRequestFrame(const OperationOwner& owner,
                                                             std::string screenOperationID_,
                                                             std::string requesterDeviceID_) {
    screenOperationID = std::move(screenOperationID_);
    requesterDeviceID = std::move(requesterDeviceID_);
    inputKind = ProtocolConstants::Capabilities::inputPointer;
    featurewire::fillOwner(*this, Contract::controlRequestType, owner);
}

ControlStateFrame::ControlStateFrame(const OperationOwner& owner,
                                                         std::string screenOperationID_, std::string state_,
                                                         std::string message_,
                                                         std::optional<std::string> reasonCode_) {
    screenOperationID = std::move(screenOperationID_);
    state = std::move(state_);
    message = std::move(message_);
    reasonCode = std::move(reasonCode_);
    featurewire::fillOwner(*this, Contract::controlStateType, owner);
}

ControlInputFrame::ControlInputFrame(const OperationOwner& owner,
                                                         std::string screenOperationID_,
                                                         std::uint64_t eventID_, std::string phase_,
                                                         double x_, double y_, std::int64_t timestampNs_)
    : screenOperationID(std::move(screenOperationID_)), eventID(eventID_), phase(std::move(phase_)), x(x_),
      y(y_), timestampNs(timestampNs_) {
    featurewire::fillOwner(*this, Contract::controlInputType, owner);
}

ControlStopFrame::ControlStopFrame(const OperationOwner& owner,
                                                       std::string screenOperationID_,
                                                       std::string stoppedByDeviceID_, std::string reason_) {
    screenOperationID = std::move(screenOperationID_);
    stoppedByDeviceID = std::move(stoppedByDeviceID_);
    reason = std::move(reason_);
    featurewire::fillOwner(*this, Contract::controlStopType, owner);
}

QUANDREL_FEATURE_FRAME_JSON(ControlRequestFrame, requestFields)
QUANDREL_FEATURE_FRAME_JSON(ControlStateFrame, stateFields)
QUANDREL_FEATURE_FRAME_JSON(ControlInputFrame, inputFields)
QUANDREL_FEATURE_FRAME_JSON(ControlInputBatchFrame, batchFields)
QUANDREL_FEATURE_FRAME_JSON(ControlStopFrame, stopFields)

} // namespace quandrel
