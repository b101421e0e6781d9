#include "App/Presentation/Kit/DeviceCastingWindowCore.hpp"

#include "Platform/Video/H264DecoderSession.hpp"
#include "App/Text/Strings.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace quandrel {
namespace device_casting_window_core_tests {
namespace {

// What the window port was asked to do; kept apart from the surface, which the
// teardown destroys.
struct SurfaceRecord {
    int made = 0;
    std::vector<CastingSurfaceSpec> specs;
    int images = 0;
    platform::PixelBuffer lastImage;
    int fronts = 0;
    int closes = 0;
    int menuCancels = 0;
    bool open = false;
    bool pinned = false;
    bool minimized = false;
    bool fullscreenToggled = false;
    CastingRect frame{0, 0, 440, 682};
};

class RecordingSurface final : public CastingSurfaceWindow {
public:
    explicit RecordingSurface(SurfaceRecord& record) : record_(record) { record_.open = true; }
    void setImage(const platform::PixelBuffer& bgra) override {
        ++record_.images;
        record_.lastImage = bgra;
    }
    void clearImage() override { record_.lastImage = {}; }
    void applyBezelLook(const CastingBezelLook&) override {}
    CastingWindowFacts facts() const override { return {record_.minimized, false, record_.frame}; }
    CastingRect visibleArea() const override { return {0, 0, 1920, 1080}; }
    void setFrame(const CastingRect& frame) override { record_.frame = frame; }
    void center() override {}
    void orderFront() override { ++record_.fronts; }
    bool showAgain() override {
        record_.minimized = false;
        return true;
    }
    bool pinned() const override { return record_.pinned; }
    void setPinned(bool pinned) override { record_.pinned = pinned; }
    void toggleFullscreen() override { record_.fullscreenToggled = !record_.fullscreenToggled; }
    void minimize() override { record_.minimized = true; }
    void cancelMenu() override { ++record_.menuCancels; }
    void close() override {
        ++record_.closes;
        record_.open = false;
    }

private:
    SurfaceRecord& record_;
};

using Call = std::pair<std::string, std::string>;

// An NV12 picture of one luma value, or with a bright top-right quarter.
CameraDecodedFrame frame(int width, int height, std::uint8_t luma, bool brightCorner = false) {
    CameraDecodedFrame f;
    f.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, width, height);
    for (int y = 0; y < height; ++y) {
        auto* row = f.pixelBuffer.plane(0) + std::ptrdiff_t(y) * f.pixelBuffer.stride(0);
        std::memset(row, luma, std::size_t(width));
        if (brightCorner && y < height / 2) {
            std::memset(row + width / 2, 235, std::size_t(width - width / 2));
        }
    }
    for (int y = 0; y < (height + 1) / 2; ++y) {
        std::memset(f.pixelBuffer.plane(1) + std::ptrdiff_t(y) * f.pixelBuffer.stride(1), 128,
                    std::size_t(width));
    }
    f.width = width;
    f.height = height;
    return f;
}

// The blue byte of a BGRA pixel: grey pictures have it equal to the others.
int blueAt(const platform::PixelBuffer& picture, int x, int y) {
    return picture.plane(0)[std::ptrdiff_t(y) * picture.stride(0) + std::ptrdiff_t(x) * 4];
}

class CastingCore : public ::testing::Test {
protected:
    std::shared_ptr<DeviceCastingWindowCore> make(std::string platform = "ipados",
                                                     std::vector<std::string> words = {"camera.source.tablet.v1"}) {
        auto configuration = DeviceCastingWindow::Configuration::make(
            "Anna's tablet", platform, words, false,
            [this](const std::string& o, const std::string& s) { stops.emplace_back(o, s); },
            [this](const std::string& o, const std::string& s) { presents.emplace_back(o, s); });
        return DeviceCastingWindowCore::make(std::move(configuration), executor,
                                                [this](const CastingSurfaceSpec& spec, auto) {
                                                    ++record.made;
                                                    record.specs.push_back(spec);
                                                    return std::make_unique<RecordingSurface>(record);
                                                });
    }

