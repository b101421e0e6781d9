#include "QuandrelApple/Screen/IpadViewerLifecycle.hpp"

#include "QuandrelApple/Protocol/ProtocolModels+Fields.hpp"

#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;
using Frame = IpadUnifiedViewerLifecycleFrame;

const auto lifecycleFields = std::make_tuple(
    field("type", &Frame::type), field("protocol_version", &Frame::protocolVersion),
    field("request_id", &Frame::requestID), field("host_device_id", &Frame::hostDeviceID),
    field("client_device_id", &Frame::clientDeviceID), field("session_id", &Frame::sessionID),
    field("connection_instance_id", &Frame::connectionInstanceID),
    field("screen_operation_id", &Frame::screenOperationID),
    field("screen_stream_id", &Frame::screenStreamID),
    field("lifecycle_generation", &Frame::lifecycleGeneration),
    field("media_generation", &Frame::mediaGeneration),
    field("control_operation_id", &Frame::controlOperationID), field("phase", &Frame::phase),
    field("reason", &Frame::reason), field("grace_timeout_ms", &Frame::graceTimeoutMilliseconds),
    field("media_host", &Frame::mediaHost), field("media_port", &Frame::mediaPort),
    field("codec", &Frame::codec), field("transport", &Frame::transport),
    field("target_fps", &Frame::targetFPS), field("sent_at_ns", &Frame::sentAtNs));

} // namespace

platform::Json IpadUnifiedViewerLifecycleFrame::toJson() const {
    return wirefields::encodeRecord(*this, lifecycleFields);
}

IpadUnifiedViewerLifecycleFrame IpadUnifiedViewerLifecycleFrame::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<IpadUnifiedViewerLifecycleFrame>(json, lifecycleFields);
}

} // namespace quandrel
