#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/CaptureStream.hpp"
#include "Platform/Capture/PipeWireFrames.hpp"
#include "Platform/Capture/RandrMonitors.hpp"
#include "Platform/Clock/Clock.hpp"
#include "Platform/Video/PixelConversion.hpp"

#include "TestSupport/TestSupport.hpp"
#include "TestSupport/X11Painter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

namespace quandrel::platform {
namespace capture_tests {
namespace {

using quandrel::testing::ScopedEnvironment;
using quandrel::testing::X11Painter;

TEST(Capture, WithoutAnXServerConnectingFailsWithTheReason) {
    ScopedEnvironment environment;
    environment.set("WAYLAND_DISPLAY", nullptr);
    environment.set("DISPLAY", nullptr);
    try {
        checkCaptureAccess();
        FAIL() << "connected without a display";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind, CaptureError::Case::noDisplayServer);
        EXPECT_STREQ(error.what(), "No X11 display server is reachable: DISPLAY is unset");
    }
    // A Wayland session that gives no X11 access is a permission matter.
    environment.set("WAYLAND_DISPLAY", "wayland-0");
    try {
        checkCaptureAccess();
        FAIL() << "connected without a display";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind, CaptureError::Case::permissionDenied);
    }
    environment.set("WAYLAND_DISPLAY", nullptr);
    environment.set("DISPLAY", ":4093");
    try {
        checkCaptureAccess();
        FAIL() << "connected to a display that does not exist";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind, CaptureError::Case::noDisplayServer);
        EXPECT_NE(std::string(error.what()).find(":4093"), std::string::npos) << error.what();
    }
}

TEST(Capture, CursorPixelsLoseTheirPremultipliedAlpha) {
    CursorImage cursor;
    cursor.width = 4;
    cursor.height = 1;
    cursor.argb = {0xFF102030u, 0x80402010u, 0x00000000u, 0x01010101u};
    EXPECT_EQ(cursor.straightRgba(), (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0xFF, 0x80, 0x40, 0x20,
                                                                0x80, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x01}));
}

// Buffers the screen cast hands over together: the newest picture shows, even when
// cursor-only buffers (the pointer moving, as under remote control) came after it.
TEST(Capture, AScreenCastBatchShowsItsNewestPicturePastCursorOnlyBuffers) {
    const PipeWireBufferContent picture{true, false};
    const PipeWireBufferContent cursorOnly{false, false};
    const PipeWireBufferContent corrupted{true, true};
    const struct {
        std::vector<PipeWireBufferContent> batch;
        std::optional<std::size_t> shown;
    } cases[] = {
        {{picture}, 0},
        {{picture, cursorOnly}, 0},
        {{picture, cursorOnly, cursorOnly}, 0},
        {{picture, picture, cursorOnly}, 1},
        {{cursorOnly, picture}, 1},
        {{picture, corrupted}, 0},
        {{cursorOnly}, std::nullopt},
        {{corrupted, cursorOnly}, std::nullopt},
        {{}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(pictureToShow(cases[i].batch), cases[i].shown) << "case " << i;
    }
}

// Takers share a picture's pixels with the stream: however many pictures are copied
// after it, a picture still held keeps its own, and the pool stays small.
TEST(Capture, AScreenCastPictureStillHeldKeepsItsPixelsWhileNewerOnesAreCopied) {
    constexpr std::uint32_t width = 3;
    constexpr std::uint32_t height = 2;
    // A picture of one colour as the desktop's buffer holds it, rows `stride` apart.
    const auto source = [](std::uint32_t bgrx, std::uint32_t stride, bool rgbx) {
        std::vector<std::uint8_t> bytes(std::size_t(stride) * height, 0xEE);
        for (std::uint32_t row = 0; row < height; ++row) {
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* p = bytes.data() + std::size_t(row) * stride + x * 4;
                p[0] = std::uint8_t(bgrx >> (rgbx ? 8 : 24));
                p[1] = std::uint8_t(bgrx >> 16);
                p[2] = std::uint8_t(bgrx >> (rgbx ? 24 : 8));
                p[3] = std::uint8_t(bgrx);
            }
        }
        return bytes;
    };
    const auto packed = [](std::uint32_t bgrx) {
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t i = 0; i < width * height; ++i) {
            bytes.insert(bytes.end(), {std::uint8_t(bgrx >> 24), std::uint8_t(bgrx >> 16), std::uint8_t(bgrx >> 8),
                                       std::uint8_t(bgrx)});
        }
        return bytes;
    };
    const struct {
        std::uint32_t stride;
        bool rgbx;
    } layouts[] = {{width * 4, false}, {width * 4 + 8, false}, {width * 4, true}, {width * 4 + 4, true}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(::testing::Message() << "stride " << layout.stride << (layout.rgbx ? ", RGBx" : ", BGRx"));
        PipeWirePixelPool pool;
        const auto copy = [&](std::uint32_t bgrx) {
            const std::vector<std::uint8_t> bytes = source(bgrx, layout.stride, layout.rgbx);
            return pool.copy(bytes.data(), width, height, layout.stride, layout.rgbx);
        };
        const std::shared_ptr<const std::vector<std::uint8_t>> held = copy(0x102030FFu);
        std::shared_ptr<const std::vector<std::uint8_t>> latest = held;
        std::shared_ptr<const std::vector<std::uint8_t>> previous;
        for (std::uint32_t i = 1; i <= 8; ++i) {
            const std::uint32_t colour = 0x405060FFu + i * 0x01010100u;
            previous = std::exchange(latest, copy(colour));
            ASSERT_EQ(*latest, packed(colour)) << "picture " << i;
            previous.reset(); // a taker lets go of what it had
            EXPECT_EQ(*held, packed(0x102030FFu)) << "a picture still held was written over, picture " << i;
        }
        // The held picture, the latest and one to fill.
        EXPECT_LE(pool.size(), 3u);
    }
}

