#include "Platform/Capture/MutterVirtualMonitor.hpp"

#include "Platform/Capture/DesktopBus.hpp"
#include "Platform/Capture/DesktopPortal.hpp"
#include "Platform/Sockets/Sockets.hpp"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace quandrel::platform {
namespace {

constexpr const char* mutterScreenCastName = "org.gnome.Mutter.ScreenCast";
constexpr const char* mutterScreenCastPath = "/org/gnome/Mutter/ScreenCast";
constexpr const char* mutterDisplayConfigName = "org.gnome.Mutter.DisplayConfig";
constexpr const char* mutterDisplayConfigPath = "/org/gnome/Mutter/DisplayConfig";
constexpr int mutterCallTimeoutMilliseconds = 10000;
// Ids far above the X server's atoms, so a virtual monitor never shares one.
constexpr std::uint32_t firstVirtualMonitorID = 0xD0000000;

using desktopbus::VariantPtr;
using desktopbus::ConnectionPtr;
using desktopbus::takeErrorText;

VariantPtr callMutter(GDBusConnection* connection, const char* name, const char* path, const char* interface,
                      const char* method, GVariant* arguments, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, name, path, interface, method, arguments,
                                                  replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, mutterCallTimeoutMilliseconds, nullptr,
                                                  &error);
    if (reply == nullptr) {
        throw CaptureError::requestFailed(method, takeErrorText(error));
    }
    return VariantPtr(reply);
}

std::vector<DesktopMonitor> readDesktopMonitors(GDBusConnection* connection) {
    VariantPtr state = callMutter(connection, mutterDisplayConfigName, mutterDisplayConfigPath,
                                  "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr,
                                  "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})");
    // Each monitor's current mode, by connector.
    std::map<std::string, std::pair<std::int32_t, std::int32_t>> modeSizes;
    std::map<std::string, std::string> products;
    GVariant* monitors = g_variant_get_child_value(state.get(), 1);
    VariantPtr ownedMonitors(monitors);
    for (gsize i = 0; i < g_variant_n_children(monitors); ++i) {
        VariantPtr monitor(g_variant_get_child_value(monitors, i));
        const gchar *connector = nullptr, *vendor = nullptr, *product = nullptr, *serial = nullptr;
        VariantPtr spec(g_variant_get_child_value(monitor.get(), 0));
        g_variant_get(spec.get(), "(&s&s&s&s)", &connector, &vendor, &product, &serial);
        products[connector] = product;
        VariantPtr modes(g_variant_get_child_value(monitor.get(), 1));
        for (gsize m = 0; m < g_variant_n_children(modes.get()); ++m) {
            VariantPtr mode(g_variant_get_child_value(modes.get(), m));
            VariantPtr width(g_variant_get_child_value(mode.get(), 1));
            VariantPtr height(g_variant_get_child_value(mode.get(), 2));
            VariantPtr properties(g_variant_get_child_value(mode.get(), 6));
            gboolean current = FALSE;
            if (g_variant_lookup(properties.get(), "is-current", "b", &current) && current) {
                modeSizes[connector] = {g_variant_get_int32(width.get()), g_variant_get_int32(height.get())};
            }
        }
    }
    VariantPtr properties(g_variant_get_child_value(state.get(), 3));
    guint32 layoutMode = 1; // logical: a monitor's size is its mode divided by its scale
    g_variant_lookup(properties.get(), "layout-mode", "u", &layoutMode);
    std::vector<DesktopMonitor> result;
    VariantPtr logical(g_variant_get_child_value(state.get(), 2));
    for (gsize i = 0; i < g_variant_n_children(logical.get()); ++i) {
        VariantPtr entry(g_variant_get_child_value(logical.get(), i));
        gint32 x = 0, y = 0;
        gdouble scale = 1;
        guint32 transform = 0;
        gboolean primary = FALSE;
        GVariant* entryProperties = nullptr;
        g_variant_get(entry.get(), "(iidub@a(ssss)@a{sv})", &x, &y, &scale, &transform, &primary, nullptr,
                      &entryProperties);
        VariantPtr ownedEntryProperties(entryProperties);
        VariantPtr specList(g_variant_get_child_value(entry.get(), 5));
        for (gsize s = 0; s < g_variant_n_children(specList.get()); ++s) {
            const gchar* connector = nullptr;
            VariantPtr spec(g_variant_get_child_value(specList.get(), s));
            g_variant_get(spec.get(), "(&ssss)", &connector, nullptr, nullptr, nullptr);
            DesktopMonitor monitor;
            monitor.connector = connector;
            monitor.product = products[connector];
            auto [w, h] = modeSizes[connector];
            double width = w, height = h;
            if (transform % 2 == 1) {
                std::swap(width, height); // turned a quarter
            }
            if (layoutMode == 1 && scale > 0) {
                width /= scale;
                height /= scale;
            }
            monitor.bounds = Rect{{double(x), double(y)}, {width, height}};
            result.push_back(std::move(monitor));
        }
    }
    return result;
}

