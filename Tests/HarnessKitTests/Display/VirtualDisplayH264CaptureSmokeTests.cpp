#include "HarnessKit/Display/VirtualDisplayH264CaptureSmoke.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Platform/Files/Files.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/X11Painter.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace virtual_display_h264_capture_smoke_tests {
namespace {

using Smoke = VirtualDisplayH264CaptureSmoke;
using SmokeError = VirtualDisplayH264CaptureError;
using quandrel::testing::ScopedEnvironment;

template <class F> SmokeError thrown(F&& f) {
    try {
        f();
    } catch (const SmokeError& error) {
        return error;
    }
    ADD_FAILURE() << "nothing thrown";
    return SmokeError::noKeyframe();
}

TEST(VirtualDisplayH264CaptureSmoke, FramesKeepTheirOwnPresentationTimeElseIndexOverFps) {
    struct Case {
        std::optional<std::int64_t> sampleTimeNs;
        std::int64_t index;
        std::int64_t fps;
        std::int64_t expected;
    };
    for (const Case& c : {Case{5'123'456'789, 7, 30, 5'123'456'789}, Case{0, 3, 30, 0},
                          Case{std::nullopt, 0, 30, 0}, Case{std::nullopt, 3, 30, 100'000'000},
                          Case{std::nullopt, 1, 7, 142'857'142}}) {
        platform::CaptureSample sample;
        sample.presentationTimeNs = c.sampleTimeNs;
        EXPECT_EQ(VirtualDisplayH264CaptureSmoke::presentationTimeNs(sample, c.index, c.fps), c.expected)
            << "index " << c.index << " at " << c.fps << " fps";
    }
}

TEST(VirtualDisplayH264CaptureSmoke, ArgumentsAreCheckedInOrderBeforeAnyDisplayWork) {
    ScopedEnvironment environment;
    environment.set("DISPLAY", nullptr); // any platform call would fail differently
    struct Case {
        std::int64_t width;
        std::int64_t fps;
        std::int64_t frames;
        double timeout;
        const char* message;
    };
    for (const Case& c : {Case{0, 0, 0, 0, "width and height must be positive"},
                          Case{64, 121, 0, 0, "fps must be between 1 and 120"},
                          Case{64, 30, 0, 0, "frame count must be positive"},
                          Case{64, 30, 1, 0, "timeout must be positive"}}) {
        EXPECT_EQ(thrown([&] { Smoke::run(0, c.width, 64, c.fps, c.frames, c.timeout, std::nullopt); }),
                  SmokeError::invalidConfiguration(c.message));
    }
}

TEST(VirtualDisplayH264CaptureSmokeOnX11, WritesAStreamThatStartsWithItsParameterSetsAndFfprobeReads) {
    testing::X11Painter painter;
    painter.window(200, 200, 600, 400, 0x3366CC);
    auto main = platform::mainCaptureDisplay(platform::listCaptureDisplays());
    ASSERT_TRUE(main.has_value());
    testing::TemporaryFolder folder;
    auto path = folder.path() / "new" / "folder" / "capture.h264";
    auto result = Smoke::run(main->displayID, 640, 360, 30, 5, 10, path);
    EXPECT_EQ(result.marker, "MAC_VIRTUAL_DISPLAY_H264_CAPTURE_SMOKE_OK");
    EXPECT_EQ(result.displayID, main->displayID);
    EXPECT_EQ(result.capturedFrameCount, 5);
    EXPECT_GE(result.encodedFrameCount, 1);
    EXPECT_GE(result.keyframeCount, 1);
    EXPECT_EQ(result.outputPath, path.string());

    Bytes written = platform::readFile(path);
    EXPECT_EQ(static_cast<std::int64_t>(written.size()), result.totalBytes);
    ASSERT_GT(written.size(), 5u);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(written[4] & 0x1F, 7); // a sequence parameter set
    EXPECT_EQ(testing::runCommand(
                  "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                  "-of csv=p=0 " +
                  path.string()),
              "h264,640,360\n");
}

TEST(VirtualDisplayH264CaptureSmokeOnX11, UnknownDisplaysAndTooFewFramesAreErrors) {
    EXPECT_EQ(thrown([] { Smoke::run(1, 640, 360, 30, 5, 5, std::nullopt); }),
              SmokeError::displayNotFound(1));
    auto main = platform::mainCaptureDisplay(platform::listCaptureDisplays());
    ASSERT_TRUE(main.has_value());
    // Ten frames at one a second cannot come within five seconds, however fast the
    // machine; the timeout also bounds the start and the stop, which a loaded machine
    // can slow past a fraction of a second.
    SmokeError error = thrown([&] { Smoke::run(main->displayID, 320, 180, 1, 10, 5.0, std::nullopt); });
    EXPECT_EQ(error.kind, SmokeError::Case::captureFramesTimedOut);
    EXPECT_EQ(error.expected, 10);
    EXPECT_LT(error.actual, 10);
}

} // namespace
} // namespace virtual_display_h264_capture_smoke_tests
} // namespace quandrel
