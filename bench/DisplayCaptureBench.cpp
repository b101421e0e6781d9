// One 1080p frame from the shared-memory grab to the encoded H.264 sample, beside
// the three stages measured alone (grab, BGRX to NV12 conversion, libx264 encode).
// The whole path should take at most 1.15 times the sum of the stages; its median
// is compared with the 16.7 ms period of 60 fps. Needs an X server:
//   scripts/run-with-xvfb build/release/bench/DisplayCaptureBench
// A window of the benchmark's own changes every frame, so the encoder has work.
#include "Platform/Capture/Capture.hpp"
#include "Platform/Video/PixelConversion.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace quandrel;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;

// A window over the captured area with a static texture and one moving block.
class Scene {
public:
    Scene() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        std::uint32_t values[2] = {0x202020, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, kWidth, kHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window_, 0, nullptr);
        std::uint32_t seed = 7;
        for (int i = 0; i < 400; ++i) {
            seed = seed * 1664525u + 1013904223u;
            std::uint32_t colour = seed >> 8;
            xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &colour);
            xcb_rectangle_t r{static_cast<std::int16_t>(seed % kWidth),
                              static_cast<std::int16_t>((seed >> 11) % kHeight),
                              static_cast<std::uint16_t>(20 + seed % 200),
                              static_cast<std::uint16_t>(10 + (seed >> 5) % 120)};
            xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &r);
        }
        sync();
        ready_ = true;
    }
    ~Scene() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }
    bool ready() const { return ready_; }

    void paint(int frame) {
        std::uint32_t colour = 0x103050u + static_cast<std::uint32_t>(frame) * 0x0A0703u;
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &colour);
        xcb_rectangle_t r{static_cast<std::int16_t>((frame * 37) % (kWidth - 480)),
                          static_cast<std::int16_t>((frame * 23) % (kHeight - 360)), 480, 360};
        xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &r);
        sync();
    }

private:
    void sync() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    bool ready_ = false;
};

// The capture path's three stages, as the capture stream and session run them.
struct Pipeline {
    Scene scene;
    platform::ScreenGrabber grabber{platform::Rect{{0, 0}, {kWidth, kHeight}}};
    platform::PixelBuffer nv12 = platform::PixelBuffer::make(platform::PixelFormat::nv12, kWidth, kHeight);
    std::shared_ptr<void> grabOwner = std::make_shared<char>();
    std::int64_t encoded = 0;
    X264AnnexBEncoder encoder{kWidth,
                              kHeight,
                              kFps,
                              std::nullopt,
                              std::nullopt,
                              1,
                              true,
                              true,
                              [this](X264AnnexBEncoder::Result result) {
                                  if (std::holds_alternative<EncodedH264AnnexBFrame>(result)) {
                                      ++encoded;
                                  }
                              }};
    int frame = 0;

