// The casting window's conversion of a 1080p NV12 picture (size check, range,
// crop and BGRA picture included) beside libyuv's conversion alone; the bound is
// 1.2x of the latter in the same run.

#include "Platform/Video/PixelBuffer.hpp"
#include "App/Presentation/Kit/DeviceCastingWindowCore.hpp"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>

#include <cstring>

namespace {

using namespace quandrel;

CameraDecodedFrame frame1080() {
    CameraDecodedFrame frame;
    frame.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, 1920, 1080);
    for (int y = 0; y < 1080; ++y) {
        std::memset(frame.pixelBuffer.plane(0) + std::ptrdiff_t(y) * frame.pixelBuffer.stride(0), y % 220 + 16, 1920);
    }
    for (int y = 0; y < 540; ++y) {
        std::memset(frame.pixelBuffer.plane(1) + std::ptrdiff_t(y) * frame.pixelBuffer.stride(1), 100, 1920);
    }
    frame.width = 1920;
    frame.height = 1080;
    return frame;
}

void CastingDrainConversion(benchmark::State& state) {
    const auto frame = frame1080();
    platform::PixelBufferPool pictures(platform::PixelFormat::bgra, platform::PixelStorage::heap, 2);
    for (auto _ : state) {
        bool geometry = false;
        auto picture = DeviceCastingWindowCore::image(frame, geometry, &pictures);
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(CastingDrainConversion)->Unit(benchmark::kMillisecond);

void LibyuvNV12ToARGBAlone(benchmark::State& state) {
    const auto frame = frame1080();
    const auto picture = platform::PixelBuffer::make(platform::PixelFormat::bgra, 1920, 1080);
    for (auto _ : state) {
        libyuv::NV12ToARGB(frame.pixelBuffer.plane(0), frame.pixelBuffer.stride(0), frame.pixelBuffer.plane(1),
                           frame.pixelBuffer.stride(1), picture.plane(0), picture.stride(0), 1920, 1080);
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(LibyuvNV12ToARGBAlone)->Unit(benchmark::kMillisecond);

} // namespace