// The PipeWire daemon's socket, where the desktop's own screen cast streams live.
UniqueFd connectPipeWireDaemon() {
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    std::string name = remote != nullptr && remote[0] != '\0' ? remote : "pipewire-0";
    std::string path = name;
    if (name.front() != '/') {
        const char* directory = std::getenv("PIPEWIRE_RUNTIME_DIR");
        if (directory == nullptr || directory[0] == '\0') {
            directory = std::getenv("XDG_RUNTIME_DIR");
        }
        if (directory == nullptr || directory[0] == '\0') {
            throw CaptureError::requestFailed("PipeWire", "no runtime folder to find the PipeWire daemon in");
        }
        path = std::string(directory) + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        throw CaptureError::requestFailed("PipeWire", "the daemon's socket path is too long");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid() ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw CaptureError::requestFailed("PipeWire", "the daemon at " + path + " did not answer: " +
                                                          std::strerror(errno));
    }
    return socket;
}

struct MonitorRegistry {
    std::mutex mutex;
    std::map<std::uint32_t, std::weak_ptr<DesktopVirtualMonitor>> open;
    std::map<std::uint32_t, std::string> connectors; // every monitor made, closed ones too
    std::uint32_t nextID = firstVirtualMonitorID;
};

MonitorRegistry& monitorRegistry() {
    static MonitorRegistry registry;
    return registry;
}

} // namespace

std::vector<DesktopMonitor> desktopMonitors() {
    ConnectionPtr connection = desktopbus::connectPrivateSessionBus();
    std::vector<DesktopMonitor> monitors;
    try {
        monitors = readDesktopMonitors(connection.get());
    } catch (...) {
        g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
        throw;
    }
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return monitors;
}

bool desktopCanAddMonitor() {
    if (!isWaylandSession()) {
        return false;
    }
    try {
        ConnectionPtr connection = desktopbus::connectPrivateSessionBus();
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection.get(), mutterScreenCastName, mutterScreenCastPath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", mutterScreenCastName, "Version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
            mutterCallTimeoutMilliseconds, nullptr, &error);
        g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
        if (reply == nullptr) {
            g_clear_error(&error);
            return false;
        }
        g_variant_unref(reply);
        return true;
    } catch (const CaptureError&) {
        return false;
    }
}

namespace {

// One of mutter's own screen cast sessions with one stream, on a connection of its
// own: the desktop also ends the session when the connection closes.
struct MutterRecording {
    ConnectionPtr connection = desktopbus::connectPrivateSessionBus();
    GMainContext* context = g_main_context_new();
    std::string sessionPath;
    std::uint32_t node = 0;
    bool nodeArrived = false;
    bool stopped = false;

    MutterRecording() = default;
    MutterRecording(const MutterRecording&) = delete;
    MutterRecording& operator=(const MutterRecording&) = delete;
    ~MutterRecording() {
        stop();
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_unref(context);
    }

    // `method` (RecordVirtual, RecordMonitor) with its arguments, then Start; waits
    // for the stream's PipeWire node. Throws CaptureError.
    void start(const char* method, GVariant* arguments, std::chrono::steady_clock::time_point deadline) {
        GVariantBuilder sessionOptions;
        g_variant_builder_init(&sessionOptions, G_VARIANT_TYPE_VARDICT);
        VariantPtr session =
            callMutter(connection.get(), mutterScreenCastName, mutterScreenCastPath, mutterScreenCastName,
                       "CreateSession", g_variant_new("(a{sv})", &sessionOptions), "(o)");
        const gchar* path = nullptr;
        g_variant_get(session.get(), "(&o)", &path);
        sessionPath = path;
        VariantPtr stream = callMutter(connection.get(), mutterScreenCastName, sessionPath.c_str(),
                                       "org.gnome.Mutter.ScreenCast.Session", method, arguments, "(o)");
        const gchar* streamPath = nullptr;
        g_variant_get(stream.get(), "(&o)", &streamPath);

        g_main_context_push_thread_default(context);
        const guint subscription = g_dbus_connection_signal_subscribe(
            connection.get(), nullptr, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", streamPath,
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &MutterRecording::onStreamAdded, this, nullptr);
        std::optional<CaptureError> failure;
        try {
            callMutter(connection.get(), mutterScreenCastName, sessionPath.c_str(),
                       "org.gnome.Mutter.ScreenCast.Session", "Start", nullptr, nullptr);
            desktopbus::iterateUntil(context, deadline, [&] { return nodeArrived; });
        } catch (const CaptureError& error) {
            failure = error;
        }
        g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
        g_main_context_pop_thread_default(context);
        if (failure) {
            throw *failure;
        }
        if (!nodeArrived) {
            throw CaptureError::requestFailed(method, "the desktop gave the recording no stream in time");
        }
    }

