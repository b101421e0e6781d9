#include "Platform/Capture/Capture.hpp"

#include "Platform/Capture/DesktopPortal.hpp"
#include "Platform/Capture/MutterVirtualMonitor.hpp"
#include "Platform/Capture/PipeWireFrames.hpp"
#include "Platform/Capture/RandrMonitors.hpp"
#include "Platform/Capture/X11Connection.hpp"

#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>

namespace quandrel::platform {

std::vector<CaptureDisplay> listCaptureDisplays() {
    return withDesktopAddedMonitors(listCaptureDisplays(*openX11RandrBackend()));
}

std::vector<CaptureDisplay> withDesktopAddedMonitors(std::vector<CaptureDisplay> displays) {
    if (isWaylandSession()) {
        // A monitor the desktop added for this program is listed by itself, in
        // place of the XWayland output that mirrors it.
        for (CaptureDisplay& added : desktopVirtualMonitorDisplays()) {
            std::erase_if(displays, [&](const CaptureDisplay& d) { return d.bounds == added.bounds; });
            displays.push_back(std::move(added));
        }
    }
    return displays;
}

std::vector<CaptureDisplay> listCaptureDisplays(RandrBackend& backend) {
    if (!backend.version().atLeast(1, 5)) {
        throw CaptureError::extensionMissing("RANDR 1.5");
    }
    RandrScreenSize screen = backend.screenSize();
    std::vector<CaptureDisplay> displays;
    for (const RandrMonitor& monitor : backend.monitors()) {
        if (monitor.nameAtom == 0 || !isInsideFramebuffer(monitor, screen)) {
            continue;
        }
        CaptureDisplay display;
        display.displayID = monitor.nameAtom;
        display.name = monitor.name;
        display.bounds = Rect{{static_cast<double>(monitor.x), static_cast<double>(monitor.y)},
                              {static_cast<double>(monitor.width), static_cast<double>(monitor.height)}};
        display.primary = monitor.primary;
        display.refreshRate = backend.refreshRate(monitor);
        display.widthMillimeters = monitor.widthMillimeters;
        display.heightMillimeters = monitor.heightMillimeters;
        display.pixelScale = backend.pixelScale(monitor);
        displays.push_back(std::move(display));
    }
    return displays;
}

std::optional<CaptureDisplay> mainCaptureDisplay(const std::vector<CaptureDisplay>& displays) {
    for (const auto& display : displays) {
        if (display.primary) {
            return display;
        }
    }
    for (const auto& display : displays) {
        if (display.bounds.origin == Point{0, 0}) {
            return display;
        }
    }
    if (!displays.empty()) {
        return displays.front();
    }
    return std::nullopt;
}

void checkCaptureAccess() {
    if (isWaylandSession()) {
        // The desktop asks the user at each share; what can be known now is
        // whether it has the portal that asks.
        if (!desktopPortalVersion("ScreenCast")) {
            throw CaptureError::desktopDenied(
                "The Wayland desktop offers no screen cast portal (xdg-desktop-portal with its desktop's backend).");
        }
        return;
    }
    (void)x11::Connection::open();
}

bool displayServerIsXWayland() {
    try {
        auto connection = x11::Connection::open();
        xcb_connection_t* c = connection->get();
        // XWayland names its RandR outputs after itself ("XWAYLAND0", ...).
        auto* resources = xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, connection->root()), nullptr);
        if (resources == nullptr) {
            return false;
        }
        bool xwayland = false;
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources);
        const int count = xcb_randr_get_screen_resources_current_outputs_length(resources);
        for (int i = 0; i < count && !xwayland; ++i) {
            auto* info = xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr);
            if (info != nullptr) {
                const std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                                       std::size_t(xcb_randr_get_output_info_name_length(info)));
                xwayland = name.rfind("XWAYLAND", 0) == 0;
                std::free(info);
            }
        }
        std::free(resources);
        return xwayland;
    } catch (const CaptureError&) {
        return false;
    }
}

