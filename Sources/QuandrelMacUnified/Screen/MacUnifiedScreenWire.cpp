#include "QuandrelMacUnified/Screen/MacUnifiedScreenWire.hpp"

#include "QuandrelApple/Protocol/ProtocolModels+Fields.hpp"

#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;

// The seven identity members the three frames begin with, then the frame's own.
template <class Frame, class... Own> auto screenFields(Own... own) {
    return std::tuple_cat(
        std::make_tuple(
            field("type", &Frame::type), field("protocol_version", &Frame::protocolVersion),
            field("request_id", &Frame::requestID), field("host_device_id", &Frame::hostDeviceID),
            field("client_device_id", &Frame::clientDeviceID), field("session_id", &Frame::sessionID),
            field("connection_instance_id", &Frame::connectionInstanceID),
            field("screen_operation_id", &Frame::screenOperationID), field("stream_id", &Frame::streamID)),
        std::make_tuple(own...));
}

using Offer = MacUnifiedScreenOfferFrame;

const auto offerFields = screenFields<Offer>(
    field("mode", &Offer::mode), field("route", &Offer::route), field("source_width", &Offer::sourceWidth),
    field("source_height", &Offer::sourceHeight), field("target_fps", &Offer::targetFPS),
    field("placement", &Offer::placement), field("display_bounds", &Offer::displayBounds),
    field("primary_display_bounds", &Offer::primaryDisplayBounds),
    field("topology_generation", &Offer::topologyGeneration), field("media_host", &Offer::mediaHost),
    field("media_port", &Offer::mediaPort), field("codec", &Offer::codec),
    field("transport", &Offer::transport));

const auto stateFields =
    screenFields<MacUnifiedScreenStateFrame>(field("state", &MacUnifiedScreenStateFrame::state),
                                             field("message", &MacUnifiedScreenStateFrame::message));

const auto stopFields =
    screenFields<MacUnifiedScreenStopFrame>(field("reason", &MacUnifiedScreenStopFrame::reason));

} // namespace

#define QUANDREL_SCREEN_FRAME_JSON(Frame, fields)                                                            \
    platform::Json Frame::toJson() const {                                                                   \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Frame Frame::fromJson(const platform::Json& json) {                                                      \
        return wirefields::decodeRecord<Frame>(json, fields);                                                \
    }

QUANDREL_SCREEN_FRAME_JSON(MacUnifiedScreenOfferFrame, offerFields)
QUANDREL_SCREEN_FRAME_JSON(MacUnifiedScreenStateFrame, stateFields)
QUANDREL_SCREEN_FRAME_JSON(MacUnifiedScreenStopFrame, stopFields)

#undef QUANDREL_SCREEN_FRAME_JSON

} // namespace quandrel
