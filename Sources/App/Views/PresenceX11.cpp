#include "App/Views/PresenceX11.hpp"

#include <QByteArray>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

#include <xcb/shape.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quandrel::presence_x11 {

namespace {

// The X screen the application draws on: the number after the display's dot, 0 without one.
int x11ScreenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (dot < 0) {
        return 0;
    }
    bool ok = false;
    const int number = display.mid(dot + 1).toInt(&ok);
    return ok && number >= 0 ? number : 0;
}

bool hasShapeExtension(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    return shape != nullptr && shape->present;
}

xcb_rectangle_t x11Rectangle(const QRect& rect) {
    return {static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
            static_cast<std::uint16_t>(std::max(0, rect.width())),
            static_cast<std::uint16_t>(std::max(0, rect.height()))};
}

// A rectangle of the window's coordinates in the server's pixels.
QRect inServerPixels(const QWindow& window, const QRect& area) {
    const qreal ratio = window.devicePixelRatio();
    return QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toAlignedRect();
}

} // namespace

xcb_connection_t* connection() {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        return x11->connection();
    }
    return nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const auto atom = reply->atom;
    std::free(reply);
    return atom;
}

void joinEveryDesktop(QWindow& window) {
    auto* connection = presence_x11::connection();
    if (connection == nullptr) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    const std::uint32_t all = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, internAtom(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &all);
    xcb_flush(connection);
}

bool screenIsComposited() {
    auto* connection = presence_x11::connection();
    if (connection == nullptr) {
        return true;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(x11ScreenNumber());
    const xcb_atom_t selection = internAtom(connection, name.constData());
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = reply != nullptr && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

void takeClicksOnlyIn(QWindow& window, const QRect& area) {
    auto* connection = presence_x11::connection();
    if (connection == nullptr || !hasShapeExtension(connection)) {
        return;
    }
    const xcb_rectangle_t rectangle = x11Rectangle(inServerPixels(window, area));
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         static_cast<xcb_window_t>(window.winId()), 0, 0, 1, &rectangle);
    xcb_flush(connection);
}

void showOnlyIn(QWindow& window, const std::optional<QRect>& area) {
    auto* connection = presence_x11::connection();
    if (connection == nullptr || !hasShapeExtension(connection)) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    if (!area) {
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_NONE);
        xcb_flush(connection);
        return;
    }
    const qreal radius = 16 * window.devicePixelRatio(); // the card's surface (BackgroundPresenceCard.qml)
    QPainterPath outline;
    outline.addRoundedRect(QRectF(inServerPixels(window, *area)), radius, radius);
    const QRegion region(outline.toFillPolygon().toPolygon());
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect& part : region) {
        rectangles.push_back(x11Rectangle(part));
    }
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id,
                         0, 0, static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
    xcb_flush(connection);
}

void bell() {
    if (auto* x11 = connection()) {
        xcb_bell(x11, 0);
        xcb_flush(x11);
    }
}

} // namespace quandrel::presence_x11
