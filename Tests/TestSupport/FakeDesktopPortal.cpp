#include "TestSupport/FakeDesktopPortal.hpp"

#include "Platform/Desktop/Desktop.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace quandrel::testing {
namespace {

constexpr const char* settingsXml = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s"/><arg type="s"/><arg type="v"/>
    </signal>
  </interface>
</node>)";

using Key = std::pair<std::string, std::string>;

} // namespace

struct FakeDesktopPortal::State {
    mutable std::mutex mutex;
    std::condition_variable ready;
    bool started = false;
    std::string failure;
    std::map<Key, GVariant*> values; // owned references, under the mutex
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    std::thread thread;

    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<State*>(data);
        const gchar* nameSpace = nullptr;
        const gchar* key = nullptr;
        g_variant_get(parameters, "(&s&s)", &nameSpace, &key);
        GVariant* value = nullptr;
        {
            std::lock_guard lock(self->mutex);
            if (const auto found = self->values.find({nameSpace, key}); found != self->values.end()) {
                value = g_variant_ref(found->second);
            }
        }
        if (value == nullptr) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                       "Requested setting not found");
            return;
        }
        // Read answers the value wrapped twice, as the portal does.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_variant(value)));
        g_variant_unref(value);
    }

    void run() {
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        guint registration = 0;
        const auto address = platform::sessionBusAddress();
        auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        connection = address ? g_dbus_connection_new_for_address_sync(address->c_str(), flags, nullptr,
                                                                      nullptr, &error)
                             : nullptr;
        std::string problem;
        if (connection == nullptr) {
            problem = error ? error->message : "no session bus";
            g_clear_error(&error);
        } else {
            g_dbus_connection_set_exit_on_close(connection, FALSE);
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(settingsXml, nullptr);
            static const GDBusInterfaceVTable vtable = {&State::onCall, nullptr, nullptr, {}};
            registration =
                g_dbus_connection_register_object(connection, "/org/freedesktop/portal/desktop",
                                                  node->interfaces[0], &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
            if (reply == nullptr) {
                problem = error->message;
                g_clear_error(&error);
            } else {
                guint32 answer = 0;
                g_variant_get(reply, "(u)", &answer);
                if (answer != 1) { // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
                    problem = "the portal name is owned elsewhere";
                }
                g_variant_unref(reply);
            }
        }
        {
            std::lock_guard lock(mutex);
            failure = problem;
            started = true;
        }
        ready.notify_all();
        if (connection != nullptr) {
            g_main_loop_run(loop);
            g_dbus_connection_unregister_object(connection, registration);
            g_dbus_connection_flush_sync(connection, nullptr, nullptr);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    }

    void set(const char* nameSpace, const char* key, GVariant* value) {
        g_variant_ref_sink(value);
        {
            std::lock_guard lock(mutex);
            auto& slot = values[{nameSpace, key}];
            if (slot != nullptr) {
                g_variant_unref(slot);
            }
            slot = g_variant_ref(value);
        }
        if (connection != nullptr) {
            g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/portal/desktop",
                                          "org.freedesktop.portal.Settings", "SettingChanged",
                                          g_variant_new("(ssv)", nameSpace, key, value), nullptr);
            g_dbus_connection_flush_sync(connection, nullptr, nullptr);
        }
        g_variant_unref(value);
    }
};

FakeDesktopPortal::FakeDesktopPortal() : state_(std::make_unique<State>()) {
    state_->context = g_main_context_new();
    state_->loop = g_main_loop_new(state_->context, FALSE);
    state_->thread = std::thread([state = state_.get()] { state->run(); });
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [this] { return state_->started; });
}

FakeDesktopPortal::~FakeDesktopPortal() {
    g_main_context_invoke(
        state_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop);
    state_->thread.join();
    for (auto& [key, value] : state_->values) {
        g_variant_unref(value);
    }
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

std::string FakeDesktopPortal::failure() const {
    std::lock_guard lock(state_->mutex);
    return state_->failure;
}

void FakeDesktopPortal::setColorScheme(std::uint32_t scheme) {
    state_->set("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme));
}

void FakeDesktopPortal::setEnableAnimations(bool enabled) {
    state_->set("org.gnome.desktop.interface", "enable-animations", g_variant_new_boolean(enabled));
}

void FakeDesktopPortal::setHighContrast(bool enabled) {
    state_->set("org.gnome.desktop.a11y.interface", "high-contrast", g_variant_new_boolean(enabled));
}

} // namespace quandrel::testing
