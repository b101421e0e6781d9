#pragma once

// What a receiver must know of a peer's H.264 sequence parameter set before it
// commits memory to the stream: the picture size it announces.

#include "Platform/Core/Bytes.hpp"

#include <cstdint>
#include <optional>

namespace quandrel::platform {

// libavcodec's status for bad data (AVERROR_INVALIDDATA), for callers that refuse
// a stream before libavcodec sees it.
inline constexpr std::int32_t h264InvalidDataStatus = -1'094'995'529;

struct H264PictureSize {
    int width = 0;  // after the frame cropping
    int height = 0;
    bool framesOnly = true; // false: pictures may be coded as two fields
    bool operator==(const H264PictureSize&) const = default;
};

// The displayed size of a sequence parameter set NAL unit (header byte first, no
// start code, emulation prevention bytes still in). Nothing when the unit is no
// SPS, is cut short, or announces a size past 16384 either way.
std::optional<H264PictureSize> h264PictureSize(ByteView sequenceParameterSet);

} // namespace quandrel::platform