    void stop() {
        if (stopped) {
            return;
        }
        stopped = true;
        if (!sessionPath.empty()) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection.get(), mutterScreenCastName, sessionPath.c_str(), "org.gnome.Mutter.ScreenCast.Session",
                "Stop", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, mutterCallTimeoutMilliseconds, nullptr, nullptr);
            if (reply != nullptr) {
                g_variant_unref(reply);
            }
        }
        g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    }

    static void onStreamAdded(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant* parameters, gpointer data) {
        auto* self = static_cast<MutterRecording*>(data);
        g_variant_get(parameters, "(u)", &self->node);
        self->nodeArrived = true;
    }
};

// Mutter's cursor modes for a recording.
constexpr std::uint32_t cursorEmbedded = 1;
constexpr std::uint32_t cursorMetadata = 2;

} // namespace

struct DesktopVirtualMonitor::State {
    std::unique_ptr<MutterRecording> recording;
    std::uint32_t displayID = 0;
    std::string connector;
    Rect bounds;
    std::shared_ptr<PipeWireFrames> frames;
    std::mutex mutex;
    bool closed = false;

    ~State() { stop(); }

    void stop() {
        std::lock_guard lock(mutex);
        if (closed) {
            return;
        }
        closed = true;
        if (recording) {
            recording->stop();
        }
        frames.reset(); // a capture holding them sees the stream end
    }
};

struct DesktopMonitorRecording::State {
    // The stream goes before its session.
    std::unique_ptr<MutterRecording> recording;
    std::shared_ptr<PipeWireFrames> frames;

    ~State() { frames.reset(); }
};

DesktopMonitorRecording::DesktopMonitorRecording(std::unique_ptr<State> state) : state_(std::move(state)) {}
DesktopMonitorRecording::~DesktopMonitorRecording() = default;

const std::shared_ptr<PipeWireFrames>& DesktopMonitorRecording::frames() const { return state_->frames; }

DesktopVirtualMonitor::DesktopVirtualMonitor(std::unique_ptr<State> state) : state_(std::move(state)) {}

DesktopVirtualMonitor::~DesktopVirtualMonitor() {
    close();
    std::lock_guard lock(monitorRegistry().mutex);
    monitorRegistry().open.erase(state_->displayID);
}

