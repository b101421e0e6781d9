#include "Platform/Video/PixelBuffer.hpp"
#include "Platform/Video/PixelConversion.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sys/mman.h>
#include <vector>

namespace quandrel::platform {
namespace video_pixel_tests {
namespace {

struct Bgra {
    std::uint8_t b, g, r, a;
};

void paint(const PixelBuffer& buffer, PixelRect rect, Bgra colour) {
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        for (int x = rect.x; x < rect.x + rect.width; ++x) {
            std::uint8_t* p = buffer.plane(0) + y * buffer.stride(0) + x * 4;
            p[0] = colour.b, p[1] = colour.g, p[2] = colour.r, p[3] = colour.a;
        }
    }
}

Bgra pixel(const PixelBuffer& buffer, int x, int y) {
    const std::uint8_t* p = buffer.plane(0) + y * buffer.stride(0) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::uint8_t luma(const PixelBuffer& nv12, int x, int y) {
    return nv12.plane(0)[y * nv12.stride(0) + x];
}
std::pair<int, int> chroma(const PixelBuffer& nv12, int x, int y) {
    const std::uint8_t* p = nv12.plane(1) + (y / 2) * nv12.stride(1) + (x / 2) * 2;
    return {p[0], p[1]};
}

TEST(VideoPixelBuffer, PlanesStridesAndSharedCopies) {
    const PixelBuffer nv12 = PixelBuffer::make(PixelFormat::nv12, 301, 121);
    EXPECT_EQ(nv12.planeCount(), 2);
    EXPECT_EQ(nv12.stride(0) % 64, 0);
    EXPECT_GE(nv12.stride(0), 301);
    EXPECT_GE(nv12.stride(1), 302); // 151 interleaved pairs
    EXPECT_EQ(nv12.planeHeight(1), 61);
    EXPECT_EQ(nv12.memfd(), -1);

    const PixelBuffer copy = nv12;
    EXPECT_TRUE(copy.isSameBuffer(nv12));
    EXPECT_FALSE(PixelBuffer::make(PixelFormat::nv12, 301, 121).isSameBuffer(nv12));

    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {16385, 1}}) {
        EXPECT_THROW(PixelBuffer::make(PixelFormat::bgra, w, h), VideoError) << w << "x" << h;
    }
}

TEST(VideoPixelBuffer, MemfdStorageIsVisibleThroughASecondMapping) {
    const PixelBuffer bgra = PixelBuffer::make(PixelFormat::bgra, 64, 8, PixelStorage::memfd);
    ASSERT_GE(bgra.memfd(), 0);
    paint(bgra, {0, 0, 64, 8}, {1, 2, 3, 4});
    void* other = ::mmap(nullptr, bgra.byteCount(), PROT_READ, MAP_SHARED, bgra.memfd(), 0);
    ASSERT_NE(other, MAP_FAILED);
    EXPECT_EQ(static_cast<const std::uint8_t*>(other)[2], 3);
    ::munmap(other, bgra.byteCount());
}

TEST(VideoPixelBuffer, WrapKeepsTheOwnerAndRefusesShortStrides) {
    auto storage = std::make_shared<std::vector<std::uint8_t>>(16 * 4 * 2);
    std::uint8_t* planes[] = {storage->data()};
    int strides[] = {64};
    const std::weak_ptr<std::vector<std::uint8_t>> watch = storage;
    {
        const PixelBuffer wrapped =
            PixelBuffer::wrap(PixelFormat::bgra, 16, 2, planes, strides, std::move(storage));
        EXPECT_FALSE(watch.expired());
        EXPECT_EQ(wrapped.plane(0), planes[0]);
    }
    EXPECT_TRUE(watch.expired());
    int shortStride[] = {63};
    EXPECT_THROW(PixelBuffer::wrap(PixelFormat::bgra, 16, 2, planes, shortStride, std::make_shared<int>(0)),
                 VideoError);
}

TEST(VideoPixelBufferPool, HandsABufferOutAgainOnlyOnceEveryCopyIsGoneAndNeverAfterPreventReuse) {
    PixelBufferPool pool(PixelFormat::nv12, PixelStorage::memfd, 2);
    PixelBuffer first = pool.take(64, 32);
    ASSERT_GE(first.memfd(), 0);
    first.plane(0)[0] = 7;
    std::uint8_t* const firstPixels = first.plane(0);
    PixelBuffer lent = first; // what a consumer still holds
    first = {};
    PixelBuffer second = pool.take(64, 32);
    EXPECT_NE(second.plane(0), firstPixels) << "a buffer someone still holds is never handed out";
    EXPECT_EQ(pool.madeCount(), 2u);

    lent = {};
    EXPECT_EQ(pool.idleCount(), 1u);
    PixelBuffer third = pool.take(64, 32);
    EXPECT_EQ(third.plane(0), firstPixels) << "the returned buffer comes back, old pixels and all";
    EXPECT_EQ(third.plane(0)[0], 7);
    EXPECT_EQ(pool.madeCount(), 2u);

    // A buffer another process may still read is freed, not reused.
    preventPixelBufferReuse(third);
    PixelBuffer copy = third;
    third = {};
    copy = {};
    EXPECT_EQ(pool.idleCount(), 0u);
    pool.take(64, 32);
    EXPECT_EQ(pool.madeCount(), 3u) << "the next buffer is a new one";

    // Another size drops the idle ones, and a buffer of the old size is not kept.
    pool.take(32, 16);
    EXPECT_EQ(pool.idleCount(), 1u);
    second = {};
    EXPECT_EQ(pool.idleCount(), 1u);
    // Beyond the idle limit, returned buffers are freed.
    std::vector<PixelBuffer> many;
    for (int i = 0; i < 4; ++i)
        many.push_back(pool.take(32, 16));
    many.clear();
    EXPECT_EQ(pool.idleCount(), 2u);

    // Buffers may outlive their pool, and the mark is harmless on other buffers.
    auto orphanPool = std::make_unique<PixelBufferPool>(PixelFormat::bgra, PixelStorage::heap);
    PixelBuffer orphan = orphanPool->take(8, 8);
    orphanPool.reset();
    preventPixelBufferReuse(PixelBuffer::make(PixelFormat::bgra, 2, 2));
    orphan.plane(0)[0] = 1;
}

TEST(VideoPixelConversion, AspectFitAndRotationRules) {
    EXPECT_EQ(aspectFitRect(1920, 1200, 1280, 720), (PixelRect{64, 0, 1152, 720}));
    EXPECT_EQ(aspectFitRect(1000, 1000, 1280, 720), (PixelRect{280, 0, 720, 720}));
    EXPECT_EQ(aspectFitRect(1280, 720, 1280, 720), (PixelRect{0, 0, 1280, 720}));
    EXPECT_EQ(aspectFitRect(0, 720, 1280, 720), (PixelRect{}));
    EXPECT_EQ(quarterTurns(-90), 3);
    EXPECT_EQ(quarterTurns(450), 1);
    EXPECT_EQ(quarterTurns(180), 2);
    EXPECT_EQ(quarterTurns(45), -1);
}

TEST(VideoPixelConversion, BlackInBothFormats) {
    const PixelBuffer nv12 = PixelBuffer::make(PixelFormat::nv12, 33, 17);
    fillBlack(nv12);
    EXPECT_EQ(luma(nv12, 32, 16), 16);
    EXPECT_EQ(chroma(nv12, 32, 16), (std::pair{128, 128}));
    const PixelBuffer bgra = PixelBuffer::make(PixelFormat::bgra, 3, 3);
    fillBlack(bgra);
    const Bgra black = pixel(bgra, 2, 2);
    EXPECT_EQ((std::array{black.b, black.g, black.r, black.a}), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST(VideoPixelConversion, BgraToNv12AndBackKeepsColours) {
    const PixelBuffer bgra = PixelBuffer::make(PixelFormat::bgra, 64, 32);
    paint(bgra, {0, 0, 32, 32}, {255, 255, 255, 255});
    paint(bgra, {32, 0, 32, 32}, {0, 0, 255, 255}); // red
    const PixelBuffer nv12 = PixelBuffer::make(PixelFormat::nv12, 64, 32);
    convertBGRAToNV12(bgra, nv12);
    EXPECT_NEAR(luma(nv12, 0, 0), 235, 1);
    EXPECT_NEAR(luma(nv12, 40, 0), 82, 2); // BT.601 limited range
    const PixelBuffer back = PixelBuffer::make(PixelFormat::bgra, 64, 32);
    convertNV12ToBGRA(nv12, back);
    EXPECT_NEAR(pixel(back, 40, 10).r, 255, 4);
    EXPECT_NEAR(pixel(back, 40, 10).g, 0, 4);
    EXPECT_THROW(convertBGRAToNV12(bgra, PixelBuffer::make(PixelFormat::nv12, 62, 32)), VideoError);
}

TEST(VideoPixelConversion, LetterboxPlacesThePictureBetweenBlackBars) {
    const PixelBuffer source = PixelBuffer::make(PixelFormat::bgra, 1920, 1200);
    paint(source, {0, 0, 1920, 1200}, {255, 255, 255, 255});
    const PixelBuffer target = PixelBuffer::make(PixelFormat::nv12, 1280, 720);
    EXPECT_EQ(letterbox(source, 0, target), (PixelRect{64, 0, 1152, 720}));
    EXPECT_EQ(luma(target, 63, 300), 16);
    EXPECT_EQ(chroma(target, 62, 300), (std::pair{128, 128}));
    EXPECT_NEAR(luma(target, 64, 300), 235, 3); // bilinear scaling rounds 255 down a little
    EXPECT_NEAR(luma(target, 1215, 719), 235, 3);
    EXPECT_EQ(luma(target, 1216, 0), 16);
}

TEST(VideoPixelConversion, QuarterTurnsAreClockwise) {
    // Left half red, right half blue; turned a quarter clockwise, red is on top.
    const PixelBuffer source = PixelBuffer::make(PixelFormat::bgra, 8, 4);
    paint(source, {0, 0, 4, 4}, {0, 0, 255, 255});
    paint(source, {4, 0, 4, 4}, {255, 0, 0, 255});
    const PixelBuffer turned = PixelBuffer::make(PixelFormat::bgra, 4, 8);
    drawScaled(source, 90, turned, {0, 0, 4, 8});
    EXPECT_EQ(pixel(turned, 1, 1).r, 255);
    EXPECT_EQ(pixel(turned, 1, 6).b, 255);
    drawScaled(source, -90, turned, {0, 0, 4, 8});
    EXPECT_EQ(pixel(turned, 1, 1).b, 255);
    EXPECT_THROW(drawScaled(source, 45, turned, {0, 0, 4, 8}), VideoError);
    EXPECT_THROW(drawScaled(source, 0, turned, {1, 0, 4, 8}), VideoError);
}

} // namespace
} // namespace video_pixel_tests
} // namespace quandrel::platform
