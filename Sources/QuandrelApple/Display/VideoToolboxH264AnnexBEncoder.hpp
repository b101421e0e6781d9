#pragma once

#include "Platform/Core/Bytes.hpp"
#include "QuandrelApple/Camera/CameraStreamMessages.hpp"

#include <cstdint>
#include <optional>

namespace quandrel {

// One encoded access unit in Annex-B form: every NAL unit behind 00 00 00 01,
// the parameter sets in front of every keyframe.
struct EncodedH264AnnexBFrame {
    std::optional<CameraContentRect> contentRect; // where the source picture lies, in encoder pixels
    Bytes payload;
    std::int64_t presentationTimestampNs = 0;
    std::int64_t durationNs = 1;
    bool isKeyframe = false;
    std::optional<std::uint64_t> sourceCaptureGeneration;
    std::optional<std::int64_t> sourceCaptureTimestampNs;
    std::optional<std::uint64_t> sourceEncodeSubmittedTimestampNs; // monotonic uptime
    std::optional<std::uint64_t> encodedOutputTimestampNs;         // monotonic uptime

    bool operator==(const EncodedH264AnnexBFrame&) const = default;
};

} // namespace quandrel
