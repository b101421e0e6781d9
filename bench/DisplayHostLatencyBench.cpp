// Capture to decoded picture as a person sees it: the display host mirrors a
// 1920x1080 desktop at 60 fps to the binary receiver at the other end of a veth
// pair (another network namespace), which decodes every packet with the live
// preview. The desktop is busy the whole time: a text panel, a region that
// scrolls a line of text every frame and a moving video-like picture, so every
// frame is many packets. Each iteration turns a small marker in the top-left
// corner (the pointer is parked in the opposite corner) to a new colour and waits
// for the first decoded picture that shows it there; the time from the paint
// (before capture even sees it) to that picture is recorded. One run without
// loss and one each with 1 % and 2 % of the host's packets dropped where they
// reach the receiver's end (an nftables ingress rule, one packet a wire packet:
// segmentation offloads are turned off with ethtool). Median and 95th percentile are reported; the
// aim is a 95th percentile under one frame period (16.7 ms) without loss and
// under two (33.3 ms) at 2 %. The stages that can be timed alone (grab, convert,
// encode, decode of the same desktop, one thread) follow as counters of the run
// without loss. Needs root, the two namespaces and an X server:
//   scripts/run-in-veth-netns --apart build/release/bench/DisplayHostLatencyBench
#include "Platform/Capture/Capture.hpp"
#include "Platform/Video/H264DecoderSession.hpp"
#include "Platform/Video/H264EncoderSession.hpp"
#include "Platform/Video/PixelConversion.hpp"
#include "QuandrelApple/Display/DisplayStreamReceiver.hpp"
#include "QuandrelApple/Display/DisplayStreamVideoToolboxLivePreview.hpp"
#include "QuandrelApple/Display/MacVirtualDisplayStreamHost.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace quandrel;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr const char* kHost = "198.18.0.1";     // this namespace's end of the pair
constexpr const char* kReceiver = "198.18.0.2"; // the other namespace's end
constexpr const char* kHostDevice = "qveth0";
constexpr const char* kReceiverDevice = "qveth1"; // in the peer's namespace
// The marker, far from the pointer, which is parked bottom right.
constexpr int kMarkerX = 40, kMarkerY = 40, kMarkerSize = 48;
// The video-like picture and the scrolling region.
constexpr int kVideoWidth = 640, kVideoHeight = 360;
constexpr int kScrollX = 760, kScrollY = 80, kScrollWidth = 520, kScrollHeight = 900;
constexpr int kLineHeight = 16;

// Values in the order of their mask bits; graphics exposures off, so scrolling
// copies send no events.
xcb_gcontext_t makeGc(xcb_connection_t* connection, xcb_window_t window, std::uint32_t foreground,
                      std::uint32_t background, xcb_font_t font) {
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    std::uint32_t mask = XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_GRAPHICS_EXPOSURES;
    std::vector<std::uint32_t> values = {foreground, background};
    if (font != 0) {
        mask |= XCB_GC_FONT;
        values.push_back(font);
    }
    values.push_back(0);
    xcb_create_gc(connection, gc, window, mask, values.data());
    return gc;
}

