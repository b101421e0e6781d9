#pragma once

// The tray presence's windows on X11: the connection Qt draws on, every desktop, the
// compositor's presence and the window's shapes (what it shows and where it takes
// clicks). Each does nothing without an X11 connection.

#include <xcb/xcb.h>

#include <QRect>

#include <optional>

class QWindow;

namespace quandrel::presence_x11 {

xcb_connection_t* connection();
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);
// Every desktop: _NET_WM_DESKTOP 0xFFFFFFFF before mapping, and sticky.
void joinEveryDesktop(QWindow& window);
// True while a compositing manager draws the screen (it owns _NET_WM_CM_S<screen>): only
// then does a see-through part of a window show what lies under it. True without X11.
bool screenIsComposited();
// Clicks land only inside `area` (window coordinates); elsewhere they reach what lies below.
void takeClicksOnlyIn(QWindow& window, const QRect& area);
// The window shows only the card's rounded rectangle `area` (window coordinates), or all of
// itself without one. Set before the window is first mapped and before each change of its
// geometry, so the server never shows a part of the window beside the card.
void showOnlyIn(QWindow& window, const std::optional<QRect>& area);
// The desktop's bell.
void bell();

} // namespace quandrel::presence_x11