std::vector<std::uint8_t> CursorImage::straightRgba() const {
    std::vector<std::uint8_t> rgba(argb.size() * 4);
    for (std::size_t i = 0; i < argb.size(); ++i) {
        std::uint32_t p = argb[i];
        std::uint32_t a = p >> 24;
        std::uint32_t r = (p >> 16) & 0xFF;
        std::uint32_t g = (p >> 8) & 0xFF;
        std::uint32_t b = p & 0xFF;
        if (a != 0 && a != 255) {
            r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
            g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
            b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
        } else if (a == 0) {
            r = g = b = 0;
        }
        rgba[i * 4 + 0] = static_cast<std::uint8_t>(r);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(g);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(b);
        rgba[i * 4 + 3] = static_cast<std::uint8_t>(a);
    }
    return rgba;
}

namespace {

std::optional<CursorImage> readCursorImage(x11::Connection& connection) {
    if (!connection.xfixes().atLeast(1, 0)) {
        throw CaptureError::extensionMissing("XFIXES");
    }
    xcb_connection_t* c = connection.get();
    x11::Reply<xcb_xfixes_get_cursor_image_reply_t> reply(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!reply) {
        connection.ensureAlive();
        return std::nullopt;
    }
    CursorImage image;
    image.serial = reply->cursor_serial;
    image.x = reply->x;
    image.y = reply->y;
    image.width = reply->width;
    image.height = reply->height;
    image.hotspotX = reply->xhot;
    image.hotspotY = reply->yhot;
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    int count = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
    image.argb.assign(pixels, pixels + std::max(count, 0));
    if (image.argb.size() != static_cast<std::size_t>(image.width) * image.height) {
        return std::nullopt;
    }
    return image;
}

// Draws the premultiplied cursor over the BGRX image whose top-left is at (originX, originY).
void composite(const CursorImage& cursor, std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
               std::uint32_t stride, std::int32_t originX, std::int32_t originY) {
    std::int64_t left = static_cast<std::int64_t>(cursor.x) - cursor.hotspotX - originX;
    std::int64_t top = static_cast<std::int64_t>(cursor.y) - cursor.hotspotY - originY;
    for (std::uint32_t row = 0; row < cursor.height; ++row) {
        std::int64_t y = top + row;
        if (y < 0 || y >= height) {
            continue;
        }
        for (std::uint32_t column = 0; column < cursor.width; ++column) {
            std::int64_t x = left + column;
            if (x < 0 || x >= width) {
                continue;
            }
            std::uint32_t p = cursor.argb[static_cast<std::size_t>(row) * cursor.width + column];
            std::uint32_t a = p >> 24;
            if (a == 0) {
                continue;
            }
            std::uint8_t* d = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
            const std::uint32_t source[3] = {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF};
            for (int channel = 0; channel < 3; ++channel) {
                d[channel] = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>(255, source[channel] + (d[channel] * (255 - a) + 127) / 255));
            }
        }
    }
}

} // namespace

struct ScreenGrabber::State {
    std::shared_ptr<x11::Connection> connection;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    bool shm = false;
    int shmId = -1;
    std::uint8_t* shmAddress = nullptr;
    xcb_shm_seg_t segment = 0;
    std::vector<std::uint8_t> fallback;

    xcb_damage_damage_t damage = 0;
    xcb_xfixes_region_t region = 0;
    bool grabbedOnce = false;
    std::optional<std::uint32_t> lastCursorSerial;
    std::optional<std::pair<std::int32_t, std::int32_t>> lastCursorPosition;
    // Where the server reported drawing inside the area since the last grab, and the
    // cursor drawn into that grab (both relative to the area).
    std::vector<PixelRect> damagedAreas;
    bool damageKnown = true;
    std::optional<PixelRect> lastCursorArea;

    ~State() {
        if (connection) {
            xcb_connection_t* c = connection->get();
            if (damage != 0) {
                xcb_damage_destroy(c, damage);
            }
            if (region != 0) {
                xcb_xfixes_destroy_region(c, region);
            }
            if (segment != 0) {
                xcb_shm_detach(c, segment);
            }
            xcb_flush(c);
        }
        if (shmAddress != nullptr) {
            shmdt(shmAddress);
        }
    }

    std::size_t byteCount() const { return static_cast<std::size_t>(width) * height * 4; }