TEST(CaptureOnX11, DisplaysAreTheMonitorsInsideTheFramebuffer) {
    auto displays = listCaptureDisplays();
    ASSERT_EQ(displays.size(), 1u);
    const CaptureDisplay& main = displays.front();
    EXPECT_NE(main.displayID, 0u);
    EXPECT_EQ(main.name, "Main");
    EXPECT_TRUE(main.primary);
    EXPECT_EQ(main.bounds, (Rect{{0, 0}, {1920, 1080}}));
    // The server's only output has a mode without timing.
    EXPECT_EQ(main.refreshRate, std::optional<double>(0.0));
    EXPECT_EQ(mainCaptureDisplay(displays), main);

    // A monitor beyond the framebuffer is listed by RandR but is no display.
    auto randr = openX11RandrBackend();
    RandrMonitor outside;
    outside.nameAtom = randr->internAtom("Outside");
    outside.x = 3000;
    outside.width = 1920;
    outside.height = 1080;
    randr->setMonitor(outside);
    EXPECT_EQ(listCaptureDisplays().size(), 1u);
    EXPECT_EQ(randr->monitors().size(), 2u);
    EXPECT_FALSE(randr->refreshRate(randr->monitors().back()).has_value());
    randr->deleteMonitor(outside.nameAtom);
}