    platform::CapturedImage grab() { return grabber.grab(false); }
    void convert(const platform::CapturedImage& image, const platform::PixelBuffer& into) {
        std::uint8_t* planes[1] = {const_cast<std::uint8_t*>(image.pixels)};
        int strides[1] = {static_cast<int>(image.stride)};
        platform::letterbox(
            platform::PixelBuffer::wrap(platform::PixelFormat::bgra, static_cast<int>(image.width),
                                        static_cast<int>(image.height), planes, strides, grabOwner),
            0, into);
    }
    void encode(const platform::PixelBuffer& buffer) {
        encoder.encode(buffer, frame * (1'000'000'000LL / kFps), 1'000'000'000LL / kFps, std::nullopt,
                       std::nullopt, 0, std::nullopt);
        ++frame;
    }
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::unique_ptr<Pipeline> makePipeline(benchmark::State& state) {
    try {
        auto pipeline = std::make_unique<Pipeline>();
        if (!pipeline->scene.ready()) {
            state.SkipWithError("no X server: run under scripts/run-with-xvfb");
            return nullptr;
        }
        return pipeline;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return nullptr;
    }
}

void BM_Grab(benchmark::State& state) {
    auto p = makePipeline(state);
    if (!p) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(p->grab().pixels);
    }
}
BENCHMARK(BM_Grab)->Unit(benchmark::kMillisecond);

void BM_ConvertBGRXToNV12(benchmark::State& state) {
    auto p = makePipeline(state);
    if (!p) {
        return;
    }
    platform::CapturedImage image = p->grab();
    for (auto _ : state) {
        p->convert(image, p->nv12);
        benchmark::DoNotOptimize(p->nv12.plane(0));
    }
}
BENCHMARK(BM_ConvertBGRXToNV12)->Unit(benchmark::kMillisecond);

void BM_Encode1080p(benchmark::State& state) {
    auto p = makePipeline(state);
    if (!p) {
        return;
    }
    // Frames of the changing scene, converted beforehand.
    std::vector<platform::PixelBuffer> frames;
    for (int i = 0; i < 16; ++i) {
        p->scene.paint(i);
        frames.push_back(platform::PixelBuffer::make(platform::PixelFormat::nv12, kWidth, kHeight));
        p->convert(p->grab(), frames.back());
    }
    std::size_t next = 0;
    for (auto _ : state) {
        p->encode(frames[next++ % frames.size()]);
    }
}
BENCHMARK(BM_Encode1080p)->Unit(benchmark::kMillisecond);

// The whole path beside its stages, each measured alone in the same run, over the
// same changing scene. The measurements take turns round by round, so a load that
// comes and goes on the machine weighs on all of them alike; the stage-alone encode
// has an encoder of its own. Counters: the medians in milliseconds and their ratio.
void BM_GrabToEncodedSample(benchmark::State& state) {
    auto p = makePipeline(state);
    if (!p) {
        return;
    }
    std::int64_t aloneFrame = 0;
    X264AnnexBEncoder aloneEncoder{
        kWidth, kHeight, kFps, std::nullopt, std::nullopt, 1, true, true, [](X264AnnexBEncoder::Result) {}};
    std::vector<platform::PixelBuffer> converted;
    for (int i = 0; i < 16; ++i) {
        p->scene.paint(i);
        converted.push_back(platform::PixelBuffer::make(platform::PixelFormat::nv12, kWidth, kHeight));
        p->convert(p->grab(), converted.back());
    }
    platform::PixelBuffer scratch = platform::PixelBuffer::make(platform::PixelFormat::nv12, kWidth, kHeight);
    constexpr int rounds = 120;
    std::vector<double> grab, convert, encode, whole;
    for (auto _ : state) {
        grab.clear(), convert.clear(), encode.clear(), whole.clear();
        for (int i = 0; i < rounds; ++i) {
            p->scene.paint(i);
            auto t0 = Clock::now();
            platform::CapturedImage image = p->grab();
            grab.push_back(seconds(Clock::now() - t0));

            t0 = Clock::now();
            p->convert(image, scratch);
            convert.push_back(seconds(Clock::now() - t0));

            t0 = Clock::now();
            aloneEncoder.encode(converted[static_cast<std::size_t>(i) % converted.size()],
                                aloneFrame++ * (1'000'000'000LL / kFps), 1'000'000'000LL / kFps, std::nullopt,
                                std::nullopt, 0, std::nullopt);
            encode.push_back(seconds(Clock::now() - t0));

            p->scene.paint(i + rounds);
            t0 = Clock::now();
            platform::CapturedImage frame = p->grab();
            p->convert(frame, p->nv12);
            p->encode(p->nv12);
            whole.push_back(seconds(Clock::now() - t0));
        }
        state.SetIterationTime(median(whole));
    }
    const double sum = median(grab) + median(convert) + median(encode);
    state.counters["grab_ms"] = median(grab) * 1e3;
    state.counters["convert_ms"] = median(convert) * 1e3;
    state.counters["encode_ms"] = median(encode) * 1e3;
    state.counters["whole_ms"] = median(whole) * 1e3;
    state.counters["ratio_to_stage_sum"] = median(whole) / sum;
    state.counters["of_60fps_period"] = median(whole) / (1.0 / 60);
}
BENCHMARK(BM_GrabToEncodedSample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
