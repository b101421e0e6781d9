#include "Core/Display/DisplayStreamContractCore.hpp"
#include "Core/Display/DisplayStreamPacketQueue.hpp"
#include "CoreTests/Display/DisplayStreamTestSupport.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quandrel {
namespace display_stream_packet_queue_tests {
namespace {

using testing::idrPayload;
using testing::sampleFrame;
using Policy = DisplayStreamPacketQueueOverflowPolicy;
using QueueError = DisplayStreamPacketQueueError;

EncodedH264AnnexBFrame key(std::int64_t pts = 0) {
    return sampleFrame(true, pts);
}
EncodedH264AnnexBFrame delta(std::int64_t pts = 0) {
    return sampleFrame(false, pts, Bytes{0, 0, 0, 1, 0x41, 0x9A, 0x22});
}

DisplayStreamCursorSample cursorSample(std::string appearance = "arrow", double x = 0.5) {
    DisplayStreamCursorSample sample;
    sample.timestampNs = 10;
    sample.visible = true;
    sample.normalizedX = x;
    sample.normalizedY = 0.5;
    sample.imageWidthPoints = 16;
    sample.imageHeightPoints = 16;
    sample.appearanceId = std::move(appearance);
    sample.kind = "image";
    sample.imagePngBase64 = platform::base64Encode(Bytes{0x89, 'P', 'N', 'G'});
    return sample;
}

std::shared_ptr<DisplayStreamPacketQueue>
makeQueue(std::int64_t capacity = 3, Policy policy = Policy::resyncAtNextKeyframe, std::int64_t offset = 0) {
    return std::make_shared<DisplayStreamPacketQueue>("session-1", "stream-1", offset, capacity, policy);
}

// "p" for a packet, "c" for a cursor frame.
std::string kindOf(const DisplayStreamQueueOutput& output) {
    return std::holds_alternative<DisplayStreamPacket>(output) ? "p" : "c";
}

TEST(DisplayStreamPacketQueue, CapacityBelowOneActsAsOne) {
    for (std::int64_t capacity : {0, -3}) {
        auto queue = makeQueue(capacity, Policy::dropIncoming);
        EXPECT_TRUE(queue->append(key()));
        EXPECT_FALSE(queue->append(delta()));
        EXPECT_EQ(queue->telemetry().dropped, 1);
    }
}

TEST(DisplayStreamPacketQueue, ResyncDropsEverythingUntilTheNextKeyframe) {
    auto queue = makeQueue(3, Policy::resyncAtNextKeyframe);
    EXPECT_FALSE(queue->append(delta())); // before any keyframe
    EXPECT_TRUE(queue->append(key()));
    EXPECT_EQ(queue->telemetry().dropped, 1); // the keyframe emptied nothing
    EXPECT_TRUE(queue->append(delta()));
    EXPECT_TRUE(queue->append(delta()));
    EXPECT_FALSE(queue->append(delta()));
    auto t = queue->telemetry();
    EXPECT_EQ(t.dropped, 1 + 4);
    EXPECT_EQ(t.congestionResyncs, 1);
    EXPECT_EQ(t.queued, 0);
    EXPECT_FALSE(queue->append(delta()));
    EXPECT_EQ(queue->telemetry().dropped, 6);
    EXPECT_TRUE(queue->append(key()));
    EXPECT_TRUE(queue->append(delta()));
    // A keyframe with two frames queued empties them.
    EXPECT_TRUE(queue->append(key()));
    t = queue->telemetry();
    EXPECT_EQ(t.dropped, 8);
    EXPECT_EQ(t.queued, 1);
}

// The producer hears of a resync once, from the frame that overflowed: the deltas
// dropped after it and the frames of a queue that only drops ask for nothing.
TEST(DisplayStreamPacketQueue, AResyncIsReportedOnceByTheFrameThatOverflowed) {
    int resyncs = 0;
    const auto append = [&](DisplayStreamPacketQueue& queue, EncodedH264AnnexBFrame frame) {
        return queue.append(std::move(frame), [&] { ++resyncs; });
    };
    auto queue = makeQueue(2, Policy::resyncAtNextKeyframe);
    EXPECT_FALSE(append(*queue, delta())); // before any keyframe: dropped, no resync
    EXPECT_EQ(resyncs, 0);
    for (int round = 1; round <= 2; ++round) {
        EXPECT_TRUE(append(*queue, key()));
        EXPECT_TRUE(append(*queue, delta()));
        EXPECT_EQ(resyncs, round - 1);
        EXPECT_FALSE(append(*queue, delta())); // overflows
        EXPECT_EQ(resyncs, round);
        EXPECT_FALSE(append(*queue, delta()));
        EXPECT_FALSE(append(*queue, delta()));
        EXPECT_EQ(resyncs, round) << "the dropped deltas wait for the keyframe already asked for";
    }
    EXPECT_EQ(queue->telemetry().congestionResyncs, 2);

    auto dropping = makeQueue(1, Policy::dropIncoming);
    EXPECT_TRUE(append(*dropping, key()));
    EXPECT_FALSE(append(*dropping, delta()));
    EXPECT_EQ(resyncs, 2);
}

TEST(DisplayStreamPacketQueue, DropIncomingKeepsWhatIsQueued) {
    auto queue = makeQueue(3, Policy::dropIncoming);
    ASSERT_TRUE(queue->append(key()));
    ASSERT_TRUE(queue->append(delta()));
    ASSERT_TRUE(queue->append(delta()));
    EXPECT_FALSE(queue->append(delta()));
    auto t = queue->telemetry();
    EXPECT_EQ(t.dropped, 1);
    EXPECT_EQ(t.queued, 3);
    EXPECT_EQ(t.congestionResyncs, 0);
    ASSERT_TRUE(queue->nextOutput(1.0));
    EXPECT_TRUE(queue->append(delta()));
}

TEST(DisplayStreamPacketQueue, CursorFramesInterleaveWithWaitingPackets) {
    auto queue = makeQueue(8);
    queue->append(key());
    for (int i = 0; i < 5; ++i) {
        queue->append(delta());
    }
    std::string order;
    std::uint64_t expectedCursorSequence = 1;
    for (int i = 0; i < 9; ++i) {
        queue->publishCursor(cursorSample("arrow", 0.1 * i));
        const auto output = queue->nextOutput(1.0);
        ASSERT_TRUE(output);
        order += kindOf(*output);
        if (const auto* cursor = std::get_if<DisplayStreamCursor>(&*output)) {
            EXPECT_EQ(cursor->sequence, expectedCursorSequence++);
        }
    }
    EXPECT_EQ(order, "ccpccpccp");
}

TEST(DisplayStreamPacketQueue, OnlyTheNewestSampleAndRepeatedAppearanceWithoutImage) {
    auto queue = makeQueue();
    queue->publishCursor(cursorSample("arrow", 0.1));
    queue->publishCursor(cursorSample("arrow", 0.2));
    auto first = std::get<DisplayStreamCursor>(*queue->nextOutput(1.0));
    EXPECT_EQ(first.normalizedX, 0.2);
    EXPECT_TRUE(first.imagePngBase64);
    queue->publishCursor(cursorSample("arrow", 0.3));
    auto second = std::get<DisplayStreamCursor>(*queue->nextOutput(1.0));
    EXPECT_FALSE(second.imagePngBase64);
    EXPECT_EQ(second.sequence, 2u);
    queue->publishCursor(cursorSample("ibeam", 0.3));
    EXPECT_TRUE(std::get<DisplayStreamCursor>(*queue->nextOutput(1.0)).imagePngBase64);

    auto invalid = cursorSample();
    invalid.normalizedX = 2;
    EXPECT_THROW(queue->publishCursor(invalid), DisplayStreamContractError);
}

TEST(DisplayStreamPacketQueue, EndsAfterTheQueuedFrames) {
    auto finished = makeQueue();
    finished->append(key());
    finished->append(delta());
    finished->publishCursor(cursorSample());
    finished->finish("user_stop");
    EXPECT_EQ(kindOf(*finished->nextOutput(1.0)), "p"); // the cursor slot was emptied
    EXPECT_EQ(kindOf(*finished->nextOutput(1.0)), "p");
    EXPECT_FALSE(finished->nextOutput(1.0));
    EXPECT_FALSE(finished->nextOutput(1.0));
    EXPECT_EQ(finished->stopReason("end_of_stream"), "user_stop");
    EXPECT_THROW(finished->append(key()), QueueError);
    EXPECT_THROW(finished->publishCursor(cursorSample()), QueueError);

    auto failed = makeQueue();
    failed->append(key());
    failed->append(delta());
    failed->fail(std::runtime_error("capture stopped"));
    failed->finish("user_stop"); // ignored: already terminal
    EXPECT_TRUE(failed->next(1.0));
    EXPECT_TRUE(failed->next(1.0));
    try {
        failed->nextOutput(1.0);
        FAIL();
    } catch (const QueueError& e) {
        EXPECT_EQ(e, QueueError::producerFailed("capture stopped"));
        EXPECT_STREQ(e.what(), "The display.stream producer failed: capture stopped");
    }
    EXPECT_EQ(failed->stopReason("end_of_stream"), "error");
    EXPECT_EQ(makeQueue()->stopReason("end_of_stream"), "end_of_stream");
}

TEST(DisplayStreamPacketQueue, TimesOutAtTheDeadline) {
    EXPECT_STREQ(QueueError::timedOut(0.5).what(),
                 "Timed out after 0.5 seconds waiting for a display.stream packet.");
    EXPECT_STREQ(QueueError::timedOut(12).what(),
                 "Timed out after 12.0 seconds waiting for a display.stream packet.");
    auto queue = makeQueue();
    const auto started = std::chrono::steady_clock::now();
    try {
        queue->nextOutput(0.05);
        FAIL();
    } catch (const QueueError& e) {
        EXPECT_EQ(e, QueueError::timedOut(0.05));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    queue->publishCursor(cursorSample());
    EXPECT_THROW(queue->next(0.01), QueueError); // a cursor never ends a packet-only wait
}

TEST(DisplayStreamPacketQueue, AWaitingConsumerWakesForAFrame) {
    auto queue = makeQueue();
    std::thread producer([queue] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue->markProducerAlive(1, true); // wakes, but does not end the wait
        queue->append(key(5));
    });
    const auto output = queue->nextOutput(5.0);
    producer.join();
    ASSERT_TRUE(output);
    EXPECT_EQ(std::get<DisplayStreamPacket>(*output).timestampNs, 5);
    EXPECT_FALSE(queue->isProducerDeclaredIdle()); // the append was activity
}

TEST(DisplayStreamPacketQueue, AJoiningReceiverStartsOnTheNewestKeyframe) {
    auto queue = makeQueue(4);
    EXPECT_FALSE(queue->joinReceiver()); // no keyframe yet
    queue->append(key(1));
    queue->append(delta(2));
    // A keyframe still queued is the join, and what waits behind it follows.
    const auto first = queue->joinReceiver();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isKeyframe);
    EXPECT_EQ(first->sequence, 1u);
    EXPECT_EQ(queue->next(1.0)->timestampNs, 2);

