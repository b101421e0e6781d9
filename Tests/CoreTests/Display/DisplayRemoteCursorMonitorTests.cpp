#include "Core/Display/DisplayRemoteCursorMonitor.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/ImageCodec/ImageCodec.hpp"
#include "TestSupport/X11Painter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <random>
#include <thread>
#include <utility>

namespace quandrel {
namespace display_remote_cursor_monitor_tests {
namespace {

using namespace std::chrono_literals;
using platform::CursorImage;
using platform::Point;
using platform::Rect;

class FakeCursorSource : public DisplayRemoteCursorSource {
public:
    void startWatching(std::function<void()> onMove) override {
        std::lock_guard lock(mutex);
        this->onMove = std::move(onMove);
        ++startCount;
    }
    void stopWatching() override {
        std::lock_guard lock(mutex);
        onMove = nullptr;
        ++stopCount;
    }
    std::optional<Rect> displayBounds(std::uint32_t displayID) override {
        std::lock_guard lock(mutex);
        return displayID == 7 ? std::optional<Rect>(bounds) : std::nullopt;
    }
    std::optional<Point> pointerPosition() override {
        std::unique_lock lock(mutex);
        if (slowReadOnce > 0ms) { // a server slow to answer, once
            const auto pause = std::exchange(slowReadOnce, 0ms);
            lock.unlock();
            std::this_thread::sleep_for(pause);
            lock.lock();
        }
        return position;
    }
    std::optional<CursorImage> cursorImage() override {
        std::lock_guard lock(mutex);
        return cursor;
    }
    void move() {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex);
            handler = onMove;
        }
        if (handler) {
            handler();
        }
    }

    std::mutex mutex;
    std::function<void()> onMove;
    int startCount = 0;
    int stopCount = 0;
    Rect bounds{{0, 0}, {1920, 1080}};
    std::optional<Point> position = Point{960, 540};
    std::optional<CursorImage> cursor;
    std::chrono::milliseconds slowReadOnce{0};
};

CursorImage solidCursor(std::uint32_t serial, std::uint32_t width, std::uint32_t height, std::uint32_t hotX,
                        std::uint32_t hotY, std::uint32_t argb) {
    CursorImage cursor;
    cursor.serial = serial;
    cursor.width = width;
    cursor.height = height;
    cursor.hotspotX = hotX;
    cursor.hotspotY = hotY;
    cursor.argb.assign(std::size_t{width} * height, argb);
    return cursor;
}

class RemoteCursorMonitor : public ::testing::Test {
protected:
    std::shared_ptr<DisplayRemoteCursorMonitor> makeMonitor(std::optional<Rect> sourceRect = std::nullopt,
                                                               std::uint32_t displayID = 7) {
        return DisplayRemoteCursorMonitor::make(
            displayID, sourceRect,
            [this](const DisplayStreamCursorSample& sample) {
                std::lock_guard lock(mutex_);
                samples_.push_back(sample);
                changed_.notify_all();
            },
            mainQueue_, source_);
    }
    bool waitForSamples(std::size_t count, std::chrono::milliseconds timeout = 30000ms) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return samples_.size() >= count; });
    }
    std::vector<DisplayStreamCursorSample> samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }

    std::shared_ptr<platform::DispatchQueue> mainQueue_ =
        std::make_shared<platform::DispatchQueue>("test.main");
    std::shared_ptr<FakeCursorSource> source_ = std::make_shared<FakeCursorSource>();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DisplayStreamCursorSample> samples_;
};

TEST(DisplayRemoteCursorGeometry, MapsIntoTheCapturedArea) {
    struct Case {
        Point position;
        Rect bounds;
        std::optional<Rect> source;
        DisplayRemoteCursorGeometry expected;
    };
    const Rect secondary{{1440, 0}, {1920, 1080}};
    const Rect region{{10, 20}, {100, 50}};
    for (const Case& c : {
             Case{{1500, 45}, secondary, region, {true, 0.5, 0.5}},
             Case{{1550, 45}, secondary, region, {false, 1.0, 0.5}}, // on the right edge: outside
             Case{{1450, 20}, secondary, region, {true, 0.0, 0.0}},  // the top-left corner is inside
             Case{{100, 2000}, secondary, std::nullopt, {false, 0.0, 1.0}},
             Case{{2400, 540}, secondary, std::nullopt, {true, 0.5, 0.5}},
             Case{{5, 5}, secondary, Rect{{0, 0}, {0, 50}}, {false, 0, 0}}, // degenerate area
             Case{{-1.7976931348623157e308, 0}, secondary, std::nullopt, {false, 0.0, 0.0}},
         }) {
        EXPECT_EQ(DisplayRemoteCursorGeometry::map(c.position, c.bounds, c.source), c.expected)
            << c.position.x << "," << c.position.y;
    }
}

