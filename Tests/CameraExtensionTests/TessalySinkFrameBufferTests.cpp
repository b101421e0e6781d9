#include "CameraExtensionTestSupport.hpp"

#include "TessalySinkFrameBuffer.hpp"

#include "Platform/SystemLog/SystemLog.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace tessaly_sink_frame_buffer_tests {
namespace {

using testing::heapImage;
using testing::ManualClock;
using testing::paintPattern;
using testing::paintUniform;

const std::string unavailableLine = "Zorvalis Camera sink-frame read failed: sink_frame_unavailable.";
const std::string staleLine = "Zorvalis Camera sink-frame read failed: sink_frame_stale.";
const std::string copyFailedLine = "Zorvalis Camera sink-frame read failed: pixel_buffer_copy_failed.";
const std::string unsupportedLine = "Zorvalis Camera sink-frame read failed: unsupported_sink_sample.";
const std::string resumedLine = "Zorvalis Camera resumed live CMIO sink output.";

std::vector<std::string> lines(const platform::SystemLogCapture& capture) {
    return capture.messages("sink-frame-buffer");
}

TEST(TessalySinkFrameBuffer, ThrottlesARepeatedReasonToOneLineEveryTwoSecondsAndLogsAChangeAtOnce) {
    platform::SystemLogCapture capture;
    ManualClock clock;
    TessalySinkFrameBuffer buffer(clock.function());
    auto output = heapImage(1280, 720);

    EXPECT_FALSE(buffer.copyLatest(*output));
    for (int i = 1; i <= 29; ++i) {
        clock.setElapsed(i / 30.0);
        EXPECT_FALSE(buffer.copyLatest(*output));
    }
    EXPECT_EQ(lines(capture), std::vector<std::string>{unavailableLine});
    clock.setElapsed(1.999);
    EXPECT_FALSE(buffer.copyLatest(*output));
    EXPECT_EQ(lines(capture).size(), 1u) << "1.999 s after the line: still quiet";
    clock.setElapsed(2.0);
    EXPECT_FALSE(buffer.copyLatest(*output));
    EXPECT_EQ(lines(capture), (std::vector<std::string>{unavailableLine, unavailableLine}));

    // A frame that turns stale: a new reason, logged at once.
    buffer.accept({heapImage(1280, 720), 1});
    clock.advance(2.5);
    EXPECT_FALSE(buffer.copyLatest(*output));
    EXPECT_EQ(lines(capture).back(), staleLine);

    // Back to live: the resume line once; then the same reason as before is new again.
    buffer.accept({heapImage(1280, 720), 2});
    EXPECT_TRUE(buffer.copyLatest(*output));
    EXPECT_TRUE(buffer.copyLatest(*output));
    buffer.clear();
    EXPECT_FALSE(buffer.copyLatest(*output));
    EXPECT_EQ(lines(capture), (std::vector<std::string>{unavailableLine, unavailableLine, staleLine,
                                                        resumedLine, unavailableLine}));
}

TEST(TessalySinkFrameBuffer, AFrameIsFreshForExactlyTwoSeconds) {
    ManualClock clock;
    TessalySinkFrameBuffer buffer(clock.function());
    auto output = heapImage(1280, 720);
    buffer.accept({heapImage(1280, 720), 1});
    clock.advance(2.0);
    EXPECT_TRUE(buffer.copyLatest(*output));
    clock.advance(0.01);
    EXPECT_FALSE(buffer.copyLatest(*output));
}

TEST(TessalySinkFrameBuffer, CopiesAnEqualSizeFrameByteForByteHonouringStridesAndLeavesTheSlack) {
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{641, 361}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        ManualClock clock;
        TessalySinkFrameBuffer buffer(clock.function());
        auto source = heapImage(width, height, 32, pixelFormat420f);
        paintPattern(*source, 9);
        auto output = heapImage(width, height, 64); // slack bytes hold 0xEE
        buffer.accept({source, 1});
        ASSERT_TRUE(buffer.copyLatest(*output));
        for (int plane = 0; plane < 2; ++plane) {
            for (int row = 0; row < output->planeHeight(plane); ++row) {
                const auto* from =
                    source->planes[plane] + std::size_t(row) * std::size_t(source->strides[plane]);
                const auto* to =
                    output->planes[plane] + std::size_t(row) * std::size_t(output->strides[plane]);
                const auto rowBytes = std::size_t(output->planeRowBytes(plane));
                ASSERT_EQ(std::memcmp(from, to, rowBytes), 0) << "plane " << plane << " row " << row;
                for (std::size_t x = rowBytes; x < std::size_t(output->strides[plane]); ++x) {
                    ASSERT_EQ(to[x], 0xEE) << "slack written at plane " << plane << " row " << row;
                }
            }
        }
    }
}

