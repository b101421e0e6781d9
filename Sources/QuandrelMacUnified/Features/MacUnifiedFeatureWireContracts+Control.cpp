#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Control.hpp"

#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+Fields.hpp"

namespace quandrel {

namespace {

using featurewire::field;
using featurewire::frameFields;
namespace Contract = MacUnifiedFeatureWireContract;

const auto requestFields = frameFields<MacUnifiedControlRequestFrame>(
    field("screen_operation_id", &MacUnifiedControlRequestFrame::screenOperationID),
    field("requester_device_id", &MacUnifiedControlRequestFrame::requesterDeviceID),
    field("input_kind", &MacUnifiedControlRequestFrame::inputKind));

const auto stateFields = frameFields<MacUnifiedControlStateFrame>(
    field("screen_operation_id", &MacUnifiedControlStateFrame::screenOperationID),
    field("state", &MacUnifiedControlStateFrame::state),
    field("message", &MacUnifiedControlStateFrame::message),
    field("reason_code", &MacUnifiedControlStateFrame::reasonCode));

const auto inputFields = frameFields<MacUnifiedControlInputFrame>(
    field("screen_operation_id", &MacUnifiedControlInputFrame::screenOperationID),
    field("event_id", &MacUnifiedControlInputFrame::eventID),
    field("phase", &MacUnifiedControlInputFrame::phase), field("x", &MacUnifiedControlInputFrame::x),
    field("y", &MacUnifiedControlInputFrame::y),
    field("timestamp_ns", &MacUnifiedControlInputFrame::timestampNs));

const auto sampleFields = std::make_tuple(
    field("event_id", &MacUnifiedControlInputSample::eventID),
    field("contact_id", &MacUnifiedControlInputSample::contactID),
    field("source", &MacUnifiedControlInputSample::source),
    field("phase", &MacUnifiedControlInputSample::phase), field("x", &MacUnifiedControlInputSample::x),
    field("y", &MacUnifiedControlInputSample::y), field("pressure", &MacUnifiedControlInputSample::pressure),
    field("altitude", &MacUnifiedControlInputSample::altitude),
    field("azimuth", &MacUnifiedControlInputSample::azimuth),
    field("timestamp_ns", &MacUnifiedControlInputSample::timestampNs));

const auto batchFields = frameFields<MacUnifiedControlInputBatchFrame>(
    field("screen_operation_id", &MacUnifiedControlInputBatchFrame::screenOperationID),
    field("samples", &MacUnifiedControlInputBatchFrame::samples));

const auto stopFields = frameFields<MacUnifiedControlStopFrame>(
    field("screen_operation_id", &MacUnifiedControlStopFrame::screenOperationID),
    field("stopped_by_device_id", &MacUnifiedControlStopFrame::stoppedByDeviceID),
    field("reason", &MacUnifiedControlStopFrame::reason));

} // namespace

MacUnifiedControlRequestFrame::MacUnifiedControlRequestFrame(const MacUnifiedOperationOwner& owner,
                                                             std::string screenOperationID_,
                                                             std::string requesterDeviceID_)
    : screenOperationID(std::move(screenOperationID_)), requesterDeviceID(std::move(requesterDeviceID_)),
      inputKind(ProtocolConstants::Capabilities::inputPointer) {
    featurewire::fillOwner(*this, Contract::controlRequestType, owner);
}

MacUnifiedControlStateFrame::MacUnifiedControlStateFrame(const MacUnifiedOperationOwner& owner,
                                                         std::string screenOperationID_, std::string state_,
                                                         std::string message_,
                                                         std::optional<std::string> reasonCode_)
    : screenOperationID(std::move(screenOperationID_)), state(std::move(state_)),
      message(std::move(message_)), reasonCode(std::move(reasonCode_)) {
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
                                                       std::string stoppedByDeviceID_, std::string reason_)
    : screenOperationID(std::move(screenOperationID_)), stoppedByDeviceID(std::move(stoppedByDeviceID_)),
      reason(std::move(reason_)) {
    featurewire::fillOwner(*this, Contract::controlStopType, owner);
}

QUANDREL_FEATURE_FRAME_JSON(MacUnifiedControlRequestFrame, requestFields)
QUANDREL_FEATURE_FRAME_JSON(MacUnifiedControlStateFrame, stateFields)
QUANDREL_FEATURE_FRAME_JSON(MacUnifiedControlInputFrame, inputFields)
QUANDREL_FEATURE_FRAME_JSON(MacUnifiedControlInputSample, sampleFields)
QUANDREL_FEATURE_FRAME_JSON(MacUnifiedControlInputBatchFrame, batchFields)
QUANDREL_FEATURE_FRAME_JSON(MacUnifiedControlStopFrame, stopFields)

} // namespace quandrel
