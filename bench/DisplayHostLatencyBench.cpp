// Capture to decoded picture across the network namespace: the display host
// mirrors a 1920x1080 screen at 60 fps to the binary receiver, which decodes
// every packet with the live preview. Each iteration paints the whole screen in
// a new colour and waits for the first decoded picture that shows it; the time
// from the paint (before capture even sees it) to that picture is recorded. The
// median should stay under two frame periods (33.3 ms); the 95th percentile is
// reported beside it. The stages that can be timed alone (grab, convert, encode,
// decode of the same pictures, one thread) follow as counters; what is left of
// the median is the wait for the capture tick, the packet, the hand-offs and the
// transport. Needs the namespace and an X server:
//   scripts/run-in-veth-netns build/release/bench/DisplayHostLatencyBench
#include "Platform/Capture/Capture.hpp"
#include "Platform/Video/H264DecoderSession.hpp"
#include "Platform/Video/H264EncoderSession.hpp"
#include "Platform/Video/PixelConversion.hpp"
#include "QuandrelApple/Display/DisplayStreamVideoToolboxLivePreview.hpp"
#include "QuandrelApple/Display/MacVirtualDisplayStreamHost.hpp"
#include "QuandrelApple/Protocol/FileTransferFrameTransport+DisplayStream.hpp"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace quandrel;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr const char* kHost = "198.18.0.1";

// A window over the whole main monitor, filled with one colour at a time.
class FullScreenColour {
public:
    FullScreenColour() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        std::uint32_t values[2] = {0, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, kWidth, kHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window_, 0, nullptr);
        fill(0x000000);
    }
    ~FullScreenColour() { xcb_disconnect(connection_); }
    bool ready() const { return window_ != 0; }

    void fill(std::uint32_t rgb) {
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &rgb);
        xcb_rectangle_t r{0, 0, kWidth, kHeight};
        xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &r);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
};

// The colour in the middle of the latest decoded picture: 0 red, 1 blue, -1 other.
class Receiver {
public:
    explicit Receiver(std::uint16_t port)
        : cancellation_(std::make_shared<DisplayStreamBinaryTcpCancellation>()) {
        thread_ = std::thread([this, port] {
            DisplayStreamVideoToolboxLivePreviewSession preview(
                false, DisplayStreamLivePreviewRenderSurface::cgImage);
            try {
                DisplayStreamBinaryTcpClient{}.receiveStream(
                    kHost, port, 10, cancellation_, std::nullopt, {}, 0, {},
                    [&](const DisplayStreamBinaryTcpReceiveProgress& progress) {
                        auto frame = preview.render(progress);
                        if (!frame || !frame->renderImage) {
                            return;
                        }
                        const platform::VideoImage& image = frame->renderImage->image;
                        const std::uint8_t* p = image.pixels() +
                                                std::ptrdiff_t(image.height() / 2) * image.stride() +
                                                (image.width() / 2) * 4;
                        const int colour = p[2] > 160 && p[0] < 90 ? 0 : (p[0] > 160 && p[2] < 90 ? 1 : -1);
                        std::lock_guard guard(lock_);
                        colour_ = colour;
                        changed_.notify_all();
                    });
            } catch (const std::exception&) {
            }
        });
    }
    ~Receiver() {
        cancellation_->cancel();
        thread_.join();
    }
    bool waitFor(int colour, Clock::time_point deadline) {
        std::unique_lock guard(lock_);
        return changed_.wait_until(guard, deadline, [&] { return colour_ == colour; });
    }

private:
    std::shared_ptr<DisplayStreamBinaryTcpCancellation> cancellation_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    int colour_ = -1;
};

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The median of each stage alone on the pictures the latency run paints.
struct StageBudget {
    double grab = 0, convert = 0, encode = 0, decode = 0;
};