TEST(TessalySinkFrameBuffer, ScalesAnotherSizeOntoTheWholeOutput) {
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{720, 1280}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        TessalySinkFrameBuffer buffer;
        auto source = heapImage(width, height);
        paintUniform(*source, 0x90, 0x40);
        auto output = heapImage(1280, 720, 16);
        buffer.accept({source, 1});
        ASSERT_TRUE(buffer.copyLatest(*output));
        // Uniform in, uniform out, corner to corner: the whole output is covered, nothing kept black.
        for (const auto& [x, y] :
             {std::pair{0, 0}, std::pair{1279, 719}, std::pair{640, 360}, std::pair{0, 719}}) {
            EXPECT_EQ(output->planes[0][std::size_t(y) * std::size_t(output->strides[0]) + std::size_t(x)],
                      0x90);
            EXPECT_EQ(output->planes[1][std::size_t(y / 2) * std::size_t(output->strides[1]) +
                                        std::size_t(x / 2 * 2)],
                      0x40);
        }
        EXPECT_EQ(output->planes[0][1280], 0xEE) << "slack beyond the row stays as it was";
    }
}

TEST(TessalySinkFrameBuffer, RefusesOutputsItCannotScaleIntoWithoutTouchingEitherBuffer) {
    struct Case {
        const char* name;
        int width;
        int height;
        int planes;
    };
    for (const auto& c : {Case{"odd width", 641, 360, 2}, Case{"odd height", 640, 361, 2},
                          Case{"one plane", 1280, 720, 1}, Case{"zero", 0, 0, 2}}) {
        SCOPED_TRACE(c.name);
        platform::SystemLogCapture capture;
        TessalySinkFrameBuffer buffer;
        auto source = heapImage(1920, 1080);
        paintPattern(*source, 3);
        const std::vector<std::uint8_t> sourceBefore(source->planes[0],
                                                     source->planes[0] + source->byteCount);
        auto output = heapImage(std::max(c.width, 2), std::max(c.height, 2), 0, pixelFormat420v, c.planes);
        output->width = c.width;
        output->height = c.height;
        const std::vector<std::uint8_t> outputBefore(output->planes[0],
                                                     output->planes[0] + output->byteCount);
        buffer.accept({source, 1});
        EXPECT_FALSE(buffer.copyLatest(*output));
        EXPECT_EQ(lines(capture), std::vector<std::string>{copyFailedLine});
        EXPECT_EQ(std::vector<std::uint8_t>(output->planes[0], output->planes[0] + output->byteCount),
                  outputBefore);
        EXPECT_EQ(std::vector<std::uint8_t>(source->planes[0], source->planes[0] + source->byteCount),
                  sourceBefore);
    }
}

TEST(TessalySinkFrameBuffer, RejectsSamplesThatAreNotBiPlanar420AndKeepsTheStoredFrame) {
    platform::SystemLogCapture capture;
    TessalySinkFrameBuffer buffer;
    auto kept = heapImage(1280, 720);
    paintUniform(*kept, 0x70, 0x70);
    buffer.accept({kept, 1});
    const std::uint32_t yuy2 = 0x79757673; // '2vuy', packed 4:2:2
    const std::uint32_t bgra = 0x42475241;
    buffer.accept({heapImage(1280, 720, 0, yuy2, 1), 2});
    buffer.accept({heapImage(1280, 720, 0, bgra, 1), 3});
    buffer.accept({nullptr, 4});
    auto output = heapImage(1280, 720);
    ASSERT_TRUE(buffer.copyLatest(*output));
    EXPECT_EQ(output->planes[0][0], 0x70);
    EXPECT_EQ(lines(capture), (std::vector<std::string>{unsupportedLine, resumedLine}))
        << "one line for the reason, however often it comes within 2 s";
}

TEST(TessalySinkFrameBuffer, ReplacingAFrameLetsThePreviousOneGo) {
    TessalySinkFrameBuffer buffer;
    auto first = heapImage(64, 64);
    std::weak_ptr<void> firstPixels = first->owner;
    buffer.accept({first, 1});
    first.reset();
    EXPECT_FALSE(firstPixels.expired());
    buffer.accept({heapImage(64, 64), 2});
    EXPECT_TRUE(firstPixels.expired()) << "a replaced frame's mapping must end (and with it its release)";
    auto second = heapImage(64, 64);
    std::weak_ptr<void> secondPixels = second->owner;
    buffer.accept({std::move(second), 3});
    buffer.clear();
    EXPECT_TRUE(secondPixels.expired());
}

} // namespace
} // namespace tessaly_sink_frame_buffer_tests
} // namespace quandrel
