// A long share on a Wayland desktop, with control sessions coming and going: how
// much the application adds to what the desktop itself takes. A marker in the
// top-left corner of an X11 window over the whole monitor (XWayland, composited by
// headless mutter) turns a new colour every quarter second or so; the display host
// (the desktop portal's screen cast, capture, encode, send) mirrors the monitor to a
// receiver on the loopback that decodes every packet, and a bare PipeWire consumer
// linked to the same node as the share notes when a buffer first shows the change:
// both get the very same buffer, so the application's part of each change, the
// receiver's decoded picture less the bare consumer's buffer, holds none of the
// desktop's time. Beside it, to the encoder's output (what is sent), and the stages of
// the frame that carried it. For comparison, a recording of the monitor of its own
// (mutter draws it apart from the share's, one after the other on each frame) and the
// application's part above that; QUANDREL_BENCH_SEPARATE_RECORDING=0 leaves it out.
// Three control sessions (the desktop's remote desktop session, its dialog answered
// through AT-SPI, pointer motions for a while, then released) fall inside the share.
// The share carries the pointer beside its pictures, as for the application's own
// viewer (QUANDREL_BENCH_CURSOR_IN_PICTURE=1 has the desktop draw it in). Figures for
// the first and the last minute, and the whole. Aim: the application's part at
// median <= 10 ms and p95 <= 25 ms in both. QUANDREL_BENCH_SHARE_SECONDS sets the
// share's length (default 600). Needs root:
//   scripts/run-with-wayland-desktop build/release/bench/WaylandLongShareBench
#include "PortalDialogAnswer.hpp"
#include "Platform/Capture/DesktopPortal.hpp"
#include "Platform/Capture/MutterVirtualMonitor.hpp"
#include "Platform/Clock/Clock.hpp"
#include "Platform/Input/Input.hpp"
#include "Core/Display/DisplayStreamH264LivePreview.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"
#include "Core/Display/VirtualDisplayStreamHost.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"

#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <pipewire/pipewire.h>
#include <signal.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

// PipeWire's parameter builders are C macros that C++ takes as extensions.
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace quandrel;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kMarkerX = 40, kMarkerY = 40, kMarkerSize = 48;
constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;
// The host's address, on the namespace's loopback device (the host takes no loopback address).
constexpr const char* kHost = "198.18.0.1";

// 0 red, 1 blue, -1 neither, from blue and red channel averages.
int colourClass(int red, int blue) { return red > 160 && blue < 90 ? 0 : (blue > 160 && red < 90 ? 1 : -1); }

