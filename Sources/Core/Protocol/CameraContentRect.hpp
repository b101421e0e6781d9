#pragma once

// The content rectangle a camera packet may carry, beside the encoder that sets it
// (Display/X264AnnexBEncoder.hpp). Read and written with the camera
// stream's messages (Camera/CameraStreamMessages.cpp).

#include "Platform/Json/JsonFwd.hpp"

#include <cstdint>
#include <optional>

namespace quandrel {

// Where a picture's real content lies inside an encoded frame, in pixels of the
// encoded picture, origin at its top-left corner and y growing downwards.
struct CameraContentRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // Clockwise rotation of the source's picture as its hardware delivered it.
    std::optional<std::int64_t> hardwareRotationDegrees;

    // True when the rectangle lies wholly inside a picture of that size;
    // computed with differences so that no sum can overflow.
    bool fits(std::int64_t pictureWidth, std::int64_t pictureHeight) const {
        return x >= 0 && y >= 0 && width > 0 && height > 0 && x <= pictureWidth && y <= pictureHeight &&
               pictureWidth - x >= width && pictureHeight - y >= height;
    }

    bool operator==(const CameraContentRect&) const = default;
    platform::Json toJson() const;
    static CameraContentRect fromJson(const platform::Json& json); // throws JsonReadError
};

} // namespace quandrel
