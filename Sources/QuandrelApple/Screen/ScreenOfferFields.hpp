#pragma once

// The wire tables of the screen frames, shared by the host's frames and the
// tablet's form of the offer so that both read and write the same keys.

#include "QuandrelApple/Protocol/ProtocolModels+Fields.hpp"

#include <tuple>

namespace quandrel::wirefields {

// The nine members every screen frame begins with, then the frame's own.
template <class Frame, class... Own> auto screenFrameFields(Own... own) {
    return std::tuple_cat(
        std::make_tuple(
            field("type", &Frame::type), field("protocol_version", &Frame::protocolVersion),
            field("request_id", &Frame::requestID), field("host_device_id", &Frame::hostDeviceID),
            field("client_device_id", &Frame::clientDeviceID), field("session_id", &Frame::sessionID),
            field("connection_instance_id", &Frame::connectionInstanceID),
            field("screen_operation_id", &Frame::screenOperationID), field("stream_id", &Frame::streamID)),
        std::make_tuple(own...));
}

// The 22 members of a screen offer, then any the frame adds.
template <class Offer, class... Extra> auto screenOfferFields(Extra... extra) {
    return screenFrameFields<Offer>(
        field("mode", &Offer::mode), field("route", &Offer::route),
        field("source_width", &Offer::sourceWidth), field("source_height", &Offer::sourceHeight),
        field("target_fps", &Offer::targetFPS), field("placement", &Offer::placement),
        field("display_bounds", &Offer::displayBounds),
        field("primary_display_bounds", &Offer::primaryDisplayBounds),
        field("topology_generation", &Offer::topologyGeneration), field("media_host", &Offer::mediaHost),
        field("media_port", &Offer::mediaPort), field("codec", &Offer::codec),
        field("transport", &Offer::transport), extra...);
}

} // namespace quandrel::wirefields
