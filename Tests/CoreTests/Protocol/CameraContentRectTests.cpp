#include "Core/Camera/CameraStreamMessages.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quandrel {
namespace camera_content_rect_tests {
namespace {

TEST(CameraContentRect, FitsOnlyWhollyInsideThePicture) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        CameraContentRect rect;
        bool fits;
    };
    for (const Case& c :
         {Case{{64, 0, 1152, 720, std::nullopt}, true}, Case{{0, 0, 1280, 720, 90}, true},
          Case{{-1, 0, 10, 10, std::nullopt}, false}, Case{{0, 0, 0, 10, std::nullopt}, false},
          Case{{1, 0, 1280, 720, std::nullopt}, false}, Case{{0, 1, 1280, 720, std::nullopt}, false},
          Case{{1281, 0, 1, 1, std::nullopt}, false}, Case{{1280, 0, 1, 1, std::nullopt}, false},
          Case{{0, 0, 1281, 720, std::nullopt}, false}, Case{{1279, 719, 1, 1, std::nullopt}, true},
          Case{{max, max, max, max, std::nullopt}, false}}) {
        EXPECT_EQ(c.rect.fits(1280, 720), c.fits)
            << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height;
    }
}

} // namespace
} // namespace camera_content_rect_tests
} // namespace quandrel