    std::shared_ptr<platform::ManualSerialExecutor> executor = std::make_shared<platform::ManualSerialExecutor>();
    SurfaceRecord record;
    std::vector<Call> stops;
    std::vector<Call> presents;
};

TEST_F(CastingCore, OnlyTheNewestOfTwoFramesIsShownByOneDrainAndPublishNeverTakes) {
    auto core = make();
    core->begin("op", "s");
    EXPECT_FALSE(core->publish(frame(1280, 720, 40), "op", "s"));
    EXPECT_FALSE(core->publish(frame(1280, 720, 200), "op", "s"));
    EXPECT_EQ(executor->pendingCount(), 1u);
    EXPECT_EQ(executor->runUntilIdle(), 1u);
    ASSERT_EQ(record.images, 1);
    EXPECT_GT(blueAt(record.lastImage, 10, 10), 180); // the second, bright one
    EXPECT_EQ(record.made, 1);
    EXPECT_EQ(record.fronts, 1);
    EXPECT_EQ(presents, (std::vector<Call>{{"op", "s"}}));
    EXPECT_EQ(record.specs[0].title, "Anna's tablet \u2014 " + Strings::castingTitle());
    EXPECT_TRUE(record.specs[0].decoration);

    // Further frames replace the picture in the same window, reported once.
    EXPECT_FALSE(core->publish(frame(1280, 720, 90), "op", "s"));
    executor->runUntilIdle();
    EXPECT_EQ(record.images, 2);
    EXPECT_EQ(record.made, 1);
    EXPECT_EQ(presents.size(), 1u);
}

TEST_F(CastingCore, SixHundredFramesWhileTheMainThreadIsBusyMakeOneConversion) {
    auto core = make();
    core->begin("op", "s");
    const auto f = frame(1920, 1080, 120);
    for (int i = 0; i < 600; ++i) {
        core->publish(f, "op", "s");
    }
    EXPECT_EQ(executor->runUntilIdle(), 1u);
    EXPECT_EQ(record.images, 1);
}

TEST_F(CastingCore, FramesOfOtherOwnersAndEndsNamingThemChangeNothing) {
    auto core = make();
    core->publish(frame(1280, 720, 50), "op", "s"); // no owner yet
    EXPECT_EQ(executor->pendingCount(), 0u);
    core->begin("op", "s");
    core->publish(frame(1280, 720, 50), "other", "s");
    core->publish(frame(1280, 720, 50), "op", "other");
    EXPECT_EQ(executor->pendingCount(), 0u);

    core->end(std::string("other"), std::string("s")); // the owner's stream, another operation
    core->end(std::string("op"), std::string("other"));
    EXPECT_EQ(executor->pendingCount(), 0u);
    core->publish(frame(1280, 720, 50), "op", "s");
    executor->runUntilIdle();
    EXPECT_EQ(record.images, 1);
    EXPECT_TRUE(record.open);
    try {
        core->begin("op2", "s2");
        FAIL() << "a second owner was taken";
    } catch (const CameraSinkPublisherError& error) {
        EXPECT_EQ(error, CameraSinkPublisherError::invalidOwner());
    }

    // Both absent: always ends, also with no owner left.
    core->end(std::nullopt, std::nullopt);
    executor->runUntilIdle();
    EXPECT_FALSE(record.open);
    EXPECT_FALSE(core->hasWindow());
    core->end(std::nullopt, std::nullopt);
    EXPECT_EQ(executor->runUntilIdle(), 1u);
    EXPECT_TRUE(stops.empty());
}

TEST_F(CastingCore, ABeginBeforeTheTeardownKeepsTheWindowForTheNewOwner) {
    auto core = make();
    core->begin("op", "s");
    core->publish(frame(1280, 720, 50), "op", "s");
    executor->runUntilIdle();
    core->end(std::string("op"), std::string("s"));
    core->begin("op2", "s2");
    core->publish(frame(1280, 720, 60), "op2", "s2");
    executor->runUntilIdle();
    EXPECT_TRUE(record.open);
    EXPECT_EQ(record.made, 1);
    EXPECT_EQ(record.closes, 0);
    EXPECT_EQ(presents, (std::vector<Call>{{"op", "s"}, {"op2", "s2"}}));
    EXPECT_EQ(record.fronts, 2);
}

TEST_F(CastingCore, ADrainOvertakenByEndShowsNothing) {
    auto core = make();
    core->begin("op", "s");
    core->publish(frame(1280, 720, 50), "op", "s");
    core->end(std::nullopt, std::nullopt);
    executor->runUntilIdle();
    EXPECT_EQ(record.made, 0);
    EXPECT_TRUE(presents.empty());
    EXPECT_FALSE(core->showAgain());
}

TEST_F(CastingCore, AContentRectangleIsCroppedFromTheTopLeftAndOneThatLeavesTheFrameIsIgnored) {
    auto core = make();
    core->begin("op", "s");
    auto cropped = frame(1280, 720, 16, true);
    cropped.contentRect = CameraContentRect{640, 0, 640, 360, 90};
    core->publish(cropped, "op", "s");
    executor->runUntilIdle();
    ASSERT_EQ(record.images, 1);
    EXPECT_EQ(record.lastImage.width(), 640);
    EXPECT_EQ(record.lastImage.height(), 360);
    // The bright quarter is the top-right one: no flip.
    EXPECT_GT(blueAt(record.lastImage, 0, 0), 230);
    EXPECT_GT(blueAt(record.lastImage, 639, 359), 230);
    EXPECT_TRUE(core->frameState().hasContentGeometry);
    EXPECT_EQ(core->frameState().hardwareRotationDegrees, 90);

    auto past = frame(1280, 720, 16, true);
    past.contentRect = CameraContentRect{700, 0, 640, 360, 90}; // past the right edge
    core->publish(past, "op", "s");
    executor->runUntilIdle();
    EXPECT_EQ(record.lastImage.width(), 1280);
    EXPECT_EQ(record.lastImage.height(), 720);
    EXPECT_FALSE(core->frameState().hasContentGeometry);
    EXPECT_EQ(core->frameState().hardwareRotationDegrees, std::nullopt);
    EXPECT_EQ(core->frameState().frameSize, (CastingSize{1280, 720}));
}

TEST_F(CastingCore, OnlyThePictureSizesAStreamMayAnnounceAreShown) {
    const struct {
        int width, height;
        bool shown;
    } cases[] = {{2560, 1440, false}, {1080, 1920, false}, {1920, 1080, true}, {1280, 720, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        record = {};
        stops.clear();
        auto core = make();
        core->begin("op", "s");
        core->publish(frame(c.width, c.height, 100), "op", "s");
        executor->runUntilIdle();
        EXPECT_EQ(record.made, c.shown ? 1 : 0);
        EXPECT_EQ(record.images, c.shown ? 1 : 0);
        const std::vector<Call> expected = c.shown ? std::vector<Call>{} : std::vector<Call>{{"op", "s"}};
        EXPECT_EQ(stops, expected);
    }
}

TEST_F(CastingCore, AFrameWhosePicturesDisagreeWithItsSizeStopsTheOperation) {
    auto core = make();
    core->begin("op", "s");
    auto f = frame(1280, 720, 100);
    f.width = 1920; // an announced size the pixels do not have
    f.height = 1080;
    core->publish(f, "op", "s");
    CameraDecodedFrame empty;
    empty.width = 1280;
    empty.height = 720;
    executor->runUntilIdle();
    core->publish(empty, "op", "s");
    executor->runUntilIdle();
    EXPECT_EQ(record.made, 0);
    EXPECT_EQ(stops, (std::vector<Call>{{"op", "s"}, {"op", "s"}}));
}

TEST_F(CastingCore, AFullRangePictureIsConvertedByItsOwnRange) {
    auto core = make();
    core->begin("op", "s");
    auto f = frame(1280, 720, 16);
    f.pixelFormat = platform::pixelFormatCode420f;
    core->publish(f, "op", "s");
    executor->runUntilIdle();
    ASSERT_EQ(record.images, 1);
    // Luma 16 is black in video range but a dark grey in full range.
    EXPECT_GE(blueAt(record.lastImage, 5, 5), 12);
}

TEST_F(CastingCore, AClosingRequestStopsOnceAndTheTeardownClosesTheWindow) {
    auto core = make();
    core->begin("op", "s");
    core->publish(frame(1280, 720, 50), "op", "s");
    executor->runUntilIdle();
    EXPECT_FALSE(core->windowShouldClose());
    EXPECT_FALSE(core->windowShouldClose()); // no owner left: nothing more
    EXPECT_EQ(stops, (std::vector<Call>{{"op", "s"}}));
    EXPECT_TRUE(record.open);
    executor->runUntilIdle();
    EXPECT_FALSE(record.open);
    EXPECT_EQ(record.closes, 1);
    EXPECT_EQ(record.menuCancels, 1);
    EXPECT_FALSE(core->hasWindow());
}

TEST_F(CastingCore, TheMenuNamesTheDeviceAndFollowsPinFullScreenAndTheInterruptedConnection) {
    const struct {
        std::string platform;
        std::vector<std::string> words;
        std::string kind;
    } kinds[] = {
        {"IPadOS", {"camera.source.tablet.v1"}, "iPad"},
        {"android", {"camera.source.tablet.v1"}, Strings::castingAndroidTablet()},
        {"ios", {"camera.source.phone.v1"}, "iPhone"},
        {"android", {"camera.source.phone.v1"}, Strings::castingAndroidPhone()},
        {"ipados", {}, Strings::castingDevice()},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.platform);
        const auto items = make(k.platform, k.words)->controlsMenu();
        ASSERT_EQ(items.size(), 7u);
        EXPECT_EQ(items[0].tooltip, k.kind + "\n" + Strings::castingVideoOnly());
    }

    auto core = make();
    core->begin("op", "s");
    core->publish(frame(1280, 720, 50), "op", "s");
    executor->runUntilIdle();
    auto items = core->controlsMenu();
    EXPECT_EQ(items[0].title, "Anna's tablet");
    EXPECT_FALSE(items[0].enabled);
    EXPECT_EQ(items[1].title, "\u25CF " + Strings::castingLive());
    EXPECT_TRUE(items[2].separator);
    EXPECT_EQ(items[3].title, Strings::castingPin());
    EXPECT_EQ(items[4].title, Strings::castingFullscreen());
    EXPECT_EQ(items[6].action, CastingMenuAction::stop);

    core->setControlInterrupted();
    core->perform(CastingMenuAction::togglePin);
    core->windowWillEnterFullScreen();
    items = core->controlsMenu();
    EXPECT_EQ(items[1].title, "\u25CF Screen live \u00B7 connection interrupted");
    EXPECT_EQ(items[1].tooltip, Strings::castingControlInterruptedDetail());
    EXPECT_EQ(items[3].title, Strings::castingUnpin());
    EXPECT_EQ(items[4].title, Strings::castingExitFullscreen());

    core->windowDidExitFullScreen();
    EXPECT_FALSE(core->frameState().fullscreen);
    core->perform(CastingMenuAction::minimize);
    EXPECT_TRUE(record.minimized);
    EXPECT_TRUE(core->showAgain());
    EXPECT_FALSE(record.minimized);

    core->perform(CastingMenuAction::stop);
    EXPECT_EQ(stops, (std::vector<Call>{{"op", "s"}}));
    EXPECT_FALSE(core->showAgain()); // no owner
    executor->runUntilIdle();
    EXPECT_FALSE(record.open);
}

TEST_F(CastingCore, AResizeKeepsThePictureAspectOutsideFullScreen) {
    auto core = make("android", {});
    core->begin("op", "s");
    core->publish(frame(1280, 720, 50), "op", "s");
    executor->runUntilIdle();
    const auto insets = CastingDeviceFrame::shellInsets(core->frameState());
    const auto size = core->windowWillResize({record.frame.width + 200, record.frame.height});
    EXPECT_NEAR((size.width - insets.side) / (size.height - insets.vertical), 1280.0 / 720.0, 0.01);
    core->windowWillEnterFullScreen();
    EXPECT_EQ(core->windowWillResize({1000, 300}), (CastingSize{1000, 300}));
}

} // namespace
} // namespace device_casting_window_core_tests
} // namespace quandrel
