#include "Platform/Capture/PipeWireFrames.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/SystemLog/SystemLog.hpp"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

// PipeWire's parameter builders are C macros: compound literals and statement
// expressions, which C++ takes as extensions.
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quandrel::platform {
namespace {

std::once_flag pipewireInitialized;

constexpr std::uint32_t cursorBitmapSide = 384;

// What the running screen cast says of the cursor, for the pointer watchers.
struct CursorHub {
    std::mutex mutex;
    std::optional<CursorImage> cursor; // position and look; argb empty when the look is unknown
    std::uint64_t owner = 0;           // the frames that report it
    std::mutex callMutex;              // held while listeners run
    std::map<std::uint64_t, std::function<void()>> listeners;
    std::uint64_t nextListener = 1;
};

CursorHub& cursorHub() {
    static CursorHub hub;
    return hub;
}

std::atomic<std::uint64_t> nextFramesNumber{1};

// A stream that has sent no picture this long after it started streaming (or was
// renegotiated) is paused and resumed, which makes the desktop paint it afresh: a busy
// desktop may miss a new stream's first paint and then, the screen being still, send
// nothing more. Only a bounded number of times, and never once a picture came.
constexpr std::uint64_t quietBeforeReaskNs = 3'000'000'000;
constexpr std::uint64_t pausedForNs = 300'000'000;
constexpr int mostReasks = 4;

std::size_t cursorMetaSize(std::uint32_t side) {
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + std::size_t(side) * side * 4;
}

} // namespace

struct PipeWireFrames::State {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    spa_hook coreListener{};
    UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

    std::mutex mutex;
    spa_video_info_raw format{};
    bool formatKnown = false;
    PipeWirePicture latest;
    bool havePicture = false;
    bool fresh = false;
    std::optional<PipeWireCursor> cursorState;
    std::optional<CaptureError> failed;
    Point origin;
    // The buffers of one process call, kept to spare an allocation each time.
    std::vector<pw_buffer*> batch;
    std::vector<PipeWireBufferContent> contents;
    PipeWirePixelPool pixels; // on the stream's thread only
    const std::uint64_t number = nextFramesNumber.fetch_add(1);
    // The re-ask of a stream that gives no picture, on the stream's thread only.
    spa_source* watch = nullptr;
    bool streaming = false;
    bool pictureSinceStreaming = false;
    std::uint64_t waitingSinceNs = 0;
    bool pausedToReask = false;
    int reasks = 0;
    int buffersSinceStreaming = 0;
    std::uint32_t node = 0;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
    if (loop != nullptr) {
        pw_thread_loop_stop(loop);
    }
    if (watch != nullptr) {
        pw_loop_destroy_source(pw_thread_loop_get_loop(loop), watch);
    }
    {
        CursorHub& hub = cursorHub();
        std::lock_guard lock(hub.mutex);
        if (hub.owner == number) {
            hub.cursor.reset();
            hub.owner = 0;
        }
    }
    if (stream != nullptr) {
        pw_stream_destroy(stream);
    }
    if (core != nullptr) {
        pw_core_disconnect(core);
    }
    if (context != nullptr) {
        pw_context_destroy(context);
    }
    if (loop != nullptr) {
        pw_thread_loop_destroy(loop);
    }
    }

    void signal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
    }

    void fail(CaptureError error) {
        {
            std::lock_guard lock(mutex);
            if (!failed) {
                failed = std::move(error);
            }
        }
        signal();
    }

    // The watch fires once, `ns` from now: it looks only when there is something to wait for.
    void armWatch(std::uint64_t ns) {
        if (watch == nullptr) {
            return;
        }
        timespec value{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        timespec once{0, 0};
        pw_loop_update_timer(pw_thread_loop_get_loop(loop), watch, &value, &once, false);
    }

    // No picture yet since now: the wait for one starts again.
    void awaitPicture() {
        pictureSinceStreaming = false;
        buffersSinceStreaming = 0;
        waitingSinceNs = monotonicNanoseconds();
        if (!pausedToReask && reasks < mostReasks) {
            armWatch(quietBeforeReaskNs);
        }
    }

    static void onWatch(void* data, std::uint64_t) {
        auto* self = static_cast<State*>(data);
        const std::uint64_t now = monotonicNanoseconds();
        if (self->pausedToReask) {
            self->pausedToReask = false;
            self->awaitPicture();
            pw_stream_set_active(self->stream, true);
            return;
        }
        if (!self->streaming || self->pictureSinceStreaming || self->reasks >= mostReasks) {
            return;
        }
        if (now - self->waitingSinceNs < quietBeforeReaskNs) {
            self->armWatch(quietBeforeReaskNs - (now - self->waitingSinceNs));
            return;
        }
        if (self->reasks++ == 0) {
            writeProcessLog("screen cast: no picture from node " + std::to_string(self->node) + " " +
                            std::to_string((now - self->waitingSinceNs) / 1'000'000) + " ms after the stream started (" +
                            std::to_string(self->buffersSinceStreaming) +
                            " buffers without one); pausing and resuming it so that the desktop paints it");
        }
        self->pausedToReask = true;
        self->armWatch(pausedForNs);
        pw_stream_set_active(self->stream, false);
    }

    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* self = static_cast<State*>(data);
        const bool wasStreaming = self->streaming;
        self->streaming = state == PW_STREAM_STATE_STREAMING;
        if (self->streaming && !wasStreaming) {
            self->awaitPicture();
        }
        if (state == PW_STREAM_STATE_ERROR) {
            self->fail(CaptureError::requestFailed("screen cast stream", error != nullptr ? error : "stream error"));
        } else if (state == PW_STREAM_STATE_UNCONNECTED) {
            self->fail(CaptureError::requestFailed("screen cast stream", "the desktop ended the screen cast"));
        }
    }

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<State*>(data);
        if (param == nullptr || id != SPA_PARAM_Format) {
            return;
        }
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) {
            return;
        }
        {
            std::lock_guard lock(self->mutex);
            self->format = info;
            self->formatKnown = true;
        }
        self->awaitPicture();
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[3];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(int(sizeof(spa_meta_header)))));
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(int(cursorMetaSize(64)), int(cursorMetaSize(1)),
                                     int(cursorMetaSize(cursorBitmapSide)))));
        pw_stream_update_params(self->stream, params, 3);
    }

    static void onProcess(void* data) {
        auto* self = static_cast<State*>(data);
        const std::uint64_t arrived = monotonicNanoseconds();
        // Only one picture matters, the newest: it replaces the ones before it. But a
        // cursor-only buffer after it must not hide it.
        std::vector<pw_buffer*>& batch = self->batch;
        std::vector<PipeWireBufferContent>& contents = self->contents;
        batch.clear();
        contents.clear();
        while (pw_buffer* b = pw_stream_dequeue_buffer(self->stream)) {
            batch.push_back(b);
            contents.push_back(self->content(b->buffer));
        }
        const std::size_t count = batch.size();
        self->buffersSinceStreaming += int(count);
        const std::optional<std::size_t> shown = pictureToShow(contents);
        // The picture first: the pointer's listeners may take a while.
        if (shown) {
            self->takePicture(batch[*shown]->buffer, arrived);
        }
        for (std::size_t i = 0; i < count; ++i) {
            self->readCursor(batch[i]->buffer);
        }
        for (std::size_t i = 0; i < count; ++i) {
            pw_stream_queue_buffer(self->stream, batch[i]);
        }
    }

    static bool corrupted(spa_buffer* buffer) {
        auto* header = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        return header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0;
    }

    PipeWireBufferContent content(spa_buffer* buffer) {
        PipeWireBufferContent c;
        c.corrupted = corrupted(buffer);
        if (buffer->n_datas >= 1) {
            const spa_data& d = buffer->datas[0];
            c.picture = d.data != nullptr && d.chunk != nullptr && d.chunk->size != 0;
        }
        return c;
    }

    void readCursor(spa_buffer* buffer) {
        if (corrupted(buffer)) {
            return;
        }
        auto* cursor = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
        if (cursor == nullptr || !spa_meta_cursor_is_valid(cursor)) {
            return;
        }
        std::lock_guard lock(mutex);
        PipeWireCursor c;
        c.x = cursor->position.x;
        c.y = cursor->position.y;
        c.visible = true;
        cursorState = c;
        publishCursor(*cursor);
    }

    // Copies the buffer's picture into pixels of its own, outside the lock, so that a
    // taker waits only for the hand-over.
    void takePicture(spa_buffer* buffer, std::uint64_t arrived) {
        spa_video_info_raw info{};
        {
            std::lock_guard lock(mutex);
            if (!formatKnown) {
                return;
            }
            info = format;
        }
        spa_data& d = buffer->datas[0];
        const std::uint32_t width = info.size.width;
        const std::uint32_t height = info.size.height;
        const std::int32_t sourceStride = d.chunk->stride > 0 ? d.chunk->stride : std::int32_t(width * 4);
        const std::size_t offset = d.chunk->offset % std::max<std::uint32_t>(d.maxsize, 1);
        if (std::size_t(sourceStride) * height + offset > d.maxsize || std::uint32_t(sourceStride) < width * 4) {
            return;
        }
        const bool swapRedBlue = info.format == SPA_VIDEO_FORMAT_RGBx || info.format == SPA_VIDEO_FORMAT_RGBA;
        std::shared_ptr<const std::vector<std::uint8_t>> copied = pixels.copy(
            static_cast<const std::uint8_t*>(d.data) + offset, width, height, std::uint32_t(sourceStride), swapRedBlue);
        {
            std::lock_guard lock(mutex);
            latest.width = width;
            latest.height = height;
            latest.stride = width * 4;
            latest.arrivedNs = arrived;
            latest.bgrx = std::move(copied);
            havePicture = true;
            fresh = true;
        }
        pictureSinceStreaming = true;
        signal();
    }

    // Hands the cursor to the hub: the position always, the look when the buffer
    // carries a new bitmap (straight RGBA or BGRA, made premultiplied ARGB).
    void publishCursor(const spa_meta_cursor& meta) {
        CursorHub& hub = cursorHub();
        {
            std::lock_guard lock(hub.mutex);
            if (hub.owner != number) {
                hub.owner = number;
                hub.cursor = CursorImage{};
            }
            CursorImage& c = *hub.cursor;
            c.x = std::int32_t(origin.x) + meta.position.x;
            c.y = std::int32_t(origin.y) + meta.position.y;
            if (meta.bitmap_offset >= sizeof(spa_meta_cursor)) {
                const auto* bitmap = reinterpret_cast<const spa_meta_bitmap*>(
                    reinterpret_cast<const std::uint8_t*>(&meta) + meta.bitmap_offset);
                const bool rgba = bitmap->format == SPA_VIDEO_FORMAT_RGBA;
                const bool bgra = bitmap->format == SPA_VIDEO_FORMAT_BGRA;
                const std::uint32_t w = bitmap->size.width;
                const std::uint32_t h = bitmap->size.height;
                if ((rgba || bgra) && bitmap->offset >= sizeof(spa_meta_bitmap) && w > 0 && h > 0 &&
                    w <= cursorBitmapSide && h <= cursorBitmapSide && bitmap->stride >= std::int32_t(w * 4)) {
                    const auto* pixels = reinterpret_cast<const std::uint8_t*>(bitmap) + bitmap->offset;
                    c.width = w;
                    c.height = h;
                    c.hotspotX = std::uint32_t(std::max(0, meta.hotspot.x));
                    c.hotspotY = std::uint32_t(std::max(0, meta.hotspot.y));
                    c.argb.resize(std::size_t(w) * h);
                    for (std::uint32_t row = 0; row < h; ++row) {
                        const std::uint8_t* p = pixels + std::size_t(row) * std::size_t(bitmap->stride);
                        for (std::uint32_t x = 0; x < w; ++x, p += 4) {
                            const std::uint32_t r = rgba ? p[0] : p[2];
                            const std::uint32_t g = p[1];
                            const std::uint32_t b = rgba ? p[2] : p[0];
                            const std::uint32_t a = p[3];
                            c.argb[std::size_t(row) * w + x] = (a << 24) | ((r * a + 127) / 255) << 16 |
                                                               ((g * a + 127) / 255) << 8 | ((b * a + 127) / 255);
                        }
                    }
                    ++c.serial;
                }
            }
        }
        std::lock_guard calling(hub.callMutex);
        for (const auto& [id, listener] : hub.listeners) {
            listener();
        }
    }

    static void onCoreError(void* data, std::uint32_t id, int, int res, const char* message) {
        if (id == PW_ID_CORE) {
            static_cast<State*>(data)->fail(CaptureError::requestFailed(
                "PipeWire", std::string(message != nullptr ? message : "error") + " (" + spa_strerror(res) + ")"));
        }
    }
};

