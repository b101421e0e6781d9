#include "Core/Camera/CameraProtocolContract.hpp"

#include "Platform/Text/Characters.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <algorithm>
#include <array>

namespace quandrel {

namespace {

using Case = CameraProtocolError::Case;
namespace Types = ProtocolConstants::MessageTypes;

constexpr std::array decisionReasons = {std::string_view("allowed"), std::string_view("denied"),
                                        std::string_view("busy"), std::string_view("unsupported"),
                                        std::string_view("permission_required")};
constexpr std::array cameraStates = {std::string_view("requested"), std::string_view("starting"),
                                     std::string_view("active"),    std::string_view("paused"),
                                     std::string_view("stopped"),   std::string_view("denied"),
                                     std::string_view("failed")};
constexpr std::array statesWithStream = {std::string_view("starting"), std::string_view("active"),
                                         std::string_view("paused")};
constexpr std::array cameraCommands = {std::string_view("pause"), std::string_view("resume"),
                                       std::string_view("stop")};
constexpr std::array stopReasons = {std::string_view("user_stop"),     std::string_view("paused"),
                                    std::string_view("end_of_stream"), std::string_view("connection_lost"),
                                    std::string_view("replaced"),      std::string_view("source_unavailable"),
                                    std::string_view("error")};

// Text comparison is Unicode canonical equivalence, case-sensitive, untrimmed.
bool same(std::string_view a, std::string_view b) {
    return platform::canonicallyEquivalent(a, b);
}

template <std::size_t N> bool isOneOf(std::string_view value, const std::array<std::string_view, N>& set) {
    return std::any_of(set.begin(), set.end(), [&](std::string_view member) { return same(value, member); });
}

void require(bool condition, Case failure) {
    if (!condition) {
        switch (failure) {
        case Case::invalidType:
            throw CameraProtocolError::invalidType();
        case Case::invalidOwner:
            throw CameraProtocolError::invalidOwner();
        case Case::unsupportedMedia:
            throw CameraProtocolError::unsupportedMedia();
        case Case::invalidLifecycle:
            throw CameraProtocolError::invalidLifecycle();
        }
    }
}

template <class Frame> void checkOwner(const Frame& f) {
    require(!f.requestId.empty(), Case::invalidOwner);
    require(!f.hostDeviceId.empty(), Case::invalidOwner);
    require(!f.clientDeviceId.empty(), Case::invalidOwner);
    require(!same(f.hostDeviceId, f.clientDeviceId), Case::invalidOwner);
    require(!f.sessionId.empty(), Case::invalidOwner);
    require(!f.connectionInstanceId.empty(), Case::invalidOwner);
    require(!f.cameraOperationId.empty(), Case::invalidOwner);
}

// Owner, then the stream identifier, then type and version: packets, heartbeats and stops.
template <class Message> void checkStreamHead(const Message& m, std::string_view type) {
    checkOwner(m);
    require(!m.cameraStreamId.empty(), Case::invalidOwner);
    require(same(m.type, type), Case::invalidType);
    require(same(m.protocolVersion, ProtocolConstants::version), Case::invalidType);
}

bool supportedPicture(std::int64_t width, std::int64_t height, std::int64_t fps) {
    return CameraProtocolContract::supportedPictureSize(width, height) &&
           fps == CameraProtocolConstants::targetFPS;
}

bool emptyOrAbsent(const std::optional<std::string>& value) {
    return !value || value->empty();
}

} // namespace

CameraProtocolError::CameraProtocolError(Case c) : Error(std::string(toString(c))), kind(c) {}

std::string_view toString(CameraProtocolError::Case kind) {
    switch (kind) {
    case Case::invalidType:
        return "invalidType";
    case Case::invalidOwner:
        return "invalidOwner";
    case Case::unsupportedMedia:
        return "unsupportedMedia";
    case Case::invalidLifecycle:
        return "invalidLifecycle";
    }
    return "invalidType";
}

namespace CameraProtocolContract {

bool supportedPictureSize(std::int64_t width, std::int64_t height) noexcept {
    return (width == 1920 && height == 1080) || (width == 1280 && height == 720);
}

bool isSHA256(std::string_view text) noexcept {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

void validate(const WorkspaceCameraRequest& r) {
    checkOwner(r);
    require(same(r.type, Types::workspaceCameraRequest), Case::invalidType);
    require(same(r.protocolVersion, ProtocolConstants::version), Case::invalidType);
    require(same(r.sourceDeviceId, r.clientDeviceId), Case::invalidType);
    require(same(r.receiverDeviceId, r.hostDeviceId), Case::invalidType);
    require(supportedPicture(r.requestedWidth, r.requestedHeight, r.targetFPS), Case::unsupportedMedia);
    require(same(r.videoCodec, CameraProtocolConstants::h264AnnexB), Case::unsupportedMedia);
    require(!r.audioIncluded, Case::unsupportedMedia);
    require(r.requestedAtNs >= 0, Case::unsupportedMedia);
    require(r.sourceKind == CameraSourceKind::camera || r.sourceKind == CameraSourceKind::screen,
            Case::unsupportedMedia);
}

void validate(const WorkspaceCameraDecision& d) {
    checkOwner(d);
    require(same(d.type, Types::workspaceCameraDecision), Case::invalidType);
    require(same(d.protocolVersion, ProtocolConstants::version), Case::invalidType);
    require(isOneOf(d.reason, decisionReasons), Case::invalidLifecycle);
    require(d.allowed == same(d.reason, "allowed"), Case::invalidLifecycle);
    require(d.allowed ? !emptyOrAbsent(d.cameraStreamId) : emptyOrAbsent(d.cameraStreamId),
            Case::invalidLifecycle);
    require(d.decidedAtNs >= 0, Case::invalidLifecycle);
}

void validate(const WorkspaceCameraState& s) {
    checkOwner(s);
    require(same(s.type, Types::workspaceCameraState), Case::invalidType);
    require(same(s.protocolVersion, ProtocolConstants::version), Case::invalidType);
    require(isOneOf(s.state, cameraStates), Case::invalidLifecycle);
    require(!s.reason.empty(), Case::invalidLifecycle);
    require(s.timestampNs >= 0, Case::invalidLifecycle);
    require(isOneOf(s.state, statesWithStream) ? !emptyOrAbsent(s.cameraStreamId)
                                               : emptyOrAbsent(s.cameraStreamId),
            Case::invalidLifecycle);
}

void validate(const WorkspaceCameraCommand& c) {
    checkOwner(c);
    require(same(c.type, Types::workspaceCameraCommand), Case::invalidLifecycle);
    require(same(c.protocolVersion, ProtocolConstants::version), Case::invalidLifecycle);
    require(!c.cameraStreamId.empty(), Case::invalidLifecycle);
    require(isOneOf(c.command, cameraCommands), Case::invalidLifecycle);
    require(c.requestedAtNs >= 0, Case::invalidLifecycle);
}

void validate(const CameraStreamStart& s) {
    checkOwner(s);
    require(same(s.type, Types::cameraStreamStart), Case::invalidType);
    require(same(s.protocolVersion, ProtocolConstants::version), Case::invalidType);
    require(!s.cameraStreamId.empty(), Case::invalidType);
    require(supportedPicture(s.width, s.height, s.fpsTarget), Case::unsupportedMedia);
    require(same(s.codec, CameraProtocolConstants::h264AnnexB), Case::unsupportedMedia);
    require(s.timescale > 0, Case::unsupportedMedia);
    require(same(s.transport, CameraProtocolConstants::transport), Case::unsupportedMedia);
    require(s.mediaPort == CameraProtocolConstants::mediaPort, Case::unsupportedMedia);
    require(!s.audioIncluded, Case::unsupportedMedia);
    require(s.startedAtNs >= 0, Case::unsupportedMedia);
    require(s.sourceKind == CameraSourceKind::camera || s.sourceKind == CameraSourceKind::screen,
            Case::unsupportedMedia);
}

void validate(const CameraStreamPacket& p) {
    checkStreamHead(p, Types::cameraStreamPacket);
    require(p.sequence != 0, Case::unsupportedMedia);
    require(p.timestampNs >= 0, Case::unsupportedMedia);
    require(p.durationNs > 0, Case::unsupportedMedia);
    require(p.byteLength >= 1 && p.byteLength <= CameraProtocolConstants::maxStreamPacketBytes,
            Case::unsupportedMedia);
    require(isSHA256(p.sha256), Case::unsupportedMedia);
}

void validate(const CameraStreamHeartbeat& h) {
    checkStreamHead(h, Types::cameraStreamHeartbeat);
    require(h.timestampNs >= 0, Case::invalidLifecycle);
}

void validate(const CameraStreamStop& s) {
    checkStreamHead(s, Types::cameraStreamStop);
    require(isOneOf(s.reason, stopReasons), Case::invalidLifecycle);
    require(s.stoppedAtNs >= 0, Case::invalidLifecycle);
}

} // namespace CameraProtocolContract

} // namespace quandrel