void sync(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// A desktop over the whole main monitor, redrawn by its own thread at 60 Hz.
class BusyDesktop {
public:
    BusyDesktop() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        std::uint32_t values[2] = {0x3b4252, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, kWidth, kHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        font_ = xcb_generate_id(connection_);
        xcb_open_font(connection_, font_, 5, "fixed");
        text_ = makeGc(connection_, window_, 0xe5e9f0, 0x2e3440, font_);
        panel_ = makeGc(connection_, window_, 0x2e3440, 0x2e3440, 0);
        plain_ = makeGc(connection_, window_, 0, 0, 0);
        // The pointer, whose picture the capture draws, away from the marker.
        xcb_warp_pointer(connection_, XCB_NONE, screen->root, 0, 0, 0, 0, kWidth - 20, kHeight - 20);
        drawStatic();
        sync(connection_);
        thread_ = std::thread([this] { animate(); });
    }
    ~BusyDesktop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        xcb_disconnect(connection_);
    }
    bool ready() const { return window_ != 0; }
    xcb_window_t window() const { return window_; }

private:
    void fill(xcb_gcontext_t gc, int x, int y, int width, int height) {
        xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
        xcb_poly_fill_rectangle(connection_, window_, gc, 1, &r);
    }
    void text(int x, int y, const std::string& line) {
        xcb_image_text_8(connection_, static_cast<std::uint8_t>(std::min<std::size_t>(line.size(), 255)), window_,
                         text_, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), line.c_str());
    }
    static std::string lineText(int number) {
        static const char* words[] = {"capture", "frame", "encoder", "packet", "display", "window",
                                      "receiver", "latency", "scroll", "picture", "desktop", "stream"};
        std::string line = std::to_string(number) + ": ";
        for (int word = 0; word < 9; ++word) {
            line += words[(number * 7 + word * 5) % 12];
            line += ' ';
        }
        return line;
    }
    void drawStatic() {
        // A document: a panel of text lines on the left.
        fill(panel_, 120, 60, 580, 960);
        for (int row = 0; row < 58; ++row) {
            text(136, 84 + row * kLineHeight, lineText(row * 13 + 1));
        }
        fill(panel_, kScrollX, kScrollY, kScrollWidth, kScrollHeight);
    }
    void animate() {
        std::vector<std::uint32_t> picture(std::size_t(kVideoWidth) * kVideoHeight);
        int frame = 0;
        auto next = Clock::now();
        while (!stop_) {
            // A line of the log scrolls in at the bottom of its region.
            xcb_copy_area(connection_, window_, window_, plain_, kScrollX, kScrollY + kLineHeight, kScrollX,
                          kScrollY, kScrollWidth, kScrollHeight - kLineHeight);
            fill(panel_, kScrollX, kScrollY + kScrollHeight - kLineHeight, kScrollWidth, kLineHeight);
            text(kScrollX + 8, kScrollY + kScrollHeight - 4, lineText(frame));
            // The video: a moving, changing picture that travels across the right side.
            const double t = frame / 60.0;
            for (int y = 0; y < kVideoHeight; ++y) {
                for (int x = 0; x < kVideoWidth; ++x) {
                    const double v = std::sin(x * 0.031 + t * 3.1) + std::sin(y * 0.043 - t * 2.3) +
                                     std::sin((x + y) * 0.017 + t * 1.7);
                    const auto noise = static_cast<std::uint32_t>((x * 73856093u) ^ (y * 19349663u) ^
                                                                  (static_cast<std::uint32_t>(frame) * 83492791u));
                    const int r = std::clamp(static_cast<int>(128 + 40 * v) + int(noise % 24), 0, 255);
                    const int g = std::clamp(static_cast<int>(110 + 36 * std::cos(v + t)) + int((noise >> 8) % 24), 0, 255);
                    const int b = std::clamp(static_cast<int>(140 - 38 * v) + int((noise >> 16) % 24), 0, 255);
                    picture[std::size_t(y) * kVideoWidth + x] = (r << 16) | (g << 8) | b;
                }
            }
            const int videoX = 1300 + static_cast<int>(180 * (1 + std::sin(t * 0.9))) / 2;
            const int videoY = 200 + static_cast<int>(300 * (1 + std::sin(t * 0.7))) / 2;
            if (videoX != lastVideoX_ || videoY != lastVideoY_) {
                fill(panel_, 1290, 190, kWidth - 1290, 700);
                lastVideoX_ = videoX;
                lastVideoY_ = videoY;
            }
            constexpr int strip = 64; // rows per request, well under the core request size
            for (int y = 0; y < kVideoHeight; y += strip) {
                const int rows = std::min(strip, kVideoHeight - y);
                xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, plain_, kVideoWidth,
                              static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(videoX),
                              static_cast<std::int16_t>(videoY + y), 0, 24,
                              static_cast<std::uint32_t>(rows * kVideoWidth * 4),
                              reinterpret_cast<const std::uint8_t*>(&picture[std::size_t(y) * kVideoWidth]));
            }
            sync(connection_);
            ++frame;
            next += std::chrono::microseconds(16'667);
            std::this_thread::sleep_until(next);
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_font_t font_ = 0;
    xcb_gcontext_t text_ = 0, panel_ = 0, plain_ = 0;
    int lastVideoX_ = -1, lastVideoY_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The marker, painted over the desktop through a connection of its own.
class Marker {
public:
    explicit Marker(xcb_window_t window) : window_(window) {
        connection_ = xcb_connect(nullptr, nullptr);
        gc_ = makeGc(connection_, window_, 0, 0, 0);
    }
    ~Marker() { xcb_disconnect(connection_); }
    void paint(std::uint32_t rgb) {
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &rgb);
        xcb_rectangle_t r{kMarkerX, kMarkerY, kMarkerSize, kMarkerSize};
        xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &r);
        sync(connection_);
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
};

// Runs the receiver's thread in the other namespace, so its stream crosses the pair.
bool enterPeerNamespace() {
    const char* name = std::getenv("QUANDREL_TEST_PEER_NETNS");
    if (name == nullptr) {
        return false;
    }
    const int fd = ::open((std::string("/run/netns/") + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

// The marker's colour in the latest decoded picture (0 red, 1 blue, -1 other), and the
// stream's size so far.
class Receiver {
public:
    explicit Receiver(std::uint16_t port)
        : cancellation_(std::make_shared<DisplayStreamBinaryTcpCancellation>()) {
        thread_ = std::thread([this, port] {
            if (!enterPeerNamespace()) {
                std::lock_guard guard(lock_);
                failed_ = true;
                changed_.notify_all();
                return;
            }
            DisplayStreamVideoToolboxLivePreviewSession preview(
                false, DisplayStreamLivePreviewRenderSurface::cgImage);
            try {
                DisplayStreamBinaryTcpClient{}.receiveStream(
                    kHost, port, 10, cancellation_, std::nullopt, {}, 0, {},
                    [&](const DisplayStreamBinaryTcpReceiveProgress& progress) {
                        {
                            std::lock_guard guard(lock_);
                            packets_ = progress.packetCount;
                            bytes_ = progress.totalPacketBytes;
                        }
                        auto frame = preview.render(progress);
                        if (!frame || !frame->renderImage) {
                            return;
                        }
                        const int colour = markerColour(frame->renderImage->image);
                        std::lock_guard guard(lock_);
                        colour_ = colour;
                        changed_.notify_all();
                    });
            } catch (const std::exception&) {
            }
            std::lock_guard guard(lock_);
            failed_ = true;
            changed_.notify_all();
        });
    }
    ~Receiver() {
        cancellation_->cancel();
        thread_.join();
    }
    bool waitFor(int colour, Clock::time_point deadline) {
        std::unique_lock guard(lock_);
        return changed_.wait_until(guard, deadline, [&] { return colour_ == colour || failed_; }) && !failed_;
    }
    // The mean encoded picture so far, in bytes.
    double bytesPerPicture() {
        std::lock_guard guard(lock_);
        return packets_ > 0 ? static_cast<double>(bytes_) / static_cast<double>(packets_) : 0;
    }

private:
    static int markerColour(const platform::VideoImage& image) {
        // The marker's middle, scaled to the picture, averaged over 8 x 8 pixels.
        const int cx = (kMarkerX + kMarkerSize / 2) * image.width() / kWidth;
        const int cy = (kMarkerY + kMarkerSize / 2) * image.height() / kHeight;
        int red = 0, blue = 0, count = 0;
        for (int y = cy - 4; y < cy + 4; ++y) {
            for (int x = cx - 4; x < cx + 4; ++x) {
                if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) {
                    continue;
                }
                const std::uint8_t* p = image.pixels() + std::ptrdiff_t(y) * image.stride() + x * 4;
                blue += p[0];
                red += p[2];
                ++count;
            }
        }
        if (count == 0) {
            return -1;
        }
        red /= count;
        blue /= count;
        return red > 160 && blue < 90 ? 0 : (blue > 160 && red < 90 ? 1 : -1);
    }

    std::shared_ptr<DisplayStreamBinaryTcpCancellation> cancellation_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    int colour_ = -1;
    bool failed_ = false;
    std::int64_t packets_ = 0;
    std::int64_t bytes_ = 0;
};

// Drops the given share of the packets the host sends, where they arrive at the
// receiver's end of the pair (an nftables ingress rule in the peer's namespace).
// Segmentation offloads are off on both ends first: with them on, the host's TCP
// hands the veth packets of up to 64 KiB that cross it whole, so one drop took many
// MTUs (and an egress rule still sees them whole before they are cut up). With them
// off every packet the rule sees is one on the wire; its two counters tell the
// share it really dropped.
class PacketLoss {
public:
    explicit PacketLoss(int percent) {
        const std::string peer = std::getenv("QUANDREL_TEST_PEER_NETNS");
        inPeer_ = "ip netns exec " + peer + " ";
        run(inPeer_ + "nft delete table netdev quandrel_bench_loss 2>/dev/null");
        ok_ = run(std::string("ethtool -K ") + kHostDevice + " tso off gso off gro off") &&
              run(inPeer_ + "ethtool -K " + kReceiverDevice + " tso off gso off gro off") &&
              run(inPeer_ + "nft add table netdev quandrel_bench_loss") &&
              run(inPeer_ + "nft add chain netdev quandrel_bench_loss ingress '{ type filter hook ingress "
                            "device \"" +
                  kReceiverDevice + "\" priority 0; }'") &&
              run(inPeer_ + "nft add rule netdev quandrel_bench_loss ingress counter numgen random mod 100 lt " +
                  std::to_string(percent) + " counter drop");
    }
    ~PacketLoss() { run(inPeer_ + "nft delete table netdev quandrel_bench_loss 2>/dev/null"); }
    bool ok() const { return ok_; }
    // The packets that reached the rule so far, and those it dropped.
    std::pair<double, double> counted() const {
        FILE* pipe = ::popen((inPeer_ + "nft list table netdev quandrel_bench_loss 2>/dev/null").c_str(), "r");
        if (pipe == nullptr) {
            return {0, 0};
        }
        std::string text;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            text += buffer;
        }
        ::pclose(pipe);
        const auto seen = text.find("packets ");
        if (seen == std::string::npos) {
            return {0, 0};
        }
        const auto dropped = text.find("packets ", seen + 8);
        return {std::atof(text.c_str() + seen + 8),
                dropped == std::string::npos ? 0 : std::atof(text.c_str() + dropped + 8)};
    }

private:
    static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
    std::string inPeer_;
    bool ok_ = false;
};

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, int percent) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(percent) / 100)];
}