TEST(CaptureOnX11, GrabsPaintedPixelsAndSeesDamageOnlyWhenSomethingChanged) {
    X11Painter painter;
    std::uint32_t window = painter.window(100, 100, 200, 200, 0xFF0000);
    ScreenGrabber grabber(Rect{{50, 50}, {300, 300}});
    EXPECT_TRUE(grabber.usesSharedMemory());
    EXPECT_TRUE(grabber.hasDamage()); // nothing grabbed yet
    CapturedImage image = grabber.grab(false);
    ASSERT_EQ(image.width, 300u);
    ASSERT_EQ(image.height, 300u);
    EXPECT_FALSE(image.changedAreas); // nothing to compare the first grab with
    const std::uint8_t* centre = image.pixels + 150 * image.stride + 150 * 4;
    EXPECT_EQ(centre[0], 0);   // blue
    EXPECT_EQ(centre[1], 0);   // green
    EXPECT_EQ(centre[2], 255); // red
    EXPECT_FALSE(grabber.hasDamage());

    // The grab says where it changed: the window, relative to the area.
    painter.fill(window, 0x00FF00);
    EXPECT_TRUE(grabber.hasDamage());
    image = grabber.grab(false);
    centre = image.pixels + 150 * image.stride + 150 * 4;
    EXPECT_EQ(centre[1], 255);
    EXPECT_EQ(centre[2], 0);
    ASSERT_TRUE(image.changedAreas);
    ASSERT_FALSE(image.changedAreas->empty());
    PixelRect bounds = image.changedAreas->front();
    for (const PixelRect& r : *image.changedAreas) {
        const int right = std::max(bounds.x + bounds.width, r.x + r.width);
        const int bottom = std::max(bounds.y + bounds.height, r.y + r.height);
        bounds.x = std::min(bounds.x, r.x);
        bounds.y = std::min(bounds.y, r.y);
        bounds.width = right - bounds.x;
        bounds.height = bottom - bounds.y;
    }
    EXPECT_EQ(bounds, (PixelRect{50, 50, 200, 200}));

    // Drawing outside the area is no damage to it, and no change of the next grab.
    painter.window(1500, 800, 50, 50, 0x0000FF);
    EXPECT_FALSE(grabber.hasDamage());
    image = grabber.grab(false);
    ASSERT_TRUE(image.changedAreas);
    EXPECT_TRUE(image.changedAreas->empty());
}

TEST(CaptureOnX11, CursorImageAndPositionComeFromTheServer) {
    X11Painter painter;
    painter.warp(400, 300);
    painter.solidCursor(8, 12, 4, 9, 0xFF00FF00);
    auto first = currentCursorImage();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->width, 8u);
    EXPECT_EQ(first->height, 12u);
    EXPECT_EQ(first->hotspotX, 4u);
    EXPECT_EQ(first->hotspotY, 9u);
    EXPECT_EQ(first->x, 400);
    EXPECT_EQ(first->y, 300);
    EXPECT_EQ(first->argb.front(), 0xFF00FF00u);
    EXPECT_EQ(currentPointerPosition(), (Point{400, 300}));

    painter.solidCursor(8, 12, 4, 9, 0xFFFF0000);
    auto second = currentCursorImage();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->serial, first->serial);

    // The cursor is drawn into a grab when asked, and only then.
    ScreenGrabber grabber(Rect{{390, 290}, {20, 20}});
    CapturedImage plain = grabber.grab(false);
    EXPECT_EQ(plain.pixels[10 * plain.stride + 10 * 4 + 2], 0);
    CapturedImage withCursor = grabber.grab(true);
    EXPECT_EQ(withCursor.pixels[10 * withCursor.stride + 10 * 4 + 2], 255);
    EXPECT_FALSE(grabber.hasDamage());
    painter.move(405, 305); // the cursor moved: the image with it is stale
    EXPECT_TRUE(grabber.hasDamage());
}

TEST(CaptureOnX11, PointerWatcherSeesMotionAndWarps) {
    X11Painter painter;
    std::atomic<int> moves{0};
    PointerMotionWatcher watcher([&] { moves.fetch_add(1); });
    auto waitForMove = [&](int before) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (moves.load() == before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return moves.load() > before;
    };
    int before = moves.load();
    painter.move(10, 10);
    EXPECT_TRUE(waitForMove(before)) << "XTest motion";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    before = moves.load();
    painter.warp(700, 500);
    EXPECT_TRUE(waitForMove(before)) << "warp";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    before = moves.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(moves.load(), before) << "no motion, no notice";
}

} // namespace
} // namespace capture_tests
} // namespace quandrel::platform

