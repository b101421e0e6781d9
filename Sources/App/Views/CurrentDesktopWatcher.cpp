#include "App/Views/CurrentDesktopWatcher.hpp"

#include "App/Views/PresenceX11.hpp"

#include <QByteArray>
#include <QTimer>

#include <cstdint>
#include <utility>

namespace quandrel {

CurrentDesktopWatcher::CurrentDesktopWatcher(std::function<void()> changed) : changed_(std::move(changed)) {
    if (auto* connection = presence_x11::connection()) {
        atom_ = presence_x11::internAtom(connection, "_NET_CURRENT_DESKTOP");
        // Qt already listens to the root window's properties; make sure.
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }
}

bool CurrentDesktopWatcher::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (atom_ == XCB_ATOM_NONE || type != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
        reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == atom_) {
        QTimer::singleShot(0, [changed = changed_] { changed(); });
    }
    return false;
}

} // namespace quandrel
