#include "Core/Display/DisplayCaptureSession.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/CaptureStream.hpp"
#include "Platform/Clock/Clock.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "Core/Display/VirtualDisplayExperimentalProvider.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/X11Painter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace quandrel {

// Reaches the session's counters without a running capture.
struct DisplayCaptureSessionTestAccess {
    static void setPhase(DisplayCaptureSession& session, DisplayCaptureSessionPhase phase) {
        std::lock_guard guard(session.lock_);
        session.phase_ = phase;
    }
    static void captured(DisplayCaptureSession& session, std::uint64_t at) {
        session.recordCapturedFrame(at);
    }
    static std::size_t intervalCount(DisplayCaptureSession& session) {
        std::lock_guard guard(session.lock_);
        return session.captureCallbackIntervalsNs_.size();
    }
    static void encoded(DisplayCaptureSession& session) {
        session.handleEncoderResult(EncodedH264AnnexBFrame{}, 0);
    }
    static void runWithoutStream(DisplayCaptureSession& session, double refreshRate) {
        session.runWithoutStream(refreshRate);
    }
    static void deliver(DisplayCaptureSession& session, platform::CaptureSample sample) {
        session.deliverSample(std::move(sample));
    }
};

namespace {

using namespace std::chrono_literals;
using Access = DisplayCaptureSessionTestAccess;
using Phase = DisplayCaptureSessionPhase;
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

std::shared_ptr<DisplayCaptureSession>
makeSession(std::uint32_t displayID = 5, std::int64_t width = 1280, std::int64_t height = 720,
            std::int64_t fps = 30, std::optional<platform::Rect> sourceRect = std::nullopt) {
    return DisplayCaptureSession::make(displayID, width, height, fps, sourceRect, false, std::nullopt, 1,
                                          nullptr, nullptr, nullptr);
}

TEST(DisplayCaptureSession, PhaseWordsAndCreationChecksInOrder) {
    for (Phase phase : DisplayCaptureSessionPhases::allCases) {
        EXPECT_EQ(parseDisplayCaptureSessionPhase(toString(phase)), phase);
    }
    EXPECT_EQ(toString(Phase::stopping), "stopping");
    EXPECT_FALSE(parseDisplayCaptureSessionPhase("Idle").has_value());

    struct Case {
        std::uint32_t displayID;
        std::int64_t width;
        std::int64_t fps;
        const char* message;
    };
    for (const Case& c :
         {Case{0, 0, 0, "display id must be positive"}, Case{1, 0, 0, "width and height must be positive"},
          Case{1, 10, 0, "fps must be between 1 and 120"},
          Case{1, 10, 121, "fps must be between 1 and 120"}}) {
        SmokeError error = thrown([&] { makeSession(c.displayID, c.width, 10, c.fps); });
        EXPECT_EQ(error, SmokeError::invalidConfiguration(c.message));
        EXPECT_EQ(error.what(), "Invalid live capture configuration: " + std::string(c.message));
    }
    EXPECT_NE(makeSession(1, 10, 10, 120), nullptr);
    EXPECT_STREQ(SmokeError::captureFramesTimedOut(10, 3).what(),
                 "The X11 screen capture took 3 of 10 requested frames before timeout.");
    EXPECT_STREQ(SmokeError::displayNotFound(4294967295u).what(),
                 "The X11 screen capture did not find display 4294967295.");
}

// Frame times of a 60 Hz display from an arbitrary start, in nanoseconds.
std::uint64_t refreshTick(int index, double hertz) {
    return 5'000'000'000ULL + std::llround(index * 1e9 / hertz);
}

TEST(DisplayCaptureCadenceGate, ThinsAFasterDisplayToTheTargetRate) {
    struct Case {
        std::int64_t fps;
        std::optional<double> refresh;
        std::uint64_t interval;
        std::uint64_t tolerance;
        bool throttled;
    };
    for (const Case& c :
         {Case{30, 60.0, 33'333'333, 4'166'667, true}, Case{60, 120.0, 16'666'667, 2'083'333, true},
          Case{60, 60.2, 16'666'667, 3'333'333, true}, Case{60, 60.0, 16'666'667, 0, false},
          Case{60, std::nullopt, 16'666'667, 0, false}, Case{60, 0.0, 16'666'667, 0, false},
          Case{30, std::nan(""), 33'333'333, 0, false}}) {
        DisplayCaptureCadenceGate gate(c.fps, c.refresh);
        EXPECT_EQ(gate.targetIntervalNs, c.interval) << c.fps;
        EXPECT_EQ(gate.earlyToleranceNs, c.tolerance) << c.fps;
        EXPECT_EQ(gate.isThrottled, c.throttled) << c.fps;
    }

    auto submittedTicks = [](std::int64_t fps, int ticks) {
        DisplayCaptureCadenceGate gate(fps, 60.0);
        std::vector<int> submitted;
        for (int i = 0; i < ticks; ++i) {
            if (gate.shouldSubmit(refreshTick(i, 60))) {
                submitted.push_back(i);
            }
        }
        return submitted;
    };
    // 30 fps: 0, 33.3, 66.7, 100 ms; 24 fps: 0, 50, 83.3, 133.3 ms.
    EXPECT_EQ(submittedTicks(30, 7), (std::vector<int>{0, 2, 4, 6}));
    EXPECT_EQ(submittedTicks(24, 9), (std::vector<int>{0, 3, 5, 8}));

    DisplayCaptureCadenceGate unthrottled(60, 60.0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(unthrottled.shouldSubmit(refreshTick(i, 60)));
    }
    // Near the end of the clock the next submission saturates instead of wrapping.
    DisplayCaptureCadenceGate gate(30, 60.0);
    EXPECT_TRUE(gate.shouldSubmit(std::numeric_limits<std::uint64_t>::max() - 10));
    EXPECT_EQ(gate.nextSubmissionAtNs, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(gate.shouldSubmit(std::numeric_limits<std::uint64_t>::max() - 5));
}

TEST(DisplayCaptureSession, IntervalStatistics) {
    std::vector<std::uint64_t> twenty;
    for (std::uint64_t i = 20; i >= 1; --i) {
        twenty.push_back(i * 1000);
    }
    EXPECT_EQ(DisplayCaptureSession::percentile95Nanoseconds(twenty), 19'000);
    EXPECT_EQ(DisplayCaptureSession::averageNanoseconds(twenty), 10'500);
    EXPECT_EQ(DisplayCaptureSession::percentile95Nanoseconds({7}), 7);
    EXPECT_EQ(DisplayCaptureSession::averageNanoseconds({1, 2}), 2); // 1.5 rounds away from zero
    EXPECT_EQ(DisplayCaptureSession::percentile95Nanoseconds({}), 0);
    EXPECT_EQ(DisplayCaptureSession::averageNanoseconds({}), 0);
    EXPECT_EQ(DisplayCaptureSession::percentile95Nanoseconds({std::numeric_limits<std::uint64_t>::max()}),
              std::numeric_limits<std::int64_t>::max());
}

TEST(DisplayCaptureSession, KeptIntervalsAreBoundedAndFramesCountOnlyWhileRunningOrStopping) {
    auto session = makeSession();
    Access::captured(*session, 100); // idle: not counted
    EXPECT_EQ(session->snapshot().capturedFrameCount, 0);
    Access::setPhase(*session, Phase::running);
    for (std::uint64_t i = 0; i <= 4096; ++i) {
        Access::captured(*session, 1'000'000 + i * 10);
    }
    EXPECT_EQ(Access::intervalCount(*session), 4096u);
    Access::captured(*session, 2'000'000);
    EXPECT_EQ(Access::intervalCount(*session), 3073u);
    Access::captured(*session, 1'000); // earlier than the last: counted, no interval
    EXPECT_EQ(Access::intervalCount(*session), 3073u);
    EXPECT_EQ(session->snapshot().capturedFrameCount, 4099);

    Access::encoded(*session);
    Access::setPhase(*session, Phase::stopping); // frames the encoder hands over during stop still count
    Access::encoded(*session);
    Access::setPhase(*session, Phase::stopped);
    Access::encoded(*session);
    EXPECT_EQ(session->snapshot().encodedFrameCount, 2);
}

TEST(DisplayCaptureSession, RefusedStartsAndStopsOfAnIdleSession) {
    auto session = makeSession();
    EXPECT_EQ(thrown([&] { session->start(0); }),
              SmokeError::invalidConfiguration("timeout must be positive"));
    EXPECT_EQ(thrown([&] { session->start(std::nan("")); }),
              SmokeError::invalidConfiguration("timeout must be positive"));
    EXPECT_EQ(session->snapshot().phase, Phase::idle);
    session->stop(1);
    session->stop(1);
    EXPECT_EQ(session->snapshot().phase, Phase::idle);
    EXPECT_EQ(thrown([&] { session->updateAverageBitRate(2'000'000); }),
              SmokeError::invalidConfiguration("capture session is not active"));
    Access::setPhase(*session, Phase::failed);
    EXPECT_EQ(thrown([&] { session->start(1); }),
              SmokeError::invalidConfiguration("capture session is already active"));
}

TEST(DisplayCaptureSession, WithoutAnXServerTheLookupFailsWithTheConnectionError) {
    ScopedEnvironment environment;
    environment.set("WAYLAND_DISPLAY", nullptr);
    environment.set("DISPLAY", ":4093");
    auto session = makeSession();
    SmokeError error = thrown([&] { session->start(1); });
    EXPECT_EQ(error.kind, SmokeError::Case::shareableContentFailed);
    EXPECT_NE(error.text.find("No X11 display server is reachable: :4093"), std::string::npos)
        << error.what();
    EXPECT_EQ(session->snapshot().phase, Phase::idle);
    EXPECT_FALSE(session->snapshot().failure.has_value());

    // A Wayland session whose desktop offers no screen cast portal (none on this test's
    // bus): refused in the desktop's own words, which name the portal.
    environment.set("DISPLAY", nullptr);
    environment.set("WAYLAND_DISPLAY", "wayland-0");
    const SmokeError refused = thrown([&] { session->start(1); });
    EXPECT_EQ(refused.kind, SmokeError::Case::permissionDenied);
    EXPECT_NE(std::string(refused.what()).find("offers no screen cast portal"), std::string::npos) << refused.what();
    EXPECT_EQ(session->snapshot().phase, Phase::failed);
    EXPECT_EQ(session->snapshot().failure, std::string(refused.what()));
}

// ---- Against a real X server (3840x1080 with "Main" 1920x1080 at the origin) ----

std::uint32_t mainDisplayID() {
    auto main = platform::mainCaptureDisplay(platform::listCaptureDisplays());
    return main ? main->displayID : 0;
}

struct Collected {
    std::mutex mutex;
    std::vector<EncodedH264AnnexBFrame> frames;
    std::atomic<int> idle{0};
    std::atomic<int> failures{0};
};

std::shared_ptr<DisplayCaptureSession>
collectingSession(Collected& collected, std::uint32_t displayID,
                  std::optional<platform::Rect> sourceRect = std::nullopt, std::int64_t fps = 30) {
    return DisplayCaptureSession::make(
        displayID, 1280, 720, fps, sourceRect, false, std::nullopt, 1,
        [&collected](const EncodedH264AnnexBFrame& frame) {
            std::lock_guard lock(collected.mutex);
            collected.frames.push_back(frame);
        },
        [&collected](bool idle) { collected.idle += idle ? 1 : 0; },
        [&collected](const Error&) { collected.failures += 1; });
}

// The centre pixel of the first frame, decoded by ffmpeg, in RGB.
std::string centrePixel(const EncodedH264AnnexBFrame& frame) {
    testing::TemporaryFolder folder;
    auto path = folder.path() / "capture.h264";
    platform::writeFileAtomically(path, frame.payload);
    return testing::runCommand("ffmpeg -v error -i " + path.string() +
                               " -frames:v 1 -vf crop=2:2:639:359 -f rawvideo -pix_fmt rgb24 -");
}

platform::PixelBuffer greyPicture(std::uint8_t luma) {
    auto picture = platform::PixelBuffer::make(platform::PixelFormat::nv12, 320, 240);
    std::fill_n(picture.plane(0), picture.stride(0) * 240, luma);
    std::fill_n(picture.plane(1), picture.stride(1) * 120, std::uint8_t(128));
    return picture;
}

platform::CaptureSample sampleOf(platform::CaptureFrameStatus status, platform::PixelBuffer image = {}) {
    return {static_cast<std::int64_t>(status), std::move(image),
            static_cast<std::int64_t>(platform::monotonicNanoseconds()), std::nullopt};
}

// The centre luma of each picture the frames decode to, read by ffmpeg.
std::vector<int> decodedCentreLuma(const std::vector<EncodedH264AnnexBFrame>& frames) {
    Bytes stream;
    for (const auto& frame : frames) {
        stream.insert(stream.end(), frame.payload.begin(), frame.payload.end());
    }
    testing::TemporaryFolder folder;
    auto path = folder.path() / "capture.h264";
    platform::writeFileAtomically(path, stream);
    const std::string luma = testing::runCommand("ffmpeg -v error -f h264 -i " + path.string() +
                                                 " -vf crop=2:2:159:119 -f rawvideo -pix_fmt gray -");
    std::vector<int> centres;
    for (std::size_t at = 0; at + 4 <= luma.size(); at += 4) {
        centres.push_back(static_cast<unsigned char>(luma[at]));
    }
    return centres;
}

// A display faster than the share: the gate thins its pictures. The last of a burst,
// turned down, is held (the newest only: the one it replaced gives its pooled buffer
// back) and coded on a still tick once the gate's time comes, so a screen that stays
// still shows its last change; then still ticks code nothing.
TEST(DisplayCaptureSession, TheLastPictureOfAThinnedBurstIsCodedOnTheStillTicksAfterIt) {
    Collected collected;
    // One picture a second from a 60 Hz display: a burst falls well inside one interval.
    auto session = DisplayCaptureSession::make(
        5, 320, 240, 1, std::nullopt, false, std::nullopt, 1,
        [&collected](const EncodedH264AnnexBFrame& frame) {
            std::lock_guard lock(collected.mutex);
            collected.frames.push_back(frame);
        },
        nullptr, [&collected](const Error&) { collected.failures += 1; });
    Access::runWithoutStream(*session, 60.0);
    const auto frameCount = [&] {
        std::lock_guard lock(collected.mutex);
        return collected.frames.size();
    };
    Access::deliver(*session, sampleOf(platform::CaptureFrameStatus::complete, greyPicture(40)));
    platform::PixelBuffer between = greyPicture(120);
    const std::weak_ptr<void> replaced = between.owner();
    Access::deliver(*session, sampleOf(platform::CaptureFrameStatus::complete, std::move(between)));
    Access::deliver(*session, sampleOf(platform::CaptureFrameStatus::complete, greyPicture(200)));
    ASSERT_EQ(frameCount(), 1u) << "the burst took more than the gate's interval";
    EXPECT_TRUE(replaced.expired()) << "a picture a newer one replaced is still held";

    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (frameCount() < 2 && std::chrono::steady_clock::now() < deadline) {
        Access::deliver(*session, sampleOf(platform::CaptureFrameStatus::idle));
        std::this_thread::sleep_for(16ms); // a still tick of the display
    }
    ASSERT_EQ(frameCount(), 2u) << "the burst's last picture never reached the encoder";
    for (int tick = 0; tick < 5; ++tick) {
        Access::deliver(*session, sampleOf(platform::CaptureFrameStatus::idle));
    }
    session->stop(5);
    DisplayCaptureSessionSnapshot snapshot = session->snapshot();
    EXPECT_EQ(snapshot.encodedFrameCount, 2);
    EXPECT_EQ(snapshot.submittedDistinctCaptureGenerationCount, 2);
    EXPECT_EQ(snapshot.skippedCaptureGenerationCount, 1);
    EXPECT_EQ(collected.failures.load(), 0);

    std::vector<int> centres = decodedCentreLuma(collected.frames);
    ASSERT_EQ(centres.size(), 2u);
    const auto fullRange = [](int luma) { return (luma - 16) * 255 / 219; }; // ffmpeg's gray
    EXPECT_NEAR(centres[0], fullRange(40), 8);
    EXPECT_NEAR(centres[1], fullRange(200), 8);
}

// A picture a desktop stream brought before the grab: its frame's capture time is the
// stream's arrival, so what follows counts from there; a grab's sample keeps its own.
TEST(DisplayCaptureSession, AFramesCaptureTimeIsWhenTheStreamBroughtItsPicture) {
    Collected collected;
    auto session = DisplayCaptureSession::make(
        5, 320, 240, 30, std::nullopt, false, std::nullopt, 1,
        [&collected](const EncodedH264AnnexBFrame& frame) {
            std::lock_guard lock(collected.mutex);
            collected.frames.push_back(frame);
        },
        nullptr, [&collected](const Error&) { collected.failures += 1; });
    Access::runWithoutStream(*session, 30.0);
    const std::uint64_t before = platform::monotonicNanoseconds();
    platform::CaptureSample streamed = sampleOf(platform::CaptureFrameStatus::complete, greyPicture(40));
    const auto arrived = static_cast<std::int64_t>(before - 20'000'000);
    streamed.sourceArrivedNs = arrived;
    Access::deliver(*session, std::move(streamed));
    Access::deliver(*session, sampleOf(platform::CaptureFrameStatus::complete, greyPicture(200)));
    // Within the first's interval the grabbed picture waits for a display tick: ticks until it is coded.
    const auto frameCount = [&] {
        std::lock_guard lock(collected.mutex);
        return collected.frames.size();
    };
    ASSERT_TRUE(testing::eventually([&] {
        Access::deliver(*session, sampleOf(platform::CaptureFrameStatus::idle));
        return frameCount() >= 2;
    })) << "the grabbed picture never reached the encoder";
    session->stop(5);
    ASSERT_EQ(collected.frames.size(), 2u);
    EXPECT_EQ(collected.frames[0].sourceCaptureTimestampNs, arrived);
    ASSERT_TRUE(collected.frames[1].sourceCaptureTimestampNs.has_value());
    EXPECT_GE(*collected.frames[1].sourceCaptureTimestampNs, static_cast<std::int64_t>(before));
    EXPECT_EQ(collected.failures.load(), 0);
}

TEST(DisplayCaptureSessionOnX11, CapturesAPaintedWindowThatAnIndependentDecoderReadsBack) {
    testing::X11Painter painter;
    painter.window(0, 0, 1920, 1080, 0x20C040);
    Collected collected;
    auto session = collectingSession(collected, mainDisplayID());
    platform::SystemLogCapture log;
    session->start(5);
    EXPECT_EQ(session->snapshot().phase, Phase::running);
    session->updateAverageBitRate(2'000'000);
    for (int i = 0; i < 200 && collected.idle.load() < 3; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    session->stop(5);
    DisplayCaptureSessionSnapshot snapshot = session->snapshot();
    EXPECT_EQ(snapshot.phase, Phase::stopped);
    EXPECT_EQ(collected.failures.load(), 0);

    // A static screen: one frame, then idle callbacks and nothing more to encode.
    EXPECT_EQ(snapshot.capturedFrameCount, 1);
    EXPECT_EQ(snapshot.encodedFrameCount, 1);
    EXPECT_EQ(snapshot.submittedDistinctCaptureGenerationCount, 1);
    EXPECT_EQ(snapshot.skippedCaptureGenerationCount, 0); // Xvfb has no refresh: every frame is submitted
    EXPECT_GE(snapshot.idleCallbackCount, 3);
    EXPECT_EQ(snapshot.receivedCallbackCount, snapshot.idleCallbackCount + 1);
    ASSERT_EQ(collected.frames.size(), 1u);
    EXPECT_TRUE(collected.frames[0].isKeyframe);

    auto messages = log.messages("signature-pad-capture");
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[0].rfind("CAPTURE_START_REQUEST display=", 0), 0u);
    EXPECT_NE(messages[0].find(" output=1280x720 source_rect=none"), std::string::npos);
    for (const char* line :
         {"CAPTURE_SHAREABLE_DISPLAY_READY", "CAPTURE_STREAM_STARTED", "CAPTURE_FIRST_CALLBACK",
          "CAPTURE_FIRST_ACCEPTED_FRAME", "CAPTURE_FIRST_ENCODED_FRAME"}) {
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
            return m.rfind(line, 0) == 0;
        })) << line;
    }

    std::string rgb = centrePixel(collected.frames[0]);
    ASSERT_EQ(rgb.size(), 12u);
    EXPECT_NEAR(static_cast<unsigned char>(rgb[0]), 0x20, 12);
    EXPECT_NEAR(static_cast<unsigned char>(rgb[1]), 0xC0, 12);
    EXPECT_NEAR(static_cast<unsigned char>(rgb[2]), 0x40, 12);
}

// A keyframe asked for on a still screen comes at the next idle tick: the last
// picture again, whole, which an independent decoder reads on its own. Afterwards
// the still screen owes nothing.
TEST(DisplayCaptureSessionOnX11, AKeyframeAskedForOnAStillScreenComesAtTheNextIdleTick) {
    testing::X11Painter painter;
    const std::uint32_t window = painter.window(0, 0, 1920, 1080, 0x2040C0);
    Collected collected;
    auto session = collectingSession(collected, mainDisplayID());
    session->start(5);
    const auto frameCount = [&] {
        std::lock_guard lock(collected.mutex);
        return collected.frames.size();
    };
    const auto stillFor = [&](int ticks) {
        const int idle = collected.idle.load();
        return testing::eventually([&] { return collected.idle.load() >= idle + ticks; });
    };
    ASSERT_TRUE(testing::eventually([&] { return frameCount() >= 1; }));
    painter.fill(window, 0xC08020);
    ASSERT_TRUE(testing::eventually([&] { return frameCount() >= 2; }));
    ASSERT_TRUE(stillFor(3));
    const std::size_t before = frameCount();
    session->requestKeyframe();
    ASSERT_TRUE(testing::eventually([&] {
        std::lock_guard lock(collected.mutex);
        return collected.frames.size() > before && collected.frames.back().isKeyframe;
    }));
    const std::size_t after = frameCount();
    ASSERT_TRUE(stillFor(3));
    session->stop(5);
    EXPECT_EQ(collected.failures.load(), 0);
    EXPECT_EQ(collected.frames.size(), after) << "the still screen owes nothing more";
    EXPECT_FALSE(collected.frames[1].isKeyframe);

    const std::string rgb = centrePixel(collected.frames.back());
    ASSERT_EQ(rgb.size(), 12u);
    EXPECT_NEAR(static_cast<unsigned char>(rgb[0]), 0xC0, 12);
    EXPECT_NEAR(static_cast<unsigned char>(rgb[1]), 0x80, 12);
    EXPECT_NEAR(static_cast<unsigned char>(rgb[2]), 0x20, 12);
}

TEST(DisplayCaptureSessionOnX11, CapturesTheExtendedDisplay) {
    VirtualDisplayExperimentalProvider provider(
        std::map<std::string, std::string>{{"QUANDREL_MAC_VIRTUAL_DISPLAY_EXPERIMENTAL", "1"}});
    VirtualDisplayHandle display = provider.create(
        VirtualDisplayConfiguration{"Quandrel Extend", 1920, 1080, 60, 508, 286, false}, 5);
    testing::X11Painter painter;
    painter.window(1920, 0, 1920, 1080, 0xD02080);
    painter.window(0, 0, 1920, 1080, 0x000000); // the main display shows something else
    Collected collected;
    auto session = collectingSession(collected, display.displayID);
    session->start(5);
    for (int i = 0; i < 200 && collected.idle.load() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    session->stop(5);
    ASSERT_FALSE(collected.frames.empty());
    std::string rgb = centrePixel(collected.frames[0]);
    ASSERT_EQ(rgb.size(), 12u);
    EXPECT_NEAR(static_cast<unsigned char>(rgb[0]), 0xD0, 12);
    EXPECT_NEAR(static_cast<unsigned char>(rgb[1]), 0x20, 12);
    EXPECT_NEAR(static_cast<unsigned char>(rgb[2]), 0x80, 12);
    provider.destroy(display.id, 5);
}

TEST(DisplayCaptureSessionOnX11, ChangesAreCapturedAndARestartZeroesTheCounters) {
    testing::X11Painter painter;
    std::uint32_t window = painter.window(100, 100, 400, 300, 0xFF0000);
    Collected collected;
    auto session = collectingSession(collected, mainDisplayID(), platform::Rect{{0, 0}, {960, 540}});
    session->start(5);
    EXPECT_EQ(thrown([&] { session->start(5); }),
              SmokeError::invalidConfiguration("capture session is already active"));
    // Each change waits until the one before was captured, however slow the machine.
    const auto capturedAtLeast = [&](std::int64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (session->snapshot().capturedFrameCount < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    };
    ASSERT_TRUE(capturedAtLeast(1));
    for (std::uint32_t colour : {0x00FF00u, 0x0000FFu, 0xFFFFFFu}) {
        const auto before = session->snapshot().capturedFrameCount;
        painter.fill(window, colour);
        ASSERT_TRUE(capturedAtLeast(before + 1)) << std::hex << colour;
    }
    session->stop(5);
    DisplayCaptureSessionSnapshot snapshot = session->snapshot();
    EXPECT_GE(snapshot.capturedFrameCount, 4);
    EXPECT_EQ(snapshot.encodedFrameCount, snapshot.submittedDistinctCaptureGenerationCount);
    EXPECT_GT(snapshot.captureCallbackIntervalAverageNs, 0);
    EXPECT_GE(snapshot.captureCallbackIntervalMaxNs, snapshot.captureCallbackIntervalP95Ns);

    // A start that fails at the display lookup has already zeroed the counters.
    auto unknown = collectingSession(collected, 1);
    Access::setPhase(*unknown, Phase::stopped);
    EXPECT_EQ(thrown([&] { unknown->start(5); }), SmokeError::displayNotFound(1));
    DisplayCaptureSessionSnapshot zeroed;
    zeroed.displayID = 1;
    EXPECT_EQ(unknown->snapshot(), zeroed);
    session->start(5);
    EXPECT_LT(session->snapshot().capturedFrameCount, snapshot.capturedFrameCount);
    session->stop(5);
}

// A stop that lands while start is still looking up the display wins: no stream
// runs afterwards (its owner has already let go), and the session can start again.
TEST(DisplayCaptureSessionOnX11, AStopDuringTheStartLeavesNoCaptureRunning) {
    Collected collected;
    auto session = collectingSession(collected, mainDisplayID());
    platform::SystemLogCapture log;
    const platform::SystemLogSink capture = platform::replaceSystemLogSink(nullptr);
    std::atomic<bool> stopped{false};
    platform::replaceSystemLogSink([&](const platform::SystemLogEntry& entry) {
        capture(entry);
        if (entry.message.rfind("CAPTURE_START_REQUEST", 0) == 0 && !stopped.exchange(true)) {
            session->stop(5);
        }
    });
    session->start(5);
    platform::replaceSystemLogSink(capture);
    ASSERT_TRUE(stopped.load());
    EXPECT_EQ(session->snapshot().phase, Phase::stopped);
    const auto messages = log.messages("signature-pad-capture");
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("CAPTURE_START_CANCELLED", 0) == 0; }));
    EXPECT_FALSE(std::any_of(messages.begin(), messages.end(),
                             [](const std::string& m) { return m.rfind("CAPTURE_STREAM_STARTED", 0) == 0; }));

    // The next start is an ordinary one.
    session->start(5);
    EXPECT_EQ(session->snapshot().phase, Phase::running);
    session->stop(5);
    EXPECT_EQ(session->snapshot().phase, Phase::stopped);
}

TEST(DisplayCaptureSessionOnX11, ARegionOutsideTheDisplayOrEmptyFailsTheStart) {
    Collected collected;
    for (platform::Rect region : {platform::Rect{{1920, 0}, {100, 100}}, platform::Rect{{10, 10}, {0, 50}},
                                  platform::Rect{{1900, 1000}, {100, 100}}}) {
        auto session = collectingSession(collected, mainDisplayID(), region);
        EXPECT_EQ(thrown([&] { session->start(5); }),
                  SmokeError::invalidConfiguration("capture source rect must be inside the display bounds"));
        DisplayCaptureSessionSnapshot snapshot = session->snapshot();
        EXPECT_EQ(snapshot.phase, Phase::failed);
        EXPECT_EQ(
            snapshot.failure,
            std::string(
                "Invalid live capture configuration: capture source rect must be inside the display bounds"));
        // A failed session must be stopped before it starts again.
        EXPECT_EQ(thrown([&] { session->start(5); }),
                  SmokeError::invalidConfiguration("capture session is already active"));
        session->stop(1);
        EXPECT_EQ(session->snapshot().phase, Phase::stopped);
    }
}

} // namespace
} // namespace quandrel