std::shared_ptr<DesktopVirtualMonitor> DesktopVirtualMonitor::create(std::uint32_t width, std::uint32_t height,
                                                                     std::chrono::milliseconds timeout) {
    if (width == 0 || height == 0 || width > 16384 || height > 16384) {
        throw CaptureError::requestFailed("RecordVirtual", "the size " + std::to_string(width) + "x" +
                                                               std::to_string(height) +
                                                               " is outside what the desktop can show");
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto state = std::make_unique<State>();
    state->recording = std::make_unique<MutterRecording>();
    GDBusConnection* connection = state->recording->connection.get();
    std::set<std::string> before;
    for (const DesktopMonitor& monitor : readDesktopMonitors(connection)) {
        before.insert(monitor.connector);
    }
    GVariantBuilder streamOptions;
    g_variant_builder_init(&streamOptions, G_VARIANT_TYPE_VARDICT);
    // The pointer's position and look travel beside the pictures, for the receiver to draw.
    g_variant_builder_add(&streamOptions, "{sv}", "cursor-mode", g_variant_new_uint32(cursorMetadata));
    state->recording->start("RecordVirtual", g_variant_new("(a{sv})", &streamOptions), deadline);

    // The monitor appears once its stream is consumed, at the size the consumer asks for.
    state->frames = std::make_shared<PipeWireFrames>(connectPipeWireDaemon(), state->recording->node, Point{},
                                                     Size{double(width), double(height)});
    for (;;) {
        for (const DesktopMonitor& monitor : readDesktopMonitors(connection)) {
            if (before.count(monitor.connector) == 0 && monitor.bounds.size.width == width &&
                monitor.bounds.size.height == height) {
                state->connector = monitor.connector;
                state->bounds = monitor.bounds;
            }
        }
        if (!state->connector.empty()) {
            break;
        }
        if (auto failed = state->frames->failure()) {
            throw *failed;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw CaptureError::requestFailed("RecordVirtual", "the desktop did not list the new monitor in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    state->frames->setOrigin(state->bounds.origin);

    MonitorRegistry& registry = monitorRegistry();
    std::lock_guard lock(registry.mutex);
    state->displayID = registry.nextID++;
    registry.connectors[state->displayID] = state->connector;
    auto monitor = std::shared_ptr<DesktopVirtualMonitor>(new DesktopVirtualMonitor(std::move(state)));
    registry.open[monitor->displayID()] = monitor;
    return monitor;
}

std::uint32_t DesktopVirtualMonitor::displayID() const { return state_->displayID; }

const std::string& DesktopVirtualMonitor::connector() const { return state_->connector; }

CaptureDisplay DesktopVirtualMonitor::display() const {
    CaptureDisplay display;
    display.displayID = state_->displayID;
    display.name = state_->connector;
    display.bounds = state_->bounds;
    return display; // no mode of its own: paced like a monitor without one
}

std::shared_ptr<PipeWireFrames> DesktopVirtualMonitor::frames() const {
    std::lock_guard lock(state_->mutex);
    return state_->frames;
}

void DesktopVirtualMonitor::close() { state_->stop(); }

std::unique_ptr<DesktopMonitorRecording> DesktopVirtualMonitor::recordWithCursor(std::chrono::milliseconds timeout) const {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) {
            throw CaptureError::requestFailed("RecordMonitor", "the desktop's added monitor was removed");
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto recording = std::make_unique<DesktopMonitorRecording::State>();
    recording->recording = std::make_unique<MutterRecording>();
    GVariantBuilder streamOptions;
    g_variant_builder_init(&streamOptions, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&streamOptions, "{sv}", "cursor-mode", g_variant_new_uint32(cursorEmbedded));
    recording->recording->start("RecordMonitor",
                                g_variant_new("(sa{sv})", state_->connector.c_str(), &streamOptions), deadline);
    recording->frames = std::make_shared<PipeWireFrames>(connectPipeWireDaemon(), recording->recording->node,
                                                         state_->bounds.origin, state_->bounds.size);
    return std::unique_ptr<DesktopMonitorRecording>(new DesktopMonitorRecording(std::move(recording)));
}

std::shared_ptr<DesktopVirtualMonitor> findDesktopVirtualMonitor(std::uint32_t displayID) {
    MonitorRegistry& registry = monitorRegistry();
    std::lock_guard lock(registry.mutex);
    auto found = registry.open.find(displayID);
    return found == registry.open.end() ? nullptr : found->second.lock();
}

std::vector<CaptureDisplay> desktopVirtualMonitorDisplays() {
    std::vector<std::shared_ptr<DesktopVirtualMonitor>> monitors;
    {
        MonitorRegistry& registry = monitorRegistry();
        std::lock_guard lock(registry.mutex);
        for (const auto& [id, weak] : registry.open) {
            if (auto monitor = weak.lock()) {
                monitors.push_back(std::move(monitor));
            }
        }
    }
    std::vector<CaptureDisplay> displays;
    for (const auto& monitor : monitors) {
        if (monitor->frames()) {
            displays.push_back(monitor->display());
        }
    }
    return displays;
}

bool desktopListsVirtualMonitor(std::uint32_t displayID) {
    std::string connector;
    {
        MonitorRegistry& registry = monitorRegistry();
        std::lock_guard lock(registry.mutex);
        auto found = registry.connectors.find(displayID);
        if (found == registry.connectors.end()) {
            return false;
        }
        connector = found->second;
    }
    const auto monitors = desktopMonitors();
    return std::any_of(monitors.begin(), monitors.end(),
                       [&](const DesktopMonitor& monitor) { return monitor.connector == connector; });
}

} // namespace quandrel::platform
