// The camera process's tick: the newest 1920x1080 picture copied into a pool
// buffer (compared with one memcpy of the same bytes) and scaled to 1280x720
// (compared with the 1/30 s tick).

#include "TessalyCameraImage.hpp"
#include "TessalySinkFrameBuffer.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace quandrel;

std::shared_ptr<const CameraImage> picture(const std::shared_ptr<CameraImagePool>& pool) {
    auto image = pool->take();
    for (int plane = 0; plane < 2; ++plane) {
        std::memset(image->planes[plane], 0x55 + plane,
                    std::size_t(image->strides[plane]) * std::size_t(image->planeHeight(plane)));
    }
    return image;
}

void TickCopy1080p(benchmark::State& state) {
    auto sourcePool = CameraImagePool::make(1920, 1080, 1);
    auto outputPool = CameraImagePool::make(1920, 1080, 1);
    TessalySinkFrameBuffer buffer;
    buffer.accept({picture(sourcePool), 1});
    auto output = outputPool->take();
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer.copyLatest(*output));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 1920 * 1080 * 3 / 2);
}
BENCHMARK(TickCopy1080p)->Unit(benchmark::kMicrosecond);

void MemcpySameBytes1080p(benchmark::State& state) {
    const std::size_t bytes = std::size_t(1920) * 1080 * 3 / 2;
    std::vector<std::uint8_t> from(bytes, 0x55);
    std::vector<std::uint8_t> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(MemcpySameBytes1080p)->Unit(benchmark::kMicrosecond);

void TickScale1080pTo720p(benchmark::State& state) {
    auto sourcePool = CameraImagePool::make(1920, 1080, 1);
    auto outputPool = CameraImagePool::make(1280, 720, 1);
    TessalySinkFrameBuffer buffer;
    buffer.accept({picture(sourcePool), 1});
    auto output = outputPool->take();
    for (auto _ : state) {
        benchmark::DoNotOptimize(buffer.copyLatest(*output));
        benchmark::ClobberMemory();
    }
    state.counters["tick_share"] = benchmark::Counter(
        double(state.iterations()) / 30.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TickScale1080pTo720p)->Unit(benchmark::kMillisecond);

} // namespace
