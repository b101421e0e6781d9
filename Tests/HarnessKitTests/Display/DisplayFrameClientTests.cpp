#include "HarnessKit/Display/DisplayFrameTcpClient.hpp"

#include "HarnessKitTests/Protocol/ScriptedPeer.hpp"
#include "HarnessKit/Display/WindowsDisplayFrameArtifactSmoke.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace quandrel {
namespace display_frame_client_tests {
namespace {

using testing::framedJson;
using testing::ScriptedPeer;

constexpr std::string_view sampleSha = "4b5c5c92cec3b23e6a294fc0eea43234ef5126c5a64f4c6c531ac8430ab0b844";

DisplayFrame sampleFrame() {
    return WindowsDisplayFrameArtifactSmoke::run().preview.frame;
}

std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

TEST(DisplayFrameTcpClient, PeerThatClosesAtOnce) {
    {
        ScriptedPeer peer(std::vector<Bytes>{});
        try {
            DisplayFrameTcpClient{}.connect("127.0.0.1", peer.port(), 5);
            ADD_FAILURE() << "connected";
        } catch (const FrameError& e) {
            EXPECT_EQ(e, FrameError::truncatedHeader());
        }
    }
    ScriptedPeer peer(std::vector<Bytes>{});
    int calls = 0;
    EXPECT_EQ(DisplayFrameTcpClient{}.receiveStream("localhost", peer.port(), 5,
                                                    [&](const DisplayFrameTcpClientResult&) { ++calls; }),
              0);
    EXPECT_EQ(calls, 0);
}

TEST(DisplayFrameTcpClient, ConnectReadsOneFrameAsAReadyPreview) {
    const Bytes frame = framedJson(sampleFrame().toJson());
    ScriptedPeer peer({frame, frame});
    const auto result = DisplayFrameTcpClient{}.connect("127.0.0.1", peer.port(), 5);
    EXPECT_EQ(result.host, "127.0.0.1");
    EXPECT_EQ(result.port, peer.port());
    EXPECT_EQ(result.state, DisplayPreviewPhase::frameReady);
    EXPECT_EQ(result.preview.frame, sampleFrame());
    EXPECT_EQ(result.receivedFrameBytes, static_cast<std::int64_t>(frame.size()) - 4);
}

TEST(DisplayFrameTcpClient, ReceiveStreamDeliversUntilCloseOrTheFirstBadFrame) {
    const Bytes good = framedJson(sampleFrame().toJson());
    {
        ScriptedPeer peer({good, good, good});
        std::vector<std::string> hosts;
        EXPECT_EQ(DisplayFrameTcpClient{}.receiveStream(
                      "127.0.0.1", peer.port(), 5,
                      [&](const DisplayFrameTcpClientResult& r) { hosts.push_back(r.host); }),
                  3);
        EXPECT_EQ(hosts.size(), 3u);
    }
    auto bad = sampleFrame();
    bad.pixelFormat = "bgra8";
    ScriptedPeer peer({good, good, framedJson(bad.toJson())});
    int calls = 0;
    try {
        DisplayFrameTcpClient{}.receiveStream("127.0.0.1", peer.port(), 5,
                                              [&](const DisplayFrameTcpClientResult&) { ++calls; });
        ADD_FAILURE() << "accepted";
    } catch (const DisplayFramePreviewError& e) {
        EXPECT_EQ(e, DisplayFramePreviewError::unsupportedPixelFormat("bgra8"));
    }
    EXPECT_EQ(calls, 2);
}

TEST(DisplayFrameLoopbackChecks, CleanRunsGiveTheSamplePreview) {
    const auto received = DisplayFrameTcpLoopbackReceiver{}.run(5);
    EXPECT_EQ(received.state, DisplayPreviewPhase::frameReady);
    EXPECT_EQ(toString(received.state), "frame_ready");
    EXPECT_EQ(received.preview.payload.size(), 68u);
    EXPECT_EQ(received.preview.frame.sha256, sampleSha);
    EXPECT_EQ(received.preview.dimensions(), "1x1");
    EXPECT_EQ(received.encodedFrameBytes, received.receivedFrameBytes + 4);

    const auto smoke = DisplayFrameTcpConnectSmoke::run(5);
    EXPECT_EQ(smoke.client.host, "127.0.0.1");
    EXPECT_NE(smoke.client.port, 0);
    EXPECT_EQ(smoke.client.state, DisplayPreviewPhase::frameReady);
    EXPECT_EQ(smoke.client.preview, received.preview);
    EXPECT_EQ(smoke.encodedFrameBytes, smoke.client.receivedFrameBytes + 4);
}

TEST(DisplayFrameLoopbackChecks, TwoChecksAtOnceUseTwoPorts) {
    auto a = std::async(std::launch::async, [] { return DisplayFrameTcpConnectSmoke::run(5); });
    auto b = std::async(std::launch::async, [] { return DisplayFrameTcpConnectSmoke::run(5); });
    const auto first = a.get();
    const auto second = b.get();
    EXPECT_NE(first.client.port, second.client.port);
    EXPECT_EQ(first.client.preview, second.client.preview);
}

TEST(DisplayFrameLoopbackChecks, ZeroTimeOutGivesUpWithoutLeavingAWorkerBehind) {
    const std::size_t before = openDescriptorCount();
    // A run still succeeds when the serving side finished while this side was sending,
    // which on a quiet machine is most runs; keep going until some were given up on.
    int timedOut = 0;
    for (int i = 0; i < 20000 && timedOut < 3; ++i) {
        try {
            DisplayFrameTcpLoopbackReceiver{}.run(0);
        } catch (const FrameError& e) {
            EXPECT_EQ(e, FrameError::timeout(0));
            ++timedOut;
        }
    }
    EXPECT_GT(timedOut, 0);
    // Every worker that was given up on is woken and closes its sockets.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (openDescriptorCount() > before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LE(openDescriptorCount(), before);
}

} // namespace
} // namespace display_frame_client_tests
} // namespace quandrel
