#include "QuandrelApple/SignaturePad/SignaturePadProtocol.hpp"

#include "QuandrelApple/Protocol/ProtocolModels+Fields.hpp"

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

const auto offerFields = std::tuple_cat(
    headFields<SignaturePadOfferFrame>(),
    std::make_tuple(field("region_target_id", &SignaturePadOfferFrame::regionTargetID),
                    field("region_x", &SignaturePadOfferFrame::regionX),
                    field("region_y", &SignaturePadOfferFrame::regionY),
                    field("region_width", &SignaturePadOfferFrame::regionWidth),
                    field("region_height", &SignaturePadOfferFrame::regionHeight),
                    field("coordinate_space", &SignaturePadOfferFrame::coordinateSpace),
                    field("source_width", &SignaturePadOfferFrame::sourceWidth),
                    field("source_height", &SignaturePadOfferFrame::sourceHeight),
                    field("orientation", &SignaturePadOfferFrame::orientation),
                    field("stream_id", &SignaturePadOfferFrame::streamID),
                    field("media_host", &SignaturePadOfferFrame::mediaHost),
                    field("media_port", &SignaturePadOfferFrame::mediaPort),
                    field("codec", &SignaturePadOfferFrame::codec),
                    field("transport", &SignaturePadOfferFrame::transport),
                    field("preview_mode", &SignaturePadOfferFrame::previewMode),
                    field("parent_screen_operation_id", &SignaturePadOfferFrame::parentScreenOperationID),
                    field("parent_screen_stream_id", &SignaturePadOfferFrame::parentScreenStreamID),
                    field("parent_source_width", &SignaturePadOfferFrame::parentSourceWidth),
                    field("parent_source_height", &SignaturePadOfferFrame::parentSourceHeight),
                    field("source_region_x", &SignaturePadOfferFrame::sourceRegionX),
                    field("source_region_y", &SignaturePadOfferFrame::sourceRegionY),
                    field("source_region_width", &SignaturePadOfferFrame::sourceRegionWidth),
                    field("source_region_height", &SignaturePadOfferFrame::sourceRegionHeight)));

const auto regionRequestFields = std::tuple_cat(
    headFields<SignaturePadRegionRequestFrame>(),
    std::make_tuple(field("region_target_id", &SignaturePadRegionRequestFrame::regionTargetID),
                    field("screen_operation_id", &SignaturePadRegionRequestFrame::screenOperationID),
                    field("screen_stream_id", &SignaturePadRegionRequestFrame::screenStreamID),
                    field("source_width", &SignaturePadRegionRequestFrame::sourceWidth),
                    field("source_height", &SignaturePadRegionRequestFrame::sourceHeight),
                    field("region_u", &SignaturePadRegionRequestFrame::regionU),
                    field("region_v", &SignaturePadRegionRequestFrame::regionV),
                    field("region_width", &SignaturePadRegionRequestFrame::regionWidth),
                    field("region_height", &SignaturePadRegionRequestFrame::regionHeight),
                    field("frame_sequence", &SignaturePadRegionRequestFrame::frameSequence),
                    field("orientation", &SignaturePadRegionRequestFrame::orientation),
                    field("timestamp_ns", &SignaturePadRegionRequestFrame::timestampNs)));

const auto sampleFields = std::make_tuple(
    field("sequence", &SignaturePadInputSample::sequence),
    field("pointer_id", &SignaturePadInputSample::pointerID),
    field("event_type", &SignaturePadInputSample::eventType), field("tool", &SignaturePadInputSample::tool),
    field("u", &SignaturePadInputSample::u), field("v", &SignaturePadInputSample::v),
    field("pressure", &SignaturePadInputSample::pressure),
    field("timestamp_ns", &SignaturePadInputSample::timestampNs));

const auto inputBatchFields =
    std::tuple_cat(headFields<SignaturePadInputBatchFrame>(),
                   std::make_tuple(field("delivery_mode", &SignaturePadInputBatchFrame::deliveryMode),
                                   field("apply_id", &SignaturePadInputBatchFrame::applyID),
                                   field("is_final_batch", &SignaturePadInputBatchFrame::isFinalBatch),
                                   field("samples", &SignaturePadInputBatchFrame::samples)));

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

std::string protocolErrorDescription(SignaturePadProtocolError::Case kind) {
    // No text of its own: the generic description naming the type and the case's number.
    return "The operation could not be completed. (SignaturePadProtocolError error " +
           std::to_string(static_cast<int>(kind)) + ".)";
}

} // namespace

#define QUANDREL_SIGNATURE_RECORD_JSON(Record, fields)                                                       \
    platform::Json Record::toJson() const {                                                                  \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Record Record::fromJson(const platform::Json& json) {                                                    \
        return wirefields::decodeRecord<Record>(json, fields);                                               \
    }

QUANDREL_SIGNATURE_RECORD_JSON(SignaturePadOfferFrame, offerFields)
QUANDREL_SIGNATURE_RECORD_JSON(SignaturePadRegionRequestFrame, regionRequestFields)
QUANDREL_SIGNATURE_RECORD_JSON(SignaturePadInputSample, sampleFields)
QUANDREL_SIGNATURE_RECORD_JSON(SignaturePadInputBatchFrame, inputBatchFields)

#undef QUANDREL_SIGNATURE_RECORD_JSON

SignaturePadProtocolError::SignaturePadProtocolError(Case c) : Error(protocolErrorDescription(c)), kind(c) {}

void SignaturePadProtocolValidator::validate(const SignaturePadOfferFrame&) {
    throw SignaturePadProtocolError::invalidOffer();
}
void SignaturePadProtocolValidator::validate(const SignaturePadRegionRequestFrame&) {
    throw SignaturePadProtocolError::invalidRegionRequest();
}
void SignaturePadProtocolValidator::validate(const SignaturePadInputBatchFrame&) {
    throw SignaturePadProtocolError::invalidInputBatch();
}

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
