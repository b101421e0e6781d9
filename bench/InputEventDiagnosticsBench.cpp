// The cost of recording one received input event once a long session has filled
// the latency window: it must stay flat (logarithmic in the window), not grow with
// the number of events recorded, and memory must stay bounded.
#include "Core/Input/InputEventSenderCore.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace quandrel;

InputEvent eventWith(std::uint64_t id) {
    InputEvent event;
    event.type = "input.event";
    event.sessionId = "session-001";
    event.eventId = id;
    event.source = InputEventSource::pencil;
    event.phase = InputEventPhase::moved;
    event.x = 0.5;
    event.y = 0.5;
    event.timestampNs = 1'000'000;
    return event;
}

// Arg: events recorded before measuring (several times the window for the long runs).
void BM_RecordAfterEvents(benchmark::State& state) {
    InputEventDiagnosticsAccumulator accumulator("session-001");
    std::mt19937_64 random(3);
    std::uniform_int_distribution<std::int64_t> latencyNs(0, 40'000'000);
    std::uint64_t id = 0;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        accumulator.record(eventWith(++id), 1'000'000 + latencyNs(random));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(accumulator.record(eventWith(++id), 1'000'000 + latencyNs(random)));
    }
}
BENCHMARK(BM_RecordAfterEvents)->Arg(1'000)->Arg(100'000)->Arg(1'000'000);

void BM_EncodeOneEvent(benchmark::State& state) {
    InputEventSenderCore sender;
    std::uint64_t id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sender.encode(eventWith(++id)));
    }
}
BENCHMARK(BM_EncodeOneEvent);

} // namespace