PipeWireFrames::PipeWireFrames(UniqueFd remote, std::uint32_t node, Point origin, std::optional<Size> size)
    : state_(std::make_unique<State>()) {
    std::call_once(pipewireInitialized, [] { pw_init(nullptr, nullptr); });
    State& s = *state_;
    s.origin = origin;
    s.node = node;
    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &State::onStateChanged;
        e.param_changed = &State::onParamChanged;
        e.process = &State::onProcess;
        return e;
    }();
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = &State::onCoreError;
        return e;
    }();
    s.loop = pw_thread_loop_new("quandrel-screencast", nullptr);
    if (s.loop == nullptr) {
        throw CaptureError::requestFailed("PipeWire", "no thread loop");
    }
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    if (s.context == nullptr) {
        throw CaptureError::requestFailed("PipeWire", "no context");
    }
    if (pw_thread_loop_start(s.loop) < 0) {
        throw CaptureError::requestFailed("PipeWire", "the thread loop did not start");
    }
    pw_thread_loop_lock(s.loop);
    s.core = pw_context_connect_fd(s.context, remote.release(), nullptr, 0);
    std::optional<CaptureError> error;
    if (s.core == nullptr) {
        error = CaptureError::requestFailed("PipeWire", "the screen cast's remote did not connect");
    } else {
        pw_core_add_listener(s.core, &s.coreListener, &coreEvents, &s);
        s.stream = pw_stream_new(s.core, "quandrel-screen",
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (s.stream == nullptr) {
            error = CaptureError::requestFailed("PipeWire", "no stream");
        } else {
            pw_stream_add_listener(s.stream, &s.streamListener, &streamEvents, &s);
            std::uint8_t buffer[1024];
            spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
            spa_rectangle defaultSize{1920, 1080};
            spa_rectangle minimumSize{1, 1};
            spa_rectangle maximumSize{16384, 16384};
            if (size) {
                defaultSize = spa_rectangle{std::uint32_t(size->width), std::uint32_t(size->height)};
                minimumSize = maximumSize = defaultSize;
            }
            spa_fraction defaultRate{0, 1};
            spa_fraction minimumRate{0, 1};
            spa_fraction maximumRate{240, 1};
            const spa_pod* params[1];
            params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                       SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
                SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minimumSize, &maximumSize),
                SPA_FORMAT_VIDEO_framerate,
                SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minimumRate, &maximumRate)));
            const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
            if (pw_stream_connect(s.stream, PW_DIRECTION_INPUT, node, flags, params, 1) < 0) {
                error = CaptureError::requestFailed("PipeWire", "the stream did not connect to the screen cast");
            } else {
                // Armed only while a picture is awaited (awaitPicture).
                s.watch = pw_loop_add_timer(pw_thread_loop_get_loop(s.loop), &State::onWatch, &s);
            }
        }
    }
    pw_thread_loop_unlock(s.loop);
    if (error) {
        throw *error; // state_ tidies what was made
    }
}