namespace quandrel::platform {
namespace capture_tests {
namespace {

// At the display's own size a buffer that held an earlier picture gets only what
// changed since: every picture is still the screen as a whole conversion gives it,
// and says where it changed, numbered on from the one before.
TEST(CaptureStreamOnX11, PicturesOfTheDisplaysSizeAreTheWholeScreenAndSayWhereTheyChanged) {
    auto main = mainCaptureDisplay(listCaptureDisplays());
    ASSERT_TRUE(main.has_value());
    X11Painter painter;
    // Each change elsewhere, so that a buffer missing any one of them shows it.
    std::vector<std::uint32_t> windows;
    for (int i = 0; i < 4; ++i) {
        windows.push_back(painter.window(100 + 250 * i, 100 + 40 * i, 201, 199, 0xFF0000));
    }
    auto queue = std::make_shared<DispatchQueue>("test.samples");
    std::mutex mutex;
    PixelBuffer latest;
    std::vector<std::uint64_t> numbers;
    std::vector<std::vector<PixelRect>> changes;
    CaptureStreamConfiguration configuration;
    configuration.width = int(main->bounds.size.width);
    configuration.height = int(main->bounds.size.height);
    configuration.minimumFrameInterval = std::chrono::milliseconds(10);
    configuration.queueDepth = 2; // buffers come round again after one picture
    CaptureStream stream(*main, configuration);
    stream.addStreamOutput(
        [&](CaptureSample sample) {
            if (sample.image) {
                std::lock_guard lock(mutex);
                latest = sample.image; // only the newest is kept: older buffers go back
                numbers.push_back(sample.image.changes()->sequence);
                changes.push_back(sample.image.changes()->areas);
            }
        },
        queue);
    DispatchSemaphore started;
    stream.startCapture([&](std::optional<CaptureError>) { started.signal(); });
    ASSERT_TRUE(started.waitFor(std::chrono::seconds(5)));
    const auto pictures = [&] {
        std::lock_guard lock(mutex);
        return numbers.size();
    };
    // Counted before each paint: a picture that comes quickly is not waited for twice.
    ASSERT_TRUE(quandrel::testing::eventually([&] { return pictures() > 0; }));
    for (std::uint32_t window : windows) {
        const std::size_t before = pictures();
        painter.fill(window, 0x00FF00);
        ASSERT_TRUE(quandrel::testing::eventually([&] { return pictures() > before; }));
    }
    DispatchSemaphore stopped;
    stream.stopCapture([&](std::optional<CaptureError>) { stopped.signal(); });
    ASSERT_TRUE(stopped.waitFor(std::chrono::seconds(5)));
    queue->sync([] {});

    std::lock_guard lock(mutex);
    ASSERT_GE(numbers.size(), 5u);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], i + 1);
    }
    // After the first, changes lie within the windows (the only things drawn).
    for (std::size_t i = 1; i < changes.size(); ++i) {
        for (const PixelRect& r : changes[i]) {
            EXPECT_TRUE(r.x >= 100 && r.y >= 100 && r.x + r.width <= 1051 && r.y + r.height <= 419)
                << i << ": " << r.x << "," << r.y << " " << r.width << "x" << r.height;
        }
    }
    ScreenGrabber grabber(main->bounds);
    const CapturedImage image = grabber.grab(false);
    std::uint8_t* planes[1] = {const_cast<std::uint8_t*>(image.pixels)};
    int strides[1] = {int(image.stride)};
    const PixelBuffer screen = PixelBuffer::wrap(PixelFormat::bgra, int(image.width), int(image.height),
                                                 planes, strides, std::make_shared<char>());
    const PixelBuffer whole = PixelBuffer::make(PixelFormat::nv12, screen.width(), screen.height());
    convertBGRAToNV12(screen, whole);
    for (int plane = 0; plane < 2; ++plane) {
        for (int row = 0; row < whole.planeHeight(plane); ++row) {
            ASSERT_TRUE(
                std::equal(whole.plane(plane) + std::ptrdiff_t(row) * whole.stride(plane),
                           whole.plane(plane) + std::ptrdiff_t(row) * whole.stride(plane) + whole.width(),
                           latest.plane(plane) + std::ptrdiff_t(row) * latest.stride(plane)))
                << "plane " << plane << " row " << row;
        }
    }
}

