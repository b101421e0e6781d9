// Capture to the picture a person sees: the display host mirrors a
// 1920x1080 desktop at 60 fps to the binary receiver at the other end of a veth
// pair (another network namespace), which decodes every packet with the live
// preview. Two desktops: a busy one (a text panel, a region that scrolls a line of
// text every frame and a moving video-like picture, so every frame is many packets)
// and a still one (the same desktop drawn once and left alone, as a document being
// read). Each iteration turns a small marker in the top-left corner (the pointer is
// parked in the opposite corner) to a new colour and waits for the first picture
// that shows it there; the time from the paint (before capture even sees it) to that
// picture is recorded. Runs without loss and with 1 % and 2 % of the
// host's packets dropped where they reach the receiver's end (an nftables ingress
// rule, one packet a wire packet: segmentation offloads are turned off with ethtool).
//
// Every iteration ends where a person sees the change: each decoded picture is handed
// to the viewer's GUI thread as the application's bridge hands it (a queued call), given
// to the viewer's own picture item, uploaded as its texture when the window next
// synchronises and shown by the scene graph's render loop, whose frameSwapped stamps the
// first frame that shows the marker's new colour (drawn_*; offscreen, so no display's
// refresh is waited for). median_ms and p95_ms are to the decoded picture, as before;
// gui_hand_off_* and draw_* are the two steps after it.
//
// Every iteration is also split where it can be timed: the time from the paint to
// the capture session's sample of the picture that carries the marker (the wait for
// the grab, the grab and the conversion), that frame's encode (the encoder's own
// submit and output times) and its decode at the receiver; the grab and the
// conversion are also measured alone on the same desktop, to tell the wait. The floor
// is the first three; what is left over (hand-offs between threads, the socket,
// the veth, publication to the viewer's GUI thread) is the time to the GUI thread
// holding the picture minus the floor, reported with the hand-offs that make it up.
// The still desktop also runs with the X server on one of the pipeline's cores
// (x_shared), as where nothing keeps it apart. Aims: a still screen within one frame period
// (p95 < 16.7 ms) without loss and < 20 ms at 2 %; on the busy screen at most 3 ms
// left over at the median and 6 ms at the 95th percentile.
//
// The painter and the X server (which draws for it) run on a core of their own (the
// last of the process's CPU set), the pipeline on the others, so the desktop does not
// load what is measured. The pipeline is two computers: the host's capture and encoder
// on the first of its cores, the viewer's receiving, decoding, GUI thread and drawing on
// the last QUANDREL_BENCH_VIEWER_CORES of them (default half, at least one; 0 puts both on all
// of them, as one computer would); the counters host_cores and viewer_cores say which.
// Needs root, the two namespaces and an X server:
//   taskset -c 12-14 scripts/run-in-veth-netns --apart build/release/bench/DisplayHostLatencyBench
//
// The wayland scenarios (still and busy, no loss) run the same desktop as an X11
// window that the Wayland desktop (headless mutter) composites, shared through the
// desktop's screen cast and PipeWire: the portal's dialog answered once through
// AT-SPI, mutter and XWayland on the painter's core. The stages alone are not
// measured there (X11 gets no picture of the Wayland desktop), so the wait holds
// the compositor's frame, the screen cast's copy and the conversion:
//   QUANDREL_WAYLAND_DESKTOP_NETWORK=keep taskset -c 12-14 scripts/run-in-veth-netns --apart \
//       scripts/run-with-wayland-desktop build/release/bench/DisplayHostLatencyBench \
//       --benchmark_filter=wayland:1
#include "BenchScratchFolder.hpp"
#include "PortalDialogAnswer.hpp"
#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/DesktopPortal.hpp"
#include "Platform/Clock/Clock.hpp"
#include "Platform/Video/H264DecoderSession.hpp"
#include "Platform/Video/H264EncoderSession.hpp"
#include "Platform/Video/PixelConversion.hpp"
#include "Core/Display/DisplayStreamH264LivePreview.hpp"
#include "Core/Display/DisplayStreamH264RateControlPolicy.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"
#include "Core/Display/VirtualDisplayStreamHost.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"
#include "App/Views/Kit/ViewerFrameItem.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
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

// The CPU set split: the painter's core (the last one) and the rest, for the
// pipeline, whose last cores are the viewer's and the others the host's. With a single
// core all share it.
struct CoreSplit {
    cpu_set_t painter;
    cpu_set_t pipeline;
    cpu_set_t host;
    cpu_set_t viewer;
    cpu_set_t shared; // the first of the host's cores
    int pipelineCount = 0;
    int hostCount = 0;
    int viewerCount = 0;
};

