#include "Core/Camera/WorkspaceCameraFrames.hpp"

#include "Core/Camera/WorkspaceCameraFrames+OwnerFields.hpp"
#include "Core/Protocol/ProtocolModels+Fields.hpp"

#include <tuple>
#include <utility>

namespace quandrel {

namespace {

using wirefields::field;

constexpr std::array<std::pair<CameraSourceKind, std::string_view>, 2> sourceKindWords = {{
    {CameraSourceKind::camera, "camera"},
    {CameraSourceKind::screen, "screen"},
}};

template <class Frame, class... Own> auto cameraFields(Own... own) {
    return std::tuple_cat(wirefields::cameraOwnerFields<Frame>(), std::make_tuple(own...));
}

const auto requestFields = cameraFields<WorkspaceCameraRequest>(
    field("source_device_id", &WorkspaceCameraRequest::sourceDeviceId),
    field("receiver_device_id", &WorkspaceCameraRequest::receiverDeviceId),
    field("requested_width", &WorkspaceCameraRequest::requestedWidth),
    field("requested_height", &WorkspaceCameraRequest::requestedHeight),
    field("target_fps", &WorkspaceCameraRequest::targetFPS),
    field("video_codec", &WorkspaceCameraRequest::videoCodec),
    field("audio_included", &WorkspaceCameraRequest::audioIncluded),
    field("requested_at_ns", &WorkspaceCameraRequest::requestedAtNs),
    field("source_kind", &WorkspaceCameraRequest::sourceKind));

const auto decisionFields =
    cameraFields<WorkspaceCameraDecision>(field("allowed", &WorkspaceCameraDecision::allowed),
                                          field("camera_stream_id", &WorkspaceCameraDecision::cameraStreamId),
                                          field("reason", &WorkspaceCameraDecision::reason),
                                          field("decided_at_ns", &WorkspaceCameraDecision::decidedAtNs));

const auto stateFields = cameraFields<WorkspaceCameraState>(
    field("camera_stream_id", &WorkspaceCameraState::cameraStreamId),
    field("state", &WorkspaceCameraState::state), field("reason", &WorkspaceCameraState::reason),
    field("timestamp_ns", &WorkspaceCameraState::timestampNs));

const auto commandFields =
    cameraFields<WorkspaceCameraCommand>(field("camera_stream_id", &WorkspaceCameraCommand::cameraStreamId),
                                         field("command", &WorkspaceCameraCommand::command),
                                         field("requested_at_ns", &WorkspaceCameraCommand::requestedAtNs));

} // namespace

std::string_view toString(CameraSourceKind kind) {
    for (const auto& [value, word] : sourceKindWords) {
        if (value == kind) {
            return word;
        }
    }
    return {};
}

std::optional<CameraSourceKind> parseCameraSourceKind(std::string_view rawValue) {
    for (const auto& [value, word] : sourceKindWords) {
        if (word == rawValue) {
            return value;
        }
    }
    return std::nullopt;
}

#define QUANDREL_CAMERA_FRAME_JSON(Frame, fields)                                                            \
    platform::Json Frame::toJson() const {                                                                   \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Frame Frame::fromJson(const platform::Json& json) {                                                      \
        return wirefields::decodeRecord<Frame>(json, fields);                                                \
    }

QUANDREL_CAMERA_FRAME_JSON(WorkspaceCameraRequest, requestFields)
QUANDREL_CAMERA_FRAME_JSON(WorkspaceCameraDecision, decisionFields)
QUANDREL_CAMERA_FRAME_JSON(WorkspaceCameraState, stateFields)
QUANDREL_CAMERA_FRAME_JSON(WorkspaceCameraCommand, commandFields)

#undef QUANDREL_CAMERA_FRAME_JSON

} // namespace quandrel
