#include "Platform/Capture/DesktopPortal.hpp"

#include "Platform/Capture/DesktopBus.hpp"
#include "Platform/Files/Files.hpp"

#include <gio/gunixfdlist.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quandrel::platform {
namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* screenCastInterface = "org.freedesktop.portal.ScreenCast";
constexpr const char* remoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
// Calls that only hand a request to the portal answer at once; a hung bus must
// not hold a capture start for long.
constexpr int callTimeoutMilliseconds = 10000;

using desktopbus::ConnectionPtr;
using desktopbus::ObjectUnref;
using desktopbus::VariantPtr;

// The screen cast choice the user let the desktop remember: kept in the
// application's state, readable by this user alone, so that a later run asks
// nothing either; never written to a log or a report. Without a state folder it
// lasts for this process only.
std::mutex tokenMutex;
std::string rememberedToken;

// A token is the portal's own short printable word; anything else in the file is
// not one and is ignored (the desktop then simply asks).
bool plausibleToken(const std::string& token) {
    if (token.empty() || token.size() > 256) {
        return false;
    }
    for (const char c : token) {
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

std::string loadRememberedToken() {
    if (const auto file = rememberedScreenChoiceFile()) {
        try {
            const Bytes bytes = readFile(*file);
            std::string token(bytes.begin(), bytes.end());
            if (plausibleToken(token)) {
                return token;
            }
        } catch (const FileError&) {
            // Nothing kept there: this run's own choice, if the state could not keep it.
        }
    }
    return rememberedToken;
}

void saveRememberedToken(const std::string& token) {
    if (!plausibleToken(token)) {
        return;
    }
    const auto file = rememberedScreenChoiceFile();
    if (!file) {
        rememberedToken = token;
        return;
    }
    try {
        createDirectories(file->parent_path(), 0700);
        writeFileAtomically(*file, ByteView(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()), 0600);
        rememberedToken.clear();
    } catch (const FileError&) {
        // Not kept in the state: this run still remembers it, a later one asks again.
        rememberedToken = token;
    }
}

std::atomic<std::uint64_t> nextToken{1};

GVariant* stringValue(const std::string& s) { return g_variant_new_string(s.c_str()); }

} // namespace

std::optional<std::filesystem::path> rememberedScreenChoiceFile() {
    auto state = userStateDirectory();
    if (!state) {
        return std::nullopt;
    }
    return *state / "Quandrel" / "screen-share-choice";
}

bool isWaylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type != nullptr && std::strcmp(type, "wayland") == 0) {
        return true;
    }
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display != nullptr && display[0] != '\0';
}

double desktopAnswerAllowanceSeconds() {
    if (!isWaylandSession()) {
        return 0;
    }
    const DesktopPortalSession::Options options;
    return std::chrono::duration<double>(options.answerTimeout).count() + 5;
}

