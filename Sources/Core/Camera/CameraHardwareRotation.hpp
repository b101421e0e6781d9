#pragma once

#include <cstdint>
#include <optional>

namespace quandrel::CameraHardwareRotation {

// The rotation to assume for a frame: the reported angle when it is exactly 0, 90,
// 180 or 270 (never normalised: 360 and -90 are not quarter turns here), otherwise
// 270 for a landscape frame and 0 for a portrait or square one.
constexpr std::int64_t resolve(std::int64_t width, std::int64_t height,
                               std::optional<std::int64_t> angle) noexcept {
    if (angle && (*angle == 0 || *angle == 90 || *angle == 180 || *angle == 270)) {
        return *angle;
    }
    return height < width ? 270 : 0;
}

} // namespace quandrel::CameraHardwareRotation