PipeWireFrames::~PipeWireFrames() = default;

bool PipeWireFrames::hasNewPicture() {
    std::lock_guard lock(state_->mutex);
    return state_->fresh;
}

bool PipeWireFrames::waitForPicture(std::chrono::steady_clock::time_point deadline, int wakeDescriptor) {
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->failed) {
                throw *state_->failed;
            }
            if (state_->fresh) {
                return true;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        pollfd fds[2] = {{state_->wake.get(), POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        const int ready = ::poll(fds, wakeDescriptor >= 0 ? 2 : 1, int(std::min<long long>(left, 1000)));
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(state_->wake.get(), &count, sizeof count);
        }
        if (ready > 0 && wakeDescriptor >= 0 && (fds[1].revents & POLLIN) != 0) {
            return false;
        }
    }
}

bool PipeWireFrames::takePicture(PipeWirePicture& into) {
    std::lock_guard lock(state_->mutex);
    if (state_->failed) {
        throw *state_->failed;
    }
    if (!state_->havePicture) {
        return false;
    }
    into = state_->latest; // lets go of the pixels `into` held, under the lock
    state_->fresh = false;
    return true;
}

std::optional<PipeWireCursor> PipeWireFrames::cursor() {
    std::lock_guard lock(state_->mutex);
    return state_->cursorState;
}