    // Everything sent (perhaps on a link that stalled): the next receiver gets the last
    // keyframe again and every delta since it, so its picture is the newest one; what
    // is appended meanwhile follows them.
    const auto again = queue->joinReceiver();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isKeyframe);
    EXPECT_EQ(again->timestampNs, 1);
    EXPECT_EQ(again->sequence, 3u);
    EXPECT_TRUE(queue->append(delta(3)));
    EXPECT_EQ(queue->telemetry().queued, 2);
    const auto replayed = queue->next(1.0);
    EXPECT_EQ(replayed->timestampNs, 2);
    EXPECT_EQ(replayed->sequence, 4u);
    EXPECT_EQ(queue->next(1.0)->timestampNs, 3);

    // Joining behind waiting deltas: the keyframe, the one sent, then those waiting.
    queue->append(key(4));
    queue->append(delta(5));
    queue->append(delta(6));
    EXPECT_EQ(queue->next(1.0)->timestampNs, 4);
    EXPECT_EQ(queue->next(1.0)->timestampNs, 5);
    const auto behind = queue->joinReceiver();
    ASSERT_TRUE(behind);
    EXPECT_EQ(behind->timestampNs, 4);
    EXPECT_EQ(queue->next(1.0)->timestampNs, 5);
    // A second join before the first one's replay was sent starts it afresh.
    EXPECT_EQ(queue->joinReceiver()->timestampNs, 4);
    EXPECT_EQ(queue->next(1.0)->timestampNs, 5);
    EXPECT_EQ(queue->next(1.0)->timestampNs, 6);
    EXPECT_EQ(queue->telemetry().queued, 0);
    // A new keyframe supersedes a replay not yet sent.
    EXPECT_EQ(queue->joinReceiver()->timestampNs, 4);
    queue->append(key(7));
    EXPECT_EQ(queue->next(1.0)->timestampNs, 7);
    EXPECT_EQ(queue->telemetry().queued, 0);

