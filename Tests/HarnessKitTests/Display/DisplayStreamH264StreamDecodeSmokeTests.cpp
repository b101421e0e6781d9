#include "CoreTests/Display/DisplayStreamTestSupport.hpp"
#include "CoreTests/Display/EncodedDisplayStreamTestSupport.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer.hpp"
#include "Core/Display/LibavcodecAnnexBStreamDecoder.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/Display/DisplayStreamH264StreamDecodeSmoke.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <future>

namespace quandrel::testing {
namespace display_stream_video_toolbox_stream_decode_smoke_tests {
namespace {

namespace Smoke = DisplayStreamH264StreamDecodeSmoke;

// Serves the stream once on 127.0.0.1 over the binary transport.
struct BinaryServer {
    std::promise<std::uint16_t> ready;
    std::future<DisplayStreamBinaryTcpServeResult> served;

    BinaryServer(DisplayStreamStart start, std::vector<DisplayStreamPacket> packets) {
        served =
            std::async(std::launch::async, [this, start = std::move(start), packets = std::move(packets)] {
                return DisplayStreamBinaryTcpServer{}.serveOnce(
                    0, "127.0.0.1", start, packets, sampleStop(), 10,
                    [this](std::uint16_t port) { ready.set_value(port); });
            });
    }
    std::uint16_t port() { return ready.get_future().get(); }
};

DisplayStreamTcpClientResult receivedStream(DisplayStreamStart start,
                                            std::vector<DisplayStreamPacket> packets,
                                            DisplayStreamStop stop = sampleStop()) {
    DisplayStreamTcpClientResult stream;
    stream.host = "198.18.0.1";
    stream.port = 48224;
    stream.start = std::move(start);
    stream.packets = std::move(packets);
    stream.stop = std::move(stop);
    stream.packetCount = static_cast<std::int64_t>(stream.packets.size());
    for (const auto& packet : stream.packets) {
        stream.keyframeCount += packet.isKeyframe ? 1 : 0;
        stream.totalPacketBytes += packet.byteLength;
    }
    return stream;
}

TEST(DisplayStreamDecodeSmoke, BinaryChecksDecodeWhatTheServerServes) {
    const auto packets = encodedStreamPackets(320, 240, 8);
    {
        BinaryServer server(encodedStreamStart(320, 240), packets);
        const auto result = Smoke::connectBinary("127.0.0.1", server.port(), 5);
        EXPECT_EQ(result.marker, Smoke::binaryMarker);
        EXPECT_EQ(result.boundary, Smoke::binaryBoundary);
        EXPECT_EQ(result.decodedFrameCount, 8);
        EXPECT_EQ(result.decodedWidth, 320);
        EXPECT_EQ(result.decodedHeight, 240);
        EXPECT_EQ(result.stream.packets, packets);
        ASSERT_TRUE(result.latestPreview);
        EXPECT_EQ(result.latestPreview->frame.width, 320);
    }
    {
        BinaryServer server(encodedStreamStart(320, 240), packets);
        const auto live = Smoke::connectBinaryLivePreview("127.0.0.1", server.port(), 5);
        EXPECT_EQ(live.marker, Smoke::livePreviewBinaryMarker);
        EXPECT_GE(live.previewUpdateCount, 1);
        EXPECT_EQ(live.backpressure.renderedUpdateCount, live.previewUpdateCount);
        // The moving bar changes every picture.
        EXPECT_EQ(live.uniquePreviewSha256Count, live.previewUpdateCount);
        EXPECT_EQ(live.latestPreview.preview.frame.width, 320);
        EXPECT_EQ(live.latestPreviewSha256, live.latestPreview.preview.frame.sha256);
        EXPECT_GE(live.receiveElapsedMs, 0);
    }
}

TEST(DisplayStreamDecodeSmoke, JsonCheckDecodesAStreamFromItsOwnSender) {
    const auto start = encodedStreamStart(320, 240);
    const auto packets = encodedStreamPackets(320, 240, 4);
    const auto stop = sampleStop();
    // The legacy JSON transport: each message behind its 4-byte length, then close.
    int listener = -1;
    std::uint16_t port = 0;
    {
        auto fd = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(fd.get(), 1), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        listener = fd.release();
    }
    auto sender = std::async(std::launch::async, [&] {
        platform::UniqueFd server(listener);
        platform::UniqueFd peer(::accept(server.get(), nullptr, nullptr));
        const auto send = [&](const platform::Json& message) {
            writeAll(FrameCodec{}.encodeJSON(message), peer.get());
        };
        send(start.toJson());
        for (const auto& packet : packets) {
            send(packet.toJson());
        }
        send(stop.toJson());
    });
    const auto result = Smoke::connect("127.0.0.1", port, 5);
    sender.get();
    EXPECT_EQ(result.marker, Smoke::marker);
    EXPECT_EQ(result.boundary, Smoke::boundary);
    EXPECT_EQ(result.decodedFrameCount, 4);
    EXPECT_EQ(result.stream.packets, packets);
}

TEST(DisplayStreamDecodeSmoke, ReplayedLivePreviewReportsItsCadenceAndMotion) {
    auto stop = sampleStop();
    stop.stoppedAtNs = encodedStreamStartedAtNs + 2'000'000'000; // two seconds after the start
    const auto stream = receivedStream(encodedStreamStart(320, 240), encodedStreamPackets(320, 240, 6), stop);
    const auto live = Smoke::runBinaryLivePreview(stream);
    EXPECT_EQ(live.receiveElapsedMs, 2000);
    EXPECT_DOUBLE_EQ(live.effectivePacketFps, 3.0);
    EXPECT_DOUBLE_EQ(live.previewUpdateCoverageRatio, static_cast<double>(live.previewUpdateCount) / 6);
    EXPECT_EQ(live.latestProgress.packetCount, 6);

    const auto ready = Smoke::makeLiveReadinessResult(live, 6, 1, 320, "user_stop");
    EXPECT_TRUE(ready.livePreviewReady) << (ready.failures.empty() ? "" : ready.failures.front());
    EXPECT_EQ(ready.readinessGrade, "beta_preview");
    EXPECT_EQ(ready.motionEvidenceStatus, "observed_preview_hash_change");

    // A stop that is not after the start reports no elapsed time.
    stop.stoppedAtNs = encodedStreamStartedAtNs;
    EXPECT_EQ(Smoke::runBinaryLivePreview(
                  receivedStream(encodedStreamStart(320, 240), encodedStreamPackets(320, 240, 2), stop))
                  .receiveElapsedMs,
              0);
}

TEST(DisplayStreamDecodeSmoke, ARunThatNeverShowsAPreviewFails) {
    // A keyframe without parameter sets: nothing is ever decoded.
    std::vector<DisplayStreamPacket> packets = {samplePacket(1), samplePacket(2)};
    packets[1].isKeyframe = false;
    try {
        Smoke::runBinaryLivePreview(receivedStream(sampleStart(), packets));
        FAIL() << "no preview, yet no failure";
    } catch (const DisplayStreamH264StreamDecodeError& error) {
        EXPECT_EQ(error, DisplayStreamH264StreamDecodeError::previewImageEncodeFailed());
        EXPECT_STREQ(error.what(),
                     "libavcodec decoded a frame but it could not be encoded as a preview image.");
    }
}

// A live-preview result of the given shape: `width`-pixel previews, `packets`
// packets over `elapsedMs`, `updates` previews all shown.
DisplayStreamH264LivePreviewSmokeResult liveResult(std::int64_t width, std::int64_t packets,
                                                   std::int64_t updates, std::int64_t elapsedMs) {
    auto start = sampleStart();
    start.width = width;
    start.height = 720;
    std::vector<DisplayStreamPacket> list(static_cast<std::size_t>(packets), samplePacket(1));
    auto stream = receivedStream(start, list);
    DisplayStreamDecodedPreviewFrame latest;
    latest.preview.frame.width = width;
    latest.preview.frame.height = 720;
    DisplayStreamLivePreviewBackpressureSnapshot backpressure;
    backpressure.renderedUpdateCount = updates;
    return Smoke::makeLivePreviewResult(stream, updates, latest, {}, backpressure, 1, "a", elapsedMs);
}

TEST(DisplayStreamDecodeSmoke, ReadinessGradesAndBlockersFollowTheThresholds) {
    struct Case {
        std::int64_t width, packets, updates, elapsedMs;
        std::string grade;
        std::vector<std::string> blockers;
    };
    const Case cases[] = {
        {1280, 100, 95, 4000, "production_candidate", {}},
        {1279,
         100,
         95,
         4000,
         "beta_sustained_preview",
         {"width 1279 below production_candidate threshold 1280"}},
        {640,
         100,
         90,
         6000,
         "beta_sustained_preview",
         {"width 640 below production_candidate threshold 1280",
          "effective_packet_fps 16.67 below production_candidate threshold 24.00",
          "preview_update_coverage_ratio 0.90 below production_candidate threshold 0.95"}},
        {1280,
         100,
         50,
         4000,
         "beta_preview",
         {"preview_update_coverage_ratio 0.50 below production_candidate threshold 0.95"}},
    };
    TemporaryFolder folder;
    CommaDecimalLocale comma(folder.path());
    ASSERT_TRUE(comma.active());
    for (const auto& c : cases) {
        const auto result = Smoke::makeLiveReadinessResult(
            liveResult(c.width, c.packets, c.updates, c.elapsedMs), 1, 1, 1, "user_stop");
        EXPECT_TRUE(result.livePreviewReady);
        EXPECT_EQ(result.readinessGrade, c.grade) << c.width;
        EXPECT_EQ(result.productionCandidateBlockers, c.blockers) << c.width;
        EXPECT_EQ(result.motionEvidenceStatus, "single_preview_hash_static_or_not_exercised");
    }
}

TEST(DisplayStreamDecodeSmoke, AnyFailedGateGradesFailWithTheOneBlocker) {
    const auto result =
        Smoke::makeLiveReadinessResult(liveResult(1280, 100, 95, 4000), 101, 96, 1281, "remote_stop");
    EXPECT_FALSE(result.livePreviewReady);
    EXPECT_EQ(result.readinessGrade, "fail");
    EXPECT_EQ(result.readinessGradeReason, "one or more live preview readiness gates failed");
    EXPECT_EQ(result.productionCandidateBlockers, std::vector<std::string>{"live_preview_ready=false"});
    EXPECT_EQ(result.failures, (std::vector<std::string>{
                                   "packet_count 100 is below minimum 101",
                                   "preview_update_count 95 is below minimum 96",
                                   "latest_preview_width 1280 is below minimum 1281",
                                   "stop_reason user_stop did not match expected remote_stop",
                               }));
}

} // namespace
} // namespace display_stream_video_toolbox_stream_decode_smoke_tests
} // namespace quandrel::testing