void PipeWireFrames::setOrigin(Point origin) {
    std::lock_guard lock(state_->mutex); // the cursor is published under it
    state_->origin = origin;
}

std::optional<Point> screenCastPointer() {
    CursorHub& hub = cursorHub();
    std::lock_guard lock(hub.mutex);
    if (!hub.cursor) {
        return std::nullopt;
    }
    return Point{double(hub.cursor->x), double(hub.cursor->y)};
}

std::optional<CursorImage> screenCastCursorImage() {
    CursorHub& hub = cursorHub();
    std::lock_guard lock(hub.mutex);
    if (!hub.cursor || hub.cursor->argb.empty()) {
        return std::nullopt;
    }
    return hub.cursor;
}

std::uint64_t addScreenCastCursorListener(std::function<void()> onMove) {
    CursorHub& hub = cursorHub();
    std::lock_guard calling(hub.callMutex);
    const std::uint64_t id = hub.nextListener++;
    hub.listeners.emplace(id, std::move(onMove));
    return id;
}

void removeScreenCastCursorListener(std::uint64_t listener) {
    CursorHub& hub = cursorHub();
    std::lock_guard calling(hub.callMutex);
    hub.listeners.erase(listener);
}

std::shared_ptr<const std::vector<std::uint8_t>> PipeWirePixelPool::copy(const std::uint8_t* source,
                                                                           std::uint32_t width, std::uint32_t height,
                                                                           std::uint32_t sourceStride,
                                                                           bool swapRedBlue) {
    std::shared_ptr<std::vector<std::uint8_t>> into;
    for (const auto& pixels : pixels_) {
        if (pixels.use_count() == 1) {
            // The last taker let go with a release; its reads come before this write.
            std::atomic_thread_fence(std::memory_order_acquire);
            into = pixels;
            break;
        }
    }
    if (!into) {
        into = pixels_.emplace_back(std::make_shared<std::vector<std::uint8_t>>());
    }
    const std::uint32_t stride = width * 4;
    into->resize(std::size_t(stride) * height);
    if (!swapRedBlue && sourceStride == stride) {
        std::memcpy(into->data(), source, into->size()); // one block: the fastest copy
        return into;
    }
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* from = source + std::size_t(row) * sourceStride;
        std::uint8_t* to = into->data() + std::size_t(row) * stride;
        if (!swapRedBlue) {
            std::memcpy(to, from, stride);
            continue;
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            to[x * 4] = from[x * 4 + 2];
            to[x * 4 + 1] = from[x * 4 + 1];
            to[x * 4 + 2] = from[x * 4];
            to[x * 4 + 3] = from[x * 4 + 3];
        }
    }
    return into;
}

std::optional<std::size_t> pictureToShow(const std::vector<PipeWireBufferContent>& batch) {
    for (std::size_t i = batch.size(); i-- > 0;) {
        if (batch[i].picture && !batch[i].corrupted) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<CaptureError> PipeWireFrames::failure() {
    std::lock_guard lock(state_->mutex);
    return state_->failed;
}

} // namespace quandrel::platform
