#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Control.hpp"

#include "QuandrelApple/Input/AppleControlFrameMembers+Fields.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Fields.hpp"

namespace quandrel {

namespace {

using featurewire::field;
using featurewire::frameFields;
namespace Contract = MacUnifiedFeatureWireContract;

const auto requestFields = wirefields::controlRequestFields<MacUnifiedControlRequestFrame>();
const auto stateFields = wirefields::controlStateFields<MacUnifiedControlStateFrame>();
const auto batchFields = wirefields::controlInputBatchFields<MacUnifiedControlInputBatchFrame>();
const auto stopFields = wirefields::controlStopFields<MacUnifiedControlStopFrame>();

const auto inputFields = frameFields<MacUnifiedControlInputFrame>(
    field("screen_operation_id", &MacUnifiedControlInputFrame::screenOperationID),
    field("event_id", &MacUnifiedControlInputFrame::eventID),
    field("phase", &MacUnifiedControlInputFrame::phase), field("x", &MacUnifiedControlInputFrame::x),
    field("y", &MacUnifiedControlInputFrame::y),
    field("timestamp_ns", &MacUnifiedControlInputFrame::timestampNs));

} // namespace

MacUnifiedControlRequestFrame::MacUnifiedControlRequestFrame(const MacUnifiedOperationOwner& owner,
                                                             std::string screenOperationID_,
                                                             std::string requesterDeviceID_) {
    screenOperationID = std::move(screenOperationID_);
    requesterDeviceID = std::move(requesterDeviceID_);
    inputKind = ProtocolConstants::Capabilities::inputPointer;
    featurewire::fillOwner(*this, Contract::controlRequestType, owner);
}

MacUnifiedControlStateFrame::MacUnifiedControlStateFrame(const MacUnifiedOperationOwner& owner,
                                                         std::string screenOperationID_, std::string state_,
                                                         std::string message_,
                                                         std::optional<std::string> reasonCode_) {
    screenOperationID = std::move(screenOperationID_);
    state = std::move(state_);
    message = std::move(message_);
    reasonCode = std::move(reasonCode_);
    featurewire::fillOwner(*this, Contract::controlStateType, owner);
}

MacUnifiedControlInputFrame::MacUnifiedControlInputFrame(const MacUnifiedOperationOwner& owner,
                                                         std::string screenOperationID_,
                                                         std::uint64_t eventID_, std::string phase_,
                                                         double x_, double y_, std::int64_t timestampNs_)
    : screenOperationID(std::move(screenOperationID_)), eventID(eventID_), phase(std::move(phase_)), x(x_),
      y(y_), timestampNs(timestampNs_) {
    featurewire::fillOwner(*this, Contract::controlInputType, owner);
}

MacUnifiedControlStopFrame::MacUnifiedControlStopFrame(const MacUnifiedOperationOwner& owner,
                                                       std::string screenOperationID_,
                                                       std::string stoppedByDeviceID_, std::string reason_) {
    screenOperationID = std::move(screenOperationID_);
    stoppedByDeviceID = std::move(stoppedByDeviceID_);
    reason = std::move(reason_);
    featurewire::fillOwner(*this, Contract::controlStopType, owner);
}

QUANDREL_FEATURE_FRAME_JSON(MacUnifiedControlRequestFrame, requestFields)
QUANDREL_FEATURE_FRAME_JSON(MacUnifiedControlStateFrame, stateFields)
QUANDREL_FEATURE_FRAME_JSON(MacUnifiedControlInputFrame, inputFields)
QUANDREL_FEATURE_FRAME_JSON(MacUnifiedControlInputBatchFrame, batchFields)
QUANDREL_FEATURE_FRAME_JSON(MacUnifiedControlStopFrame, stopFields)

} // namespace quandrel
