#include "HarnessKitTests/LiveReceiver/Fmp4TestSupport.hpp"
#include "Platform/Media/ScriptedMediaPlayer.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFmp4PlayerPipeline.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace quandrel {
namespace display_stream_fmp4_player_pipeline_tests {
namespace {

using platform::MediaPlayerItemStatus;
using platform::MediaPlayerTimeControlStatus;
using platform::MediaTimeRange;
using Pipeline = DisplayStreamFmp4PlayerPipeline;
using Snapshot = DisplayStreamFmp4PlayerPipelineSnapshot;
using State = DisplayStreamFmp4PlayerPipelineState;

std::shared_ptr<DisplayStreamFmp4LocalResource> runningResource(bool lowLatency) {
    auto resource = std::make_shared<DisplayStreamFmp4LocalResource>(
        "127.0.0.1", 20.0, 2400, 25'165'824, DisplayStreamFmp4Remuxer::defaultMaxFragmentPayloadBytes,
        lowLatency);
    // Every append arrives at one instant: low latency stays available.
    resource->setArrivalClockForTesting([] { return std::int64_t{1'000}; });
    resource->start();
    return resource;
}

// One key frame published (an initialization segment and 1/60 s of media).
void publishKeyFrame(DisplayStreamFmp4LocalResource& resource) {
    resource.append(testing::fmp4Start(), testing::keyPacket(1, 0), "gen-1");
}

struct PipelineRig {
    explicit PipelineRig(bool lowLatency = true, bool withKeyFrame = true)
        : resource(runningResource(lowLatency)) {
        if (withKeyFrame) {
            publishKeyFrame(*resource);
        }
        pipeline = Pipeline::make(
            resource, executor, [this](const Snapshot& snapshot) { snapshots.push_back(snapshot); }, factory,
            [this] { return now; });
    }

    // Dropped on the main thread, so its teardown runs now.
    ~PipelineRig() {
        executor->run([this] { pipeline.reset(); });
        executor->runUntilIdle();
    }

    // Prepared, with the item ready and the player playing at rate 1 from time 0.
    void prepareReady(bool automaticallyPlay = true) {
        pipeline->prepare("gen-1", "stream-1", automaticallyPlay);
        item().changeStatus(MediaPlayerItemStatus::readyToPlay);
        executor->runUntilIdle();
        player().timeControl =
            automaticallyPlay ? MediaPlayerTimeControlStatus::playing : MediaPlayerTimeControlStatus::paused;
        player().calls.clear();
    }
    platform::ScriptedMediaPlayerItem& item() { return *factory->items.back(); }
    platform::ScriptedMediaPlayer& player() { return *factory->players.back(); }
    // The live edge at `edge` through the item's loaded data, the player at `current`.
    void lag(double current, double edge) {
        player().currentTime = current;
        item().loaded = {{0, edge}};
    }
    int count(const std::string& call) {
        return static_cast<int>(std::count(player().calls.begin(), player().calls.end(), call));
    }

    std::shared_ptr<platform::ManualSerialExecutor> executor =
        std::make_shared<platform::ManualSerialExecutor>();
    std::shared_ptr<platform::ScriptedMediaPlayerFactory> factory =
        std::make_shared<platform::ScriptedMediaPlayerFactory>();
    double now = 1'000;
    std::vector<Snapshot> snapshots;
    std::shared_ptr<DisplayStreamFmp4LocalResource> resource;
    std::shared_ptr<Pipeline> pipeline;
};

TEST(DisplayStreamFmp4PlayerPipeline, BeforePrepareTheSnapshotIsEmptyAndTheLiveEdgeStepDoesNothing) {
    PipelineRig rig;
    Snapshot expected;
    expected.state = State::idle();
    const DisplayStreamFmp4LocalResourceSnapshot resource = rig.resource->snapshot();
    expected.playlistURL = resource.playlistURL;
    expected.publishedMediaSeconds = resource.totalAppendedMediaSeconds;
    expected.advertisedWindowSeconds = resource.advertisedWindowSeconds;
    expected.publishedFragmentCount = resource.totalAppendedFragmentCount;
    expected.appendCallCount = resource.appendCallCount;
    expected.lastAppendedPacketSequence = resource.lastAppendedPacketSequence;
    EXPECT_EQ(rig.pipeline->snapshot(), expected);
    rig.pipeline->ensurePlaybackAtLiveEdge();
    rig.pipeline->seekToLiveEdgeIfNeeded();
    EXPECT_TRUE(rig.snapshots.empty());
    EXPECT_TRUE(rig.factory->items.empty());
}

TEST(DisplayStreamFmp4PlayerPipeline, PrepareSetsUpItemPlayerAndLayerForTheTargetLatency) {
    for (const bool lowLatency : {true, false}) {
        SCOPED_TRACE(lowLatency);
        PipelineRig rig(lowLatency);
        const auto layer = rig.pipeline->prepare("gen-1", "stream-1", true);
        ASSERT_EQ(rig.factory->items.size(), 1u);
        EXPECT_EQ(rig.item().forwardBuffer, lowLatency ? 0.75 : 1.5);
        EXPECT_TRUE(rig.item().networkWhilePaused);
        EXPECT_EQ(rig.item().url.query.has_value(), lowLatency);
        // The player is handed the token path of this start, which the server requires.
        EXPECT_EQ(rig.item().url.path.size(), std::string_view("/0123456789abcdef0123456789abcdef/playlist.m3u8").size());
        EXPECT_TRUE(rig.item().url.path.ends_with("/playlist.m3u8")) << rig.item().url.path;
        EXPECT_EQ(rig.player().actionAtItemEnd, platform::MediaPlayerActionAtItemEnd::none);
        EXPECT_TRUE(rig.player().waitsToMinimizeStalling);
        EXPECT_EQ(layer->videoGravity(), platform::MediaVideoGravity::resizeAspect);
        EXPECT_EQ(layer->player(), rig.factory->players.back());
        EXPECT_EQ(rig.player().calls, std::vector<std::string>{"play"});
        // Published: preparing from the teardown, again once set up, then after play.
        ASSERT_EQ(rig.snapshots.size(), 3u);
        EXPECT_EQ(rig.snapshots[0].state, State::preparing());
        EXPECT_FALSE(rig.snapshots[0].hasPlayerLayer);
        EXPECT_EQ(rig.snapshots[1].itemStatus, "unknown");
        EXPECT_EQ(rig.snapshots[1].generationID, "gen-1");
        EXPECT_EQ(rig.snapshots[2].state, State::preparing());

        // The item's initial status call and its change hop onto the executor.
        rig.item().changeStatus(MediaPlayerItemStatus::readyToPlay);
        EXPECT_EQ(rig.executor->runUntilIdle(), 2u);
        EXPECT_EQ(rig.pipeline->snapshot().state, State::playing());
        rig.pipeline->pause();
        EXPECT_EQ(rig.pipeline->snapshot().state, State::ready());
        EXPECT_EQ(rig.pipeline->snapshot().timeControlStatus, "paused");
    }
}

TEST(DisplayStreamFmp4PlayerPipeline, AFailedItemReportsTheItemErrorThenThePlayerErrorThenAFixedText) {
    struct Case {
        std::optional<std::string> itemError;
        std::optional<std::string> playerError;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{"item broke", "player broke", "item broke"},
                                           {std::nullopt, "player broke", "player broke"},
                                           {std::nullopt, std::nullopt, "unknown AVPlayerItem failure"}}) {
        PipelineRig rig;
        rig.pipeline->prepare("gen-1", "stream-1", false);
        rig.item().error = c.itemError;
        rig.player().error = c.playerError;
        rig.item().changeStatus(MediaPlayerItemStatus::failed);
        rig.executor->runUntilIdle();
        EXPECT_EQ(rig.pipeline->snapshot().state, State::failed(c.expected));
        EXPECT_EQ(rig.pipeline->snapshot().itemStatus, "failed");
    }
}

TEST(DisplayStreamFmp4PlayerPipeline, RateMakesUpTheLagBeyondOnePartWithinItsBound) {
    struct Case {
        double lag;
        double part;
        float rate;
    };
    for (const Case& c : std::vector<Case>{{0.0, 1.0 / 60, 1.0f},
                                           {1.0 / 60, 1.0 / 60, 1.0f}, // a part behind: at the edge
                                           {0.02, 1.0 / 60, 1.05f},   // any lag beyond it is made up
                                           {0.25 / 60 * 61, 0.25 / 60 * 60, 1.05f},
                                           {0.1, 0.05, 1.2f},
                                           {0.15, 0.05, 1.4f},
                                           {0.2, 0.075, 1.5f},
                                           {3.0, 0.25, 1.5f}, // far behind: bounded
                                           {-1.0, 0.25, 1.0f},
                                           {0.1, -1.0, 1.4f},
                                           {NAN, 0.25, 1.0f}}) {
        EXPECT_FLOAT_EQ(Pipeline::liveEdgeRate(c.lag, c.part), c.rate) << c.lag << " behind, part " << c.part;
    }
}

TEST(DisplayStreamFmp4PlayerPipeline, RateFollowsTheLagTenTimesASecond) {
    PipelineRig rig(true);
    rig.prepareReady();
    // Seeks stay out of the way: the first is made here.
    rig.lag(0, 1.0);
    rig.pipeline->seekToLiveEdgeIfNeeded();
    // One fragment of 1/60 s is published: the part.
    rig.lag(0, 1.0 / 60 + 0.05);
    rig.pipeline->ensurePlaybackAtLiveEdge();
    EXPECT_FLOAT_EQ(rig.player().rateValue, 1.2f);
    EXPECT_EQ(rig.count("setRate 1.2"), 1);
    EXPECT_EQ(rig.count("setDefaultRate 1.2"), 1);
    // Within a tenth of a second nothing changes.
    rig.lag(0, 1.0);
    rig.now += 0.09;
    rig.pipeline->ensurePlaybackAtLiveEdge();
    EXPECT_FLOAT_EQ(rig.player().rateValue, 1.2f);
    rig.now += 0.01;
    rig.pipeline->ensurePlaybackAtLiveEdge();
    EXPECT_FLOAT_EQ(rig.player().rateValue, 1.5f);
    // Back at the edge: back at 1; a rate already applied is not set again.
    rig.lag(0, 1.0 / 60);
    rig.now += 0.1;
    rig.pipeline->ensurePlaybackAtLiveEdge();
    EXPECT_FLOAT_EQ(rig.player().rateValue, 1.0f);
    rig.now += 0.1;
    rig.pipeline->ensurePlaybackAtLiveEdge();
    EXPECT_EQ(rig.count("setRate 1"), 1);
}

TEST(DisplayStreamFmp4PlayerPipeline, LiveEdgeSeeksFollowTheirThresholdsAndTwoSecondSpacing) {
    PipelineRig rig(false);
    rig.prepareReady(false);
    // First seek: above 0.3 s of lag, not at it.
    rig.lag(0, 0.3);
    rig.pipeline->seekToLiveEdgeIfNeeded();
    EXPECT_TRUE(rig.player().seeks.empty());
    rig.lag(0, 0.31);
    rig.pipeline->seekToLiveEdgeIfNeeded();
    ASSERT_EQ(rig.player().seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.player().seeks[0].seconds, 176.0 / 600); // the newest part: 0.31 - 1/60
    EXPECT_EQ(rig.player().seeks[0].toleranceBefore, 0);
    EXPECT_EQ(rig.player().seeks[0].toleranceAfter, 0);
    // Later skips: above 2 s behind, never twice within 2 s.
    rig.lag(0, 20);
    rig.now += 1.5;
    rig.pipeline->seekToLiveEdgeIfNeeded();
    EXPECT_EQ(rig.player().seeks.size(), 1u);
    rig.now += 0.5;
    rig.lag(0, 1.9);
    rig.pipeline->seekToLiveEdgeIfNeeded();
    EXPECT_EQ(rig.player().seeks.size(), 1u);
    rig.lag(0, 2.1);
    rig.pipeline->seekToLiveEdgeIfNeeded();
    ASSERT_EQ(rig.player().seeks.size(), 2u);
    EXPECT_DOUBLE_EQ(rig.player().seeks[1].seconds, 1250.0 / 600);
    EXPECT_EQ(rig.pipeline->snapshot().liveEdgeSeekCount, 2);

    // A completed seek plays again only when playing automatically.
    rig.player().calls.clear();
    rig.player().seeks[1].completion(true);
    EXPECT_TRUE(rig.player().calls.empty()); // on the executor, not the caller's thread
    rig.executor->runUntilIdle();
    EXPECT_TRUE(rig.player().calls.empty());
    rig.pipeline->play();
    rig.player().calls.clear();
    rig.player().seeks[0].completion(false);
    rig.executor->runUntilIdle();
    EXPECT_EQ(rig.player().calls, std::vector<std::string>{"play"});
}

TEST(DisplayStreamFmp4PlayerPipeline, SeekTargetsAndTheLiveEdgeComeFromLatencyPublishedAndLoadedMedia) {
    struct Case {
        const char* name;
        bool lowLatency;
        double current;
        double loadedEnd;
        double target; // negative: no seek
    };
    // One part of 1/60 s is published: either way the seek lands on the newest part.
    for (const Case& c : std::vector<Case>{{"low latency lands a part behind", true, 0, 3.0, 1790.0 / 600},
                                           {"so does the normal latency", false, 0, 3.0, 1790.0 / 600},
                                           {"live edge 1.0", false, 0, 1.0, 590.0 / 600},
                                           {"an unknown current time never seeks", false, NAN, 3.0, -1},
                                           {"an infinite range end is skipped", false, 0, INFINITY, -1}}) {
        SCOPED_TRACE(c.name);
        PipelineRig rig(c.lowLatency);
        rig.prepareReady(false);
        rig.lag(c.current, c.loadedEnd);
        // Published media (1/60 s) lies below every loaded end here.
        rig.pipeline->seekToLiveEdgeIfNeeded();
        if (c.target < 0) {
            EXPECT_TRUE(rig.player().seeks.empty());
        } else {
            ASSERT_EQ(rig.player().seeks.size(), 1u);
            EXPECT_DOUBLE_EQ(rig.player().seeks[0].seconds, c.target);
        }
    }
    // Nothing published and nothing loaded: no seek, however far behind.
    PipelineRig rig;
    rig.prepareReady(false);
    rig.resource->reset();
    rig.lag(-5, 0);
    rig.item().loaded.clear();
    rig.pipeline->seekToLiveEdgeIfNeeded();
    EXPECT_TRUE(rig.player().seeks.empty());
    EXPECT_EQ(rig.pipeline->snapshot().liveEdgeDriftSeconds, 5);
}

TEST(DisplayStreamFmp4PlayerPipeline, APausedPlayerResumesOnlyWithLoadedDataAheadAndAtMostTwiceASecond) {
    PipelineRig rig;
    rig.prepareReady();
    rig.player().timeControl = MediaPlayerTimeControlStatus::paused;
    rig.player().currentTime = 5;
    rig.item().loaded = {{0, 5}};
    rig.pipeline->ensurePlaybackAtLiveEdge();
    EXPECT_EQ(rig.count("playImmediatelyAtRate 1"), 0);
    // Nothing found restarts no clock: the next call may resume at once.
    rig.item().loaded = {{0, 5}, {5, 0.2}};
    rig.pipeline->ensurePlaybackAtLiveEdge();
    EXPECT_EQ(rig.count("playImmediatelyAtRate 1"), 1);
    EXPECT_EQ(rig.pipeline->snapshot().state, State::playing());
    rig.player().timeControl = MediaPlayerTimeControlStatus::paused;
    rig.now += 0.25;
    rig.pipeline->ensurePlaybackAtLiveEdge();
    EXPECT_EQ(rig.count("playImmediatelyAtRate 1"), 1);
    rig.now += 0.25;
    rig.pipeline->ensurePlaybackAtLiveEdge();
    EXPECT_EQ(rig.count("playImmediatelyAtRate 1"), 2);
    // Not playing automatically: no resume.
    rig.pipeline->pause();
    rig.now += 1;
    rig.pipeline->ensurePlaybackAtLiveEdge();
    EXPECT_EQ(rig.count("playImmediatelyAtRate 1"), 2);
}

TEST(DisplayStreamFmp4PlayerPipeline, ThrottlesCountFromTheMonotonicClockAndTheFirstCheckAlwaysPasses) {
    // Just after boot the monotonic clock is small; a first seek and resume need
    // no earlier instant, and the clock alone spaces the next ones.
    PipelineRig rig;
    rig.now = 0.1;
    rig.prepareReady();
    rig.player().timeControl = MediaPlayerTimeControlStatus::paused;
    rig.lag(0, 3.0);
    rig.pipeline->ensurePlaybackAtLiveEdge();
    EXPECT_EQ(rig.player().seeks.size(), 1u);
    EXPECT_EQ(rig.count("playImmediatelyAtRate 1"), 1);
    rig.player().timeControl = MediaPlayerTimeControlStatus::paused;
    rig.lag(0, 30.0);
    rig.now = 2.1;
    rig.pipeline->ensurePlaybackAtLiveEdge();
    EXPECT_EQ(rig.player().seeks.size(), 2u);
    EXPECT_EQ(rig.count("playImmediatelyAtRate 1"), 2);
}

TEST(DisplayStreamFmp4PlayerPipeline, PlayResetsTheAppliedRateAndTheNextStepAppliesItAgain) {
    PipelineRig rig(false);
    rig.prepareReady();
    rig.lag(0, 1.0); // the first seek, out of the way
    rig.pipeline->seekToLiveEdgeIfNeeded();
    rig.lag(0, 1.5);
    rig.pipeline->ensurePlaybackAtLiveEdge();
    EXPECT_EQ(rig.count("setRate 1.5"), 1);
    rig.player().calls.clear();
    rig.pipeline->play();
    EXPECT_EQ(rig.player().calls, std::vector<std::string>{"play"});
    rig.now += 0.5;
    rig.pipeline->ensurePlaybackAtLiveEdge();
    EXPECT_EQ(rig.count("setRate 1.5"), 1);
    EXPECT_EQ(rig.count("setDefaultRate 1.5"), 1);
}

TEST(DisplayStreamFmp4PlayerPipeline, StopTearsDownAndLateCallbacksKeepTheStateStopped) {
    PipelineRig rig;
    rig.pipeline->prepare("gen-1", "stream-1", true);
    auto player = rig.factory->players.back();
    rig.item().changeStatus(MediaPlayerItemStatus::readyToPlay); // queued, runs after the stop
    rig.pipeline->stop();
    EXPECT_EQ(player->calls, (std::vector<std::string>{"play", "pause", "replaceCurrentItem none"}));
    const std::size_t published = rig.snapshots.size();
    EXPECT_EQ(rig.executor->runUntilIdle(), 2u);
    EXPECT_EQ(rig.snapshots.size(), published + 2);
    const Snapshot last = rig.snapshots.back();
    EXPECT_EQ(last.state, State::stopped());
    EXPECT_EQ(last.generationID, std::nullopt);
    EXPECT_EQ(last.itemStatus, "none");
    EXPECT_FALSE(last.hasPlayerLayer);
    // Changes after the stop reach nobody.
    rig.item().changeStatus(MediaPlayerItemStatus::failed);
    EXPECT_EQ(rig.executor->runUntilIdle(), 0u);
}

TEST(DisplayStreamFmp4PlayerPipeline, AFailingPrepareStaysPreparingWithTheNewIdentifiersAndNoObservation) {
    PipelineRig rig;
    rig.prepareReady();
    auto earlier = rig.factory->players.back();
    rig.resource->reset(); // no initialization segment any more
    const auto error = testing::thrownError<DisplayStreamFmp4LocalResourceError>(
        [&] { rig.pipeline->prepare("gen-2", "stream-2", false); });
    EXPECT_EQ(error, DisplayStreamFmp4LocalResourceError::initializationSegmentUnavailable());
    EXPECT_EQ(earlier->calls, (std::vector<std::string>{"pause", "replaceCurrentItem none"}));
    EXPECT_EQ(rig.factory->items.size(), 1u);
    const Snapshot snapshot = rig.pipeline->snapshot();
    EXPECT_EQ(snapshot.state, State::preparing());
    EXPECT_EQ(snapshot.generationID, "gen-2");
    EXPECT_EQ(snapshot.streamID, "stream-2");
    EXPECT_EQ(rig.executor->runUntilIdle(), 0u);
}

TEST(DisplayStreamFmp4PlayerPipeline, DroppedOffTheMainThreadItTearsDownThere) {
    PipelineRig rig;
    rig.prepareReady();
    auto player = rig.factory->players.back();
    std::thread([pipeline = std::move(rig.pipeline)]() mutable { pipeline.reset(); }).join();
    EXPECT_TRUE(player->calls.empty());
    rig.executor->runUntilIdle();
    EXPECT_EQ(player->calls, (std::vector<std::string>{"pause", "replaceCurrentItem none"}));
}

TEST(DisplayStreamFmp4PlayerLayerReadiness, PictureInPictureNeedsTheFirstFiveFlags) {
    using Readiness = DisplayStreamFmp4PlayerLayerReadiness;
    struct Case {
        Readiness readiness;
        bool expected;
    };
    for (const Case& c : std::vector<Case>{{{true, true, true, true, true, false}, true},
                                           {{true, true, true, true, true, true}, true},
                                           {{false, true, true, true, true, true}, false},
                                           {{true, false, true, true, true, true}, false},
                                           {{true, true, false, true, true, true}, false},
                                           {{true, true, true, false, true, true}, false},
                                           {{true, true, true, true, false, true}, false},
                                           {{}, false}}) {
        EXPECT_EQ(c.readiness.canCreatePictureInPictureController(), c.expected);
    }
}

} // namespace
} // namespace display_stream_fmp4_player_pipeline_tests
} // namespace quandrel
