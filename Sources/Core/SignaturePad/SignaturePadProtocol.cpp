#include "Core/SignaturePad/SignaturePadProtocol.hpp"

#include "Platform/Text/Characters.hpp"
#include "Core/Protocol/WorkspaceOperationHead+Fields.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace quandrel {

namespace {

using wirefields::field;

// The workspace frame head and the pad's operation, named as the frame's own members.
template <class Frame> auto headFields() {
    return wirefields::workspaceFrameFields<Frame>(
        wirefields::memberField<Frame>("signature_operation_id", &Frame::signatureOperationID));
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

constexpr std::array<std::pair<SignaturePadDeliveryMode, std::string_view>, 2> deliveryModeWords = {{
    {SignaturePadDeliveryMode::draft, "draft"},
    {SignaturePadDeliveryMode::live, "live"},
}};

// Copies the six identifiers that every frame of an operation repeats from its offer.
template <class Frame> void copyOwner(Frame& frame, const SignaturePadOfferFrame& offer) {
    frame.requestID = offer.requestID;
    frame.hostDeviceID = offer.hostDeviceID;
    frame.clientDeviceID = offer.clientDeviceID;
    frame.sessionID = offer.sessionID;
    frame.connectionInstanceID = offer.connectionInstanceID;
    frame.signatureOperationID = offer.signatureOperationID;
}

} // namespace

std::string_view toString(SignaturePadDeliveryMode mode) {
    for (const auto& [value, word] : deliveryModeWords) {
        if (value == mode) {
            return word;
        }
    }
    return {};
}

std::optional<SignaturePadDeliveryMode> parseSignaturePadDeliveryMode(std::string_view rawValue) {
    for (const auto& [value, word] : deliveryModeWords) {
        if (word == rawValue) {
            return value;
        }
    }
    return std::nullopt;
}

SignaturePadInputBatchFrame::SignaturePadInputBatchFrame(const SignaturePadOfferFrame& offer,
                                                         std::vector<SignaturePadInputSample> samples,
                                                         std::optional<SignaturePadDeliveryMode> deliveryMode,
                                                         std::optional<std::string> applyID,
                                                         std::optional<bool> isFinalBatch)
    : applyID(std::move(applyID)), isFinalBatch(isFinalBatch), samples(std::move(samples)) {
    copyOwner(*this, offer);
    if (deliveryMode) {
        this->deliveryMode = std::string(toString(*deliveryMode));
    }
}

SignaturePadStateFrame::SignaturePadStateFrame(const SignaturePadOfferFrame& offer, std::string state,
                                               std::string message, std::optional<std::string> reason,
                                               std::uint64_t lastAcceptedSequence, std::int64_t timestampNs)
    : state(std::move(state)), message(std::move(message)), reason(std::move(reason)),
      lastAcceptedSequence(lastAcceptedSequence), timestampNs(timestampNs) {
    copyOwner(*this, offer);
}

SignaturePadStopFrame::SignaturePadStopFrame(const SignaturePadOfferFrame& offer,
                                             std::string stoppedByDeviceID, std::string reason)
    : stoppedByDeviceID(std::move(stoppedByDeviceID)), reason(std::move(reason)) {
    copyOwner(*this, offer);
}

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

namespace {

namespace Values = SignaturePadProtocolValues;

template <std::size_t N> bool isOneOf(std::string_view word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool sameIdentifier(std::string_view a, std::string_view b) {
    return platform::canonicallyEquivalent(a, b);
}

// Request, host and client named, and host and client two different devices.
template <class Frame> bool hasDistinctOwners(const Frame& frame) {
    return !frame.requestID.empty() && !frame.hostDeviceID.empty() && !frame.clientDeviceID.empty() &&
           !sameIdentifier(frame.hostDeviceID, frame.clientDeviceID);
}

// origin + length stays inside limit; a sum past the 64-bit range never fits.
bool fitsWithin(std::int64_t origin, std::int64_t length, std::int64_t limit) {
    std::int64_t end = 0;
    return !__builtin_add_overflow(origin, length, &end) && end <= limit;
}

bool reusedStreamRegionHolds(const SignaturePadOfferFrame& offer) {
    const auto present = [](const auto&... fields) { return (fields.has_value() && ...); };
    if (!present(offer.parentScreenOperationID, offer.parentScreenStreamID, offer.parentSourceWidth,
                 offer.parentSourceHeight, offer.sourceRegionX, offer.sourceRegionY, offer.sourceRegionWidth,
                 offer.sourceRegionHeight)) {
        return false;
    }
    return !offer.parentScreenOperationID->empty() && !offer.parentScreenStreamID->empty() &&
           sameIdentifier(*offer.parentScreenStreamID, offer.streamID) && *offer.parentSourceWidth >= 1 &&
           *offer.parentSourceHeight >= 1 && *offer.sourceRegionX >= 0 && *offer.sourceRegionY >= 0 &&
           *offer.sourceRegionWidth >= 1 && *offer.sourceRegionHeight >= 1 &&
           fitsWithin(*offer.sourceRegionX, *offer.sourceRegionWidth, *offer.parentSourceWidth) &&
           fitsWithin(*offer.sourceRegionY, *offer.sourceRegionHeight, *offer.parentSourceHeight);
}

bool offerHolds(const SignaturePadOfferFrame& offer) {
    if (offer.type != ProtocolConstants::MessageTypes::workspaceSignaturePadOffer ||
        offer.protocolVersion != ProtocolConstants::version || !hasDistinctOwners(offer) ||
        offer.signatureOperationID.empty() || offer.regionTargetID.empty()) {
        return false;
    }
    if (offer.regionWidth < 1 || offer.regionHeight < 1 || offer.sourceWidth < 1 || offer.sourceHeight < 1) {
        return false;
    }
    if (offer.mediaHost.empty() || offer.mediaPort < 1 || offer.mediaPort > 65535) {
        return false;
    }
    if (!isOneOf(offer.coordinateSpace, Values::coordinateSpaces) ||
        !isOneOf(offer.orientation, Values::orientations) ||
        !isOneOf(offer.codec, ProtocolConstants::DisplayCodecs::all) ||
        !isOneOf(offer.transport, ProtocolConstants::DisplayTransports::all)) {
        return false;
    }
    const std::string_view mode =
        offer.previewMode ? std::string_view(*offer.previewMode) : Values::dedicatedRegionStream;
    if (mode == Values::dedicatedRegionStream) {
        return true; // the parent fields mean nothing here, present or not
    }
    return mode == Values::reuseCurrentScreenStream && reusedStreamRegionHolds(offer);
}

bool regionRequestHolds(const SignaturePadRegionRequestFrame& request) {
    if (request.type != ProtocolConstants::MessageTypes::workspaceSignaturePadRegionRequest ||
        request.protocolVersion != ProtocolConstants::version || !hasDistinctOwners(request)) {
        return false;
    }
    if (request.signatureOperationID.empty() || request.regionTargetID.empty() ||
        request.screenOperationID.empty() || request.screenStreamID.empty()) {
        return false;
    }
    if (request.sourceWidth < 1 || request.sourceHeight < 1 || request.frameSequence == 0) {
        return false;
    }
    const double u = request.regionU;
    const double v = request.regionV;
    const double width = request.regionWidth;
    const double height = request.regionHeight;
    if (!std::isfinite(u) || !std::isfinite(v) || !std::isfinite(width) || !std::isfinite(height)) {
        return false;
    }
    if (!(v + height <= 1.0) || !(u + width <= 1.0) || !(height > 0) || !(width > 0) || !(v >= 0) ||
        !(u >= 0)) {
        return false;
    }
    return isOneOf(request.orientation, Values::orientations) && request.timestampNs >= 0;
}

bool fraction(double value) {
    return std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

bool inputBatchHolds(const SignaturePadInputBatchFrame& batch) {
    std::size_t limit = SignaturePadProtocolValidator::maxSamplesPerBatch;
    const auto mode = batch.deliveryMode ? parseSignaturePadDeliveryMode(*batch.deliveryMode)
                                         : std::optional(SignaturePadDeliveryMode::live);
    if (!mode) {
        return false;
    }
    if (*mode == SignaturePadDeliveryMode::live) {
        if (batch.applyID || batch.isFinalBatch) {
            return false;
        }
    } else {
        if (!batch.applyID || batch.applyID->empty() || !batch.isFinalBatch) {
            return false;
        }
        limit = SignaturePadProtocolValidator::maxSamplesPerDraftBatch;
    }
    if (batch.type != ProtocolConstants::MessageTypes::workspaceSignaturePadInputBatch ||
        batch.protocolVersion != ProtocolConstants::version || batch.signatureOperationID.empty()) {
        return false;
    }
    if (batch.samples.empty() || batch.samples.size() > limit) {
        return false;
    }
    std::uint64_t previous = 0;
    for (const auto& sample : batch.samples) {
        if (sample.sequence <= previous || (sample.pointerID != 1 && sample.pointerID != 2) ||
            !isOneOf(sample.eventType, Values::eventTypes) || !isOneOf(sample.tool, Values::tools) ||
            !fraction(sample.u) || !fraction(sample.v) || sample.timestampNs < 0 ||
            (sample.pressure && !fraction(*sample.pressure))) {
            return false;
        }
        previous = sample.sequence;
    }
    return true;
}

} // namespace

void SignaturePadProtocolValidator::validate(const SignaturePadOfferFrame& offer) {
    if (!offerHolds(offer)) {
        throw SignaturePadProtocolError::invalidOffer();
    }
}

void SignaturePadProtocolValidator::validate(const SignaturePadRegionRequestFrame& request) {
    if (!regionRequestHolds(request)) {
        throw SignaturePadProtocolError::invalidRegionRequest();
    }
}

void SignaturePadProtocolValidator::validate(const SignaturePadInputBatchFrame& batch) {
    if (!inputBatchHolds(batch)) {
        throw SignaturePadProtocolError::invalidInputBatch();
    }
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
