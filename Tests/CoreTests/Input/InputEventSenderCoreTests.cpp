#include "Core/Input/InputEventSenderCore.hpp"
#include "Platform/Json/Json.hpp"
#include "HarnessKit/Input/InputEventSmoke.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

namespace quandrel {
namespace input_event_sender_core_tests {
namespace {

using Error = InputEventSenderError;

InputEvent eventWith(std::uint64_t id, std::int64_t timestampNs = 1'000) {
    InputEvent event;
    event.type = "input.event";
    event.sessionId = "session-001";
    event.eventId = id;
    event.source = InputEventSource::mouse;
    event.phase = InputEventPhase::moved;
    event.x = 0.5;
    event.y = 0.5;
    event.timestampNs = timestampNs;
    return event;
}

std::optional<Error> failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

TEST(InputEventSenderCore, FieldRulesInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::function<void(InputEvent&)> change;
        std::optional<Error> error;
    };
    const std::vector<Case> cases = {
        {[](auto& e) { e.x = 0; e.y = 1; }, std::nullopt},
        {[](auto& e) { e.x = 1; e.y = 0; }, std::nullopt},
        {[](auto& e) { e.pressure = 0; e.altitude = -40; e.azimuth = 99; }, std::nullopt},
        {[](auto& e) { e.timestampNs = 0; }, std::nullopt},
        {[](auto& e) { e.sessionId = " session "; }, std::nullopt},
        {[](auto& e) { e.type = "Input.Event"; e.sessionId = ""; }, Error::unsupportedType("Input.Event")},
        {[](auto& e) { e.sessionId = "  \n"; e.x = 2; }, Error::missingSessionId()},
        {[](auto& e) { e.x = 1.0000001; e.y = 1.5; e.pressure = -1; }, Error::invalidCoordinate(1.0000001, 1.5)},
        {[&](auto& e) { e.x = nan; }, Error::invalidCoordinate(nan, 0.5)},
        {[](auto& e) { e.y = -0.1; }, Error::invalidCoordinate(0.5, -0.1)},
        {[](auto& e) { e.pressure = -0.1; }, Error::invalidPressure(-0.1)},
        {[](auto& e) { e.timestampNs = -1; }, Error::invalidTimestamp(-1)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto event = eventWith(1);
        cases[i].change(event);
        EXPECT_EQ(failure([&] { InputEventSenderCore::validate(event); }), cases[i].error) << "case " << i;
    }
    EXPECT_STREQ(Error::invalidCoordinate(1, 1.5).what(), "InputEvent x and y must be normalized between 0 and 1: x=1.0, y=1.5");
    EXPECT_STREQ(Error::nonMonotonicEventId(5, 5).what(), "InputEvent event_id must be monotonic: current=5, previous=5");
    EXPECT_STREQ(Error::invalidPressure(-0.1).what(), "InputEvent pressure cannot be negative: -0.1");
}

TEST(InputEventSenderCore, IdentifiersStrictlyIncrease) {
    InputEventSenderCore sender;
    EXPECT_NO_THROW(sender.encode(eventWith(0)));
    InputEventSenderCore five;
    five.encode(eventWith(5));
    EXPECT_EQ(failure([&] { five.encode(eventWith(5)); }), Error::nonMonotonicEventId(5, 5));
    EXPECT_EQ(failure([&] { five.encode(eventWith(4)); }), Error::nonMonotonicEventId(4, 5));
    EXPECT_EQ(five.lastEventId(), 5u);

    InputEventSenderCore stream;
    EXPECT_EQ(failure([&] { stream.encodeStream({eventWith(1), eventWith(2), eventWith(2)}); }),
              Error::nonMonotonicEventId(2, 2));
    EXPECT_EQ(stream.lastEventId(), 2u);
    EXPECT_EQ(failure([&] { stream.encode(eventWith(2)); }), Error::nonMonotonicEventId(2, 2));
    EXPECT_NO_THROW(stream.encode(eventWith(3)));
    EXPECT_TRUE(stream.encodeStream({}).empty());
    EXPECT_EQ(stream.lastEventId(), 3u);
}

TEST(InputEventSenderCore, WritesSortedCompactJsonWithoutAbsentOptionals) {
    InputEventSenderCore sender;
    const auto events = InputEventSampleStream::deterministicEvents("session/001");
    const std::string first = stringOf(sender.encode(events[0]));
    EXPECT_EQ(first, "{\"event_id\":1,\"phase\":\"began\",\"session_id\":\"session\\/001\",\"source\":\"touch\","
                     "\"timestamp_ns\":1000000,\"type\":\"input.event\",\"x\":0.1,\"y\":0.2}");
    const std::string second = stringOf(sender.encode(events[1]));
    EXPECT_LT(second.find("\"altitude\""), second.find("\"azimuth\""));
    EXPECT_LT(second.find("\"phase\""), second.find("\"pressure\""));

    auto bad = eventWith(9);
    bad.altitude = std::numeric_limits<double>::infinity();
    EXPECT_THROW(sender.encode(bad), platform::JsonWriteError);
    EXPECT_EQ(sender.lastEventId(), 9u); // taken before writing failed
}

TEST(InputEventDiagnostics, RecordsLatencyOrderAndCounts) {
    EXPECT_EQ(failure([] { InputEventDiagnosticsAccumulator(" "); }), Error::missingSessionId());
    InputEventDiagnosticsAccumulator accumulator("session-001");
    const auto empty = accumulator.snapshot();
    EXPECT_EQ(empty.eventCount, 0);
    EXPECT_EQ(empty.averageLatencyUs, 0.0);
    EXPECT_EQ(empty.p95LatencyUs, 0);
    EXPECT_FALSE(empty.lastEventId);
    EXPECT_TRUE(empty.countBySource.empty());

    EXPECT_EQ(accumulator.record(eventWith(1, 1'000), 1'000).lastLatencyUs, 0);
    EXPECT_EQ(accumulator.record(eventWith(3, 1'000), 1'999).lastLatencyUs, 0);
    EXPECT_EQ(accumulator.record(eventWith(2, 1'000), 2'999).lastLatencyUs, 1);
    const auto s = accumulator.record(eventWith(3, 1'000), 1'000);
    EXPECT_EQ(s.outOfOrderCount, 2);
    EXPECT_EQ(s.highestEventId, 3u);
    EXPECT_EQ(s.lastEventId, 3u);
    EXPECT_EQ(s.eventCount, 4);
    EXPECT_EQ(s.countBySource.at(InputEventSource::mouse), 4);

    auto other = eventWith(4);
    other.sessionId = "session-002";
    EXPECT_EQ(failure([&] { accumulator.record(other, 5'000); }), Error::sessionMismatch("session-001", "session-002"));
    EXPECT_EQ(failure([&] { accumulator.record(eventWith(4, 5'000), 4'999); }), Error::receiveTimestampBeforeEvent(4));
    EXPECT_EQ(accumulator.snapshot(), s);
}

TEST(InputEventDiagnostics, AverageAndPercentile) {
    const auto snapshotOf = [](const std::vector<std::int64_t>& latenciesUs) {
        InputEventDiagnosticsAccumulator accumulator("session-001");
        std::uint64_t id = 0;
        for (const auto latency : latenciesUs) {
            accumulator.record(eventWith(++id, 0), latency * 1'000);
        }
        return accumulator.snapshot();
    };
    const auto three = snapshotOf({10, 20, 30});
    EXPECT_EQ(three.averageLatencyUs, 20.0);
    EXPECT_EQ(three.p95LatencyUs, 30);
    std::vector<std::int64_t> twenty(20);
    std::iota(twenty.begin(), twenty.end(), 1);
    std::shuffle(twenty.begin(), twenty.end(), std::mt19937(7));
    EXPECT_EQ(snapshotOf(twenty).p95LatencyUs, 19);
    std::vector<std::int64_t> hundred(100);
    std::iota(hundred.begin(), hundred.end(), 1);
    std::shuffle(hundred.begin(), hundred.end(), std::mt19937(8));
    EXPECT_EQ(snapshotOf(hundred).p95LatencyUs, 95);
}

// Below the window the percentile equals a full sort of every latency; beyond it,
// a full sort of the newest window. The average always covers every event, and
// huge latencies do not overflow it.
TEST(InputEventDiagnostics, PercentileOverTheNewestWindowMatchesASort) {
    constexpr std::size_t window = InputEventDiagnosticsAccumulator::latencyWindow;
    InputEventDiagnosticsAccumulator accumulator("session-001");
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int64_t> latency(0, 500); // many duplicates
    std::vector<std::int64_t> all;
    long double sum = 0;
    const auto expectedP95 = [&](std::size_t newest) {
        std::vector<std::int64_t> kept(all.end() - static_cast<std::ptrdiff_t>(newest), all.end());
        std::sort(kept.begin(), kept.end());
        const auto k = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(kept.size())));
        return kept[k - 1];
    };
    for (std::uint64_t id = 1; id <= window + 1'500; ++id) {
        const std::int64_t value = latency(random);
        all.push_back(value);
        sum += static_cast<long double>(value);
        const auto s = accumulator.record(eventWith(id, 0), value * 1'000);
        if (id % 97 == 0 || id == window || id == window + 1) {
            ASSERT_EQ(s.p95LatencyUs, expectedP95(std::min<std::size_t>(all.size(), window))) << id;
        }
    }
    const auto s = accumulator.snapshot();
    EXPECT_EQ(s.eventCount, static_cast<std::int64_t>(window + 1'500));
    EXPECT_DOUBLE_EQ(s.averageLatencyUs, static_cast<double>(sum / static_cast<long double>(all.size())));

    InputEventDiagnosticsAccumulator huge("session-001");
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    for (std::uint64_t id = 1; id <= 1'100; ++id) {
        huge.record(eventWith(id, 0), max); // about 9.2e15 us each: 1,100 of them pass 2^63
    }
    EXPECT_DOUBLE_EQ(huge.snapshot().averageLatencyUs, static_cast<double>(max / 1'000));
}

TEST(InputEventReplay, PlansCutEventsIntoBatches) {
    const auto events = [](std::size_t count) {
        std::vector<InputEvent> list;
        for (std::size_t i = 1; i <= count; ++i) {
            list.push_back(eventWith(i));
        }
        return list;
    };
    const auto replayFailure = [](const std::function<void()>& call) -> std::optional<InputEventReplayError> {
        try {
            call();
        } catch (const InputEventReplayError& error) {
            return error;
        }
        return std::nullopt;
    };
    EXPECT_EQ(replayFailure([&] { InputEventReplayPlan("s", events(3), {1}, 0); }),
              InputEventReplayError::invalidBatchSize(0));
    EXPECT_EQ(replayFailure([&] { InputEventReplayPlan("s", events(3), {1, 2}, 2); }),
              InputEventReplayError::timestampCountMismatch(3, 2));
    EXPECT_STREQ(InputEventReplayError::timestampCountMismatch(3, 2).what(),
                 "InputEventReplay requires one receive timestamp per event: events=3, receive_timestamps=2");
    const InputEventReplayPlan five("s", events(5), {1, 2, 3, 4, 5}, 2);
    ASSERT_EQ(five.batches.size(), 3u);
    EXPECT_EQ(five.batches[2].index, 3);
    EXPECT_EQ(five.batches[2].events.size(), 1u);
    EXPECT_EQ(InputEventReplayPlan("s", events(3), {1, 2, 3}, 10).batches.size(), 1u);
    EXPECT_TRUE(InputEventReplayPlan("s", {}, {}, 1).batches.empty());
}

TEST(InputEventReplay, ErrorsAbortTheWholeReplay) {
    InputEventReplayPlan restart("session-001", {eventWith(1), eventWith(2), eventWith(1)}, {2'000, 2'000, 2'000}, 2);
    EXPECT_EQ(failure([&] { InputEventReplayCore().replay(restart); }), Error::nonMonotonicEventId(1, 2));
    InputEventReplayPlan otherSession("session-002", {eventWith(1)}, {2'000}, 1);
    EXPECT_EQ(failure([&] { InputEventReplayCore().replay(otherSession); }),
              Error::sessionMismatch("session-002", "session-001"));
}

TEST(InputEventReplay, SelfChecksReplayTheSample) {
    const auto replay = InputEventReplaySmoke::run();
    ASSERT_EQ(replay.batchCount(), 2u);
    EXPECT_EQ(replay.plan.batches[0].index, 1);
    EXPECT_EQ(replay.plan.batches[0].events.size(), 2u);
    EXPECT_EQ(replay.plan.batches[1].events.size(), 1u);
    EXPECT_EQ(replay.replayedEventCount(), 3u);
    EXPECT_EQ(replay.decodedEvents, InputEventSampleStream::deterministicEvents("session-001"));
    const auto& s = replay.snapshot;
    EXPECT_EQ(s.eventCount, 3);
    EXPECT_EQ(s.lastEventId, 3u);
    EXPECT_EQ(s.highestEventId, 3u);
    EXPECT_EQ(s.lastSource, InputEventSource::pencil);
    EXPECT_EQ(s.lastPhase, InputEventPhase::ended);
    EXPECT_EQ(s.lastX, 0.5);
    EXPECT_EQ(s.lastY, 0.7);
    EXPECT_EQ(s.lastLatencyUs, 3'500);
    EXPECT_EQ(s.averageLatencyUs, 7'000.0 / 3.0);
    EXPECT_EQ(s.p95LatencyUs, 3'500);
    EXPECT_EQ(s.outOfOrderCount, 0);
    EXPECT_EQ(s.countBySource, (std::map<InputEventSource, std::int64_t>{{InputEventSource::touch, 1},
                                                                          {InputEventSource::pencil, 2}}));
    EXPECT_EQ(s.countByPhase.size(), 3u);

    const auto diagnostics = InputEventDiagnosticsSmoke::run();
    EXPECT_EQ(diagnostics.encodedFrames, replay.encodedFrames);
    EXPECT_EQ(diagnostics.decodedEvents, replay.decodedEvents);
    EXPECT_EQ(diagnostics.snapshot, replay.snapshot);
    EXPECT_EQ(diagnostics.totalEncodedBytes(), replay.totalEncodedBytes());
}

} // namespace
} // namespace input_event_sender_core_tests
} // namespace quandrel
