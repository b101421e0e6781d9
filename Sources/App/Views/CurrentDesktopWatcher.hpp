#pragma once

// Calls `changed` when the window manager switches the current desktop
// (_NET_CURRENT_DESKTOP on the root window); installed as Qt's native event filter.

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>

#include <functional>

namespace quandrel {

class CurrentDesktopWatcher final : public QAbstractNativeEventFilter {
public:
    explicit CurrentDesktopWatcher(std::function<void()> changed);
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    std::function<void()> changed_;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
};

} // namespace quandrel