    void attachSharedMemory() {
        xcb_connection_t* c = connection->get();
        shmId = shmget(IPC_PRIVATE, byteCount(), IPC_CREAT | 0600);
        if (shmId < 0) {
            return;
        }
        void* address = shmat(shmId, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(shmId, IPC_RMID, nullptr);
            return;
        }
        shmAddress = static_cast<std::uint8_t*>(address);
        segment = xcb_generate_id(c);
        xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, segment, shmId, 0));
        // Both sides are attached (or the server refused): the segment goes with the last detach.
        shmctl(shmId, IPC_RMID, nullptr);
        if (error != nullptr) {
            std::free(error);
            segment = 0;
            shmdt(shmAddress);
            shmAddress = nullptr;
            return;
        }
        shm = true;
    }

    // Moves the damage reported so far into `damagedAreas` (false when it cannot be read).
    bool collectDamage() {
        xcb_connection_t* c = connection->get();
        xcb_damage_subtract(c, damage, XCB_NONE, region);
        x11::Reply<xcb_xfixes_fetch_region_reply_t> reply(
            xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region), nullptr));
        if (!reply) {
            damageKnown = false;
            return false;
        }
        const xcb_rectangle_t* rectangles = xcb_xfixes_fetch_region_rectangles(reply.get());
        const int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
        for (int i = 0; i < count; ++i) {
            const xcb_rectangle_t& r = rectangles[i];
            const int left = std::max<int>(r.x, x);
            const int top = std::max<int>(r.y, y);
            const int right = std::min<int>(r.x + r.width, x + width);
            const int bottom = std::min<int>(r.y + r.height, y + height);
            if (right > left && bottom > top) {
                damagedAreas.push_back(PixelRect{left - x, top - y, right - left, bottom - top});
            }
        }
        return true;
    }

    void trackDamage() {
        if (!connection->damage().atLeast(1, 1) || !connection->xfixes().atLeast(2, 0)) {
            return;
        }
        xcb_connection_t* c = connection->get();
        region = xcb_generate_id(c);
        xcb_xfixes_create_region(c, region, 0, nullptr);
        damage = xcb_generate_id(c);
        xcb_void_cookie_t cookie =
            xcb_damage_create_checked(c, damage, connection->root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            damage = 0;
        }
    }
};

ScreenGrabber::ScreenGrabber(Rect area) : state_(std::make_unique<State>()) {
    state_->connection = x11::Connection::open();
    if (!(area.size.width >= 1 && area.size.height >= 1 && area.size.width <= 32767 &&
          area.size.height <= 32767 && area.origin.x >= 0 && area.origin.y >= 0 && area.origin.x <= 32767 &&
          area.origin.y <= 32767)) {
        throw CaptureError::requestFailed("GetImage", "the capture area is empty or out of range");
    }
    state_->x = static_cast<std::int16_t>(std::lround(area.origin.x));
    state_->y = static_cast<std::int16_t>(std::lround(area.origin.y));
    state_->width = static_cast<std::uint16_t>(std::lround(area.size.width));
    state_->height = static_cast<std::uint16_t>(std::lround(area.size.height));
    const xcb_setup_t* setup = xcb_get_setup(state_->connection->get());
    bool has32 = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == state_->connection->screen()->root_depth && it.data->bits_per_pixel == 32) {
            has32 = true;
        }
    }
    if (!has32) {
        throw CaptureError::requestFailed("GetImage", "the root window has no 32-bit pixel format");
    }
    if (state_->connection->shm()) {
        state_->attachSharedMemory();
    }
    state_->trackDamage();
}

ScreenGrabber::~ScreenGrabber() = default;

bool ScreenGrabber::usesSharedMemory() const {
    return state_->shm;
}

bool ScreenGrabber::hasDamage() {
    State& s = *state_;
    xcb_connection_t* c = s.connection->get();
    // Drain DamageNotify events; only the accumulated region matters.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        std::free(event);
    }
    s.connection->ensureAlive();
    if (!s.grabbedOnce || s.damage == 0) {
        return true;
    }
    if (s.lastCursorSerial) {
        auto cursor = readCursorImage(*s.connection);
        if (cursor && (cursor->serial != *s.lastCursorSerial ||
                       std::make_pair(cursor->x, cursor->y) != s.lastCursorPosition)) {
            return true;
        }
    }
    const std::size_t before = s.damagedAreas.size();
    if (!s.collectDamage()) {
        s.connection->ensureAlive();
        return true;
    }
    return s.damagedAreas.size() > before;
}