void sync(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The desktop: one X11 window over the monitor, a quiet grey with the marker.
class Desktop {
public:
    Desktop() {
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
        gc_ = xcb_generate_id(connection_);
        std::uint32_t gcValues[2] = {0, 0};
        xcb_create_gc(connection_, gc_, window_, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gcValues);
        sync(connection_);
    }
    ~Desktop() { xcb_disconnect(connection_); }
    bool ready() const { return window_ != 0; }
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

// Sightings of the marker's colours: when each colour was first seen after a change.
class Sightings {
public:
    void saw(int colour, std::uint64_t atNs) {
        std::lock_guard guard(lock_);
        if (colour != colour_) {
            colour_ = colour;
            if (colour >= 0) {
                at_[colour] = atNs;
                ++serial_[colour];
            }
            changed_.notify_all();
        }
    }
    // Waits until `colour` shows with a sighting newer than `serial`.
    std::optional<std::uint64_t> waitFor(int colour, std::uint64_t serial, Clock::time_point deadline) {
        std::unique_lock guard(lock_);
        if (!changed_.wait_until(guard, deadline, [&] { return serial_[colour] > serial || failed_; }) ||
            failed_) {
            return std::nullopt;
        }
        return at_[colour];
    }
    std::uint64_t serial(int colour) {
        std::lock_guard guard(lock_);
        return serial_[colour];
    }
    void fail() {
        std::lock_guard guard(lock_);
        failed_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int colour_ = -1;
    std::uint64_t at_[2] = {0, 0};
    std::uint64_t serial_[2] = {0, 0};
    bool failed_ = false;
};

// Notes the marker's colour in each newest buffer of one PipeWire node, read
// straight from the buffer on the stream's own thread, over the default remote.
class MarkerWatcher {
public:
    explicit MarkerWatcher(const char* name) : name_(name) {}
    ~MarkerWatcher() {
        if (loop_ != nullptr) {
            pw_thread_loop_stop(loop_);
        }
        if (stream_ != nullptr) {
            pw_stream_destroy(stream_);
        }
        if (core_ != nullptr) {
            pw_core_disconnect(core_);
        }
        if (context_ != nullptr) {
            pw_context_destroy(context_);
        }
        if (loop_ != nullptr) {
            pw_thread_loop_destroy(loop_);
        }
    }
    MarkerWatcher(const MarkerWatcher&) = delete;
    MarkerWatcher& operator=(const MarkerWatcher&) = delete;
    bool ready() const { return stream_ != nullptr; }
    Sightings& sightings() { return sightings_; }
    // This watcher's own node, once PipeWire made it (0 before).
    std::uint32_t ownNode() {
        if (loop_ == nullptr || stream_ == nullptr) {
            return 0;
        }
        pw_thread_loop_lock(loop_);
        const std::uint32_t id = pw_stream_get_node_id(stream_);
        pw_thread_loop_unlock(loop_);
        return id == SPA_ID_INVALID ? 0 : id;
    }

    void connect(std::uint32_t node) {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new(name_, nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_start(loop_);
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect(context_, nullptr, 0);
        if (core_ != nullptr) {
            static const pw_stream_events events = [] {
                pw_stream_events e{};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.param_changed = &MarkerWatcher::onParamChanged;
                e.process = &MarkerWatcher::onProcess;
                return e;
            }();
            stream_ = pw_stream_new(core_, name_,
                                    pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                      PW_KEY_MEDIA_ROLE, "Screen", nullptr));
            pw_stream_add_listener(stream_, &listener_, &events, this);
            std::uint8_t buffer[1024];
            spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
            spa_rectangle size{kWidth, kHeight}, smallest{1, 1}, largest{16384, 16384};
            spa_fraction rate{0, 1}, slowest{0, 1}, fastest{240, 1};
            const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                SPA_FORMAT_VIDEO_format,
                SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                       SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
                SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest),
                SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)))};
            pw_stream_connect(stream_, PW_DIRECTION_INPUT, node,
                              static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                              params, 1);
        }
        pw_thread_loop_unlock(loop_);
    }

private:
    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<MarkerWatcher*>(data);
        if (param == nullptr || id != SPA_PARAM_Format) {
            return;
        }
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) {
            return;
        }
        self->format_ = info;
        std::uint8_t buffer[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))))};
        pw_stream_update_params(self->stream_, params, 1);
    }

    static void onProcess(void* data) {
        auto* self = static_cast<MarkerWatcher*>(data);
        pw_buffer* newest = nullptr;
        while (pw_buffer* b = pw_stream_dequeue_buffer(self->stream_)) {
            if (newest != nullptr) {
                pw_stream_queue_buffer(self->stream_, newest);
            }
            newest = b;
        }
        if (newest == nullptr) {
            return;
        }
        const std::uint64_t now = platform::monotonicNanoseconds();
        spa_data& d = newest->buffer->datas[0];
        if (d.data != nullptr && d.chunk != nullptr && d.chunk->size > 0) {
            const std::int32_t stride = d.chunk->stride > 0 ? d.chunk->stride : kWidth * 4;
            const auto* p = static_cast<const std::uint8_t*>(d.data) + d.chunk->offset +
                            std::size_t(kMarkerY + kMarkerSize / 2) * std::size_t(stride) +
                            std::size_t(kMarkerX + kMarkerSize / 2) * 4;
            const bool rgb = self->format_.format == SPA_VIDEO_FORMAT_RGBx ||
                             self->format_.format == SPA_VIDEO_FORMAT_RGBA;
            self->sightings_.saw(colourClass(rgb ? p[0] : p[2], rgb ? p[2] : p[0]), now);
        }
        pw_stream_queue_buffer(self->stream_, newest);
    }

    const char* name_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    spa_video_info_raw format_{};
    Sightings sightings_;
};