TEST_F(RemoteCursorMonitor, StartGivesOneSampleAndStartingTwiceChangesNothing) {
    auto monitor = makeMonitor();
    monitor->start();
    monitor->start();
    ASSERT_TRUE(waitForSamples(1));
    std::this_thread::sleep_for(50ms);
    auto all = samples();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(source_->startCount, 1);
    // No cursor image: the arrow look, uncached.
    EXPECT_EQ(all[0].appearanceId, "fallback-arrow-v1");
    EXPECT_EQ(all[0].kind, "arrow_fallback");
    EXPECT_FALSE(all[0].imagePngBase64.has_value());
    EXPECT_EQ(all[0].imageWidthPoints, 28);
    EXPECT_EQ(all[0].imageHeightPoints, 40);
    EXPECT_EQ(all[0].hotspotX, 0.17857142857142858);
    EXPECT_EQ(all[0].hotspotY, 0.125);
    EXPECT_TRUE(all[0].visible);
    EXPECT_EQ(all[0].normalizedX, 0.5);
    EXPECT_EQ(monitor->appearanceCacheSize(), 0u);
    monitor->stop();
    monitor->stop();
    EXPECT_EQ(source_->stopCount, 1);
}

TEST_F(RemoteCursorMonitor, MovementsAreThrottledToOneSampleEverySixtiethOfASecond) {
    auto monitor = makeMonitor();
    monitor->start();
    ASSERT_TRUE(waitForSamples(1));
    std::this_thread::sleep_for(60ms); // a pause: the next movement is reported at once
    {
        // Its sample is slow to make: the burst's first sample follows at once, yet a
        // period after the moment this one was taken.
        std::lock_guard lock(source_->mutex);
        source_->slowReadOnce = 30ms;
    }
    source_->move();
    ASSERT_TRUE(waitForSamples(2));
    constexpr int moves = 10; // a burst right after a sample
    for (int i = 0; i < moves; ++i) {
        source_->move();
    }
    ASSERT_TRUE(waitForSamples(3));
    std::this_thread::sleep_for(100ms);
    auto all = samples();
    // A burst is absorbed (fewer samples than movements), yet its last movement is still
    // reported, and no two samples come closer than the period, however the threads ran.
    ASSERT_GE(all.size(), 3u);
    EXPECT_LT(all.size(), 2u + moves);
    for (std::size_t i = 2; i < all.size(); ++i) {
        const std::int64_t gap = all[i].timestampNs - all[i - 1].timestampNs;
        EXPECT_GE(gap, static_cast<std::int64_t>(DisplayRemoteCursorMonitor::minimumIntervalNs));
    }
}

TEST_F(RemoteCursorMonitor, StopCancelsAPendingSampleAndAStoppedMonitorStartsAgain) {
    auto monitor = makeMonitor();
    monitor->start();
    ASSERT_TRUE(waitForSamples(1));
    source_->move(); // within the period of the first: scheduled for later
    mainQueue_->sync([] {});
    monitor->stop();
    // On a loaded machine the period may already have passed and the movement gone
    // out at once; either way nothing may arrive once stop has returned.
    const auto atStop = samples().size();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(samples().size(), atStop);
    EXPECT_LE(atStop, 2u);
    monitor->start();
    ASSERT_TRUE(waitForSamples(atStop + 1));
}

TEST_F(RemoteCursorMonitor, AppearanceIsAHashedPngCachedPerCursor) {
    source_->cursor = solidCursor(1, 8, 12, 4, 9, 0xFF336699u);
    auto monitor = makeMonitor(Rect{{10, 20}, {100, 50}});
    monitor->start();
    ASSERT_TRUE(waitForSamples(1));
    DisplayStreamCursorSample sample = samples()[0];
    EXPECT_EQ(sample.kind, "image");
    EXPECT_EQ(sample.imageWidthPoints, 8);
    EXPECT_EQ(sample.imageHeightPoints, 12);
    EXPECT_EQ(sample.hotspotX, 0.5);
    EXPECT_EQ(sample.hotspotY, 0.75);
    EXPECT_FALSE(sample.visible); // the pointer lies outside the region

    Bytes png = platform::encodePng(platform::RgbaImage{8, 12, source_->cursor->straightRgba()});
    ASSERT_TRUE(sample.imagePngBase64.has_value());
    EXPECT_EQ(*platform::base64Decode(*sample.imagePngBase64), png);
    Bytes hashed = png;
    Bytes suffix = bytesOf("|4.0|9.0");
    hashed.insert(hashed.end(), suffix.begin(), suffix.end());
    EXPECT_EQ(sample.appearanceId, hexEncodeLower(platform::sha256(hashed)));
    EXPECT_EQ(platform::decodePng(png, 96).rgba, source_->cursor->straightRgba());

    // Another cursor object with the same image and hot spot gets the same id.
    {
        std::lock_guard lock(source_->mutex);
        source_->cursor = solidCursor(2, 8, 12, 4, 9, 0xFF336699u);
    }
    std::this_thread::sleep_for(20ms);
    source_->move();
    ASSERT_TRUE(waitForSamples(2));
    EXPECT_EQ(samples()[1].appearanceId, sample.appearanceId);
    EXPECT_EQ(monitor->appearanceCacheSize(), 2u);
}

