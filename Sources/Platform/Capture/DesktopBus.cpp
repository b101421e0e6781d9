#include "Platform/Capture/DesktopBus.hpp"

#include "Platform/Capture/CaptureError.hpp"

namespace quandrel::platform::desktopbus {

std::string takeErrorText(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

ConnectionPtr connectPrivateSessionBus() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        throw CaptureError::noDisplayServer("no session bus for the desktop: " + takeErrorText(error));
    }
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
    g_free(address);
    if (connection == nullptr) {
        throw CaptureError::noDisplayServer("the session bus did not answer: " + takeErrorText(error));
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return ConnectionPtr(connection);
}

} // namespace quandrel::platform::desktopbus