TEST(CaptureStreamOnX11, DeliversAFrameThenIdleSamplesAndReportsAGrabThatFails) {
    auto main = mainCaptureDisplay(listCaptureDisplays());
    ASSERT_TRUE(main.has_value());
    auto queue = std::make_shared<DispatchQueue>("test.samples");
    std::mutex mutex;
    std::vector<CaptureSample> samples;
    CaptureStreamConfiguration configuration;
    configuration.width = 320;
    configuration.height = 240; // 4:3 from 16:9: black bars above and below
    configuration.minimumFrameInterval = std::chrono::milliseconds(10);
    CaptureStream stream(*main, configuration);
    DispatchSemaphore threeSamples;
    stream.addStreamOutput(
        [&](CaptureSample sample) {
            std::lock_guard lock(mutex);
            samples.push_back(std::move(sample));
            if (samples.size() == 3) {
                threeSamples.signal();
            }
        },
        queue);
    DispatchSemaphore started;
    const auto startedAt = static_cast<std::int64_t>(monotonicNanoseconds());
    stream.startCapture([&](std::optional<CaptureError> error) {
        EXPECT_FALSE(error.has_value());
        started.signal();
    });
    ASSERT_TRUE(started.waitFor(std::chrono::seconds(5)));
    // A frame and then idle samples: waited for, however slow the machine.
    ASSERT_TRUE(threeSamples.waitFor(std::chrono::seconds(20)));
    DispatchSemaphore stopped;
    stream.stopCapture([&](std::optional<CaptureError>) { stopped.signal(); });
    ASSERT_TRUE(stopped.waitFor(std::chrono::seconds(5)));
    queue->sync([] {});
    std::lock_guard lock(mutex);
    ASSERT_GE(samples.size(), 3u);
    EXPECT_EQ(samples[0].status, static_cast<std::int64_t>(CaptureFrameStatus::complete));
    ASSERT_TRUE(static_cast<bool>(samples[0].image));
    EXPECT_EQ(samples[0].image.format(), PixelFormat::nv12);
    EXPECT_EQ(samples[0].image.width(), 320);
    EXPECT_EQ(samples[0].image.plane(0)[0], 16); // the letterbox bar is black
    // The first picture is new everywhere; later ones count on from it.
    ASSERT_TRUE(samples[0].image.changes());
    EXPECT_EQ(samples[0].image.changes()->sequence, 1u);
    EXPECT_EQ(samples[0].image.changes()->areas, (std::vector<PixelRect>{{0, 0, 320, 240}}));
    // The picture carries the monotonic time it was taken at.
    ASSERT_TRUE(samples[0].presentationTimeNs.has_value());
    EXPECT_GE(*samples[0].presentationTimeNs, startedAt);
    EXPECT_LE(*samples[0].presentationTimeNs, static_cast<std::int64_t>(monotonicNanoseconds()));
    for (std::size_t i = 1; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].status, static_cast<std::int64_t>(CaptureFrameStatus::idle));
        EXPECT_FALSE(static_cast<bool>(samples[i].image));
    }

    // RandR takes a monitor beyond the framebuffer; grabbing it fails and ends the stream.
    CaptureDisplay beyond = *main;
    beyond.bounds = Rect{{3000, 0}, {1920, 1080}};
    CaptureStream failing(beyond, configuration);
    DispatchSemaphore reported;
    std::optional<CaptureError> stopError;
    failing.setStopHandler([&](const CaptureError& error) {
        stopError = error;
        reported.signal();
    });
    failing.startCapture([](std::optional<CaptureError>) {});
    ASSERT_TRUE(reported.waitFor(std::chrono::seconds(5)));
    EXPECT_EQ(stopError->kind, CaptureError::Case::requestFailed);
    EXPECT_EQ(stopError->detail, "ShmGetImage");
}

} // namespace
} // namespace capture_tests
} // namespace quandrel::platform
