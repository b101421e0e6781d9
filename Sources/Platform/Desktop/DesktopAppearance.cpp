#include "Platform/Desktop/DesktopAppearance.hpp"

#include "Platform/Desktop/Desktop.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace quandrel::platform {
namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
// A portal that does not answer must not hold the first window back longer than this.
constexpr int readTimeoutMilliseconds = 1000;

// The portal wraps each value in one variant (Read wraps it in a second one).
GVariant* unwrap(GVariant* value) {
    GVariant* current = g_variant_ref(value);
    while (current != nullptr && g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(current);
        g_variant_unref(current);
        current = inner;
    }
    return current;
}

// Stores `value` (already unwrapped) when it belongs to one of the three settings
// and has the type the desktop writes; true when it did.
bool store(DesktopPortalSettings& settings, const char* nameSpace, const char* key, GVariant* value) {
    if (std::strcmp(nameSpace, "org.freedesktop.appearance") == 0 && std::strcmp(key, "color-scheme") == 0) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
            settings.colorScheme = g_variant_get_uint32(value);
            return true;
        }
        return false;
    }
    std::optional<bool>* target = nullptr;
    if (std::strcmp(nameSpace, "org.gnome.desktop.interface") == 0 &&
        std::strcmp(key, "enable-animations") == 0) {
        target = &settings.enableAnimations;
    } else if (std::strcmp(nameSpace, "org.gnome.desktop.a11y.interface") == 0 &&
               std::strcmp(key, "high-contrast") == 0) {
        target = &settings.highContrast;
    }
    if (target == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        return false;
    }
    *target = g_variant_get_boolean(value) != FALSE;
    return true;
}

void readOne(GDBusConnection* connection, DesktopPortalSettings& settings, const char* nameSpace,
             const char* key) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection, portalName, portalPath, settingsInterface, "Read", g_variant_new("(ss)", nameSpace, key),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, readTimeoutMilliseconds, nullptr, nullptr);
    if (reply == nullptr) {
        return;
    }
    GVariant* boxed = g_variant_get_child_value(reply, 0);
    GVariant* value = unwrap(boxed);
    if (value != nullptr) {
        store(settings, nameSpace, key, value);
        g_variant_unref(value);
    }
    g_variant_unref(boxed);
    g_variant_unref(reply);
}

} // namespace

DesktopAppearanceFacts desktopAppearanceFacts(const DesktopPortalSettings& settings) {
    DesktopAppearanceFacts facts;
    facts.dark = settings.colorScheme == 1u;
    facts.reduceMotion = settings.enableAnimations == false;
    facts.increasedContrast = settings.highContrast == true;
    return facts;
}

struct DesktopAppearanceWatcher::State {
    std::function<void(const DesktopAppearanceFacts&)> onChange;
    mutable std::mutex mutex;
    std::condition_variable started;
    bool ready = false;
    DesktopPortalSettings settings; // touched only on the thread
    DesktopAppearanceFacts facts;   // under the mutex
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;

    void publish() {
        const auto next = desktopAppearanceFacts(settings);
        {
            std::lock_guard lock(mutex);
            facts = next;
        }
        onChange(next);
    }

    static void onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
            return;
        }
        const gchar* nameSpace = nullptr;
        const gchar* key = nullptr;
        GVariant* boxed = nullptr;
        g_variant_get(parameters, "(&s&sv)", &nameSpace, &key, &boxed);
        GVariant* value = unwrap(boxed);
        g_variant_unref(boxed);
        if (value == nullptr) {
            return;
        }
        const auto before = desktopAppearanceFacts(self->settings);
        const bool stored = store(self->settings, nameSpace, key, value);
        g_variant_unref(value);
        if (stored && desktopAppearanceFacts(self->settings) != before) {
            self->publish();
        }
    }

    void run() {
        g_main_context_push_thread_default(context);
        GDBusConnection* connection = nullptr;
        guint subscription = 0;
        if (const auto address = sessionBusAddress()) {
            auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
            connection =
                g_dbus_connection_new_for_address_sync(address->c_str(), flags, nullptr, nullptr, nullptr);
        }
        if (connection != nullptr) {
            g_dbus_connection_set_exit_on_close(connection, FALSE);
            // Subscribed before the first read, so a change in between is not lost.
            subscription = g_dbus_connection_signal_subscribe(
                connection, nullptr, settingsInterface, "SettingChanged", portalPath, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, &State::onSettingChanged, this, nullptr);
            readOne(connection, settings, "org.freedesktop.appearance", "color-scheme");
            readOne(connection, settings, "org.gnome.desktop.interface", "enable-animations");
            readOne(connection, settings, "org.gnome.desktop.a11y.interface", "high-contrast");
        }
        publish();
        {
            std::lock_guard lock(mutex);
            ready = true;
        }
        started.notify_all();
        g_main_loop_run(loop);
        if (connection != nullptr) {
            g_dbus_connection_signal_unsubscribe(connection, subscription);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        // Drain what the closing queued, then leave the context clean.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    }
};

DesktopAppearanceWatcher::DesktopAppearanceWatcher(
    std::function<void(const DesktopAppearanceFacts&)> onChange)
    : state_(std::make_unique<State>()) {
    state_->onChange = std::move(onChange);
    state_->context = g_main_context_new();
    state_->loop = g_main_loop_new(state_->context, FALSE);
    state_->thread = std::thread([state = state_.get()] { state->run(); });
    std::unique_lock lock(state_->mutex);
    state_->started.wait(lock, [this] { return state_->ready; });
}

DesktopAppearanceWatcher::~DesktopAppearanceWatcher() {
    g_main_context_invoke(
        state_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop);
    state_->thread.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

DesktopAppearanceFacts DesktopAppearanceWatcher::current() const {
    std::lock_guard lock(state_->mutex);
    return state_->facts;
}

} // namespace quandrel::platform
