#pragma once

#include "Platform/Geometry/Geometry.hpp"

#include <cstdint>

namespace quandrel {

// The region of one display that the peer signs into, in that display's points.
struct MacUnifiedSignaturePadRegion {
    std::uint32_t displayID = 0;
    platform::Rect rect;

    bool operator==(const MacUnifiedSignaturePadRegion&) const = default;
};

} // namespace quandrel
