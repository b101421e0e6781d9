#include "HarnessKitTests/LiveReceiver/Fmp4TestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace quandrel {
namespace display_stream_fmp4_remuxer_tests {
namespace {

using testing::concat;
using testing::findBox;
using testing::fmp4Packet;
using testing::fmp4Start;
using testing::keyPacket;
using testing::pPacket;
using testing::readU32;
using testing::readU64;
using E = DisplayStreamFmp4RemuxerError;
namespace Box = DisplayStreamFmp4BoxWriter;

std::optional<E> remuxError(const std::function<void()>& call) {
    return testing::thrownError<E>(call);
}

// ---- access units ----

TEST(DisplayStreamFmp4AccessUnit, UnitsParameterSetsAndSampleFollowTheStartCodes) {
    struct Case {
        const char* name;
        Bytes payload;
        std::vector<std::int64_t> types;
        bool slice;
        Bytes sample;
    };
    const std::vector<Case> cases = {
        {"sps pps idr",
         {0, 0, 0, 1, 0x67, 0xA1, 0, 0, 0, 1, 0x68, 0xB2, 0, 0, 0, 1, 0x65, 0xC3},
         {7, 8, 5},
         true,
         {0, 0, 0, 2, 0x65, 0xC3}},
        {"delimiter and P slice",
         {0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x41, 0x9A},
         {9, 1},
         true,
         {0, 0, 0, 2, 0x09, 0xF0, 0, 0, 0, 2, 0x41, 0x9A}},
        {"leading bytes ignored", {0xAA, 0xBB, 0, 0, 1, 0x65, 0x88}, {5}, true, {0, 0, 0, 2, 0x65, 0x88}},
        {"parameter sets only", {0, 0, 0, 1, 0x67, 0xA1, 0, 0, 1, 0x68, 0xB2}, {7, 8}, false, {}},
        {"empty unit skipped", {0, 0, 1, 0, 0, 1, 0x65}, {5}, true, {0, 0, 0, 1, 0x65}},
        // Four zeros before 01: the first stays the end of the unit before.
        {"zero before a 4-byte code",
         {0, 0, 1, 0x06, 0x05, 0, 0, 0, 0, 1, 0x65},
         {6, 5},
         true,
         {0, 0, 0, 3, 0x06, 0x05, 0, 0, 0, 0, 1, 0x65}},
        {"SEI keeps trailing zeros", {0, 0, 1, 0x06, 0x05, 0, 0}, {6}, false, {0, 0, 0, 4, 0x06, 0x05, 0, 0}},
    };
    for (const Case& c : cases) {
        const DisplayStreamH264AnnexBAccessUnit unit =
            DisplayStreamH264AnnexBAccessUnit::parse(testing::samplePacket(3, c.payload));
        std::vector<std::int64_t> types;
        for (const auto& nal : unit.units) {
            types.push_back(nal.type);
        }
        EXPECT_EQ(types, c.types) << c.name;
        EXPECT_EQ(unit.containsVideoSlice, c.slice) << c.name;
        EXPECT_EQ(unit.avccSamplePayload, c.sample) << c.name;
    }
    const DisplayStreamH264AnnexBAccessUnit first =
        DisplayStreamH264AnnexBAccessUnit::parse(testing::samplePacket(
            3, Bytes{0, 0, 0, 1, 0x67, 0xA1, 0, 0, 0, 1, 0x68, 0xB2, 0, 0, 0, 1, 0x65, 0xC3}));
    EXPECT_EQ(first.sps, (Bytes{0x67, 0xA1}));
    EXPECT_EQ(first.pps, (Bytes{0x68, 0xB2}));
    const DisplayStreamH264AnnexBAccessUnit twoSps = DisplayStreamH264AnnexBAccessUnit::parse(
        testing::samplePacket(3, Bytes{0, 0, 1, 0x67, 1, 0, 0, 1, 0x67, 2, 0, 0, 1, 0x65, 3}));
    EXPECT_EQ(twoSps.sps, (Bytes{0x67, 1}));
    EXPECT_EQ(twoSps.avccSamplePayload, (Bytes{0, 0, 0, 2, 0x65, 3}));
}

TEST(DisplayStreamFmp4AccessUnit, PayloadsWithoutUnitsAreMalformedWithTheirSequence) {
    for (const Bytes& payload :
         {Bytes{0, 0, 1}, Bytes{0, 1}, Bytes{1, 2, 3, 4, 5}, Bytes{}, Bytes{0, 0, 1, 0, 0, 1}}) {
        EXPECT_EQ(
            remuxError([&] { DisplayStreamH264AnnexBAccessUnit::parse(testing::samplePacket(42, payload)); }),
            E::malformedAnnexB(42));
    }
    DisplayStreamPacket packet = testing::samplePacket(43);
    packet.payloadBase64 = "AAAAAWU*";
    EXPECT_EQ(remuxError([&] { DisplayStreamH264AnnexBAccessUnit::parse(packet); }), E::malformedAnnexB(43));
    packet.payloadBase64 = "AAAA\nAWWI";
    EXPECT_EQ(remuxError([&] { DisplayStreamH264AnnexBAccessUnit::parse(packet); }), E::malformedAnnexB(43));
    EXPECT_STREQ(E::malformedAnnexB(43).what(),
                 "Display stream fMP4 packet 43 has malformed H.264 Annex-B payload.");
}

// ---- box writer ----

TEST(DisplayStreamFmp4BoxWriter, InitializationSegmentHasTheFixedLayout) {
    const Bytes sps{0x67, 0x64, 0x00, 0x28, 5, 6, 7, 8, 9, 10};
    const Bytes pps{0x68, 1, 2, 3};
    const Bytes init = Box::initializationSegment(fmp4Start(), sps, pps);
    ASSERT_EQ(init.size(), 648u);
    const std::vector<std::pair<std::vector<std::string_view>, std::size_t>> sizes = {
        {{"ftyp"}, 32},
        {{"moov"}, 616},
        {{"moov", "mvhd"}, 108},
        {{"moov", "trak", "tkhd"}, 92},
        {{"moov", "trak", "mdia", "mdhd"}, 32},
        {{"moov", "trak", "mdia", "hdlr"}, 45},
        {{"moov", "trak", "mdia", "minf", "vmhd"}, 20},
        {{"moov", "trak", "mdia", "minf", "dinf"}, 36},
        {{"moov", "trak", "mdia", "minf", "dinf", "dref"}, 28},
        {{"moov", "trak", "mdia", "minf", "dinf", "dref", "url "}, 12},
        {{"moov", "trak", "mdia", "minf", "stbl", "stsd", "avc1"}, 86 + 33},
        {{"moov", "trak", "mdia", "minf", "stbl", "stsd", "avc1", "avcC"}, 33},
        {{"moov", "trak", "mdia", "minf", "stbl", "stts"}, 16},
        {{"moov", "trak", "mdia", "minf", "stbl", "stsc"}, 16},
        {{"moov", "trak", "mdia", "minf", "stbl", "stsz"}, 20},
        {{"moov", "trak", "mdia", "minf", "stbl", "stco"}, 16},
        {{"moov", "mvex"}, 40},
        {{"moov", "mvex", "trex"}, 32},
    };
    for (const auto& [path, size] : sizes) {
        const std::optional<ByteView> box = findBox(init, path);
        ASSERT_TRUE(box) << path.back();
        EXPECT_EQ(box->size(), size) << path.back();
    }
    EXPECT_EQ(Bytes(init.begin(), init.begin() + 32),
              (Bytes{0,   0,   0,   32,  'f', 't', 'y', 'p', 'i', 's', 'o', '6', 0,   0,   0,   1,
                     'i', 's', 'o', '6', 'm', 'p', '4', '1', 'a', 'v', 'c', '1', 'd', 'a', 's', 'h'}));
    const ByteView mvhd = *findBox(init, {"moov", "mvhd"});
    EXPECT_EQ(readU32(mvhd, 20), 90'000u); // 00 01 5F 90
    EXPECT_EQ(readU32(mvhd, 104), 2u);     // next_track_ID
    const ByteView tkhd = *findBox(init, {"moov", "trak", "tkhd"});
    EXPECT_EQ(readU32(tkhd, 8), 0x00000007u);
    EXPECT_EQ(readU32(tkhd, 84), 0x07800000u);
    EXPECT_EQ(readU32(tkhd, 88), 0x04380000u);
    EXPECT_EQ(readU32(*findBox(init, {"moov", "trak", "mdia", "mdhd"}), 20), 90'000u);
    const ByteView avc1 = *findBox(init, {"moov", "trak", "mdia", "minf", "stbl", "stsd", "avc1"});
    EXPECT_EQ(readU32(avc1, 32), 0x07800438u); // width, height
    const ByteView avcC = *findBox(init, {"moov", "trak", "mdia", "minf", "stbl", "stsd", "avc1", "avcC"});
    EXPECT_EQ(Bytes(avcC.begin() + 8, avcC.begin() + 16), (Bytes{1, 0x64, 0x00, 0x28, 0xFF, 0xE1, 0, 10}));
    EXPECT_EQ(Bytes(avcC.begin() + 16, avcC.begin() + 26), sps);
    EXPECT_EQ(Bytes(avcC.begin() + 26, avcC.end()), (Bytes{1, 0, 4, 0x68, 1, 2, 3}));
}

TEST(DisplayStreamFmp4BoxWriter, ShortParameterSetsGiveZeroIndications) {
    const Bytes threeBytes = Box::avcC(Bytes{0x67, 0x42, 0xC0}, Bytes{0x68});
    EXPECT_EQ(Bytes(threeBytes.begin() + 9, threeBytes.begin() + 12), (Bytes{0x42, 0xC0, 0x00}));
    const Bytes oneByte = Box::avcC(Bytes{0x67}, Bytes{0x68});
    EXPECT_EQ(Bytes(oneByte.begin() + 9, oneByte.begin() + 12), (Bytes{0, 0, 0}));
}

TEST(DisplayStreamFmp4BoxWriter, FragmentsCarryOneSampleBehindAHundredByteMoof) {
    const Bytes sample(5'000, 0xAB);
    const Bytes key = Box::mediaFragment(7, 0x1'0000'0002ULL, 1'500, true, sample);
    ASSERT_EQ(key.size(), 5'108u);
    const ByteView moof = *findBox(key, {"moof"});
    EXPECT_EQ(moof.size(), 100u);
    EXPECT_EQ(readU32(*findBox(key, {"moof", "mfhd"}), 12), 7u);
    const ByteView tfhd = *findBox(key, {"moof", "traf", "tfhd"});
    EXPECT_EQ(readU32(tfhd, 8), 0x00020000u);
    const ByteView tfdt = *findBox(key, {"moof", "traf", "tfdt"});
    EXPECT_EQ(readU32(tfdt, 8), 0x01000000u);
    EXPECT_EQ(readU64(tfdt, 12), 0x1'0000'0002ULL); // the full 64 bits
    const ByteView trun = *findBox(key, {"moof", "traf", "trun"});
    EXPECT_EQ(readU32(trun, 8), 0x00000701u);
    EXPECT_EQ(readU32(trun, 12), 1u);
    EXPECT_EQ(readU32(trun, 16), 108u);
    EXPECT_EQ(readU32(trun, 20), 1'500u);
    EXPECT_EQ(readU32(trun, 24), 5'000u);
    EXPECT_EQ(readU32(trun, 28), 0x02000000u);
    EXPECT_EQ(readU32(key, 100), 5'008u);
    EXPECT_EQ(std::string(key.begin() + 104, key.begin() + 108), "mdat");
    EXPECT_EQ(Bytes(key.begin() + 108, key.end()), sample);

    const Bytes nonKey = Box::mediaFragment(7, 0x1'0000'0002ULL, 1'500, false, sample);
    ASSERT_EQ(nonKey.size(), key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (i < 96 || i >= 100) {
            ASSERT_EQ(key[i], nonKey[i]) << i;
        }
    }
    EXPECT_EQ(readU32(nonKey, 96), 0x01010000u);

    const Bytes empty = Box::mediaFragment(1, 0, 0, true, ByteView{});
    EXPECT_EQ(empty.size(), 108u);
    EXPECT_EQ(readU32(empty, 100), 8u);
}

// ---- remuxer ----

struct Fmp4Remuxing : ::testing::Test {
    DisplayStreamFmp4Remuxer remuxer{DisplayStreamFmp4Remuxer::defaultMaxFragmentPayloadBytes,
                                     DisplayStreamFmp4Remuxer::defaultMaxInitializationSegmentBytes};
    DisplayStreamStart start = fmp4Start();

    DisplayStreamFmp4RemuxResult append(const DisplayStreamPacket& packet,
                                        std::optional<std::int64_t> arrival,
                                        const std::string& generation = "gen-1") {
        return remuxer.append(start, packet, generation, arrival);
    }
};

TEST_F(Fmp4Remuxing, FirstKeyFrameBringsTheInitializationSegmentAndFragmentOne) {
    const DisplayStreamFmp4RemuxResult result = append(keyPacket(1, 0), std::nullopt);
    ASSERT_TRUE(result.initializationSegment);
    ASSERT_TRUE(result.mediaFragment);
    EXPECT_EQ(result.initializationSegment->generationID, "gen-1");
    EXPECT_EQ(result.initializationSegment->streamID, "stream-1");
    EXPECT_EQ(result.initializationSegment->data.size(), 634u + 10 + 4);
    EXPECT_EQ(result.mediaFragment->sequenceNumber, 1u);
    EXPECT_EQ(result.mediaFragment->baseMediaDecodeTime, 0u);
    EXPECT_EQ(result.mediaFragment->duration, 1'500u);
    EXPECT_TRUE(result.mediaFragment->isKeyframe);
    EXPECT_EQ(result.mediaFragment->samplePayloadBytes, 9);
    EXPECT_EQ(result.mediaFragment->data,
              Box::mediaFragment(1, 0, 1'500, true, Bytes{0, 0, 0, 5, 0x65, 0x88, 0x84, 0x00, 0x33}));
    const DisplayStreamFmp4RemuxResult next = append(pPacket(2, 16'666'667), std::nullopt);
    EXPECT_FALSE(next.initializationSegment);
    EXPECT_EQ(next.mediaFragment->sequenceNumber, 2u);
    EXPECT_FALSE(next.mediaFragment->isKeyframe);
}

TEST_F(Fmp4Remuxing, DurationsComeFromArrivalsThenTimestampsWithAFloorAndACap) {
    struct Step {
        std::optional<std::int64_t> arrival;
        std::int64_t timestamp;
        std::int64_t durationNs; // declared by the packet
        std::uint64_t decodeTime;
        std::uint32_t duration;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"arrivals",
         {{0, 0, 16'666'667, 0, 1'500},
          {20'000'000, 1, 16'666'667, 1'500, 1'800},
          {70'000'000, 2, 16'666'667, 3'300, 4'500}}},
        {"arrival stands still or runs back",
         {{100, 0, 16'666'667, 0, 1'500},
          {100, 1, 16'666'667, 1'500, 1'500},
          {50, 2, 16'666'667, 3'000, 1'500}}},
        {"three seconds capped at one",
         {{0, 0, 16'666'667, 0, 1'500}, {3'000'000'000, 1, 16'666'667, 1'500, 90'000}}},
        {"a declared duration above the cap wins",
         {{0, 0, 16'666'667, 0, 1'500}, {3'000'000'000, 1, 2'000'000'000, 1'500, 180'000}}},
        {"timestamps without arrivals",
         {{std::nullopt, 0, 16'666'667, 0, 1'500},
          {std::nullopt, 40'000'000, 16'666'667, 1'500, 3'600},
          {std::nullopt, 5'040'000'000, 16'666'667, 5'100, 90'000},
          {std::nullopt, 5'040'000'000, 16'666'667, 95'100, 1'500}}},
    };
    for (const Case& c : cases) {
        remuxer.reset();
        std::uint64_t sequence = 1;
        for (const Step& step : c.steps) {
            DisplayStreamPacket packet =
                sequence == 1 ? keyPacket(1, step.timestamp) : pPacket(sequence, step.timestamp);
            packet.durationNs = step.durationNs;
            const DisplayStreamFmp4RemuxResult result = append(packet, step.arrival);
            ASSERT_TRUE(result.mediaFragment) << c.name;
            EXPECT_EQ(result.mediaFragment->baseMediaDecodeTime, step.decodeTime)
                << c.name << " #" << sequence;
            EXPECT_EQ(result.mediaFragment->duration, step.duration) << c.name << " #" << sequence;
            ++sequence;
        }
    }
}

TEST_F(Fmp4Remuxing, KeyFramesResynchroniseAndOtherGapsFail) {
    EXPECT_TRUE(append(keyPacket(5, 0), 0).mediaFragment); // from the expected 1
    EXPECT_EQ(remuxer.snapshot().nextPacketSequence, 6u);
    const std::optional<E> repeat = remuxError([&] { append(pPacket(5, 1), 1); });
    EXPECT_EQ(repeat, E::sequenceGap(6, 5));
    EXPECT_EQ(remuxError([&] { append(pPacket(8, 1), 1); }), E::sequenceGap(6, 8));
    EXPECT_TRUE(append(pPacket(6, 10), 20'000'000).mediaFragment);
    // After a resynchronisation: the packet's own duration, the timeline continued.
    const DisplayStreamFmp4RemuxResult resync = append(keyPacket(20, 20), 5'000'000'000);
    EXPECT_EQ(resync.mediaFragment->duration, 1'500u);
    EXPECT_EQ(resync.mediaFragment->baseMediaDecodeTime, 1'500u + 1'800u);
    EXPECT_EQ(resync.mediaFragment->sequenceNumber, 3u);

    remuxer.reset();
    const std::optional<E> gap = remuxError([&] {
        DisplayStreamFmp4Remuxer fresh(1'000, 1'000);
        DisplayStreamPacket packet = keyPacket(5, 0);
        packet.isKeyframe = false;
        fresh.append(start, packet, "g", 0);
    });
    ASSERT_TRUE(gap);
    EXPECT_STREQ(gap->what(), "Display stream fMP4 packet sequence gap: expected 1, got 5.");
}

TEST_F(Fmp4Remuxing, PacketsBeforeParameterSetsOrWithoutSlicesAreConsumedQuietly) {
    EXPECT_EQ(append(pPacket(1, 0), 0), DisplayStreamFmp4RemuxResult{});
    EXPECT_EQ(append(fmp4Packet(2, Bytes{0, 0, 1, 0x06, 0x05, 0x01}, false, 1), 1),
              DisplayStreamFmp4RemuxResult{});
    EXPECT_FALSE(remuxer.snapshot().hasParameterSets);
    EXPECT_EQ(append(fmp4Packet(3, concat({testing::fakeSps, testing::fakePps}), false, 2), 2),
              DisplayStreamFmp4RemuxResult{});
    const DisplayStreamFmp4RemuxerSnapshot snapshot = remuxer.snapshot();
    EXPECT_TRUE(snapshot.hasParameterSets);
    EXPECT_EQ(snapshot.nextPacketSequence, 4u);
    EXPECT_EQ(snapshot.nextFragmentSequence, 1u);
    EXPECT_EQ(snapshot.retainedStateBytes, 10 + 4);
    const DisplayStreamFmp4RemuxResult first = append(pPacket(4, 3), 3);
    EXPECT_TRUE(first.initializationSegment);
    EXPECT_EQ(first.mediaFragment->sequenceNumber, 1u);
}

TEST_F(Fmp4Remuxing, ChangedParameterSetsNeedANewGeneration) {
    append(keyPacket(1, 0), 0);
    Bytes otherSps = testing::fakeSps;
    otherSps.back() ^= 1;
    const DisplayStreamPacket changed =
        fmp4Packet(2, concat({otherSps, testing::fakePps, testing::fakeIdr}), true, 1);
    const std::optional<E> error = remuxError([&] { append(changed, 1); });
    ASSERT_EQ(error, E::parameterSetsChangedRequiresReset());
    EXPECT_STREQ(
        error->what(),
        "Display stream fMP4 parameter sets changed; reset with a new generation before continuing.");
    const DisplayStreamFmp4RemuxResult renewed = append(changed, 1, "gen-2");
    EXPECT_TRUE(renewed.initializationSegment);
    EXPECT_EQ(renewed.mediaFragment->sequenceNumber, 1u);
    remuxer.reset();
    EXPECT_TRUE(append(changed, 1, "gen-2").initializationSegment);
}

TEST_F(Fmp4Remuxing, RefusesBadInputWithTheExactTexts) {
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string text;
    };
    DisplayStreamStart wide = fmp4Start(70'000, 1080);
    DisplayStreamPacket otherSession = keyPacket(1, 0);
    otherSession.sessionId = "session-2";
    DisplayStreamPacket early = keyPacket(1, 0);
    DisplayStreamStart later = start;
    later.startedAtNs = 500;
    const std::vector<Case> cases = {
        {"blank generation", [&] { remuxer.append(start, keyPacket(1, 0), " \n\t", 0); },
         "Display stream fMP4 generation id must be non-empty."},
        {"width", [&] { remuxer.append(wide, keyPacket(1, 0), "g", 0); },
         "Display stream fMP4 dimensions 70000x1080 are invalid."},
        {"session", [&] { remuxer.append(start, otherSession, "g", 0); },
         "Display stream fMP4 packet identity does not match the active stream."},
        {"before start", [&] { remuxer.append(later, early, "g", 0); },
         "Display stream fMP4 packet timestamp 0 is before stream start 500."},
    };
    for (const Case& c : cases) {
        remuxer.reset();
        const std::optional<E> error = remuxError(c.call);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->what(), c.text) << c.name;
    }
    remuxer.reset();
    append(keyPacket(1, 100), 0);
    const std::optional<E> backwards = remuxError([&] { append(pPacket(2, 99), 1); });
    EXPECT_EQ(backwards, E::nonMonotonicTimestamp(100, 99));
    EXPECT_STREQ(backwards->what(), "Display stream fMP4 packet timestamp moved backwards from 100 to 99.");
    EXPECT_TRUE(append(pPacket(2, 100), 1).mediaFragment); // equal passes
}

TEST_F(Fmp4Remuxing, GenerationIsTrimmedAndSizeBoundsAreInclusive) {
    const DisplayStreamFmp4RemuxResult result = append(keyPacket(1, 0), 0, " gen-1\n");
    EXPECT_EQ(result.mediaFragment->generationID, "gen-1");
    EXPECT_EQ(remuxer.snapshot().generationID, "gen-1");
    EXPECT_FALSE(append(pPacket(2, 1), 1, "gen-1").initializationSegment); // the same generation

    // The key frame's sample is 9 bytes, its initialization segment 648.
    DisplayStreamFmp4Remuxer exact(9, 648);
    EXPECT_TRUE(exact.append(start, keyPacket(1, 0), "g", 0).mediaFragment);
    DisplayStreamFmp4Remuxer small(8, 648);
    EXPECT_EQ(remuxError([&] { small.append(start, keyPacket(1, 0), "g", 0); }),
              E::fragmentPayloadExceedsBound(9, 8));
    DisplayStreamFmp4Remuxer tinyInit(9, 647);
    EXPECT_EQ(remuxError([&] { tinyInit.append(start, keyPacket(1, 0), "g", 0); }),
              E::initializationSegmentExceedsBound(648, 647));
    // A failure before the commit: the next attempt again brings the segment.
    EXPECT_EQ(tinyInit.snapshot().nextFragmentSequence, 1u);
    DisplayStreamFmp4Remuxer floor(0, -5);
    EXPECT_EQ(floor.snapshot().maxFragmentPayloadBytes, 1);
}

TEST_F(Fmp4Remuxing, ACommitPastTheEndOfACounterThrowsAndChangesNothing) {
    struct Case {
        const char* name;
        std::uint64_t nextPacket;
        std::uint64_t nextFragment;
        std::int64_t timeline;
        bool firstSucceeds; // the last number in range is still used
    };
    const std::vector<Case> cases = {
        {"fragment number", 2, 4'294'967'295ULL, 0, true},
        {"packet sequence", UINT64_MAX, 2, 0, true},
        {"timeline", 2, 2, INT64_MAX - 20'000'000, false},
    };
    for (const Case& c : cases) {
        remuxer.reset();
        append(keyPacket(1, 0), 0);
        remuxer.setCountersForTesting(c.nextPacket, c.nextFragment, c.timeline);
        std::uint64_t sequence = c.nextPacket;
        if (c.firstSucceeds) {
            const DisplayStreamFmp4RemuxResult last = append(pPacket(sequence, 10), 10);
            ASSERT_TRUE(last.mediaFragment) << c.name;
            EXPECT_EQ(last.mediaFragment->sequenceNumber,
                      std::uint32_t(std::min<std::uint64_t>(c.nextFragment, UINT32_MAX)))
                << c.name;
            sequence = sequence == UINT64_MAX ? UINT64_MAX : sequence + 1;
        }
        const DisplayStreamFmp4RemuxerSnapshot before = remuxer.snapshot();
        EXPECT_EQ(remuxError([&] { append(pPacket(sequence, 40'000'000), 40'000'000); }),
                  E::countersExhausted())
            << c.name;
        EXPECT_EQ(remuxer.snapshot(), before) << c.name;
        // A new generation starts the counters again.
        EXPECT_EQ(append(keyPacket(1, 0), 0, "next").mediaFragment->sequenceNumber, 1u) << c.name;
    }
}

// ---- an independent reader ----

TEST(DisplayStreamFmp4IndependentCheck, FfprobeReadsTheRemuxedStreamAsRemuxed) {
    const std::vector<EncodedH264AnnexBFrame>& frames = testing::encoded1080p60();
    const std::vector<DisplayStreamPacket> packets = testing::packetsOf(frames);
    DisplayStreamFmp4Remuxer remuxer(DisplayStreamFmp4Remuxer::defaultMaxFragmentPayloadBytes,
                                     DisplayStreamFmp4Remuxer::defaultMaxInitializationSegmentBytes);
    const DisplayStreamStart start = fmp4Start();
    testing::TemporaryFolder folder;
    const auto path = folder.path() / "stream.mp4";
    std::ofstream file(path, std::ios::binary);
    std::vector<DisplayStreamFmp4MediaFragment> fragments;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        // Arrivals 20 ms apart for the first half, then timestamps only.
        const std::optional<std::int64_t> arrival =
            i < 60 ? std::optional<std::int64_t>(std::int64_t(i) * 20'000'000) : std::nullopt;
        DisplayStreamFmp4RemuxResult result = remuxer.append(start, packets[i], "gen", arrival);
        if (result.initializationSegment) {
            file.write(reinterpret_cast<const char*>(result.initializationSegment->data.data()),
                       static_cast<std::streamsize>(result.initializationSegment->data.size()));
        }
        ASSERT_TRUE(result.mediaFragment);
        file.write(reinterpret_cast<const char*>(result.mediaFragment->data.data()),
                   static_cast<std::streamsize>(result.mediaFragment->data.size()));
        fragments.push_back(std::move(*result.mediaFragment));
    }
    file.close();

    const std::string streams = testing::runCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                                    "stream=codec_name,width,height,time_base -of json '" +
                                                    path.string() + "'");
    ASSERT_FALSE(streams.empty()) << "ffprobe must be installed (scripts/install-deps)";
    const nlohmann::json stream = nlohmann::json::parse(streams)["streams"][0];
    EXPECT_EQ(stream["codec_name"], "h264");
    EXPECT_EQ(stream["width"], 1920);
    EXPECT_EQ(stream["height"], 1080);
    EXPECT_EQ(stream["time_base"], "1/90000");

    const nlohmann::json probed = nlohmann::json::parse(
        testing::runCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts,flags -of json '" +
                            path.string() + "'"))["packets"];
    ASSERT_EQ(probed.size(), fragments.size());
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        EXPECT_EQ(probed[i]["pts"].get<std::uint64_t>(), fragments[i].baseMediaDecodeTime) << i;
        // The demuxer guesses packet durations from the frame rate; the sample
        // durations show in the decode times instead (the timeline is kept in
        // nanoseconds, so a step may differ from a duration by one tick).
        if (i + 1 < fragments.size()) {
            const auto step = static_cast<std::int64_t>(probed[i + 1]["pts"].get<std::uint64_t>() -
                                                        probed[i]["pts"].get<std::uint64_t>());
            EXPECT_LE(std::abs(step - static_cast<std::int64_t>(fragments[i].duration)), 1) << i;
        }
        EXPECT_EQ(probed[i]["flags"].get<std::string>().front() == 'K', fragments[i].isKeyframe) << i;
    }
    EXPECT_TRUE(fragments[0].isKeyframe);
    EXPECT_TRUE(fragments[60].isKeyframe);
    EXPECT_EQ(fragments[1].duration, 1'800u); // 20 ms at 90 kHz

    // The box nesting as ffprobe's own trace reads it.
    const std::string trace = testing::runCommand("ffprobe -v trace '" + path.string() +
                                                  "' 2>&1 | grep -o \"type:'[a-z ]*'\" | head -40");
    const std::string expectedFragment =
        "type:'moof'\ntype:'mfhd'\ntype:'traf'\ntype:'tfhd'\ntype:'tfdt'\ntype:'trun'\ntype:'mdat'\n";
    EXPECT_NE(trace.find(expectedFragment), std::string::npos) << trace;
}

} // namespace
} // namespace display_stream_fmp4_remuxer_tests
} // namespace quandrel