// A recording of the monitor of its own, asked of mutter beside the share's: mutter
// draws it apart from the share's (one after the other, on each frame), so it says
// when the desktop could have had the picture, not when the share's buffer came.
class SeparateRecording {
public:
    SeparateRecording() {
        GError* error = nullptr;
        char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address == nullptr) {
            g_clear_error(&error);
            return;
        }
        connection_ = g_dbus_connection_new_for_address_sync(
            address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
        if (connection_ == nullptr) {
            g_clear_error(&error);
            return;
        }
        const auto monitors = platform::desktopMonitors();
        if (monitors.empty()) {
            return;
        }
        GVariantBuilder none;
        g_variant_builder_init(&none, G_VARIANT_TYPE_VARDICT);
        GVariant* session = call("/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast", "CreateSession",
                                 g_variant_new("(a{sv})", &none), "(o)");
        if (session == nullptr) {
            return;
        }
        const gchar* sessionPath = nullptr;
        g_variant_get(session, "(&o)", &sessionPath);
        sessionPath_ = sessionPath;
        g_variant_unref(session);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "cursor-mode", g_variant_new_uint32(2)); // metadata, as shared
        GVariant* stream = call(sessionPath_.c_str(), "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                                g_variant_new("(sa{sv})", monitors.front().connector.c_str(), &options), "(o)");
        if (stream == nullptr) {
            return;
        }
        const gchar* streamPath = nullptr;
        g_variant_get(stream, "(&o)", &streamPath);
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        std::uint32_t node = 0;
        const guint subscription = g_dbus_connection_signal_subscribe(
            connection_, nullptr, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", streamPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) { g_variant_get(parameters, "(u)", static_cast<std::uint32_t*>(data)); },
            &node, nullptr);
        g_variant_unref(stream);
        if (GVariant* started = call(sessionPath_.c_str(), "org.gnome.Mutter.ScreenCast.Session", "Start",
                                     nullptr, nullptr)) {
            g_variant_unref(started);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (node == 0 && Clock::now() < deadline) {
            g_main_context_iteration(context, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        g_dbus_connection_signal_unsubscribe(connection_, subscription);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        if (node != 0) {
            node_ = node;
            watcher_.connect(node);
        }
    }
    ~SeparateRecording() {
        if (connection_ != nullptr) {
            if (!sessionPath_.empty()) {
                if (GVariant* stopped =
                        call(sessionPath_.c_str(), "org.gnome.Mutter.ScreenCast.Session", "Stop", nullptr, nullptr)) {
                    g_variant_unref(stopped);
                }
            }
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }
    bool ready() const { return watcher_.ready(); }
    MarkerWatcher& watcher() { return watcher_; }
    std::uint32_t node() const { return node_; }

private:
    GVariant* call(const char* path, const char* interface, const char* method, GVariant* arguments,
                   const char* replyType) {
        return g_dbus_connection_call_sync(connection_, "org.gnome.Mutter.ScreenCast", path, interface, method,
                                           arguments, replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    }

    GDBusConnection* connection_ = nullptr;
    std::string sessionPath_;
    std::uint32_t node_ = 0;
    MarkerWatcher watcher_{"bench-separate-recording"};
};

// The node the share consumes: among PipeWire's links, the one into a node that is
// none of the bench's own comes out of it (the desktop portal's recording of the
// monitor). 0 when none shows up in time.
std::uint32_t shareNode(const std::vector<std::uint32_t>& benchNodes, std::uint32_t separateNode) {
    struct Graph {
        std::mutex lock;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> links; // output node, input node
        std::vector<std::uint32_t> videoNodes;
    } graph;
    pw_init(nullptr, nullptr);
    pw_thread_loop* loop = pw_thread_loop_new("bench-graph", nullptr);
    pw_context* context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    pw_thread_loop_start(loop);
    pw_thread_loop_lock(loop);
    pw_core* core = pw_context_connect(context, nullptr, 0);
    pw_registry* registry = nullptr;
    spa_hook listener{};
    if (core != nullptr) {
        registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        static const pw_registry_events events = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = [](void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                          const spa_dict* props) {
                if (props == nullptr) {
                    return;
                }
                auto* g = static_cast<Graph*>(data);
                if (std::string(type) == PW_TYPE_INTERFACE_Node) {
                    const char* kind = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
                    if (kind != nullptr && std::string(kind).find("Video") != std::string::npos) {
                        std::lock_guard guard(g->lock);
                        g->videoNodes.push_back(id);
                    }
                    return;
                }
                if (std::string(type) != PW_TYPE_INTERFACE_Link) {
                    return;
                }
                const char* out = spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE);
                const char* in = spa_dict_lookup(props, PW_KEY_LINK_INPUT_NODE);
                if (out != nullptr && in != nullptr) {
                    std::lock_guard guard(g->lock);
                    g->links.emplace_back(std::uint32_t(std::atol(out)), std::uint32_t(std::atol(in)));
                }
            };
            return e;
        }();
        pw_registry_add_listener(registry, &listener, &events, &graph);
    }
    pw_thread_loop_unlock(loop);
    std::uint32_t found = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (found == 0 && core != nullptr && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard guard(graph.lock);
        for (const auto& [out, in] : graph.links) {
            const auto& video = graph.videoNodes;
            if (out != separateNode && std::find(video.begin(), video.end(), out) != video.end() &&
                std::find(benchNodes.begin(), benchNodes.end(), in) == benchNodes.end()) {
                found = out;
            }
        }
    }
    pw_thread_loop_stop(loop);
    if (registry != nullptr) {
        spa_hook_remove(&listener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    }
    if (core != nullptr) {
        pw_core_disconnect(core);
    }
    pw_context_destroy(context);
    pw_thread_loop_destroy(loop);
    return found;
}

// The frames the host encoded, by presentation time: when the capture session took
// each one's sample, and the encoder's submit and output.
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
        times_[frame.presentationTimestampNs] = Times{std::uint64_t(*frame.sourceCaptureTimestampNs),
                                                      *frame.sourceEncodeSubmittedTimestampNs,
                                                      *frame.encodedOutputTimestampNs};
        while (times_.size() > 4096) {
            times_.erase(times_.begin());
        }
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

// The viewer's end on the loopback: decodes every packet and notes the marker's colour.
class Receiver {
public:
    explicit Receiver(std::uint16_t port) : cancellation_(std::make_shared<DisplayStreamBinaryTcpCancellation>()) {
        thread_ = std::thread([this, port] {
            DisplayStreamH264LivePreviewSession preview(false, DisplayStreamLivePreviewRenderSurface::cgImage);
            try {
                DisplayStreamBinaryTcpClient{}.receiveStream(
                    kHost, port, 10, cancellation_, std::nullopt, {}, 0, {},
                    [&](const DisplayStreamBinaryTcpReceiveProgress& progress) {
                        auto frame = preview.render(progress);
                        if (!frame || !frame->renderImage) {
                            return;
                        }
                        const platform::VideoImage& image = frame->renderImage->image;
                        const int cx = (kMarkerX + kMarkerSize / 2) * image.width() / kWidth;
                        const int cy = (kMarkerY + kMarkerSize / 2) * image.height() / kHeight;
                        const std::uint8_t* p = image.pixels() + std::ptrdiff_t(cy) * image.stride() + cx * 4;
                        const std::uint64_t now = platform::monotonicNanoseconds();
                        {
                            std::lock_guard guard(lock_);
                            presentation_[now] = progress.latestPacket.timestampNs - progress.start.startedAtNs;
                            received_[now] = progress.packetReceiveCompletedAtNs;
                            while (presentation_.size() > 4096) {
                                presentation_.erase(presentation_.begin());
                                received_.erase(received_.begin());
                            }
                        }
                        sightings_.saw(colourClass(p[2], p[0]), now);
                    });
            } catch (const std::exception&) {
            }
            sightings_.fail();
        });
    }
    ~Receiver() {
        cancellation_->cancel();
        thread_.join();
    }
    Sightings& sightings() { return sightings_; }
    // The presentation time and arrival of the packet decoded at `decodedNs`.
    std::pair<std::int64_t, std::uint64_t> packetAt(std::uint64_t decodedNs) {
        std::lock_guard guard(lock_);
        const auto found = presentation_.find(decodedNs);
        if (found == presentation_.end()) {
            return {-1, 0};
        }
        return {found->second, received_[decodedNs]};
    }

private:
    std::shared_ptr<DisplayStreamBinaryTcpCancellation> cancellation_;
    Sightings sightings_;
    std::mutex lock_;
    std::map<std::uint64_t, std::int64_t> presentation_;
    std::map<std::uint64_t, std::uint64_t> received_;
    std::thread thread_;
};

// Control sessions as a peer's would come: the desktop's remote desktop session
// asked for (its dialog allowed), pointer motions across the lower half of the
// screen (away from the marker) for a while, then released.
class ControlSessions {
public:
    ControlSessions(std::vector<std::pair<double, double>> windows, Clock::time_point start)
        : thread_([this, windows = std::move(windows), start] { run(windows, start); }) {}
    ~ControlSessions() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    int granted() const { return granted_.load(); }
    long motions() const { return motions_.load(); }

private:
    bool sleepUntil(Clock::time_point at) {
        std::unique_lock guard(lock_);
        return !wake_.wait_until(guard, at, [&] { return stop_; });
    }
    void run(const std::vector<std::pair<double, double>>& windows, Clock::time_point start) {
        auto input = platform::makePortalInputBackend();
        // QUANDREL_BENCH_KEEP_CONTROL=1 keeps the desktop's session open between controls.
        const bool keep = std::getenv("QUANDREL_BENCH_KEEP_CONTROL") != nullptr;
        for (const auto& [from, until] : windows) {
            if (!sleepUntil(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(from)))) {
                return;
            }
            platform::InputTrustAnswer answer;
            {
                bench::PortalDialogAnswer dialog("allow");
                answer = input->askForTrust(platform::Rect{{0, 0}, {double(kWidth), double(kHeight)}});
            }
            if (answer == platform::InputTrustAnswer::granted) {
                ++granted_;
            }
            const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(until));
            int step = 0;
            while (Clock::now() < end) {
                const double x = 200 + (step * 37) % 1500;
                const double y = 600 + (step * 23) % 400;
                if (input->postPointer(platform::PointerEventKind::moved, platform::Point{x, y})) {
                    ++motions_;
                }
                ++step;
                if (!sleepUntil(Clock::now() + std::chrono::milliseconds(16))) {
                    input->release();
                    return;
                }
            }
            if (!keep) {
                input->release();
            }
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<int> granted_{0};
    std::atomic<long> motions_{0};
    std::thread thread_;
};

double percentile(std::vector<double> values, int percent) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, values.size() * std::size_t(percent) / 100);
    return values[index];
}

double ms(std::uint64_t from, std::uint64_t to) { return (double(to) - double(from)) / 1e6; }

struct Change {
    double atSeconds = 0;  // into the share
    double bare = 0;       // paint to the bare consumer's buffer (the share's own node)
    double app = 0;        // paint to the receiver's decoded picture
    double appPart = 0;    // app less bare
    double separate = -1;  // paint to the separate recording's buffer, when it runs
    double sentPart = -1;  // the encoder's output less bare, when the frame is known
    double toSample = -1;  // bare to the share's own buffer reaching the capture
    double toSubmit = -1;  // that to the encoder's submit (copy, conversion, hand-offs)
    double encode = -1;    // the encoder's submit to output
    double toDecoded = -1; // the encoder's output to the decoded picture
};

void reportWindow(benchmark::State& state, const std::string& name, const std::vector<Change>& changes,
                  double from, double until) {
    std::vector<double> bare, app, part, separate, separatePart, sent, sample, submit, encode, decoded;
    for (const Change& c : changes) {
        if (c.atSeconds < from || c.atSeconds >= until) {
            continue;
        }
        bare.push_back(c.bare);
        app.push_back(c.app);
        part.push_back(c.appPart);
        if (c.separate >= 0) {
            separate.push_back(c.separate);
            separatePart.push_back(c.app - c.separate);
        }
        if (c.sentPart >= -1000) {
            sent.push_back(c.sentPart);
            sample.push_back(c.toSample);
            submit.push_back(c.toSubmit);
            encode.push_back(c.encode);
            decoded.push_back(c.toDecoded);
        }
    }
    const auto put = [&](const std::string& what, const std::vector<double>& values) {
        state.counters[name + "_" + what + "_median_ms"] = percentile(values, 50);
        state.counters[name + "_" + what + "_p95_ms"] = percentile(values, 95);
    };
    state.counters[name + "_changes"] = double(bare.size());
    put("bare", bare);
    put("app", app);
    put("app_part", part);
    if (!separate.empty()) {
        put("separate", separate);
        put("app_part_vs_separate", separatePart);
    }
    put("sent_part", sent);
    put("to_sample", sample);
    put("to_submit", submit);
    put("encode", encode);
    put("to_decoded", decoded);
}

void BM_LongShareWithControl(benchmark::State& state) {
    if (!platform::isWaylandSession()) {
        state.SkipWithError("run inside scripts/run-with-wayland-desktop");
        return;
    }
    const char* asked = std::getenv("QUANDREL_BENCH_SHARE_SECONDS");
    const double seconds = std::max(60.0, asked != nullptr ? std::atof(asked) : 600.0);
    if (std::system((std::string("ip addr replace ") + kHost + "/32 dev lo").c_str()) != 0) {
        state.SkipWithError("the host's address could not be added (needs root)");
        return;
    }
    Desktop desktop;
    if (!desktop.ready()) {
        state.SkipWithError("no X server");
        return;
    }
    desktop.paint(0);
    // The old floor, for comparison: a recording of the monitor of its own beside the
    // share's. QUANDREL_BENCH_SEPARATE_RECORDING=0 leaves it out.
    const char* separateAsked = std::getenv("QUANDREL_BENCH_SEPARATE_RECORDING");
    std::optional<SeparateRecording> separate;
    if (separateAsked == nullptr || std::string(separateAsked) != "0") {
        separate.emplace();
        if (!separate->ready()) {
            state.SkipWithError("mutter's separate recording did not start");
            return;
        }
    }
    FrameTimes frameTimes;
    VirtualDisplayStreamHost host({}, false);
    host.setFrameObserver([&frameTimes](const EncodedH264AnnexBFrame& frame) { frameTimes.record(frame); });
    // The application's viewer draws the pointer itself (the share carries the cursor
    // beside the pictures, the desktop's cursor metadata); QUANDREL_BENCH_CURSOR_IN_PICTURE=1
    // has the desktop draw it into them, as for a viewer that cannot.
    const bool overlay = std::getenv("QUANDREL_BENCH_CURSOR_IN_PICTURE") == nullptr;
    // The desktop's screen cast dialog comes once the receiver joins and capture starts.
    std::optional<bench::PortalDialogAnswer> dialog;
    dialog.emplace("share");
    const VirtualDisplayStreamHostStartResult started =
        host.start("session-1", "mac-host", kHost, 0, DisplayStreamHostMode::mirrorCapturePreview,
                   VirtualDisplayConfiguration{"Zorvalis Workspace", kWidth, kHeight, 60, 344, 194, false}, 60,
                   std::nullopt, 150, DisplayPreapprovedReceiver{"peer", "request", overlay, kHost}, false,
                   std::nullopt);
    Receiver receiver(started.port);
    desktop.paint(kRed);
    if (!receiver.sightings().waitFor(0, 0, Clock::now() + std::chrono::seconds(120))) {
        state.SkipWithError("the share showed nothing");
        return;
    }
    dialog.reset();
    // The floor: a second consumer of the very node the share consumes, so both see
    // the same buffer of the same recording at once.
    MarkerWatcher bare("bench-bare");
    {
        std::vector<std::uint32_t> benchNodes;
        if (separate) {
            benchNodes.push_back(separate->watcher().ownNode());
        }
        const std::uint32_t node = shareNode(benchNodes, separate ? separate->node() : 0);
        if (node == 0) {
            state.SkipWithError("the share's PipeWire node was not found");
            return;
        }
        bare.connect(node);
        // Until the bare consumer sees the marker change, the link is not up yet.
        bool seen = false;
        for (int i = 0; i < 40 && !seen; ++i) {
            const int c = i % 2 == 0 ? 1 : 0;
            const std::uint64_t serial = bare.sightings().serial(c);
            desktop.paint(c == 0 ? kRed : kBlue);
            seen = bare.sightings().waitFor(c, serial, Clock::now() + std::chrono::milliseconds(500)).has_value();
        }
        if (!seen) {
            state.SkipWithError("the bare consumer of the share's node saw nothing");
            return;
        }
        desktop.paint(kRed);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const Clock::time_point start = Clock::now();
    // Three control sessions, each a tenth of the share long, inside its middle.
    const double span = seconds / 10;
    ControlSessions control({{seconds * 0.2, seconds * 0.2 + span},
                             {seconds * 0.45, seconds * 0.45 + span},
                             {seconds * 0.7, seconds * 0.7 + span}},
                            start);
    std::vector<Change> changes;
    int colour = 0; // red shows now
    int missed = 0;
    std::minstd_rand random(7);
    std::uniform_int_distribution<int> phase(0, 16'666);
    for (auto _ : state) {
        while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
            colour = 1 - colour;
            const std::uint64_t bareSerial = bare.sightings().serial(colour);
            const std::uint64_t appSerial = receiver.sightings().serial(colour);
            const std::uint64_t separateSerial = separate ? separate->watcher().sightings().serial(colour) : 0;
            const std::uint64_t paintedNs = platform::monotonicNanoseconds();
            desktop.paint(colour == 0 ? kRed : kBlue);
            const auto deadline = Clock::now() + std::chrono::seconds(5);
            const auto bareAt = bare.sightings().waitFor(colour, bareSerial, deadline);
            const auto appAt = receiver.sightings().waitFor(colour, appSerial, deadline);
            const auto separateAt =
                separate ? separate->watcher().sightings().waitFor(colour, separateSerial, deadline) : std::nullopt;
            if (!bareAt || !appAt || (separate && !separateAt)) {
                if (++missed > 5) {
                    state.SkipWithError("the marker's colour stopped arriving");
                    return;
                }
                continue;
            }
            Change c;
            c.atSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            c.bare = ms(paintedNs, *bareAt);
            c.app = ms(paintedNs, *appAt);
            c.appPart = c.app - c.bare;
            if (separateAt) {
                c.separate = ms(paintedNs, *separateAt);
            }
            const auto [presentation, receivedNs] = receiver.packetAt(*appAt);
            if (const auto times = frameTimes.find(presentation)) {
                c.sentPart = ms(*bareAt, times->outputNs);
                c.toSample = ms(*bareAt, times->takenNs);
                c.toSubmit = ms(times->takenNs, times->submittedNs);
                c.encode = ms(times->submittedNs, times->outputNs);
                c.toDecoded = ms(times->outputNs, *appAt);
            } else {
                c.sentPart = -1e9;
            }
            (void)receivedNs;
            changes.push_back(c);
            std::this_thread::sleep_for(std::chrono::milliseconds(200) + std::chrono::microseconds(phase(random)));
        }
        state.SetIterationTime(seconds);
    }
    host.shutdown("user_stop");
    state.counters["share_seconds"] = seconds;
    state.counters["cursor_overlay"] = overlay ? 1 : 0;
    state.counters["control_sessions"] = control.granted();
    state.counters["control_motions"] = double(control.motions());
    state.counters["missed"] = missed;
    state.counters["separate_recording"] = separate ? 1 : 0;
    reportWindow(state, "first", changes, 0, 60);
    reportWindow(state, "last", changes, seconds - 60, seconds + 1);
    reportWindow(state, "all", changes, 0, seconds + 1);
    if (std::getenv("QUANDREL_BENCH_SHARE_TRACE") != nullptr) {
        for (const Change& c : changes) {
            std::fprintf(stderr,
                         "change t=%.1f bare=%.1f separate=%.1f app=%.1f part=%.1f sent=%.1f sample=%.1f "
                         "submit=%.1f encode=%.1f decoded=%.1f\n",
                         c.atSeconds, c.bare, c.separate, c.app, c.appPart, c.sentPart, c.toSample, c.toSubmit,
                         c.encode, c.toDecoded);
        }
    }
}
BENCHMARK(BM_LongShareWithControl)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