StageBudget measureStages(FullScreenColour& screen) {
    constexpr int frames = 60;
    std::vector<double> grabs, converts, encodes, decodes;
    platform::ScreenGrabber grabber(platform::Rect{{0, 0}, {kWidth, kHeight}});
    const auto grabOwner = std::make_shared<char>(); // the grabber's memory outlives every wrap
    const platform::PixelBuffer nv12 =
        platform::PixelBuffer::make(platform::PixelFormat::nv12, kWidth, kHeight);
    std::vector<platform::H264EncodedSample> samples;
    platform::H264EncoderSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.fps = 60;
    settings.averageBitRate = 12'000'000;
    platform::H264EncoderSession encoder(
        settings,
        [&](std::int32_t status, std::optional<platform::H264EncodedSample> sample, std::shared_ptr<void>) {
            if (status == 0 && sample && sample->data) {
                samples.push_back(std::move(*sample));
            }
        });
    for (int i = 0; i < frames; ++i) {
        screen.fill(i % 2 == 0 ? 0xFF0000 : 0x0000FF);
        auto start = Clock::now();
        const platform::CapturedImage image = grabber.grab(false);
        grabs.push_back(millisecondsSince(start));
        std::uint8_t* planes[1] = {const_cast<std::uint8_t*>(image.pixels)};
        int strides[1] = {static_cast<int>(image.stride)};
        const platform::PixelBuffer source =
            platform::PixelBuffer::wrap(platform::PixelFormat::bgra, static_cast<int>(image.width),
                                        static_cast<int>(image.height), planes, strides, grabOwner);
        start = Clock::now();
        platform::letterbox(source, 0, nv12);
        converts.push_back(millisecondsSince(start));
        start = Clock::now();
        encoder.encode(nv12, std::int64_t(i) * 16'666'667, 16'666'667, i == 0, nullptr);
        encodes.push_back(millisecondsSince(start));
    }
    if (!samples.empty() && samples.front().formatDescription) {
        platform::H264DecoderSession decoder(*samples.front().formatDescription, platform::PixelFormat::bgra,
                                             [](std::int32_t, platform::PixelBuffer, std::int64_t) {});
        for (const auto& sample : samples) {
            const auto start = Clock::now();
            decoder.decode(*sample.data, sample.presentationTimeNs, 16'666'667);
            decodes.push_back(millisecondsSince(start));
        }
    }
    return {medianOf(grabs), medianOf(converts), medianOf(encodes), medianOf(decodes)};
}

void BM_PaintToDecodedPicture(benchmark::State& state) {
    FullScreenColour screen;
    if (!screen.ready()) {
        state.SkipWithError("no X server");
        return;
    }
    MacVirtualDisplayStreamHost host({}, false);
    const auto started =
        host.start("session-1", "mac-host", kHost, 0, MacDisplayStreamHostMode::mirrorCapturePreview,
                   MacVirtualDisplayConfiguration{"Zorvalis Workspace", kWidth, kHeight, 60, 344, 194, false},
                   60, std::nullopt, 10, MacDisplayPreapprovedReceiver{"peer", "request", false, kHost},
                   false, std::nullopt);
    Receiver receiver(started.port);
    std::vector<double> latencies;
    int colour = 0;
    for (auto _ : state) {
        colour = 1 - colour;
        const Clock::time_point painted = Clock::now();
        screen.fill(colour == 0 ? 0xFF0000 : 0x0000FF);
        if (!receiver.waitFor(colour, painted + std::chrono::seconds(5))) {
            state.SkipWithError("the painted colour never arrived");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - painted).count();
        latencies.push_back(seconds * 1000);
        state.SetIterationTime(seconds);
        // Let a frame or two pass, as a person's changes do.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    host.shutdown("user_stop");
    if (latencies.empty()) {
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    state.counters["median_ms"] = median;
    state.counters["p95_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
    state.counters["two_frame_periods_ms"] = 2000.0 / 60;
    const StageBudget stages = measureStages(screen);
    state.counters["grab_ms"] = stages.grab;
    state.counters["convert_ms"] = stages.convert;
    state.counters["encode_ms"] = stages.encode;
    state.counters["decode_ms"] = stages.decode;
    state.counters["rest_ms"] = median - stages.grab - stages.convert - stages.encode - stages.decode;
}
BENCHMARK(BM_PaintToDecodedPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

} // namespace
