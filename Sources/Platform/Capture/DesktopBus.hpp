#pragma once

// GDBus pieces shared by the code that talks to the desktop's own services (the
// portal, mutter): owned references, a session bus connection of our own and a
// wait on a private context. Internal to Platform/Capture.

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>

namespace quandrel::platform::desktopbus {

struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

// The error's message (or "unknown error"); frees the error.
std::string takeErrorText(GError* error);

// A session bus connection of our own: the portal and mutter tie sessions to the
// connection that made them, and GLib's shared one would outlive them. Closing it
// ends them. Throws CaptureError (noDisplayServer).
ConnectionPtr connectPrivateSessionBus();

// Dispatches the context's sources until done() holds or the deadline passes,
// waking at least every 100 ms to look at the clock.
template <class Done>
void iterateUntil(GMainContext* context, std::chrono::steady_clock::time_point deadline, Done done) {
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        GSource* tick = g_timeout_source_new(100);
        g_source_set_callback(
            tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
}

} // namespace quandrel::platform::desktopbus