std::optional<std::uint32_t> desktopPortalVersion(const std::string& interface) {
    ConnectionPtr connection;
    try {
        connection = desktopbus::connectPrivateSessionBus();
    } catch (const CaptureError&) {
        return std::nullopt;
    }
    GError* error = nullptr;
    const std::string full = "org.freedesktop.portal." + interface;
    GVariant* reply = g_dbus_connection_call_sync(connection.get(), portalName, portalPath,
                                                  "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", full.c_str(), "version"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                                                  callTimeoutMilliseconds, nullptr, &error);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    if (reply == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    VariantPtr owned(reply);
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    VariantPtr value(boxed);
    if (!g_variant_is_of_type(boxed, G_VARIANT_TYPE_UINT32)) {
        return std::nullopt;
    }
    return g_variant_get_uint32(boxed);
}

struct DesktopPortalSession::State {
    ConnectionPtr connection;
    GMainContext* context = nullptr; // the signals' own: iterated only while a request waits
    std::string sessionPath;
    std::string senderPart; // the unique name as request paths spell it
    Kind kind = Kind::screenCast;
    std::vector<PortalStream> streams;
    std::uint32_t devices = 0;
    std::atomic<bool> open{false};
    guint closedSubscription = 0;
    std::mutex callMutex;

    ~State() {
        if (connection) {
            if (open.load() && !sessionPath.empty()) {
                GVariant* reply = g_dbus_connection_call_sync(
                    connection.get(), portalName, sessionPath.c_str(), "org.freedesktop.portal.Session", "Close",
                    nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, callTimeoutMilliseconds, nullptr, nullptr);
                if (reply != nullptr) {
                    g_variant_unref(reply);
                }
            }
            if (closedSubscription != 0) {
                g_dbus_connection_signal_unsubscribe(connection.get(), closedSubscription);
            }
            g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
        }
        if (context != nullptr) {
            // Let pending unsubscribe notifications run before the context goes.
            while (g_main_context_iteration(context, FALSE)) {
            }
            g_main_context_unref(context);
        }
    }

    struct Response {
        std::uint32_t code = 2;
        VariantPtr results;
        bool arrived = false;
    };

    static void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
        auto* response = static_cast<Response*>(data);
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response->code, &results);
        response->results.reset(results);
        response->arrived = true;
    }

    static void onClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                         gpointer data) {
        static_cast<State*>(data)->open = false;
    }

    // Calls a request method (its options last, given without the handle token) and
    // waits for the request's answer. Throws CaptureError.
    VariantPtr request(const char* interface, const char* method, GVariantBuilder* leading, GVariantBuilder* options,
                       std::chrono::milliseconds timeout) {
        const std::string token = "quandrel" + std::to_string(nextToken.fetch_add(1));
        const std::string requestPath = "/org/freedesktop/portal/desktop/request/" + senderPart + "/" + token;
        g_variant_builder_add(options, "{sv}", "handle_token", stringValue(token));
        g_variant_builder_add_value(leading, g_variant_builder_end(options));
        GVariant* arguments = g_variant_builder_end(leading);

        Response response;
        g_main_context_push_thread_default(context);
        const guint subscription = g_dbus_connection_signal_subscribe(
            connection.get(), portalName, "org.freedesktop.portal.Request", "Response", requestPath.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            &State::onResponse, &response, nullptr);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(connection.get(), portalName, portalPath, interface, method,
                                                      arguments, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                      callTimeoutMilliseconds, nullptr, &error);
        std::string failure;
        if (reply == nullptr) {
            failure = desktopbus::takeErrorText(error);
        } else {
            g_variant_unref(reply);
            desktopbus::iterateUntil(context, std::chrono::steady_clock::now() + timeout,
                                     [&] { return response.arrived; });
        }
        g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
        g_main_context_pop_thread_default(context);
        if (!failure.empty()) {
            throw CaptureError::requestFailed(std::string(method), failure);
        }
        if (!response.arrived) {
            // The dialog stays unanswered: withdraw it.
            GVariant* closed = g_dbus_connection_call_sync(connection.get(), portalName, requestPath.c_str(),
                                                           "org.freedesktop.portal.Request", "Close", nullptr,
                                                           nullptr, G_DBUS_CALL_FLAGS_NONE, callTimeoutMilliseconds,
                                                           nullptr, nullptr);
            if (closed != nullptr) {
                g_variant_unref(closed);
            }
            throw CaptureError::requestFailed(std::string(method), "the desktop's dialog was not answered in time");
        }
        if (response.code == 1) {
            throw CaptureError::desktopDenied("The screen share was refused in the desktop's dialog.");
        }
        if (response.code != 0) {
            throw CaptureError::requestFailed(std::string(method), "the desktop ended the request");
        }
        return std::move(response.results);
    }

    void drainSignals() {
        while (g_main_context_iteration(context, FALSE)) {
        }
    }

    bool notify(const char* method, GVariant* arguments) {
        std::lock_guard lock(callMutex);
        drainSignals();
        if (!open.load()) {
            g_variant_unref(g_variant_ref_sink(arguments));
            return false;
        }
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(connection.get(), portalName, portalPath, remoteDesktopInterface,
                                                      method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                      callTimeoutMilliseconds, nullptr, &error);
        if (reply == nullptr) {
            g_clear_error(&error);
            return false;
        }
        g_variant_unref(reply);
        return true;
    }
};

DesktopPortalSession::DesktopPortalSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
DesktopPortalSession::~DesktopPortalSession() = default;

