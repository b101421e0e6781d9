#include "Platform/Media/MediaPlayer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quandrel::platform {
namespace {

TEST(LiveClockJoin, StartsAtTheFirstUnitReadNoFasterThanItPlays) {
    struct Case {
        double read, unit, joining;
        bool starts;
    };
    const Case cases[] = {
        {0.002, 1.0 / 60, 0.0, false},   // the window's backlog, read back to back
        {0.002, 1.0 / 60, 0.9, false},   // still catching up
        {1.0 / 60, 1.0 / 60, 0.3, true}, // read no faster than it plays: the edge
        {0.090, 1.0 / 60, 0.3, true},    // the demuxer waited for the playlist
        {0.002, 1.0 / 60, 1.0, true},    // a join that never catches up starts anyway
        {0.010, 0.0, 0.0, false},        // unknown length: taken as a frame at 50 fps
        {0.030, 0.0, 0.0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(liveClockStartsAt(c.read, c.unit, c.joining), c.starts)
            << c.read << " " << c.unit << " " << c.joining;
    }
}

TEST(HintedPartListing, ListsTheHintedPartOnlyWhenEveryPartIsAWholeSegment) {
    const std::string head = "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:7\n"
                             "#EXT-X-MAP:URI=\"init.mp4\"\n#EXT-X-PART-INF:PART-TARGET=0.250\n"
                             "#EXTINF:0.016667,\nsegment-7.m4s\n";
    const std::string part8 = "#EXT-X-PART:DURATION=0.016667,URI=\"part-8.m4s?r=1\",INDEPENDENT=YES\n"
                              "#EXTINF:0.016667,\nsegment-8.m4s?r=1\n";
    const std::string hint9 = "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"part-9.m4s?r=1\"\n";
    struct Case {
        const char* name;
        std::string playlist;
        std::optional<std::string> listed;
    };
    const Case cases[] = {
        {"a part per segment, the next hinted", head + part8 + hint9,
         head + part8 + hint9 + "#EXTINF:0,\npart-9.m4s?r=1\n"},
        {"no line end at the end, CR LF lines",
         "#EXTM3U\r\n#EXTINF:0.016667,\r\ns-1.m4s\r\n" + hint9.substr(0, hint9.size() - 1),
         "#EXTM3U\r\n#EXTINF:0.016667,\r\ns-1.m4s\r\n" + hint9.substr(0, hint9.size() - 1) +
             "\n#EXTINF:0,\npart-9.m4s?r=1\n"},
        {"nothing hinted (low latency off)", head + part8, std::nullopt},
        {"ended", head + part8 + hint9 + "#EXT-X-ENDLIST\n", std::nullopt},
        {"a segment of two parts", head + "#EXT-X-PART:DURATION=0.1,URI=\"p-8a.m4s\"\n" + part8 + hint9,
         std::nullopt},
        {"a segment still growing", head + part8 + "#EXT-X-PART:DURATION=0.1,URI=\"p-9a.m4s\"\n" + hint9,
         std::nullopt},
        {"a hinted byte range",
         head + part8 + "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p.m4s\",BYTERANGE-START=10\n", std::nullopt},
        {"a hinted map", head + part8 + "#EXT-X-PRELOAD-HINT:TYPE=MAP,URI=\"init2.mp4\"\n", std::nullopt},
        {"a hint without a URI", head + part8 + "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"\"\n", std::nullopt},
        {"not a playlist", "<html>" + hint9, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(playlistWithHintedPartListed(c.playlist), c.listed) << c.name;
    }
}

TEST(AwaitedSegmentListing, StandsForTheSegmentAfterTheLastOfALivePlaylist) {
    const std::string live = "#EXTM3U\r\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:7\n"
                             "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:0.5,\nsegment-7.m4s\n"
                             "#EXTINF:0.016667,\r\nsegment-8.m4s?r=1\r\n";
    const std::optional<AwaitedSegmentListing> listed = playlistWithNextSegmentAwaited(live, "next.m4s");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->playlist, live + "#EXTINF:0,\nnext.m4s\n");
    EXPECT_EQ(listed->sequence, 9);
    EXPECT_DOUBLE_EQ(listed->lastSegmentSeconds, 0.016667);
    // The awaited one is found once a later playlist lists it, by its sequence number.
    EXPECT_EQ(listedSegmentURI(live, 8), "segment-8.m4s?r=1");
    EXPECT_EQ(listedSegmentURI(live, 7), "segment-7.m4s");
    EXPECT_EQ(listedSegmentURI(live, 9), std::nullopt);
    EXPECT_EQ(listedSegmentURI(live, 6), std::nullopt);                      // gone from the window
    EXPECT_EQ(listedSegmentURI("#EXTM3U\n#EXTINF:1,\ns.m4s\n", 0), "s.m4s"); // sequence 0 when unsaid

    for (const std::string& other :
         {live + "#EXT-X-ENDLIST\n", std::string("#EXTM3U\n#EXT-X-TARGETDURATION:1\n"),
          std::string("<html>segment-7.m4s\n"),
          std::string("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nvideo.m3u8\n"),
          std::string("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:x\n#EXTINF:1,\ns.m4s\n"),
          // No sequence number for the segment after the last; a negative one is not HLS.
          std::string("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:9223372036854775807\nx"),
          std::string("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:-9223372036854775808\n#EXTINF:1,\ns.m4s\n")}) {
        EXPECT_EQ(playlistWithNextSegmentAwaited(other, "next.m4s"), std::nullopt) << other;
        EXPECT_EQ(listedSegmentURI(other, 0), std::nullopt) << other;
    }
}

} // namespace
} // namespace quandrel::platform