bool ScreenGrabber::waitForDrawing(std::chrono::steady_clock::time_point deadline, int wakeDescriptor) {
    State& s = *state_;
    xcb_connection_t* c = s.connection->get();
    const bool watching = s.damage != 0;
    // A report read along with an earlier reply waits in the library's queue, not the socket.
    if (watching) {
        if (xcb_generic_event_t* event = xcb_poll_for_queued_event(c)) {
            std::free(event);
            return true;
        }
    }
    pollfd fds[2] = {{wakeDescriptor, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) {
            return false;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                               static_cast<long>(ns % 1'000'000'000)};
        const int ready = ::ppoll(fds, watching ? 2 : 1, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready > 0) {
            return fds[0].revents == 0 && watching && fds[1].revents != 0;
        }
    }
}

CapturedImage ScreenGrabber::grab(bool includeCursor) {
    State& s = *state_;
    xcb_connection_t* c = s.connection->get();
    // What is grabbed now is no longer news; drawing from here on is reported next time.
    bool known = s.grabbedOnce && s.damage != 0 && s.damageKnown;
    if (s.damage != 0) {
        known = s.collectDamage() && known;
    }
    std::optional<std::vector<PixelRect>> changed;
    if (known) {
        changed = std::move(s.damagedAreas);
    }
    s.damagedAreas.clear();
    s.damageKnown = true;
    std::uint8_t* pixels = nullptr;
    if (s.shm) {
        xcb_generic_error_t* error = nullptr;
        x11::Reply<xcb_shm_get_image_reply_t> reply(
            xcb_shm_get_image_reply(c,
                                    xcb_shm_get_image(c, s.connection->root(), s.x, s.y, s.width, s.height,
                                                      ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, s.segment, 0),
                                    &error));
        if (!reply) {
            std::string text = error != nullptr ? x11::describe(error) : "no reply";
            std::free(error);
            s.connection->ensureAlive();
            throw CaptureError::requestFailed("ShmGetImage", text);
        }
        pixels = s.shmAddress;
    } else {
        xcb_generic_error_t* error = nullptr;
        auto reply =
            x11::require(xcb_get_image_reply(c,
                                             xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s.connection->root(),
                                                           s.x, s.y, s.width, s.height, ~0u),
                                             &error),
                         error, "GetImage");
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        std::size_t length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
        if (length < s.byteCount()) {
            throw CaptureError::requestFailed("GetImage", "the reply is shorter than the image");
        }
        s.fallback.assign(data, data + s.byteCount());
        pixels = s.fallback.data();
    }
    s.lastCursorSerial.reset();
    s.lastCursorPosition.reset();
    // The cursor drawn into the last grab is gone from this one, wherever it is now.
    if (changed && s.lastCursorArea) {
        changed->push_back(*s.lastCursorArea);
    }
    s.lastCursorArea.reset();
    if (includeCursor) {
        if (auto cursor = readCursorImage(*s.connection)) {
            composite(*cursor, pixels, s.width, s.height, static_cast<std::uint32_t>(s.width) * 4, s.x, s.y);
            s.lastCursorSerial = cursor->serial;
            s.lastCursorPosition = std::make_pair(cursor->x, cursor->y);
            const PixelRect drawn{cursor->x - static_cast<std::int32_t>(cursor->hotspotX) - s.x,
                                  cursor->y - static_cast<std::int32_t>(cursor->hotspotY) - s.y,
                                  static_cast<int>(cursor->width), static_cast<int>(cursor->height)};
            s.lastCursorArea = drawn;
            if (changed) {
                changed->push_back(drawn);
            }
        }
    }
    s.grabbedOnce = true;
    return CapturedImage{s.width, s.height, static_cast<std::uint32_t>(s.width) * 4, pixels,
                         std::move(changed), std::nullopt};
}

std::optional<CursorImage> currentCursorImage() {
    if (isWaylandSession()) {
        return screenCastCursorImage(); // XWayland knows only its own windows' cursors
    }
    auto connection = x11::Connection::open();
    return readCursorImage(*connection);
}

namespace {

std::optional<Point> queryPointer(x11::Connection& connection) {
    xcb_connection_t* c = connection.get();
    x11::Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, connection.root()), nullptr));
    if (!reply || !reply->same_screen) {
        return std::nullopt;
    }
    return Point{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
}

} // namespace

