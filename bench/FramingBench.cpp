// Framing a 1 MiB payload and taking a frame apart, beside a plain memcpy of the
// same bytes: the codec should run at no less than 0.7 of memcpy's throughput.
#include "Core/Protocol/FrameTransport.hpp"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

constexpr std::size_t kPayload = 1'048'576;

void BM_Memcpy(benchmark::State& state) {
    quandrel::Bytes source(kPayload, 0x5A);
    for (auto _ : state) {
        quandrel::Bytes target(kPayload + 4);
        std::memcpy(target.data() + 4, source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_Memcpy);

void BM_EncodePayload(benchmark::State& state) {
    quandrel::FrameCodec codec;
    quandrel::Bytes source(kPayload, 0x5A);
    for (auto _ : state) {
        auto frame = codec.encodePayload(source);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_EncodePayload);

void BM_DecodePayload(benchmark::State& state) {
    quandrel::FrameCodec codec;
    const auto frame = codec.encodePayload(quandrel::Bytes(kPayload, 0x5A));
    for (auto _ : state) {
        auto payload = codec.decodePayload(frame);
        benchmark::DoNotOptimize(payload.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_DecodePayload);

} // namespace
