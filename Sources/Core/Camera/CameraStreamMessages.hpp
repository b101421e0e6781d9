#pragma once

// The four messages of a binary camera stream (start, packet, heartbeat, stop);
// the content rectangle a packet may carry is Protocol/CameraContentRect.hpp.
// Reading checks presence, JSON types and integer ranges only; the camera
// contract's rules judge the values.

#include "Platform/Json/JsonFwd.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"
#include "Core/Protocol/CameraContentRect.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quandrel {

// First message of a stream: what the source sends and how.
struct CameraStreamStart : WorkspaceCameraOwnerFields {
    std::string cameraStreamId;
    std::string codec;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t fpsTarget = 0;
    std::int64_t timescale = 0;
    std::string transport;
    std::int64_t mediaPort = 0;
    bool audioIncluded = false;
    std::int64_t startedAtNs = 0;
    CameraSourceKind sourceKind = CameraSourceKind::camera;

    bool operator==(const CameraStreamStart&) const = default;
    platform::Json toJson() const;
    static CameraStreamStart fromJson(const platform::Json& json);
};

// One encoded video frame; its raw Annex-B bytes follow the metadata.
struct CameraStreamPacket : WorkspaceCameraOwnerFields {
    std::string cameraStreamId;
    std::uint64_t sequence = 0;
    std::int64_t timestampNs = 0; // the encoder's presentation time, not wall clock
    std::int64_t durationNs = 0;
    bool isKeyframe = false;
    std::int64_t byteLength = 0;
    std::string sha256;
    std::optional<CameraContentRect> contentRect;

    bool operator==(const CameraStreamPacket&) const = default;
    platform::Json toJson() const;
    static CameraStreamPacket fromJson(const platform::Json& json);
};

// Liveness between packets; names the last packet sent (0 before the first).
struct CameraStreamHeartbeat : WorkspaceCameraOwnerFields {
    std::string cameraStreamId;
    std::uint64_t lastSequence = 0;
    std::int64_t timestampNs = 0;

    bool operator==(const CameraStreamHeartbeat&) const = default;
    platform::Json toJson() const;
    static CameraStreamHeartbeat fromJson(const platform::Json& json);
};

// Last message of a stream.
struct CameraStreamStop : WorkspaceCameraOwnerFields {
    std::string cameraStreamId;
    std::string reason;
    std::int64_t stoppedAtNs = 0;

    bool operator==(const CameraStreamStop&) const = default;
    platform::Json toJson() const;
    static CameraStreamStop fromJson(const platform::Json& json);
};

} // namespace quandrel