std::optional<Point> currentPointerPosition() {
    if (isWaylandSession()) {
        return screenCastPointer(); // XWayland sees the pointer only over its own windows
    }
    auto connection = x11::Connection::open();
    return queryPointer(*connection);
}

namespace {

// An eventfd that wakes a poll loop once signalled.
struct UniqueWake {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~UniqueWake() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    void signal() const {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(fd, &one, sizeof one);
    }
};

} // namespace

struct PointerMotionWatcher::State {
    std::function<void()> onMove;
    std::chrono::milliseconds pollInterval;
    std::shared_ptr<x11::Connection> connection;
    std::optional<std::uint8_t> xinputOpcode;
    UniqueWake wake;
    std::thread thread;
    std::uint64_t screenCastListener = 0; // on Wayland: the screen cast's cursor reports

    void run() {
        std::optional<Point> last = queryPointer(*connection);
        auto nextPoll = std::chrono::steady_clock::now() + pollInterval;
        int xfd = xcb_get_file_descriptor(connection->get());
        for (;;) {
            auto now = std::chrono::steady_clock::now();
            int timeout = static_cast<int>(std::max<std::int64_t>(
                0, std::chrono::ceil<std::chrono::milliseconds>(nextPoll - now).count()));
            pollfd fds[2] = {{wake.fd, POLLIN, 0}, {xfd, POLLIN, 0}};
            int ready = ::poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR) {
                return;
            }
            if (fds[0].revents != 0) {
                return;
            }
            bool moved = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection->get())) {
                if ((event->response_type & 0x7F) == XCB_GE_GENERIC && xinputOpcode) {
                    auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
                    if (generic->extension == *xinputOpcode && generic->event_type == XCB_INPUT_RAW_MOTION) {
                        moved = true;
                    }
                }
                std::free(event);
            }
            if (xcb_connection_has_error(connection->get()) != 0) {
                return;
            }
            if (std::chrono::steady_clock::now() >= nextPoll) {
                nextPoll = std::chrono::steady_clock::now() + pollInterval;
                std::optional<Point> position = queryPointer(*connection);
                if (position != last) {
                    last = position;
                    moved = true;
                }
            }
            if (moved) {
                onMove();
            }
        }
    }
};

PointerMotionWatcher::PointerMotionWatcher(std::function<void()> onMove,
                                           std::chrono::milliseconds pollInterval)
    : state_(std::make_unique<State>()) {
    state_->onMove = std::move(onMove);
    state_->pollInterval = pollInterval;
    if (isWaylandSession()) {
        state_->screenCastListener = addScreenCastCursorListener(state_->onMove);
        return;
    }
    state_->connection = x11::Connection::open();
    state_->xinputOpcode = state_->connection->xinput2Opcode();
    if (state_->xinputOpcode) {
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{};
        mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
        mask.head.mask_len = 1;
        mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
        // Checked, so the selection is in force once the watcher exists: a motion another
        // client makes right after would otherwise reach the server first and be missed.
        const xcb_void_cookie_t cookie = xcb_input_xi_select_events_checked(
            state_->connection->get(), state_->connection->root(), 1, &mask.head);
        std::free(xcb_request_check(state_->connection->get(), cookie));
    }
    state_->thread = std::thread([state = state_.get()] { state->run(); });
}

PointerMotionWatcher::~PointerMotionWatcher() {
    if (state_->screenCastListener != 0) {
        removeScreenCastCursorListener(state_->screenCastListener);
    }
    state_->wake.signal();
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
}

} // namespace quandrel::platform