std::unique_ptr<DesktopPortalSession> DesktopPortalSession::start(const Options& options) {
    const char* interfaceName = options.kind == Kind::screenCast ? "ScreenCast" : "RemoteDesktop";
    if (!desktopPortalVersion(interfaceName)) {
        throw CaptureError::desktopDenied(std::string("The desktop offers no ") +
                                          (options.kind == Kind::screenCast ? "screen cast" : "remote desktop") +
                                          " portal on the session bus (xdg-desktop-portal with its desktop's backend).");
    }
    auto state = std::make_unique<State>();
    state->kind = options.kind;
    state->connection = desktopbus::connectPrivateSessionBus();
    state->context = g_main_context_new();
    std::string sender = g_dbus_connection_get_unique_name(state->connection.get());
    if (!sender.empty() && sender[0] == ':') {
        sender.erase(0, 1);
    }
    for (char& c : sender) {
        if (c == '.') {
            c = '_';
        }
    }
    state->senderPart = sender;
    const char* mainInterface = options.kind == Kind::screenCast ? screenCastInterface : remoteDesktopInterface;

    {
        GVariantBuilder leading;
        g_variant_builder_init(&leading, G_VARIANT_TYPE_TUPLE);
        GVariantBuilder opts;
        g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&opts, "{sv}", "session_handle_token",
                              stringValue("quandrel" + std::to_string(nextToken.fetch_add(1))));
        VariantPtr results =
            state->request(mainInterface, "CreateSession", &leading, &opts, std::chrono::milliseconds(callTimeoutMilliseconds));
        const gchar* handle = nullptr;
        if (!results || !g_variant_lookup(results.get(), "session_handle", "&s", &handle) || handle == nullptr) {
            throw CaptureError::requestFailed("CreateSession", "the portal gave no session");
        }
        state->sessionPath = handle;
        state->open = true;
        // Delivered in the private context, which each input call drains.
        g_main_context_push_thread_default(state->context);
        state->closedSubscription = g_dbus_connection_signal_subscribe(
            state->connection.get(), portalName, "org.freedesktop.portal.Session", "Closed", state->sessionPath.c_str(),
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &State::onClosed, state.get(), nullptr);
        g_main_context_pop_thread_default(state->context);
    }
    if (options.kind == Kind::remoteDesktop) {
        GVariantBuilder leading;
        g_variant_builder_init(&leading, G_VARIANT_TYPE_TUPLE);
        g_variant_builder_add(&leading, "o", state->sessionPath.c_str());
        GVariantBuilder opts;
        g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&opts, "{sv}", "types", g_variant_new_uint32(1 | 2)); // keyboard and pointer
        state->request(remoteDesktopInterface, "SelectDevices", &leading, &opts,
                       std::chrono::milliseconds(callTimeoutMilliseconds));
    }
    {
        GVariantBuilder leading;
        g_variant_builder_init(&leading, G_VARIANT_TYPE_TUPLE);
        g_variant_builder_add(&leading, "o", state->sessionPath.c_str());
        GVariantBuilder opts;
        g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&opts, "{sv}", "types", g_variant_new_uint32(1)); // monitors
        g_variant_builder_add(&opts, "{sv}", "multiple", g_variant_new_boolean(FALSE));
        g_variant_builder_add(&opts, "{sv}", "cursor_mode", g_variant_new_uint32(static_cast<std::uint32_t>(options.cursor)));
        if (options.kind == Kind::screenCast) {
            // Remembered until revoked; the remote desktop of this portal version cannot.
            g_variant_builder_add(&opts, "{sv}", "persist_mode", g_variant_new_uint32(2));
            std::lock_guard lock(tokenMutex);
            const std::string token = loadRememberedToken();
            if (!token.empty()) {
                g_variant_builder_add(&opts, "{sv}", "restore_token", stringValue(token));
            }
        }
        state->request(screenCastInterface, "SelectSources", &leading, &opts,
                       std::chrono::milliseconds(callTimeoutMilliseconds));
    }
    {
        GVariantBuilder leading;
        g_variant_builder_init(&leading, G_VARIANT_TYPE_TUPLE);
        g_variant_builder_add(&leading, "o", state->sessionPath.c_str());
        g_variant_builder_add(&leading, "s", "");
        GVariantBuilder opts;
        g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
        VariantPtr results;
        try {
            results = state->request(mainInterface, "Start", &leading, &opts, options.answerTimeout);
        } catch (const CaptureError& error) {
            if (error.kind == CaptureError::Case::permissionDenied && options.kind == Kind::remoteDesktop) {
                throw CaptureError::desktopDenied("Remote control was refused in the desktop's dialog.");
            }
            throw;
        }
        if (results) {
            const gchar* token = nullptr;
            if (g_variant_lookup(results.get(), "restore_token", "&s", &token) && token != nullptr) {
                std::lock_guard lock(tokenMutex);
                saveRememberedToken(token);
            }
            g_variant_lookup(results.get(), "devices", "u", &state->devices);
            GVariant* streams = g_variant_lookup_value(results.get(), "streams", G_VARIANT_TYPE("a(ua{sv})"));
            if (streams != nullptr) {
                VariantPtr ownedStreams(streams);
                GVariantIter iter;
                g_variant_iter_init(&iter, streams);
                std::uint32_t node = 0;
                GVariant* properties = nullptr;
                while (g_variant_iter_next(&iter, "(u@a{sv})", &node, &properties)) {
                    VariantPtr ownedProperties(properties);
                    PortalStream stream;
                    stream.node = node;
                    gint32 x = 0, y = 0, w = 0, h = 0;
                    if (g_variant_lookup(properties, "position", "(ii)", &x, &y)) {
                        stream.bounds.origin = Point{double(x), double(y)};
                    }
                    if (g_variant_lookup(properties, "size", "(ii)", &w, &h)) {
                        stream.bounds.size = Size{double(w), double(h)};
                    }
                    state->streams.push_back(stream);
                }
            }
        }
        if (state->streams.empty()) {
            throw CaptureError::requestFailed("Start", "the desktop shared no monitor");
        }
        if (options.kind == Kind::remoteDesktop && (state->devices & 2U) == 0) {
            throw CaptureError::desktopDenied("Remote control was refused in the desktop's dialog.");
        }
    }
    return std::unique_ptr<DesktopPortalSession>(new DesktopPortalSession(std::move(state)));
}