CoreSplit splitCores() {
    CoreSplit split;
    cpu_set_t all;
    CPU_ZERO(&all);
    CPU_ZERO(&split.painter);
    CPU_ZERO(&split.pipeline);
    ::sched_getaffinity(0, sizeof all, &all);
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            last = cpu;
        }
    }
    split.pipeline = all;
    if (CPU_COUNT(&all) > 1) {
        CPU_CLR(last, &split.pipeline);
    }
    CPU_SET(last, &split.painter);
    split.pipelineCount = CPU_COUNT(&split.pipeline);
    int viewerCount = std::max(1, split.pipelineCount / 2);
    if (const char* asked = std::getenv("QUANDREL_BENCH_VIEWER_CORES")) {
        viewerCount = std::atoi(asked);
    }
    split.host = split.pipeline;
    split.viewer = split.pipeline;
    if (viewerCount > 0 && viewerCount < split.pipelineCount) {
        CPU_ZERO(&split.viewer);
        int left = viewerCount;
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && left > 0; --cpu) {
            if (CPU_ISSET(cpu, &split.pipeline)) {
                CPU_SET(cpu, &split.viewer);
                CPU_CLR(cpu, &split.host);
                --left;
            }
        }
    }
    CPU_ZERO(&split.shared);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &split.host)) {
            CPU_SET(cpu, &split.shared);
            break;
        }
    }
    split.hostCount = CPU_COUNT(&split.host);
    split.viewerCount = CPU_COUNT(&split.viewer);
    return split;
}

// A desktop over the whole main monitor. Busy: redrawn by its own thread at 60 Hz.
// Still: drawn once, then only the marker changes.
class Desktop {
public:
    Desktop(bool busy, const cpu_set_t& painterCore) : busy_(busy) {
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
        picture_.resize(std::size_t(kVideoWidth) * kVideoHeight);
        if (!busy_) {
            // The log full and the picture at rest: one frame of the busy desktop.
            for (int line = 0; line < kScrollHeight / kLineHeight; ++line) {
                text(kScrollX + 8, kScrollY + (line + 1) * kLineHeight - 4, lineText(line));
            }
            drawFrame(0);
        }
        sync(connection_);
        if (busy_) {
            thread_ = std::thread([this, painterCore] {
                ::pthread_setaffinity_np(::pthread_self(), sizeof painterCore, &painterCore);
                animate();
            });
        }
    }
    ~Desktop() {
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
        xcb_image_text_8(connection_, static_cast<std::uint8_t>(std::min<std::size_t>(line.size(), 255)),
                         window_, text_, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                         line.c_str());
    }
    static std::string lineText(int number) {
        static const char* words[] = {"capture",  "frame",   "encoder", "packet",  "display", "window",
                                      "receiver", "latency", "scroll",  "picture", "desktop", "stream"};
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
    // The video: a moving, changing picture that travels across the right side. The
    // waves come from per-row and per-column tables, so painting costs little beside
    // what the server does with it.
    void drawFrame(int frame) {
        const double t = frame / 60.0;
        std::vector<double> columns(kVideoWidth), rows(kVideoHeight), diagonals(kVideoWidth + kVideoHeight);
        for (int x = 0; x < kVideoWidth; ++x) {
            columns[x] = std::sin(x * 0.031 + t * 3.1);
        }
        for (int y = 0; y < kVideoHeight; ++y) {
            rows[y] = std::sin(y * 0.043 - t * 2.3);
        }
        for (int d = 0; d < kVideoWidth + kVideoHeight; ++d) {
            diagonals[d] = std::sin(d * 0.017 + t * 1.7);
        }
        const double shift = std::cos(t);
        for (int y = 0; y < kVideoHeight; ++y) {
            for (int x = 0; x < kVideoWidth; ++x) {
                const double v = columns[x] + rows[y] + diagonals[x + y];
                const auto noise = static_cast<std::uint32_t>(
                    (x * 73856093u) ^ (y * 19349663u) ^ (static_cast<std::uint32_t>(frame) * 83492791u));
                const int r = std::clamp(static_cast<int>(128 + 40 * v) + int(noise % 24), 0, 255);
                const int g = std::clamp(
                    static_cast<int>(110 + 36 * shift * (1 - v * v / 18)) + int((noise >> 8) % 24), 0, 255);
                const int b = std::clamp(static_cast<int>(140 - 38 * v) + int((noise >> 16) % 24), 0, 255);
                picture_[std::size_t(y) * kVideoWidth + x] = (r << 16) | (g << 8) | b;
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
                          reinterpret_cast<const std::uint8_t*>(&picture_[std::size_t(y) * kVideoWidth]));
        }
    }
    void animate() {
        int frame = 0;
        auto next = Clock::now();
        while (!stop_) {
            // A line of the log scrolls in at the bottom of its region.
            xcb_copy_area(connection_, window_, window_, plain_, kScrollX, kScrollY + kLineHeight, kScrollX,
                          kScrollY, kScrollWidth, kScrollHeight - kLineHeight);
            fill(panel_, kScrollX, kScrollY + kScrollHeight - kLineHeight, kScrollWidth, kLineHeight);
            text(kScrollX + 8, kScrollY + kScrollHeight - 4, lineText(frame));
            drawFrame(frame);
            sync(connection_);
            ++frame;
            next += std::chrono::microseconds(16'667);
            std::this_thread::sleep_until(next);
        }
    }

    bool busy_ = true;
    std::vector<std::uint32_t> picture_;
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

// The Wayland desktop's compositor and its X server, which draw and capture what
// the painter asks for: on the painter's core, as the X server is on X11.
void pinWaylandDesktop(const cpu_set_t& cores) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "mutter" || name == "Xwayland") {
            ::sched_setaffinity(pid, sizeof cores, &cores);
        }
    }
    ::closedir(proc);
}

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