    queue->finish("user_stop");
    EXPECT_FALSE(queue->joinReceiver());
}

// Where a receiver could not rebuild the newest picture from the keyframe up (a delta
// was dropped, or the deltas outgrow the replay's room), it gets the keyframe alone
// and waits for the next one, as the deltas after the gap would show damage.
TEST(DisplayStreamPacketQueue, ABrokenChainJoinsOnTheKeyframeAloneAndWaitsForTheNext) {
    struct Case {
        const char* name;
        std::size_t deltaBytes;
        std::size_t deltas;
        bool sentEach; // each delta is taken before the next comes
    };
    constexpr std::size_t mebibyte = 1'048'576; // the largest packet
    const Case cases[] = {
        {"a delta dropped on a full queue", 7, 3, false},
        {"past the replay's room", mebibyte, DisplayStreamPacketQueue::replayByteLimit / mebibyte + 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto queue = makeQueue(2, Policy::dropIncoming);
        queue->append(key(1));
        EXPECT_EQ(queue->next(1.0)->timestampNs, 1);
        for (std::size_t i = 0; i < c.deltas; ++i) {
            queue->append(sampleFrame(false, 2 + std::int64_t(i), idrPayload(c.deltaBytes)));
            if (c.sentEach) {
                queue->next(1.0);
            }
        }
        while (queue->telemetry().queued > 0) {
            queue->next(1.0);
        }
        const auto joined = queue->joinReceiver();
        ASSERT_TRUE(joined);
        EXPECT_EQ(joined->timestampNs, 1);
        EXPECT_EQ(queue->telemetry().queued, 0);
        EXPECT_FALSE(queue->append(delta(10)));
        EXPECT_TRUE(queue->append(key(11)));
    }
}

TEST(DisplayStreamPacketQueue, SequencesStayGapFreeAcrossAFailingFrame) {
    auto queue = makeQueue(4, Policy::resyncAtNextKeyframe, 1'000);
    queue->append(key(0));
    auto broken = delta();
    broken.payload = Bytes{1, 2, 3, 4, 5};
    queue->append(broken);
    queue->append(delta(10));
    EXPECT_EQ(queue->next(1.0)->timestampNs, 1'000);
    EXPECT_THROW(queue->next(1.0), DisplayStreamContractError);
    const auto after = queue->next(1.0);
    EXPECT_EQ(after->sequence, 2u);
    EXPECT_EQ(after->timestampNs, 1'010);
}

TEST(DisplayStreamPacketQueue, ProducerActivityAndTelemetry) {
    auto queue = makeQueue();
    EXPECT_FALSE(queue->producerActivityAge(5));
    queue->markProducerAlive(2'000'000'000, true);
    EXPECT_TRUE(queue->isProducerDeclaredIdle());
    EXPECT_EQ(queue->producerActivityAge(3'500'000'000), 1.5);
    EXPECT_EQ(queue->producerActivityAge(1), 0.0);
    queue->clearProducerIdle();
    EXPECT_FALSE(queue->isProducerDeclaredIdle());

    auto frame = key();
    frame.sourceCaptureGeneration = 7;
    frame.sourceCaptureTimestampNs = 100;
    frame.sourceEncodeSubmittedTimestampNs = 150;
    frame.encodedOutputTimestampNs = 400;
    queue->append(frame);
    queue->next(1.0);
    queue->joinReceiver(); // the same capture again
    queue->append(key());
    queue->next(1.0);
    const auto t = queue->telemetry();
    EXPECT_EQ(t.nextSequence, 4u);
    EXPECT_EQ(t.distinctCaptureGenerations, 1u);
    EXPECT_EQ(t.reusedCaptureGenerations, 1u);
    EXPECT_EQ(t.unclassifiedCaptureGenerations, 1u);
    EXPECT_EQ(t.captureToEncodeOutput, (DisplayStreamDurationSnapshot{1, 300, 300, 0}));
    EXPECT_EQ(t.encodeSubmissionToOutput, (DisplayStreamDurationSnapshot{1, 250, 250, 0}));
    EXPECT_EQ(t.queueWait.observationCount, 3u);
    EXPECT_EQ(t.packetBuild.observationCount, 3u);

    queue->finish("user_stop");
    const auto before = queue->producerActivityAge(9'000'000'000);
    queue->markProducerAlive(9'000'000'000, true); // ignored once terminal
    EXPECT_EQ(queue->producerActivityAge(9'000'000'000), before);
    EXPECT_FALSE(queue->isProducerDeclaredIdle());
}

TEST(DisplayStreamDurationAccumulator, SaturatesAndCountsOverBudget) {
    DisplayStreamDurationAccumulator a;
    a.record(10, 5);
    a.record(3, 5);
    EXPECT_EQ(a.snapshot(), (DisplayStreamDurationSnapshot{2, 13, 10, 1}));
    EXPECT_EQ(a.snapshot().averageNanoseconds(), 6u);
    a.totalNanoseconds = UINT64_MAX - 1;
    a.observationCount = UINT64_MAX;
    a.record(5);
    EXPECT_EQ(a.totalNanoseconds, UINT64_MAX);
    EXPECT_EQ(a.observationCount, UINT64_MAX);
    EXPECT_EQ(DisplayStreamDurationSnapshot{}.averageNanoseconds(), 0u);
}

} // namespace
} // namespace display_stream_packet_queue_tests
} // namespace quandrel
