#pragma once

// The four frames that negotiate and steer one camera operation inside a
// workspace, with the source kind they carry. Reading checks presence, JSON types
// and integer ranges only; the camera contract's rules judge the values.

#include "Platform/Json/JsonFwd.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// What the source sends through the camera path.
enum class CameraSourceKind { camera, screen };

namespace CameraSourceKinds {
inline constexpr std::array allCases = {CameraSourceKind::camera, CameraSourceKind::screen};
}

std::string_view toString(CameraSourceKind kind);
std::optional<CameraSourceKind> parseCameraSourceKind(std::string_view rawValue);

// The members every camera frame and camera stream message opens with: what the
// message is and the workspace and camera operation it belongs to. Their wire keys
// open every one of those messages' field tables (WorkspaceCameraFrames+OwnerFields.hpp).
struct WorkspaceCameraOwnerFields {
    std::string type;
    std::string protocolVersion;
    std::string requestId;
    std::string hostDeviceId;
    std::string clientDeviceId;
    std::string sessionId;
    std::string connectionInstanceId;
    std::string cameraOperationId;

    bool operator==(const WorkspaceCameraOwnerFields&) const = default;
};

// The workspace client (always the source) asks the host to receive its camera or screen.
struct WorkspaceCameraRequest : WorkspaceCameraOwnerFields {
    std::string sourceDeviceId;
    std::string receiverDeviceId;
    std::int64_t requestedWidth = 0;
    std::int64_t requestedHeight = 0;
    std::int64_t targetFPS = 0;
    std::string videoCodec;
    bool audioIncluded = false;
    std::int64_t requestedAtNs = 0;
    CameraSourceKind sourceKind = CameraSourceKind::camera;

    bool operator==(const WorkspaceCameraRequest&) const = default;
    platform::Json toJson() const;
    static WorkspaceCameraRequest fromJson(const platform::Json& json); // throws JsonReadError
};

// The host's answer; names the stream to open when it allows.
struct WorkspaceCameraDecision : WorkspaceCameraOwnerFields {
    bool allowed = false;
    std::optional<std::string> cameraStreamId;
    std::string reason;
    std::int64_t decidedAtNs = 0;

    bool operator==(const WorkspaceCameraDecision&) const = default;
    platform::Json toJson() const;
    static WorkspaceCameraDecision fromJson(const platform::Json& json);
};

// Either end reports the operation's state as it sees it.
struct WorkspaceCameraState : WorkspaceCameraOwnerFields {
    std::optional<std::string> cameraStreamId;
    std::string state;
    std::string reason;
    std::int64_t timestampNs = 0;

    bool operator==(const WorkspaceCameraState&) const = default;
    platform::Json toJson() const;
    static WorkspaceCameraState fromJson(const platform::Json& json);
};

// The receiver asks the source to pause, resume or stop.
struct WorkspaceCameraCommand : WorkspaceCameraOwnerFields {
    std::string cameraStreamId; // required here, unlike in the decision and the state
    std::string command;
    std::int64_t requestedAtNs = 0;

    bool operator==(const WorkspaceCameraCommand&) const = default;
    platform::Json toJson() const;
    static WorkspaceCameraCommand fromJson(const platform::Json& json);
};

} // namespace quandrel

namespace quandrel::wirefields {
template <class E> struct EnumText;
template <> struct EnumText<CameraSourceKind> {
    static constexpr std::string_view name = "CameraSourceKind";
    static std::optional<CameraSourceKind> parse(std::string_view text) {
        return parseCameraSourceKind(text);
    }
};
} // namespace quandrel::wirefields