const std::vector<PortalStream>& DesktopPortalSession::streams() const { return state_->streams; }

bool DesktopPortalSession::allowsPointer() const { return (state_->devices & 2U) != 0; }
bool DesktopPortalSession::allowsKeyboard() const { return (state_->devices & 1U) != 0; }
bool DesktopPortalSession::isOpen() const {
    std::lock_guard lock(state_->callMutex);
    state_->drainSignals();
    return state_->open.load();
}

UniqueFd DesktopPortalSession::openPipeWireRemote() {
    GError* error = nullptr;
    GUnixFDList* fds = nullptr;
    GVariantBuilder opts;
    g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        state_->connection.get(), portalName, portalPath, screenCastInterface, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", state_->sessionPath.c_str(), &opts), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
        callTimeoutMilliseconds, nullptr, &fds, nullptr, &error);
    if (reply == nullptr) {
        throw CaptureError::requestFailed("OpenPipeWireRemote", desktopbus::takeErrorText(error));
    }
    VariantPtr owned(reply);
    std::unique_ptr<GUnixFDList, ObjectUnref> ownedFds(fds);
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    const int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, &error) : -1;
    if (fd < 0) {
        throw CaptureError::requestFailed("OpenPipeWireRemote", error != nullptr ? desktopbus::takeErrorText(error) : "no descriptor");
    }
    return UniqueFd(fd);
}

bool DesktopPortalSession::pointerMotionAbsolute(std::uint32_t node, double x, double y) {
    GVariantBuilder opts;
    g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
    return state_->notify("NotifyPointerMotionAbsolute",
                          g_variant_new("(oa{sv}udd)", state_->sessionPath.c_str(), &opts, node, x, y));
}

bool DesktopPortalSession::pointerMotion(double dx, double dy) {
    GVariantBuilder opts;
    g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
    return state_->notify("NotifyPointerMotion", g_variant_new("(oa{sv}dd)", state_->sessionPath.c_str(), &opts, dx, dy));
}

bool DesktopPortalSession::pointerButton(std::int32_t button, bool pressed) {
    GVariantBuilder opts;
    g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
    return state_->notify("NotifyPointerButton", g_variant_new("(oa{sv}iu)", state_->sessionPath.c_str(), &opts,
                                                               button, pressed ? 1U : 0U));
}

bool DesktopPortalSession::pointerAxis(double dx, double dy) {
    GVariantBuilder opts;
    g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&opts, "{sv}", "finish", g_variant_new_boolean(TRUE));
    return state_->notify("NotifyPointerAxis",
                          g_variant_new("(oa{sv}dd)", state_->sessionPath.c_str(), &opts, dx, dy));
}

bool DesktopPortalSession::keyboardKeysym(std::int32_t keysym, bool pressed) {
    GVariantBuilder opts;
    g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
    return state_->notify("NotifyKeyboardKeysym", g_variant_new("(oa{sv}iu)", state_->sessionPath.c_str(), &opts,
                                                                keysym, pressed ? 1U : 0U));
}

} // namespace quandrel::platform