TEST_F(RemoteCursorMonitor, AnImageTooLargeForItsPngFallsBackToTheArrowAndIsCached) {
    CursorImage noise = solidCursor(5, 256, 256, 0, 0, 0);
    std::mt19937 random(1);
    for (auto& pixel : noise.argb) {
        pixel = 0xFF000000u | (random() & 0xFFFFFFu);
    }
    ASSERT_GT(platform::encodePng(platform::RgbaImage{256, 256, noise.straightRgba()}).size(),
              DisplayRemoteCursorMonitor::maximumPngBytes);
    source_->cursor = noise;
    auto monitor = makeMonitor();
    monitor->start();
    ASSERT_TRUE(waitForSamples(1));
    EXPECT_EQ(samples()[0].appearanceId, "fallback-arrow-v1");
    EXPECT_FALSE(samples()[0].imagePngBase64.has_value());
    EXPECT_EQ(monitor->appearanceCacheSize(), 1u);
}

TEST_F(RemoteCursorMonitor, TheThirtyThirdCursorEmptiesTheCache) {
    auto monitor = makeMonitor();
    monitor->start();
    ASSERT_TRUE(waitForSamples(1));
    for (std::uint32_t serial = 1; serial <= 33; ++serial) {
        {
            std::lock_guard lock(source_->mutex);
            source_->cursor = solidCursor(serial, 4, 4, 1, 1, 0xFF000000u | serial);
        }
        std::this_thread::sleep_for(18ms);
        source_->move();
        ASSERT_TRUE(waitForSamples(1 + serial));
        EXPECT_EQ(monitor->appearanceCacheSize(), serial <= 32 ? serial : 1u) << serial;
    }
    monitor->stop();
    EXPECT_EQ(monitor->appearanceCacheSize(), 0u);
}

// ---- Against a real X server ----

TEST_F(RemoteCursorMonitor, OnX11FollowsThePointerAndTheCursorOfAnotherProcess) {
    testing::X11Painter painter;
    painter.warp(480, 270);
    painter.solidCursor(16, 16, 4, 9, 0xFFFF0000u);
    auto displays = platform::listCaptureDisplays();
    ASSERT_FALSE(displays.empty());
    auto monitor = DisplayRemoteCursorMonitor::make(
        displays.front().displayID, std::nullopt,
        [this](const DisplayStreamCursorSample& sample) {
            std::lock_guard lock(mutex_);
            samples_.push_back(sample);
            changed_.notify_all();
        },
        mainQueue_);
    monitor->start();
    ASSERT_TRUE(waitForSamples(1));
    DisplayStreamCursorSample first = samples()[0];
    EXPECT_TRUE(first.visible);
    EXPECT_EQ(first.normalizedX, 0.25);
    EXPECT_EQ(first.normalizedY, 0.25);
    EXPECT_EQ(first.kind, "image");
    EXPECT_EQ(first.imageWidthPoints, 16);
    EXPECT_EQ(first.hotspotY, 9.0 / 16.0);
    platform::RgbaImage image = platform::decodePng(*platform::base64Decode(*first.imagePngBase64), 256);
    EXPECT_EQ((std::vector<std::uint8_t>(image.rgba.begin(), image.rgba.begin() + 4)),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));

    std::this_thread::sleep_for(20ms);
    painter.warp(1440, 810); // a warp gives no raw motion; the poll sees it
    ASSERT_TRUE(waitForSamples(2));
    EXPECT_EQ(samples()[1].normalizedX, 0.75);
    EXPECT_EQ(samples()[1].appearanceId, first.appearanceId);

    std::this_thread::sleep_for(20ms);
    painter.noiseCursor(256, 3);
    painter.move(100, 100);
    ASSERT_TRUE(waitForSamples(3));
    EXPECT_EQ(samples().back().appearanceId, "fallback-arrow-v1");
    monitor->stop();
}

} // namespace
} // namespace display_remote_cursor_monitor_tests
} // namespace quandrel