// The median of each stage alone on the busy desktop.
struct StageBudget {
    double grab = 0, convert = 0, encode = 0, decode = 0;
};

StageBudget measureStages() {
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
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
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
    return {percentile(grabs, 50), percentile(converts, 50), percentile(encodes, 50), percentile(decodes, 50)};
}

void BM_MarkerToDecodedPicture(benchmark::State& state) {
    const int lossPercent = static_cast<int>(state.range(0));
    if (std::getenv("QUANDREL_TEST_PEER_NETNS") == nullptr) {
        state.SkipWithError("run through scripts/run-in-veth-netns --apart");
        return;
    }
    BusyDesktop desktop;
    if (!desktop.ready()) {
        state.SkipWithError("no X server");
        return;
    }
    Marker marker(desktop.window());
    marker.paint(0x000000);
    PacketLoss loss(lossPercent);
    if (!loss.ok()) {
        state.SkipWithError("nft or ethtool failed (scripts/install-deps installs nftables and ethtool)");
        return;
    }
    MacVirtualDisplayStreamHost host({}, false);
    const auto started =
        host.start("session-1", "mac-host", kHost, 0, MacDisplayStreamHostMode::mirrorCapturePreview,
                   MacVirtualDisplayConfiguration{"Zorvalis Workspace", kWidth, kHeight, 60, 344, 194, false},
                   60, std::nullopt, 10, MacDisplayPreapprovedReceiver{"peer", "request", false, kReceiver},
                   false, std::nullopt);
    Receiver receiver(started.port);
    std::vector<double> latencies;
    int colour = 0;
    int missed = 0;
    for (auto _ : state) {
        colour = 1 - colour;
        const Clock::time_point painted = Clock::now();
        marker.paint(colour == 0 ? 0xFF0000 : 0x0000FF);
        if (!receiver.waitFor(colour, painted + std::chrono::seconds(5))) {
            if (++missed > 3) {
                state.SkipWithError("the marker's colour never arrived");
                break;
            }
            state.SetIterationTime(5);
            continue;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - painted).count();
        latencies.push_back(seconds * 1000);
        state.SetIterationTime(seconds);
        // Let a few frames pass, as a person's changes do; the desktop keeps moving meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    const auto [seen, dropped] = loss.counted();
    const double pictureBytes = receiver.bytesPerPicture();
    host.shutdown("user_stop");
    if (latencies.empty()) {
        return;
    }
    state.counters["loss_percent"] = lossPercent;
    state.counters["median_ms"] = percentile(latencies, 50);
    state.counters["p95_ms"] = percentile(latencies, 95);
    state.counters["max_ms"] = percentile(latencies, 100);
    state.counters["missed"] = missed;
    state.counters["packets_sent"] = seen;
    state.counters["dropped_packets"] = dropped;
    // The share really dropped, to be read beside the one asked for.
    state.counters["dropped_percent"] = seen > 0 ? 100 * dropped / seen : 0;
    state.counters["picture_kb"] = pictureBytes / 1000;
    // IP packets of a full-size segment each (1448 bytes of payload).
    state.counters["packets_per_picture"] = pictureBytes / 1448;
    state.counters["one_frame_period_ms"] = 1000.0 / 60;
    if (lossPercent == 0) {
        const StageBudget stages = measureStages();
        state.counters["grab_ms"] = stages.grab;
        state.counters["convert_ms"] = stages.convert;
        state.counters["encode_ms"] = stages.encode;
        state.counters["decode_ms"] = stages.decode;
    }
}
BENCHMARK(BM_MarkerToDecodedPicture)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);

} // namespace
