#include "QuandrelApple/SignaturePadProtocol.hpp"

#include "QuandrelApple/ProtocolModels+Fields.hpp"

#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;

template <class Frame> auto headFields() {
    return std::make_tuple(
        field("type", &Frame::type), field("protocol_version", &Frame::protocolVersion),
        field("request_id", &Frame::requestID), field("host_device_id", &Frame::hostDeviceID),
        field("client_device_id", &Frame::clientDeviceID), field("session_id", &Frame::sessionID),
        field("connection_instance_id", &Frame::connectionInstanceID),
        field("signature_operation_id", &Frame::signatureOperationID));
}

const auto stateFields = std::tuple_cat(
    headFields<SignaturePadStateFrame>(),
    std::make_tuple(field("state", &SignaturePadStateFrame::state),
                    field("message", &SignaturePadStateFrame::message),
                    field("reason", &SignaturePadStateFrame::reason),
                    field("last_accepted_sequence", &SignaturePadStateFrame::lastAcceptedSequence),
                    field("timestamp_ns", &SignaturePadStateFrame::timestampNs)));

const auto stopFields =
    std::tuple_cat(headFields<SignaturePadStopFrame>(),
                   std::make_tuple(field("stopped_by_device_id", &SignaturePadStopFrame::stoppedByDeviceID),
                                   field("reason", &SignaturePadStopFrame::reason)));

} // namespace

platform::Json SignaturePadStateFrame::toJson() const {
    return wirefields::encodeRecord(*this, stateFields);
}
SignaturePadStateFrame SignaturePadStateFrame::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<SignaturePadStateFrame>(json, stateFields);
}

platform::Json SignaturePadStopFrame::toJson() const {
    return wirefields::encodeRecord(*this, stopFields);
}
SignaturePadStopFrame SignaturePadStopFrame::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<SignaturePadStopFrame>(json, stopFields);
}

} // namespace quandrel