// When a decoded picture first showed the marker's new colour: the packet's
// presentation time (the encoder's, so it names the host's frame), when the packet
// was read whole, how long its decode took, and when it was published.
struct Sighting {
    std::int64_t presentationNs = 0;
    std::uint64_t receivedNs = 0;
    std::uint64_t decodedNs = 0;
    std::uint64_t decodeNs = 0;
};

// The marker's colour in the latest decoded picture (0 red, 1 blue, -1 other), and the
// stream's size so far.
class Receiver {
public:
    using HandOver = std::function<void(std::shared_ptr<const DisplayStreamDecodedRenderImage>, int colour)>;
    // Its thread, and the decoder's threads it starts, run on `cores` (the viewer's);
    // every decoded picture goes on to `handOver`, as the viewer's window would get it.
    Receiver(std::uint16_t port, const cpu_set_t& cores, HandOver handOver)
        : cancellation_(std::make_shared<DisplayStreamBinaryTcpCancellation>()) {
        thread_ = std::thread([this, port, cores, handOver = std::move(handOver)] {
            ::pthread_setaffinity_np(::pthread_self(), sizeof cores, &cores);
            if (!enterPeerNamespace()) {
                std::lock_guard guard(lock_);
                failed_ = true;
                changed_.notify_all();
                return;
            }
            DisplayStreamH264LivePreviewSession preview(false,
                                                        DisplayStreamLivePreviewRenderSurface::cgImage);
            try {
                DisplayStreamBinaryTcpClient{}.receiveStream(
                    kHost, port, 10, cancellation_, std::nullopt, {}, 0, {},
                    [&](const DisplayStreamBinaryTcpReceiveProgress& progress) {
                        const std::uint64_t received = progress.packetReceiveCompletedAtNs;
                        {
                            std::lock_guard guard(lock_);
                            packets_ = progress.packetCount;
                            bytes_ = progress.totalPacketBytes;
                            arrivals_.emplace_back(received, progress.latestPacket.byteLength);
                        }
                        const std::uint64_t decodeStart = platform::monotonicNanoseconds();
                        auto frame = preview.render(progress);
                        if (!frame || !frame->renderImage) {
                            return;
                        }
                        const int colour = markerColour(frame->renderImage->image);
                        const std::uint64_t decoded = platform::monotonicNanoseconds();
                        handOver(frame->renderImage, colour);
                        std::lock_guard guard(lock_);
                        if (colour != colour_) {
                            sighting_ =
                                Sighting{progress.latestPacket.timestampNs - progress.start.startedAtNs,
                                         received, decoded, decoded - decodeStart};
                        }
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
    std::optional<Sighting> waitFor(int colour, Clock::time_point deadline) {
        std::unique_lock guard(lock_);
        if (!changed_.wait_until(guard, deadline, [&] { return colour_ == colour || failed_; }) || failed_) {
            return std::nullopt;
        }
        return sighting_;
    }
    // The mean encoded picture so far, in bytes.
    double bytesPerPicture() {
        std::lock_guard guard(lock_);
        return packets_ > 0 ? static_cast<double>(bytes_) / static_cast<double>(packets_) : 0;
    }
    // The most bytes that arrived in any half second, and the mean per half second.
    std::pair<double, double> halfSecondWindows() {
        std::lock_guard guard(lock_);
        if (arrivals_.size() < 2) {
            return {0, 0};
        }
        constexpr std::uint64_t window = 500'000'000;
        double most = 0, inWindow = 0, total = 0;
        std::size_t first = 0;
        for (std::size_t i = 0; i < arrivals_.size(); ++i) {
            inWindow += double(arrivals_[i].second);
            total += double(arrivals_[i].second);
            while (arrivals_[i].first - arrivals_[first].first >= window) {
                inWindow -= double(arrivals_[first++].second);
            }
            most = std::max(most, inWindow);
        }
        const double span = double(arrivals_.back().first - arrivals_.front().first);
        return {most, span > 0 ? total * double(window) / span : 0};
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
    std::optional<Sighting> sighting_;
    std::vector<std::pair<std::uint64_t, std::int64_t>> arrivals_;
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
              run(inPeer_ +
                  "nft add chain netdev quandrel_bench_loss ingress '{ type filter hook ingress "
                  "device \"" +
                  kReceiverDevice + "\" priority 0; }'") &&
              run(inPeer_ +
                  "nft add rule netdev quandrel_bench_loss ingress counter numgen random mod 100 lt " +
                  std::to_string(percent) + " counter drop");
    }
    ~PacketLoss() { run(inPeer_ + "nft delete table netdev quandrel_bench_loss 2>/dev/null"); }
    bool ok() const { return ok_; }
    // The packets that reached the rule so far, and those it dropped.
    std::pair<double, double> counted() const {
        FILE* pipe =
            ::popen((inPeer_ + "nft list table netdev quandrel_bench_loss 2>/dev/null").c_str(), "r");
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

// The viewer's window as the application shows it: its own picture item in a Qt Quick
// window of this process (1280 x 720, as a viewer's window shows the screen), drawn by
// the scene graph's render loop. Every decoded picture is handed from the receiving
// thread to the GUI thread as the application's bridge does (a queued call), which wraps
// it without a copy and gives it to the item; the item uploads the newest as a texture
// when the window next synchronises, and the render loop's frameSwapped stamps the
// frame that shows it. The GUI thread is the one that creates this, on the viewer's
// cores, and it must run the event loop (waitShown) for the pictures to reach the item.
class ViewerWindow {
public:
    struct Shown {
        std::uint64_t handedNs = 0;  // the GUI thread gave the item the first picture showing it
        std::uint64_t swappedNs = 0; // the render loop's swap of the first frame showing it
    };

    ViewerWindow() {
        application();
        context_ = std::make_unique<QObject>();
        window_ = std::make_unique<QQuickWindow>();
        window_->resize(1280, 720);
        item_ = new ViewerFrameItem(window_->contentItem());
        item_->setSize(QSizeF(1280, 720));
        // Both come on the render thread (with the GUI thread waiting, for the first), or
        // on the GUI thread with a render loop of one thread.
        QObject::connect(
            window_.get(), &QQuickWindow::afterSynchronizing, context_.get(),
            [this] {
                renderThread_ = QThread::currentThread() != context_->thread() ? 1 : 0;
                std::lock_guard guard(lock_);
                synced_ = given_;
            },
            Qt::DirectConnection);
        QObject::connect(
            window_.get(), &QQuickWindow::frameSwapped, context_.get(),
            [this] {
                const std::uint64_t now = platform::monotonicNanoseconds();
                {
                    std::lock_guard guard(lock_);
                    ++swaps_;
                    if (synced_.colour != shown_.colour) {
                        shown_ = synced_;
                        shownAt_ = Shown{synced_.handedNs, now};
                    }
                }
                // Wakes the GUI thread's wait.
                QMetaObject::invokeMethod(
                    context_.get(), [] {}, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        window_->show();
        // The first frame makes the window's resources.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        QTimer wake;
        wake.start(20);
        while (swaps() == 0 && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        ready_ = swaps() > 0;
    }
    ~ViewerWindow() {
        window_.reset();
        context_.reset();
        QCoreApplication::processEvents();
    }
    bool ready() const { return ready_; }
    // How the scene graph draws here: QSGRendererInterface's graphics API, and the
    // render loop's kind (1 for a thread of its own).
    int graphicsApi() const { return int(window_->rendererInterface()->graphicsApi()); }
    bool threadedRenderLoop() const { return renderThread_.load() != 0; }

    // From the receiving thread, for every decoded picture.
    void handOver(std::shared_ptr<const DisplayStreamDecodedRenderImage> picture, int colour) {
        QMetaObject::invokeMethod(
            context_.get(),
            [this, picture = std::move(picture), colour] {
                const auto& image = picture->image;
                // The image holds the picture alive for as long as Qt keeps it.
                auto* keep = new std::shared_ptr<const DisplayStreamDecodedRenderImage>(picture);
                const QImage wrapped(
                    image.pixels(), image.width(), image.height(), image.stride(), QImage::Format_RGB32,
                    [](void* info) {
                        delete static_cast<std::shared_ptr<const DisplayStreamDecodedRenderImage>*>(info);
                    },
                    keep);
                {
                    // The first picture of a colour: a later one of it may be what is drawn.
                    std::lock_guard guard(lock_);
                    if (colour != given_.colour) {
                        given_ = Given{colour, platform::monotonicNanoseconds()};
                    }
                }
                item_->setImage(wrapped);
            },
            Qt::QueuedConnection);
    }

    // On the GUI thread: runs its events until a frame showing `colour` was swapped.
    std::optional<Shown> waitShown(int colour, Clock::time_point deadline) {
        QTimer wake; // the loop looks at its deadline at least this often
        wake.start(50);
        for (;;) {
            {
                std::lock_guard guard(lock_);
                if (shown_.colour == colour) {
                    return shownAt_;
                }
            }
            if (Clock::now() >= deadline) {
                return std::nullopt;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

private:
    struct Given {
        int colour = -1;
        std::uint64_t handedNs = 0;
    };
    static void application() {
        static int argc = 1;
        static char name[] = "DisplayHostLatencyBench";
        static char* argv[] = {name, nullptr};
        static QGuiApplication* made = [] {
            const auto& home = bench::scratchFolder("quandrel-latency-bench");
            const auto runtime = home / "runtime";
            std::filesystem::create_directories(runtime);
            std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            // Offscreen: a window on the captured X server would cover the desktop it shows.
            ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
            return new QGuiApplication(argc, argv);
        }();
        (void)made;
    }
    int swaps() {
        std::lock_guard guard(lock_);
        return swaps_;
    }

    std::unique_ptr<QObject> context_;
    std::unique_ptr<QQuickWindow> window_;
    ViewerFrameItem* item_ = nullptr;
    std::mutex lock_;
    Given given_, synced_, shown_;
    Shown shownAt_;
    int swaps_ = 0;
    std::atomic<int> renderThread_{0};
    bool ready_ = false;
};

// The median of each stage alone on the desktop, and the keyframes of the encoder
// as the host sets it up (its rate control and thread count): every tenth frame is
// forced to be one.
struct StageBudget {
    double grab = 0, convert = 0, encode = 0, decode = 0;
    double keyframeBytes = 0;
    int encoderThreads = 0;
};

// Annex-B form of a sample (for an outside reader of the dumped stream).
void appendAnnexB(std::ofstream& out, const platform::H264EncodedSample& sample) {
    static const char startCode[4] = {0, 0, 0, 1};
    if (sample.isSync && sample.formatDescription) {
        for (const Bytes& set : sample.formatDescription->parameterSets) {
            out.write(startCode, 4);
            out.write(reinterpret_cast<const char*>(set.data()), std::streamsize(set.size()));
        }
    }
    const Bytes& data = *sample.data;
    for (std::size_t offset = 0; offset + 4 <= data.size();) {
        const std::size_t n = (std::size_t(data[offset]) << 24) | (std::size_t(data[offset + 1]) << 16) |
                              (std::size_t(data[offset + 2]) << 8) | data[offset + 3];
        out.write(startCode, 4);
        out.write(reinterpret_cast<const char*>(data.data() + offset + 4), std::streamsize(n));
        offset += 4 + n;
    }
}

// With QUANDREL_BENCH_DUMP_DIR set, the converted source pictures (raw NV12) and the
// encoded stream (Annex B) are written there, so that an outside reader can compare
// them (ffmpeg's ssim filter).
StageBudget measureStages() {
    constexpr int frames = 60;
    std::vector<double> grabs, converts, encodes, decodes, keyframes;
    platform::ScreenGrabber grabber(platform::Rect{{0, 0}, {kWidth, kHeight}});
    const auto grabOwner = std::make_shared<char>(); // the grabber's memory outlives every wrap
    const platform::PixelBuffer nv12 =
        platform::PixelBuffer::make(platform::PixelFormat::nv12, kWidth, kHeight);
    std::vector<platform::H264EncodedSample> samples;
    platform::H264EncoderSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.fps = 60;
    settings.averageBitRate = DisplayStreamH264RateControlPolicy::targetBitRate(kWidth, kHeight, 60);
    settings.keyframeInterval = VirtualDisplayStreamHost::keyframeInterval(60);
    settings.dataRateLimit = platform::H264DataRateLimit{
        DisplayStreamH264RateControlPolicy::dataRateLimitBytes(settings.averageBitRate),
        DisplayStreamH264RateControlPolicy::dataRateLimitWindowSeconds};
    platform::H264EncoderSession encoder(
        settings,
        [&](std::int32_t status, std::optional<platform::H264EncodedSample> sample, std::shared_ptr<void>) {
            if (status == 0 && sample && sample->data) {
                samples.push_back(std::move(*sample));
            }
        });
    const char* dumpDir = std::getenv("QUANDREL_BENCH_DUMP_DIR");
    std::ofstream source, stream;
    if (dumpDir != nullptr) {
        source.open(std::string(dumpDir) + "/source.nv12", std::ios::binary);
        stream.open(std::string(dumpDir) + "/stream.h264", std::ios::binary);
    }
    for (int i = 0; i < frames; ++i) {
        auto start = Clock::now();
        const platform::CapturedImage image = grabber.grab(false);
        grabs.push_back(millisecondsSince(start));
        std::uint8_t* planes[1] = {const_cast<std::uint8_t*>(image.pixels)};
        int strides[1] = {static_cast<int>(image.stride)};
        const platform::PixelBuffer picture =
            platform::PixelBuffer::wrap(platform::PixelFormat::bgra, static_cast<int>(image.width),
                                        static_cast<int>(image.height), planes, strides, grabOwner);
        start = Clock::now();
        platform::letterbox(picture, 0, nv12);
        converts.push_back(millisecondsSince(start));
        if (source.is_open()) {
            for (int plane = 0; plane < 2; ++plane) {
                for (int row = 0; row < (plane == 0 ? kHeight : kHeight / 2); ++row) {
                    source.write(reinterpret_cast<const char*>(nv12.plane(plane) +
                                                               std::ptrdiff_t(row) * nv12.stride(plane)),
                                 kWidth);
                }
            }
        }
        start = Clock::now();
        encoder.encode(nv12, std::int64_t(i) * 16'666'667, 16'666'667, i % 10 == 0, nullptr);
        encodes.push_back(millisecondsSince(start));
        if (!samples.empty() && samples.back().isSync) {
            keyframes.push_back(double(samples.back().data->size()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    for (const auto& sample : samples) {
        if (stream.is_open()) {
            appendAnnexB(stream, sample);
        }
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
    return {percentile(grabs, 50),   percentile(converts, 50),  percentile(encodes, 50),
            percentile(decodes, 50), percentile(keyframes, 50), encoder.threadCount()};
}

// Where one frame's time went, in milliseconds.
struct Split {
    double total = 0, wait = 0, floor = 0, leftOver = 0;
    double captureHandOff = 0; // the sample's arrival to the encoder's submit (the encode queue)
    double encode = 0;
    double toReceiver = 0; // encoder output to the packet read whole at the other end
    double decode = 0;
    double publication = 0; // decoded to the viewer's GUI thread holding it
};

// The encoder's times of each frame, by presentation time.
class FrameTimes {
public:
    struct Times {
        std::uint64_t takenNs = 0, submittedNs = 0, outputNs = 0;
    };
    void record(const EncodedH264AnnexBFrame& frame) {
        if (!frame.sourceCaptureTimestampNs || !frame.sourceEncodeSubmittedTimestampNs ||
            !frame.encodedOutputTimestampNs) {
            return;
        }
        std::lock_guard guard(lock_);
        times_[frame.presentationTimestampNs] =
            Times{std::uint64_t(*frame.sourceCaptureTimestampNs), *frame.sourceEncodeSubmittedTimestampNs,
                  *frame.encodedOutputTimestampNs};
    }
    std::optional<Times> find(std::int64_t presentationNs) {
        std::lock_guard guard(lock_);
        const auto found = times_.find(presentationNs);
        return found == times_.end() ? std::nullopt : std::optional(found->second);
    }

private:
    std::mutex lock_;
    std::map<std::int64_t, Times> times_;
};

double ms(std::uint64_t from, std::uint64_t to) {
    return to > from ? double(to - from) / 1e6 : 0;
}

void report(benchmark::State& state, const std::string& name, const std::vector<Split>& splits,
            double Split::*field) {
    std::vector<double> values;
    for (const Split& split : splits) {
        values.push_back(split.*field);
    }
    state.counters[name + "_median_ms"] = percentile(values, 50);
    state.counters[name + "_p95_ms"] = percentile(values, 95);
}

// state.range(0): loss in percent; state.range(1): 1 for the busy desktop, 0 for the still one;
// state.range(2): 1 to put the X server on one of the pipeline's cores instead of the painter's,
// as on a machine where nothing keeps it apart; state.range(3): 1 on a Wayland desktop.
void BM_MarkerToDecodedPicture(benchmark::State& state) {
    const int lossPercent = static_cast<int>(state.range(0));
    const bool busy = state.range(1) != 0;
    const bool serverShared = state.range(2) != 0;
    const bool wayland = state.range(3) != 0;
    if (std::getenv("QUANDREL_TEST_PEER_NETNS") == nullptr) {
        state.SkipWithError("run through scripts/run-in-veth-netns --apart");
        return;
    }
    if (wayland != platform::isWaylandSession()) {
        state.SkipWithError(wayland ? "run inside scripts/run-with-wayland-desktop"
                                    : "an X11 scenario: run outside a Wayland desktop");
        return;
    }
    // The host's threads all start from this one, so they keep off the painter's core
    // and the viewer's.
    static const CoreSplit cores = splitCores();
    ::pthread_setaffinity_np(::pthread_self(), sizeof cores.host, &cores.host);
    // The X server draws what the painter asks for (most of the desktop's cost) and
    // serves the grab: it goes on the painter's core too, and each grab waits there;
    // or, shared, on a core of the pipeline.
    if (wayland) {
        pinWaylandDesktop(serverShared ? cores.shared : cores.painter);
    } else if (const char* server = std::getenv("QUANDREL_XVFB_PID")) {
        const cpu_set_t& serverCores = serverShared ? cores.shared : cores.painter;
        ::sched_setaffinity(static_cast<pid_t>(std::atol(server)), sizeof serverCores, &serverCores);
    }
    Desktop desktop(busy, cores.painter);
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
    const StageBudget stages = wayland ? StageBudget{} : measureStages();
    std::optional<bench::PortalDialogAnswer> answer;
    // Once a process: the desktop remembers the choice for the next share.
    static bool answered = false;
    if (wayland && !std::exchange(answered, true)) {
        answer.emplace("share");
    }
    FrameTimes frameTimes;
    VirtualDisplayStreamHost host({}, false);
    host.setFrameObserver([&frameTimes](const EncodedH264AnnexBFrame& frame) { frameTimes.record(frame); });
    const auto started =
        host.start("session-1", "mac-host", kHost, 0, DisplayStreamHostMode::mirrorCapturePreview,
                   VirtualDisplayConfiguration{"Zorvalis Workspace", kWidth, kHeight, 60, 344, 194, false},
                   60, std::nullopt, 10, DisplayPreapprovedReceiver{"peer", "request", false, kReceiver},
                   false, std::nullopt);
    // The viewer's GUI thread is this one from here on, on the viewer's cores (the host's
    // threads have all started); it only paints the marker besides, a request to the X
    // server on the painter's core.
    ::pthread_setaffinity_np(::pthread_self(), sizeof cores.viewer, &cores.viewer);
    ViewerWindow viewer;
    if (!viewer.ready()) {
        host.shutdown("user_stop");
        ::pthread_setaffinity_np(::pthread_self(), sizeof cores.host, &cores.host);
        state.SkipWithError("the viewer's window never drew");
        return;
    }
    Receiver receiver(started.port, cores.viewer,
                      [&viewer](std::shared_ptr<const DisplayStreamDecodedRenderImage> picture, int colour) {
                          viewer.handOver(std::move(picture), colour);
                      });
    std::vector<double> latencies; // to the decoded picture
    std::vector<double> drawn;     // to the swap of the viewer's frame that shows it
    std::vector<double> handOffs, frames;
    std::vector<Split> splits;
    double worstDrawn = 0, worstDraw = 0;
    Split worst;
    int colour = 0;
    int missed = 0;
    std::minstd_rand random(7); // the same phases in every run
    std::uniform_int_distribution<int> phase(0, 16'666);
    // The first pictures are keyframes and the receiver is still joining.
    {
        const Clock::time_point joined = Clock::now() + std::chrono::milliseconds(300);
        while (Clock::now() < joined) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    for (auto _ : state) {
        colour = 1 - colour;
        const Clock::time_point painted = Clock::now();
        const std::uint64_t paintedNs = platform::monotonicNanoseconds();
        marker.paint(colour == 0 ? 0xFF0000 : 0x0000FF);
        const std::optional<ViewerWindow::Shown> shown =
            viewer.waitShown(colour, painted + std::chrono::seconds(5));
        // Drawn implies decoded: the sighting is there already.
        const std::optional<Sighting> seen =
            shown ? receiver.waitFor(colour, Clock::now() + std::chrono::seconds(1)) : std::nullopt;
        if (!seen) {
            if (++missed > 3) {
                state.SkipWithError("the marker's colour never arrived");
                break;
            }
            state.SetIterationTime(5);
            continue;
        }
        const std::uint64_t awakeNs = shown->handedNs;
        latencies.push_back(ms(paintedNs, seen->decodedNs));
        drawn.push_back(ms(paintedNs, shown->swappedNs));
        handOffs.push_back(ms(seen->decodedNs, shown->handedNs));
        frames.push_back(ms(shown->handedNs, shown->swappedNs));
        state.SetIterationTime(ms(paintedNs, shown->swappedNs) / 1000);
        if (const auto times = frameTimes.find(seen->presentationNs)) {
            Split split;
            split.total = ms(paintedNs, awakeNs);
            // A frame's capture time is when its sample reached the capture session, after
            // the grab, the conversion and the capture thread's hand-off: the wait is that
            // less the grab and conversion as measured alone (nothing on a still screen,
            // whose change is converted alone), and the floor counts the hand-off too.
            const double arrived = ms(paintedNs, times->takenNs);
            split.wait = std::max(0.0, arrived - stages.grab - stages.convert);
            split.encode = ms(times->submittedNs, times->outputNs);
            split.decode = double(seen->decodeNs) / 1e6;
            split.floor = arrived + split.encode + split.decode;
            split.leftOver = split.total - split.floor;
            split.captureHandOff = ms(times->takenNs, times->submittedNs);
            split.toReceiver = ms(times->outputNs, seen->receivedNs);
            split.publication = ms(seen->decodedNs, awakeNs);
            splits.push_back(split);
            // The worst iteration to the drawn picture, with where its time went.
            if (drawn.back() > worstDrawn) {
                worstDrawn = drawn.back();
                worst = split;
                worstDraw = frames.back();
            }
        }
        // Let a few frames pass, as a person's changes do. A person's change does not
        // come at a fixed phase of the capture's period: a fixed pause would lock each
        // paint to the same point of it (the arrival follows a grab) and measure one
        // wait for the grab over and over, whichever the run's start happened to give.
        const Clock::time_point next =
            Clock::now() + std::chrono::milliseconds(40) + std::chrono::microseconds(phase(random));
        while (Clock::now() < next) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_until(std::min(next, Clock::now() + std::chrono::milliseconds(2)));
        }
    }
    const auto [sent, dropped] = loss.counted();
    const double pictureBytes = receiver.bytesPerPicture();
    const auto [windowMost, windowMean] = receiver.halfSecondWindows();
    const auto telemetry = host.telemetry();
    host.shutdown("user_stop");
    if (latencies.empty()) {
        return;
    }
    state.counters["loss_percent"] = lossPercent;
    state.counters["busy"] = busy ? 1 : 0;
    state.counters["server_shared"] = serverShared ? 1 : 0;
    state.counters["wayland"] = wayland ? 1 : 0;
    state.counters["median_ms"] = percentile(latencies, 50);
    state.counters["p95_ms"] = percentile(latencies, 95);
    // To what a person sees: the swap of the viewer's frame that first shows the change,
    // and its two steps after the decode: the hand-off to the GUI thread, and from there
    // the item's upload and the window's frame.
    state.counters["drawn_median_ms"] = percentile(drawn, 50);
    state.counters["drawn_p95_ms"] = percentile(drawn, 95);
    state.counters["drawn_max_ms"] = percentile(drawn, 100);
    // The worst drawn iteration that could be split: the wait for the grab, the encode,
    // encoder output to the packet read whole (the socket, the veth and any
    // retransmission), the decode, the GUI hand-off and the window's frame.
    state.counters["worst_drawn_ms"] = worstDrawn;
    state.counters["worst_wait_ms"] = worst.wait;
    state.counters["worst_encode_ms"] = worst.encode;
    state.counters["worst_to_receiver_ms"] = worst.toReceiver;
    state.counters["worst_decode_ms"] = worst.decode;
    state.counters["worst_hand_off_ms"] = worst.publication;
    state.counters["worst_draw_ms"] = worstDraw;
    state.counters["gui_hand_off_median_ms"] = percentile(handOffs, 50);
    state.counters["gui_hand_off_p95_ms"] = percentile(handOffs, 95);
    state.counters["draw_median_ms"] = percentile(frames, 50);
    state.counters["draw_p95_ms"] = percentile(frames, 95);
    state.counters["graphics_api"] = viewer.graphicsApi();
    state.counters["render_thread"] = viewer.threadedRenderLoop() ? 1 : 0;
    state.counters["max_ms"] = percentile(latencies, 100);
    state.counters["missed"] = missed;
    state.counters["split_frames"] = double(splits.size());
    report(state, "wait", splits, &Split::wait);
    report(state, "floor", splits, &Split::floor);
    report(state, "left_over", splits, &Split::leftOver);
    report(state, "encode", splits, &Split::encode);
    report(state, "decode", splits, &Split::decode);
    report(state, "capture_hand_off", splits, &Split::captureHandOff);
    report(state, "to_receiver", splits, &Split::toReceiver);
    report(state, "publication", splits, &Split::publication);
    state.counters["grab_ms"] = stages.grab;
    state.counters["convert_ms"] = stages.convert;
    state.counters["alone_encode_ms"] = stages.encode;
    state.counters["alone_decode_ms"] = stages.decode;
    state.counters["keyframe_kb"] = stages.keyframeBytes / 1000;
    state.counters["encoder_threads"] = stages.encoderThreads;
    state.counters["pipeline_cores"] = cores.pipelineCount;
    state.counters["host_cores"] = cores.hostCount;
    state.counters["viewer_cores"] = cores.viewerCount;
    state.counters["packets_sent"] = sent;
    state.counters["dropped_packets"] = dropped;
    // The share really dropped, to be read beside the one asked for.
    state.counters["dropped_percent"] = sent > 0 ? 100 * dropped / sent : 0;
    state.counters["picture_kb"] = pictureBytes / 1000;
    // The rate control's cap: no half second above 1.5 x the average asked for at the
    // start (at most 1 here). Beside it the peak over the stream's own mean, which on a
    // still screen, far below the average asked for, is its keyframes.
    const double limit = double(DisplayStreamH264RateControlPolicy::dataRateLimitBytes(
        DisplayStreamH264RateControlPolicy::targetBitRate(kWidth, kHeight, 60)));
    state.counters["half_second_peak_of_limit"] = windowMost / limit;
    state.counters["half_second_peak_ratio"] = windowMean > 0 ? windowMost / windowMean : 0;
    // A lowered average (the host's answer to congestion) tightens the cap.
    if (telemetry) {
        state.counters["bitrate_end_mbps"] = double(telemetry->currentAdaptiveBitRate) / 1e6;
        state.counters["bitrate_decreases"] = double(telemetry->adaptiveBitRateDecreaseCount);
    }
}
BENCHMARK(BM_MarkerToDecodedPicture)
    ->ArgNames({"loss", "busy", "x_shared", "wayland"})
    ->Args({0, 0, 0, 0})
    ->Args({1, 0, 0, 0})
    ->Args({2, 0, 0, 0})
    ->Args({0, 0, 1, 0})
    ->Args({2, 0, 1, 0})
    ->Args({0, 1, 0, 0})
    ->Args({1, 1, 0, 0})
    ->Args({2, 1, 0, 0})
    ->Args({0, 0, 0, 1})
    ->Args({0, 1, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);

} // namespace
