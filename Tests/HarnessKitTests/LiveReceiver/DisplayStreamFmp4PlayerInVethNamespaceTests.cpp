// The display host's stream, received across the veth pair of the test's own
// namespace (scripts/run-in-veth-netns) on its own Xvfb, played through a local
// resource and the pipeline's player while ffmpeg reads the same playlist.

#include "Core/Display/DisplayStreamReceiver.hpp"
#include "Core/Display/VirtualDisplayStreamHost.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFirstFrameTimeline.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFmp4PlayerPipeline.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/X11Painter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace quandrel {
namespace display_stream_fmp4_player_in_veth_namespace_tests {
namespace {

using namespace std::chrono_literals;
using Phase = DisplayStreamFirstFramePhase;

constexpr const char* hostAddress = "198.18.0.1";
constexpr std::uint32_t painted = 0x20C050; // RGB

TEST(DisplayStreamFmp4PlayerInVethNamespace, TheHostsStreamPlaysThroughThePipelineWithItsTimeline) {
    const char* netns = std::getenv("QUANDREL_TEST_NETNS");
    ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth")
        << "run through scripts/run-in-veth-netns (ctest label netns)";
    DisplayStreamFirstFrameTimeline timeline("operation-1", "correlation-1",
                                             DisplayStreamFirstFrameTimeline::nowNanoseconds());
    testing::X11Painter painter;
    const std::uint32_t window = painter.window(0, 0, 1920, 1080, painted);
    VirtualDisplayStreamHost host({}, false);
    const auto started = host.start(
        "session-1", "mac-host", hostAddress, 0, DisplayStreamHostMode::mirrorCapturePreview,
        VirtualDisplayConfiguration{"Zorvalis Workspace", 640, 480, 30, 344, 194, false}, 30, std::nullopt,
        10, DisplayPreapprovedReceiver{"ipad-1", "request-1", false, hostAddress}, false, std::nullopt);

    auto resource = std::make_shared<DisplayStreamFmp4LocalResource>(
        "127.0.0.1", 20.0, 2400, 64'000'000, DisplayStreamFmp4Remuxer::defaultMaxFragmentPayloadBytes, true);
    resource->start();
    std::atomic<bool> received{false};
    std::string appendFailure;
    auto cancellation = std::make_shared<DisplayStreamBinaryTcpCancellation>();
    timeline.mark(Phase::dataChannelConnectStarted, DisplayStreamFirstFrameTimeline::nowNanoseconds());
    std::thread receiver([&] {
        try {
            DisplayStreamBinaryTcpClient{}.receiveStream(
                hostAddress, static_cast<std::uint16_t>(started.port), 15, cancellation, std::nullopt,
                [&] {
                    timeline.mark(Phase::dataChannelConnected,
                                  DisplayStreamFirstFrameTimeline::nowNanoseconds());
                },
                0, {},
                [&](const DisplayStreamBinaryTcpReceiveProgress& progress) {
                    timeline.mark(Phase::firstPacketReceived,
                                  DisplayStreamFirstFrameTimeline::nowNanoseconds());
                    try {
                        resource->append(progress.start, progress.latestPacket, "session-1");
                        received = true;
                    } catch (const std::exception& error) {
                        appendFailure = error.what();
                        cancellation->cancel();
                    }
                });
        } catch (const std::exception&) {
            // Cancelled at the end of the test.
        }
    });
    // The same colour painted again and again keeps the capture sending frames.
    std::atomic<bool> painting{true};
    std::thread painterThread([&] {
        while (painting) {
            painter.fill(window, painted);
            std::this_thread::sleep_for(30ms);
        }
    });

    auto executor = std::make_shared<platform::ManualSerialExecutor>();
    auto pipeline = DisplayStreamFmp4PlayerPipeline::make(resource, executor);
    std::shared_ptr<platform::MediaPlayerLayer> layer;
    std::shared_ptr<platform::MediaObservation> decodedObservation;
    std::future<std::string> ffmpeg;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    platform::VideoImage picture;
    while (std::chrono::steady_clock::now() < deadline && !picture) {
        executor->run([&] {
            if (!layer && resource->snapshot().hasInitializationSegment) {
                layer = pipeline->prepare("session-1", started.operation.streamID, true);
                decodedObservation = layer->player()->observeDecodedFrames([&timeline](double) {
                    timeline.mark(Phase::firstFrameDecoded,
                                  DisplayStreamFirstFrameTimeline::nowNanoseconds());
                });
                const std::string url = resource->snapshot().playlistURL->text;
                ffmpeg = std::async(std::launch::async, [url] {
                    return testing::runCommand("timeout 60 ffmpeg -nostdin -v error -i '" + url +
                                               "' -frames:v 10 -f framemd5 - 2>&1");
                });
            }
            pipeline->ensurePlaybackAtLiveEdge();
        });
        executor->runUntilIdle();
        if (layer && layer->isReadyForDisplay()) {
            picture = layer->currentImage();
            timeline.mark(Phase::firstFrameRendered, DisplayStreamFirstFrameTimeline::nowNanoseconds());
        } else {
            std::this_thread::sleep_for(100ms);
        }
    }
    ASSERT_TRUE(picture) << appendFailure;
    EXPECT_EQ(picture.width(), 640);
    EXPECT_EQ(picture.height(), 360);
    // BGRA in the middle of the picture: the painted colour, give or take the coding.
    const std::uint8_t* middle = picture.pixels() +
                                 static_cast<std::ptrdiff_t>(picture.height() / 2) * picture.stride() +
                                 picture.width() / 2 * 4;
    EXPECT_NEAR(middle[2], (painted >> 16) & 0xFF, 8);
    EXPECT_NEAR(middle[1], (painted >> 8) & 0xFF, 8);
    EXPECT_NEAR(middle[0], painted & 0xFF, 8);

    const DisplayStreamFirstFrameTimelineSnapshot marks = timeline.snapshot();
    EXPECT_TRUE(marks.isComplete());
    ASSERT_TRUE(marks.compactSummary().has_value());
    RecordProperty("first_frame", *marks.compactSummary());

    ASSERT_TRUE(ffmpeg.valid());
    const std::string output = ffmpeg.get();
    EXPECT_NE(output.find("#dimensions 0: 640x360"), std::string::npos) << output.substr(0, 2000);

    executor->run([&] { pipeline->stop(); });
    decodedObservation.reset();
    painting = false;
    painterThread.join();
    cancellation->cancel();
    host.stop("session-1", std::string("ipad-1"), started.operation.displayOperationID(), "user_stop");
    receiver.join();
    EXPECT_EQ(appendFailure, "");
}

} // namespace
} // namespace display_stream_fmp4_player_in_veth_namespace_tests
} // namespace quandrel
