#pragma once

// logind and the power-profiles daemon as tests need them: answered on a private
// system bus (scripts/run-with-system-bus) from a thread of their own. Callers
// link gio-unix-2.0.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quandrel::testing {

inline constexpr const char* fakeSystemServiceInterfaces = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
  </interface>
  <interface name="net.hadess.PowerProfiles">
    <property name="ActiveProfile" type="s" access="read"/>
  </interface>
</node>)";

struct InhibitCall {
    std::vector<std::string> arguments;
    int readEnd = -1; // logind's side of the inhibitor: end of file once every holder closed it
};

// Stands in for logind and the power-profiles daemon on the private system bus,
// serving calls on a thread of its own.
class FakeSystemServices {
public:
    explicit FakeSystemServices(std::string activeProfile) : profile_(std::move(activeProfile)) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return started_; });
    }
    ~FakeSystemServices() {
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        for (const auto& call : calls_) {
            ::close(call.readEnd);
        }
    }

    bool ready() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    std::vector<InhibitCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void run() {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        g_main_context_push_thread_default(context_);
        GDBusConnection* connection = connect();
        {
            std::lock_guard lock(mutex_);
            started_ = true;
        }
        ready_.notify_all();
        if (connection != nullptr) {
            g_main_loop_run(loop_);
            for (const guint id : registrations_) {
                g_dbus_connection_unregister_object(connection, id);
            }
            // Released in order on the bus, so the next fake can own the names at once.
            for (const char* name : {"org.freedesktop.login1", "net.hadess.PowerProfiles"}) {
                GVariant* reply = g_dbus_connection_call_sync(
                    connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "ReleaseName", g_variant_new("(s)", name), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                    nullptr, nullptr);
                if (reply != nullptr) {
                    g_variant_unref(reply);
                }
            }
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_context_pop_thread_default(context_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    GDBusConnection* connect() {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        GDBusConnection* connection = nullptr;
        if (address != nullptr) {
            auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
            connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
            g_free(address);
        }
        if (connection == nullptr) {
            failure_ = error != nullptr ? error->message : "no bus";
            g_clear_error(&error);
            return nullptr;
        }
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(fakeSystemServiceInterfaces, nullptr);
        static const GDBusInterfaceVTable vtable = {
            &FakeSystemServices::onCall, &FakeSystemServices::onGet, nullptr, {}};
        registrations_.push_back(g_dbus_connection_register_object(
            connection, "/org/freedesktop/login1", node->interfaces[0], &vtable, this, nullptr, nullptr));
        registrations_.push_back(g_dbus_connection_register_object(
            connection, "/net/hadess/PowerProfiles", node->interfaces[1], &vtable, this, nullptr, nullptr));
        g_dbus_node_info_unref(node);
        for (const char* name : {"org.freedesktop.login1", "net.hadess.PowerProfiles"}) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                10000, nullptr, &error);
            if (reply == nullptr) {
                failure_ = error->message;
                g_clear_error(&error);
                break;
            }
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
            if (result != 1) {
                failure_ = std::string("could not own ") + name;
                break;
            }
        }
        return connection;
    }

    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* fake = static_cast<FakeSystemServices*>(self);
        const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        int ends[2];
        if (::pipe(ends) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       "pipe");
            return;
        }
        GUnixFDList* list = g_unix_fd_list_new();
        const gint index = g_unix_fd_list_append(list, ends[1], nullptr); // duplicates it
        ::close(ends[1]);
        {
            std::lock_guard lock(fake->mutex_);
            fake->calls_.push_back({{what, who, why, mode}, ends[0]});
        }
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index),
                                                                list);
        g_object_unref(list);
    }

    static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                           gpointer self) {
        return g_variant_new_string(static_cast<FakeSystemServices*>(self)->profile_.c_str());
    }

    std::string profile_;
    std::string failure_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::vector<guint> registrations_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    std::vector<InhibitCall> calls_;
};

// Waits (generously) for the read end to report end of file.
inline bool reachesEndOfFile(int readEnd) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{readEnd, POLLIN, 0};
        if (::poll(&entry, 1, 200) > 0) {
            char byte = 0;
            return ::read(readEnd, &byte, 1) == 0;
        }
    }
    return false;
}

inline bool stillOpen(int readEnd) {
    pollfd entry{readEnd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
}

} // namespace quandrel::testing
