#include "Core/Camera/CameraStreamMessages.hpp"

#include "Core/Camera/WorkspaceCameraFrames+OwnerFields.hpp"
#include "Core/Protocol/ProtocolModels+Fields.hpp"

#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;

template <class Message, class... Own> auto streamFields(Own... own) {
    return std::tuple_cat(wirefields::cameraOwnerFields<Message>(),
                          std::make_tuple(field("camera_stream_id", &Message::cameraStreamId)),
                          std::make_tuple(own...));
}

const auto rectFields =
    std::make_tuple(field("x", &CameraContentRect::x), field("y", &CameraContentRect::y),
                    field("width", &CameraContentRect::width), field("height", &CameraContentRect::height),
                    field("hardware_rotation_degrees", &CameraContentRect::hardwareRotationDegrees));

const auto startFields = streamFields<CameraStreamStart>(
    field("codec", &CameraStreamStart::codec), field("width", &CameraStreamStart::width),
    field("height", &CameraStreamStart::height), field("fps_target", &CameraStreamStart::fpsTarget),
    field("timescale", &CameraStreamStart::timescale), field("transport", &CameraStreamStart::transport),
    field("media_port", &CameraStreamStart::mediaPort),
    field("audio_included", &CameraStreamStart::audioIncluded),
    field("started_at_ns", &CameraStreamStart::startedAtNs),
    field("source_kind", &CameraStreamStart::sourceKind));

// The rectangle is read and written first, then the stream head and the rest.
const auto packetFields =
    std::tuple_cat(std::make_tuple(field("content_rect", &CameraStreamPacket::contentRect)),
                   streamFields<CameraStreamPacket>(field("sequence", &CameraStreamPacket::sequence),
                                                    field("timestamp_ns", &CameraStreamPacket::timestampNs),
                                                    field("duration_ns", &CameraStreamPacket::durationNs),
                                                    field("is_keyframe", &CameraStreamPacket::isKeyframe),
                                                    field("byte_length", &CameraStreamPacket::byteLength),
                                                    field("sha256", &CameraStreamPacket::sha256)));

const auto heartbeatFields =
    streamFields<CameraStreamHeartbeat>(field("last_sequence", &CameraStreamHeartbeat::lastSequence),
                                        field("timestamp_ns", &CameraStreamHeartbeat::timestampNs));

const auto stopFields = streamFields<CameraStreamStop>(
    field("reason", &CameraStreamStop::reason), field("stopped_at_ns", &CameraStreamStop::stoppedAtNs));

} // namespace

#define QUANDREL_CAMERA_STREAM_JSON(Message, fields)                                                         \
    platform::Json Message::toJson() const {                                                                 \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Message Message::fromJson(const platform::Json& json) {                                                  \
        return wirefields::decodeRecord<Message>(json, fields);                                              \
    }

QUANDREL_CAMERA_STREAM_JSON(CameraContentRect, rectFields)
QUANDREL_CAMERA_STREAM_JSON(CameraStreamStart, startFields)
QUANDREL_CAMERA_STREAM_JSON(CameraStreamPacket, packetFields)
QUANDREL_CAMERA_STREAM_JSON(CameraStreamHeartbeat, heartbeatFields)
QUANDREL_CAMERA_STREAM_JSON(CameraStreamStop, stopFields)

#undef QUANDREL_CAMERA_STREAM_JSON

} // namespace quandrel
