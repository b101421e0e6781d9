// The pipeline over the libavformat player, against a resource served on 127.0.0.1.

#include "HarnessKitTests/LiveReceiver/Fmp4TestSupport.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFmp4PlayerPipeline.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quandrel {
namespace display_stream_fmp4_player_port_tests {
namespace {

using namespace std::chrono_literals;
using Pipeline = DisplayStreamFmp4PlayerPipeline;
using State = DisplayStreamFmp4PlayerPipelineState;

// Plays the pipeline as its owner would: the test's thread is the main thread,
// running the jobs the player's callbacks queue and the live-edge step every 100 ms.
struct Owner {
    std::shared_ptr<platform::ManualSerialExecutor> executor =
        std::make_shared<platform::ManualSerialExecutor>();
    std::shared_ptr<Pipeline> pipeline;
    std::vector<State> states;

    explicit Owner(std::shared_ptr<DisplayStreamFmp4LocalResource> resource) {
        pipeline = Pipeline::make(std::move(resource), executor, [this](const auto& snapshot) {
            if (states.empty() || states.back() != snapshot.state) {
                states.push_back(snapshot.state);
            }
        });
    }
    ~Owner() {
        executor->run([this] { pipeline.reset(); });
        executor->runUntilIdle();
    }
    // Ticks until `done` holds or the deadline passes.
    template <class Done> bool tickUntil(Done done, std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            executor->run([&] { pipeline->ensurePlaybackAtLiveEdge(); });
            executor->runUntilIdle();
            if (executor->run([&] { return done(); })) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
};

TEST(DisplayStreamFmp4PlayerPort, PlaysTheLivePlaylistNearTheLiveEdgeAndStopsWithoutHanging) {
    testing::encoded1080p60();
    for (const bool lowLatency : {true, false}) {
        SCOPED_TRACE(lowLatency);
        auto resource = std::make_shared<DisplayStreamFmp4LocalResource>(
            "127.0.0.1", 20.0, 2400, 64'000'000, DisplayStreamFmp4Remuxer::defaultMaxFragmentPayloadBytes,
            lowLatency);
        resource->start();
        testing::LiveProducer producer(*resource);
        Owner owner(resource);
        ASSERT_TRUE(owner.tickUntil([&] { return resource->snapshot().hasInitializationSegment; }));
        std::shared_ptr<platform::MediaPlayerLayer> layer;
        owner.executor->run([&] { layer = owner.pipeline->prepare("live", "stream-1", true); });
        EXPECT_TRUE(owner.tickUntil([&] { return owner.pipeline->snapshot().state == State::playing(); }));
        EXPECT_TRUE(owner.tickUntil([&] { return layer->isReadyForDisplay(); }));
        const platform::VideoImage picture = layer->currentImage();
        EXPECT_EQ(picture.width(), 1920);
        EXPECT_EQ(picture.height(), 1080);
        const DisplayStreamFmp4PlayerPipelineSnapshot playing = owner.pipeline->snapshot();
        EXPECT_EQ(playing.itemStatus, "readyToPlay");
        EXPECT_TRUE(playing.durationIsIndefinite);
        EXPECT_FALSE(playing.loadedRanges.empty());

        // The drift stays bounded: a second of ticks in a row under the lag that makes the
        // pipeline seek again. How near the target it plays is a matter of speed, which a
        // loaded sanitizer build cannot give a 1080p60 decode: DisplayStreamFmp4LiveBench
        // measures it in Release.
        const double bound = 10.0;
        int within = 0;
        EXPECT_TRUE(owner.tickUntil([&] {
            within = owner.pipeline->snapshot().liveEdgeDriftSeconds <= bound ? within + 1 : 0;
            return within >= 10;
        })) << owner.pipeline->snapshot().liveEdgeDriftSeconds;
        EXPECT_EQ(owner.states.front(), State::preparing());
        // The stop interrupts a read that waits on the stream; a stop that waited for the
        // stream would take the read's whole time-out. The usual sub-second figure is a
        // speed matter for the benchmark, not for a loaded sanitizer build.
        const auto stopping = std::chrono::steady_clock::now();
        owner.executor->run([&] { owner.pipeline->stop(); });
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, 20s);
        EXPECT_EQ(owner.pipeline->snapshot().state, State::stopped());
        producer.stop();
        EXPECT_EQ(producer.failure(), "");
    }
}

TEST(DisplayStreamFmp4PlayerPort, AProducerPauseIsFollowedByPlaybackAtTheLiveEdgeAgain) {
    testing::encoded1080p60();
    auto resource = std::make_shared<DisplayStreamFmp4LocalResource>(
        "127.0.0.1", 20.0, 2400, 64'000'000, DisplayStreamFmp4Remuxer::defaultMaxFragmentPayloadBytes, true);
    resource->start();
    testing::LiveProducer producer(*resource);
    Owner owner(resource);
    ASSERT_TRUE(owner.tickUntil([&] { return resource->snapshot().hasInitializationSegment; }));
    owner.executor->run([&] { owner.pipeline->prepare("live", "stream-1", true); });
    const double bound = 1.5 + 0.5; // a stall ends low latency for the generation
    ASSERT_TRUE(owner.tickUntil([&] {
        return owner.pipeline->snapshot().liveEdgeDriftSeconds <= bound &&
               owner.pipeline->snapshot().state == State::playing();
    }));
    const std::int64_t seeks = owner.pipeline->snapshot().liveEdgeSeekCount;
    producer.setPaused(true);
    const auto paused = std::chrono::steady_clock::now();
    owner.tickUntil([&] { return std::chrono::steady_clock::now() - paused >= 3s; });
    producer.setPaused(false);
    const std::int64_t appended = producer.appended();
    int within = 0;
    EXPECT_TRUE(owner.tickUntil([&] {
        within =
            producer.appended() > appended + 60 && owner.pipeline->snapshot().liveEdgeDriftSeconds <= bound
                ? within + 1
                : 0;
        return within >= 10;
    })) << owner.pipeline->snapshot().liveEdgeDriftSeconds;
    EXPECT_LE(owner.pipeline->snapshot().liveEdgeSeekCount, seeks + 1);
    owner.executor->run([&] { owner.pipeline->stop(); });
}

TEST(DisplayStreamFmp4PlayerPort, AUrlServingGarbageFailsTheItemWithLibavformatsText) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    const int port = platform::boundIPv4Port(listener);
    std::thread server([listener] {
        for (;;) {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            char request[4096];
            (void)::recv(client, request, sizeof request, 0);
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 24\r\nConnection: close\r\n\r\n"
                                      "\x01\x02garbage, not a list\xff\xfe\n";
            platform::sendNoSignal(client, reply.data(), reply.size());
            ::close(client);
        }
    });
    auto factory = platform::ffmpegMediaPlayerFactory();
    auto item = factory->makeItem(
        *platform::Url::parse("http://127.0.0.1:" + std::to_string(port) + "/playlist.m3u8"));
    auto player = factory->makePlayer(item);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (item->status() == platform::MediaPlayerItemStatus::unknown &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(item->status(), platform::MediaPlayerItemStatus::failed);
    EXPECT_EQ(item->errorDescription(), "Invalid data found when processing input");
    player->replaceCurrentItem(nullptr);
    ::shutdown(listener, SHUT_RDWR);
    server.join();
    ::close(listener);
}

} // namespace
} // namespace display_stream_fmp4_player_port_tests
} // namespace quandrel
