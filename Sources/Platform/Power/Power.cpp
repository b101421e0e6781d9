#include "Platform/Power/Power.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <string>
#include <unistd.h>

namespace quandrel::platform {
namespace {

// A hung bus must not stall the caller's executor for longer than this.
constexpr int callTimeoutMilliseconds = 1000;

struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A connection of our own each time, never GLib's shared system-bus singleton:
// it would keep a first failure (or a first address) for the process's life.
std::unique_ptr<GDBusConnection, ObjectUnref> connectSystemBus() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (address == nullptr) {
        return nullptr;
    }
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
    g_free(address);
    if (connection == nullptr) {
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return std::unique_ptr<GDBusConnection, ObjectUnref>(connection);
}

void closeConnection(GDBusConnection* connection) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
}

std::string activeProfile(GDBusConnection* connection, const char* name, const char* path) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, name, path, "org.freedesktop.DBus.Properties",
                                                  "Get", g_variant_new("(ss)", name, "ActiveProfile"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  callTimeoutMilliseconds, nullptr, &error);
    if (reply == nullptr) {
        g_clear_error(&error);
        return {};
    }
    VariantPtr owned(reply);
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    VariantPtr value(boxed);
    if (!g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING)) {
        return {};
    }
    return g_variant_get_string(boxed, nullptr);
}

} // namespace

std::unique_ptr<IdleInhibitor> IdleInhibitor::acquire(std::string_view who, std::string_view why) {
    auto connection = connectSystemBus();
    if (!connection) {
        return nullptr;
    }
    const std::string whoText(who);
    const std::string whyText(why);
    GUnixFDList* outFds = nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        connection.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "idle", whoText.c_str(), whyText.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMilliseconds, nullptr, &outFds, nullptr, &error);
    closeConnection(connection.get());
    if (reply == nullptr) {
        g_clear_error(&error);
        if (outFds != nullptr) {
            g_object_unref(outFds);
        }
        return nullptr;
    }
    VariantPtr owned(reply);
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    int descriptor = -1;
    if (outFds != nullptr) {
        gint count = 0;
        gint* fds = g_unix_fd_list_steal_fds(outFds, &count);
        for (gint i = 0; i < count; ++i) {
            if (i == index) {
                descriptor = fds[i];
            } else {
                ::close(fds[i]);
            }
        }
        g_free(fds);
        g_object_unref(outFds);
    }
    if (descriptor < 0) {
        return nullptr;
    }
    return std::unique_ptr<IdleInhibitor>(new IdleInhibitor(descriptor));
}

IdleInhibitor::~IdleInhibitor() {
    release();
}

void IdleInhibitor::release() noexcept {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

bool lowPowerModeEnabled() {
    auto connection = connectSystemBus();
    if (!connection) {
        return false;
    }
    // The daemon's newer name first, then the name Debian 12's daemon still uses.
    std::string profile = activeProfile(connection.get(), "org.freedesktop.UPower.PowerProfiles",
                                        "/org/freedesktop/UPower/PowerProfiles");
    if (profile.empty()) {
        profile = activeProfile(connection.get(), "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles");
    }
    closeConnection(connection.get());
    return profile == "power-saver";
}

} // namespace quandrel::platform
