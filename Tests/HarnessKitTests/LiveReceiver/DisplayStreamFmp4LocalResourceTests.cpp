#include "HarnessKitTests/LiveReceiver/Fmp4TestSupport.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFmp4LocalResource.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace display_stream_fmp4_local_resource_tests {
namespace {

using testing::fmp4Start;
using LocalError = DisplayStreamFmp4LocalResourceError;
using Resource = DisplayStreamFmp4LocalResource;

std::optional<LocalError> localError(const std::function<void()>& call) {
    return testing::thrownError<LocalError>(call);
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The revision the playlist names (after "?revision=" on its map line).
std::string revisionOf(const Resource& resource) {
    const std::string playlist = text(resource.playlistData());
    const std::size_t at = playlist.find("init.mp4?revision=");
    return at == std::string::npos ? "" : playlist.substr(at + 18, 36);
}

// Feeds packets whose declared durations (in ns) become the segments' durations:
// every append arrives at the same instant, so no arrival interval overrides them.
struct Feeder {
    Resource& resource;
    DisplayStreamStart start = fmp4Start();
    std::string generation = "gen-1";
    std::uint64_t sequence = 1;
    std::int64_t timestamp = 0;

    DisplayStreamFmp4LocalResourceAppendResult add(std::int64_t durationNs, bool keyframe = true) {
        DisplayStreamPacket packet =
            keyframe ? testing::keyPacket(sequence, timestamp) : testing::pPacket(sequence, timestamp);
        packet.durationNs = durationNs;
        ++sequence;
        timestamp += 1;
        return resource.append(start, packet, generation);
    }
};

std::unique_ptr<Resource> runningResource(bool lowLatency,
                                          double seconds = Resource::defaultMaxRetainedSeconds,
                                          std::int64_t segments = Resource::defaultMaxRetainedSegments,
                                          std::int64_t bytes = Resource::defaultMaxRetainedBytes) {
    auto resource =
        std::make_unique<Resource>("127.0.0.1", seconds, segments, bytes,
                                   DisplayStreamFmp4Remuxer::defaultMaxFragmentPayloadBytes, lowLatency);
    resource->setArrivalClockForTesting([] { return std::int64_t{1'000}; });
    resource->start();
    return resource;
}

TEST(DisplayStreamFmp4LocalResource, AppendNeedsARunningServerAndCountsCalls) {
    Resource resource("127.0.0.1", 20, 10, 1'000'000, 1'000'000, true);
    resource.setArrivalClockForTesting([] { return std::int64_t{1'000}; });
    EXPECT_EQ(localError([&] { Feeder{resource}.add(200'000'000); }), LocalError::notRunning());
    EXPECT_EQ(resource.snapshot().appendCallCount, 0);
    EXPECT_STREQ(LocalError::notRunning().what(), "Display stream fMP4 local resource is not running.");
    EXPECT_EQ(localError([&] { resource.playlistData(); }), LocalError::initializationSegmentUnavailable());

    resource.start();
    Feeder feeder{resource};
    const DisplayStreamFmp4LocalResourceAppendResult first = feeder.add(200'000'000);
    EXPECT_TRUE(first.emittedInitializationSegment);
    EXPECT_EQ(first.emittedFragmentSequence, 1u);
    EXPECT_EQ(first.retainedSegmentCount, 1);
    EXPECT_EQ(first.retainedBytes, 648 + 117);
    const DisplayStreamFmp4LocalResourceAppendResult second = feeder.add(200'000'000, false);
    EXPECT_FALSE(second.emittedInitializationSegment);
    EXPECT_EQ(second.emittedFragmentSequence, 2u);
    const DisplayStreamFmp4LocalResourceSnapshot snapshot = resource.snapshot();
    EXPECT_TRUE(snapshot.isRunning);
    EXPECT_EQ(snapshot.generationID, "gen-1");
    EXPECT_EQ(snapshot.streamID, "stream-1");
    EXPECT_EQ(snapshot.segmentSequenceNumbers, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(snapshot.appendCallCount, 2);
    EXPECT_EQ(snapshot.lastAppendedPacketSequence, 2u);
    EXPECT_DOUBLE_EQ(snapshot.totalAppendedMediaSeconds, 0.4);
    EXPECT_EQ(snapshot.totalAppendedFragmentCount, 2);
}

TEST(DisplayStreamFmp4LocalResource, GenerationsAreTrimmedAndANewStreamClearsTheStore) {
    auto resource = runningResource(true);
    Feeder feeder{*resource};
    feeder.add(200'000'000);
    const std::string revision = revisionOf(*resource);
    ASSERT_EQ(revision.size(), 36u);
    feeder.generation = "  gen-1\n";
    feeder.add(200'000'000, false);
    EXPECT_EQ(resource->snapshot().retainedSegmentCount, 2);
    EXPECT_EQ(revisionOf(*resource), revision);

    feeder.start.streamId = "stream-2";
    DisplayStreamPacket packet = testing::keyPacket(1, 0);
    packet.streamId = "stream-2";
    resource->append(feeder.start, packet, "gen-1");
    const DisplayStreamFmp4LocalResourceSnapshot snapshot = resource->snapshot();
    EXPECT_EQ(snapshot.segmentSequenceNumbers, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(snapshot.appendCallCount, 1);
    EXPECT_NE(revisionOf(*resource), revision);
}

TEST(DisplayStreamFmp4LocalResource, LowLatencyHoldsUpToAQuarterSecondUntilTheNextClear) {
    auto resource = runningResource(true);
    Feeder feeder{*resource};
    feeder.add(250'000'000); // 22,500 ticks
    EXPECT_TRUE(resource->isLowLatencyEnabled());
    feeder.add(250'100'000, false); // 22,509 ticks
    EXPECT_FALSE(resource->isLowLatencyEnabled());
    feeder.add(100'000'000, false);
    EXPECT_FALSE(resource->isLowLatencyEnabled());
    resource->reset();
    EXPECT_TRUE(resource->isLowLatencyEnabled());
    EXPECT_FALSE(runningResource(false)->isLowLatencyEnabled());
}

TEST(DisplayStreamFmp4LocalResource, RetentionTrimsBySecondsCountAndBytes) {
    struct Case {
        const char* name;
        double seconds;
        std::int64_t segments;
        std::int64_t bytes;
        int appended;
        std::int64_t durationNs;
        std::vector<std::uint32_t> kept;
    };
    // A key frame is 117 bytes, a P frame 116, the initialization segment 648.
    const std::vector<Case> cases = {
        {"seconds, raised to 1.0", 0.5, 100, 1'000'000, 10, 250'000'000, {7, 8, 9, 10}},
        {"count", 20, 3, 1'000'000, 6, 100'000'000, {4, 5, 6}},
        {"bytes", 20, 100, 648 + 117 + 116 * 2, 6, 100'000'000, {4, 5, 6}},
        {"never the last on seconds", 1, 100, 1'000'000, 2, 1'500'000'000, {2}},
    };
    for (const Case& c : cases) {
        auto resource = runningResource(true, c.seconds, c.segments, c.bytes);
        Feeder feeder{*resource};
        for (int i = 0; i < c.appended; ++i) {
            feeder.add(c.durationNs, i == 0);
        }
        EXPECT_EQ(resource->snapshot().segmentSequenceNumbers, c.kept) << c.name;
    }
}

TEST(DisplayStreamFmp4LocalResource, AWindowThatCannotFitClearsEverything) {
    auto resource = runningResource(true, 20, 100, 700);
    Feeder feeder{*resource};
    const std::optional<LocalError> error = localError([&] { feeder.add(100'000'000); });
    EXPECT_EQ(error, LocalError::retainedWindowExceedsBound(648 + 117, 700));
    EXPECT_STREQ(error->what(), "Display stream fMP4 local resource retained window 765 exceeds bound 700.");
    const DisplayStreamFmp4LocalResourceSnapshot snapshot = resource->snapshot();
    EXPECT_EQ(snapshot.retainedSegmentCount, 0);
    EXPECT_EQ(snapshot.retainedBytes, 0);
    EXPECT_FALSE(snapshot.hasInitializationSegment);
    EXPECT_EQ(snapshot.generationID, std::nullopt);
    EXPECT_EQ(snapshot.appendCallCount, 0);
}

TEST(DisplayStreamFmp4LocalResource, AdvertisedWindowCoversSixteenSecondsAndAtLeastSixSegments) {
    struct Case {
        int count;
        std::int64_t durationNs;
        double advertised;
        const char* mediaSequence;
    };
    for (const Case& c : {Case{20, 1'000'000'000, 16.0, "#EXT-X-MEDIA-SEQUENCE:5\n"},
                          Case{10, 500'000'000, 5.0, "#EXT-X-MEDIA-SEQUENCE:1\n"},
                          Case{3, 200'000'000, 0.6, "#EXT-X-MEDIA-SEQUENCE:1\n"}}) {
        auto resource = runningResource(false, 100);
        Feeder feeder{*resource};
        for (int i = 0; i < c.count; ++i) {
            feeder.add(c.durationNs, i == 0);
        }
        const DisplayStreamFmp4LocalResourceSnapshot snapshot = resource->snapshot();
        EXPECT_NEAR(snapshot.advertisedWindowSeconds, c.advertised, 1e-9) << c.count;
        EXPECT_EQ(snapshot.mediaSequence, 1u); // the oldest retained, which may not be advertised
        EXPECT_NE(text(resource->playlistData()).find(c.mediaSequence), std::string::npos) << c.count;
    }
}

// ---- playlist text ----

std::string withRevision(std::string playlist, const std::string& revision) {
    for (std::size_t at = 0; (at = playlist.find("$R", at)) != std::string::npos;) {
        playlist.replace(at, 2, revision);
    }
    return playlist;
}

TEST(DisplayStreamFmp4Playlist, LowLatencyOnListsPartsServerControlAndAHint) {
    auto resource = runningResource(true);
    Feeder feeder{*resource};
    for (int i = 0; i < 3; ++i) {
        feeder.add(200'000'000);
    }
    const std::string expected =
        withRevision("#EXTM3U\n"
                     "#EXT-X-VERSION:9\n"
                     "#EXT-X-TARGETDURATION:1\n"
                     "#EXT-X-MEDIA-SEQUENCE:1\n"
                     "#EXT-X-MAP:URI=\"init.mp4?revision=$R\"\n"
                     "#EXT-X-INDEPENDENT-SEGMENTS\n"
                     "#EXT-X-PART-INF:PART-TARGET=0.250\n"
                     "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=0.750\n"
                     "#EXT-X-PART:DURATION=0.200000,URI=\"part-1.m4s?revision=$R\",INDEPENDENT=YES\n"
                     "#EXTINF:0.200000,\n"
                     "segment-1.m4s?revision=$R\n"
                     "#EXT-X-PART:DURATION=0.200000,URI=\"part-2.m4s?revision=$R\",INDEPENDENT=YES\n"
                     "#EXTINF:0.200000,\n"
                     "segment-2.m4s?revision=$R\n"
                     "#EXT-X-PART:DURATION=0.200000,URI=\"part-3.m4s?revision=$R\",INDEPENDENT=YES\n"
                     "#EXTINF:0.200000,\n"
                     "segment-3.m4s?revision=$R\n"
                     "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"part-4.m4s?revision=$R\"\n",
                     revisionOf(*resource));
    EXPECT_EQ(text(resource->playlistData()), expected);

    // The same text whatever the process's decimal separator.
    testing::TemporaryFolder folder;
    testing::CommaDecimalLocale comma(folder.path());
    ASSERT_TRUE(comma.active());
    EXPECT_EQ(text(resource->playlistData()), expected);
}

TEST(DisplayStreamFmp4Playlist, LowLatencyOffOrUnavailableDropsTheLowLatencyLines) {
    auto off = runningResource(false);
    Feeder offFeeder{*off};
    offFeeder.add(300'000'000);
    offFeeder.add(1'200'000'000, false);
    EXPECT_EQ(text(off->playlistData()), "#EXTM3U\n"
                                         "#EXT-X-VERSION:7\n"
                                         "#EXT-X-TARGETDURATION:2\n"
                                         "#EXT-X-MEDIA-SEQUENCE:1\n"
                                         "#EXT-X-MAP:URI=\"init.mp4\"\n"
                                         "#EXT-X-INDEPENDENT-SEGMENTS\n"
                                         "#EXTINF:0.300000,\n"
                                         "segment-1.m4s\n"
                                         "#EXTINF:1.200000,\n"
                                         "segment-2.m4s\n");

    auto unavailable = runningResource(true);
    Feeder feeder{*unavailable};
    feeder.add(300'000'000);
    feeder.add(200'000'000, false);
    EXPECT_EQ(text(unavailable->playlistData()), withRevision("#EXTM3U\n"
                                                              "#EXT-X-VERSION:7\n"
                                                              "#EXT-X-TARGETDURATION:1\n"
                                                              "#EXT-X-MEDIA-SEQUENCE:1\n"
                                                              "#EXT-X-MAP:URI=\"init.mp4?revision=$R\"\n"
                                                              "#EXTINF:0.300000,\n"
                                                              "segment-1.m4s?revision=$R\n"
                                                              "#EXTINF:0.200000,\n"
                                                              "segment-2.m4s?revision=$R\n",
                                                              revisionOf(*unavailable)));
}

TEST(DisplayStreamFmp4Playlist, PartsCoverTheNewestThreeTargetDurationsAndNoHintFollowsTheLastNumber) {
    auto resource = runningResource(true);
    Feeder feeder{*resource};
    for (int i = 0; i < 16; ++i) {
        feeder.add(250'000'000, i == 0);
    }
    const std::string playlist = text(resource->playlistData());
    // 16 segments of 0.25 s with target 1: parts for the newest 12 (3 s).
    EXPECT_EQ(playlist.find("part-4.m4s"), std::string::npos);
    EXPECT_NE(playlist.find("#EXT-X-PART:DURATION=0.250000,URI=\"part-5.m4s"), std::string::npos);
    EXPECT_NE(playlist.find("#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"part-17.m4s"), std::string::npos);
    EXPECT_EQ(playlist.find("#EXT-X-INDEPENDENT-SEGMENTS"), std::string::npos); // P frames in the window

    resource->setRemuxerCountersForTesting(17, 4'294'967'295ULL, 4'000'000'000);
    feeder.add(250'000'000, false);
    const std::string last = text(resource->playlistData());
    EXPECT_NE(last.find("segment-4294967295.m4s"), std::string::npos);
    EXPECT_EQ(last.find("PRELOAD-HINT"), std::string::npos);
}

} // namespace
} // namespace display_stream_fmp4_local_resource_tests
} // namespace quandrel
