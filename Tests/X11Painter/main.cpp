// quandrel-x11-painter: draws on the X server from a process of its own, so tests
// see windows and cursors exactly as another application's. It reads one command
// a line from standard input and answers one line ("ok ..." or "error ...") each:
//   window <x> <y> <width> <height> <rrggbb>    -> ok <window id>
//   fill <window id> <rrggbb>                    -> ok
//   destroy <window id>                          -> ok
//   cursor solid <w> <h> <hotx> <hoty> <aarrggbb> -> ok
//   cursor noise <size> <seed>                   -> ok  (random opaque pixels)
//   move <x> <y>                                 -> ok  (XTest motion, like a mouse)
//   warp <x> <y>                                 -> ok  (WarpPointer)
//   sync                                         -> ok
//   toplevel <x> <y> <w> <h> <rrggbb> <class> <type> <opacity> [title]
//                                                -> ok <window id>
//     a managed window (no override-redirect) with _NET_WM_PID, WM_CLASS,
//     _NET_WM_WINDOW_TYPE (normal, dialog, dock or "-" for none),
//     _NET_WM_WINDOW_OPACITY (a fraction, "-" for none) and _NET_WM_NAME
//     (the rest of the line; none when absent); its position is user-given, so a
//     window manager keeps it
//   toplevel-nopid <same arguments>              -> ok <window id>
//     the same without _NET_WM_PID, as many older X clients make their windows
// The cursor is set on the root window and every window it made. Windows are
// override-redirect, so no window manager moves them. Ends at end of input.

#include <xcb/render.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

xcb_connection_t* connection = nullptr;
xcb_screen_t* screen = nullptr;
std::vector<xcb_window_t> windows;
xcb_cursor_t currentCursor = XCB_NONE;

void sync() {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

std::uint32_t parseColour(const std::string& text) {
    return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
}

xcb_render_pictformat_t argb32Format() {
    auto* reply =
        xcb_render_query_pict_formats_reply(connection, xcb_render_query_pict_formats(connection), nullptr);
    xcb_render_pictformat_t found = 0;
    if (reply != nullptr) {
        for (auto it = xcb_render_query_pict_formats_formats_iterator(reply); it.rem > 0;
             xcb_render_pictforminfo_next(&it)) {
            const auto& f = *it.data;
            if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_mask == 0xFF &&
                f.direct.alpha_shift == 24 && f.direct.red_shift == 16 && f.direct.green_shift == 8 &&
                f.direct.blue_shift == 0) {
                found = f.id;
            }
        }
        std::free(reply);
    }
    return found;
}

// A cursor from premultiplied ARGB pixels.
bool setCursor(std::uint16_t width, std::uint16_t height, std::uint16_t hotX, std::uint16_t hotY,
               const std::vector<std::uint32_t>& argb) {
    xcb_render_pictformat_t format = argb32Format();
    if (format == 0) {
        return false;
    }
    xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, 32, pixmap, screen->root, width, height);
    xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, 0, nullptr);
    // One row a request keeps every request small.
    for (std::uint16_t row = 0; row < height; ++row) {
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, 1, 0,
                      static_cast<std::int16_t>(row), 0, 32, width * 4u,
                      reinterpret_cast<const std::uint8_t*>(argb.data() + std::size_t{row} * width));
    }
    xcb_render_picture_t picture = xcb_generate_id(connection);
    xcb_render_create_picture(connection, picture, pixmap, format, 0, nullptr);
    xcb_cursor_t cursor = xcb_generate_id(connection);
    xcb_void_cookie_t cookie = xcb_render_create_cursor_checked(connection, cursor, picture, hotX, hotY);
    xcb_render_free_picture(connection, picture);
    xcb_free_gc(connection, gc);
    xcb_free_pixmap(connection, pixmap);
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        std::free(error);
        return false;
    }
    std::vector<xcb_window_t> targets = windows;
    targets.push_back(screen->root);
    for (xcb_window_t window : targets) {
        xcb_change_window_attributes(connection, window, XCB_CW_CURSOR, &cursor);
    }
    if (currentCursor != XCB_NONE) {
        xcb_free_cursor(connection, currentCursor);
    }
    currentCursor = cursor;
    sync();
    return true;
}

xcb_atom_t atom(const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

void setCardinal(xcb_window_t window, const std::string& name, xcb_atom_t type, std::uint32_t value) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(name), type, 32, 1, &value);
}

std::string topLevel(std::istringstream& in, bool withProcessID) {
    int x, y, width, height;
    std::string colour, windowClass, type, opacity;
    if (!(in >> x >> y >> width >> height >> colour >> windowClass >> type >> opacity)) {
        return "error usage";
    }
    std::string title;
    std::getline(in, title);
    const bool hasTitle = title.size() > 1;
    title = hasTitle ? title.substr(1) : "";

    xcb_window_t window = xcb_generate_id(connection);
    std::uint32_t values[1] = {parseColour(colour)};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, values);
    if (withProcessID) {
        setCardinal(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, static_cast<std::uint32_t>(getpid()));
    }
    const std::string classes = windowClass + '\0' + windowClass + '\0';
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(classes.size()), classes.data());
    if (type != "-") {
        std::string name = "_NET_WM_WINDOW_TYPE_";
        for (char c : type) {
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        setCardinal(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, atom(name));
    }
    if (opacity != "-") {
        setCardinal(window, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL,
                    static_cast<std::uint32_t>(std::stod(opacity) * 4294967295.0));
    }
    if (hasTitle) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"),
                            atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()), title.data());
    }
    // WM_NORMAL_HINTS: USPosition and USSize with the position, gravity NorthWest.
    std::uint32_t hints[18] = {};
    hints[0] = 1u | 2u | (1u << 9);
    hints[1] = static_cast<std::uint32_t>(x);
    hints[2] = static_cast<std::uint32_t>(y);
    hints[3] = static_cast<std::uint32_t>(width);
    hints[4] = static_cast<std::uint32_t>(height);
    hints[17] = 1; // NorthWestGravity
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(connection, window);
    windows.push_back(window);
    sync();
    return "ok " + std::to_string(window);
}

std::string handle(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "window") {
        int x, y, width, height;
        std::string colour;
        if (!(in >> x >> y >> width >> height >> colour)) {
            return "error usage";
        }
        xcb_window_t window = xcb_generate_id(connection);
        std::uint32_t values[3] = {parseColour(colour), 1, currentCursor};
        std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT;
        if (currentCursor != XCB_NONE) {
            mask |= XCB_CW_CURSOR;
        }
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root,
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);
        xcb_map_window(connection, window);
        windows.push_back(window);
        sync();
        return "ok " + std::to_string(window);
    }
    if (command == "toplevel" || command == "toplevel-nopid") {
        return topLevel(in, command == "toplevel");
    }
    if (command == "fill") {
        xcb_window_t window;
        std::string colour;
        if (!(in >> window >> colour)) {
            return "error usage";
        }
        std::uint32_t pixel = parseColour(colour);
        xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(connection, 0, window, 0, 0, 0, 0);
        sync();
        return "ok";
    }
    if (command == "destroy") {
        xcb_window_t window;
        if (!(in >> window)) {
            return "error usage";
        }
        xcb_destroy_window(connection, window);
        sync();
        return "ok";
    }
    if (command == "cursor") {
        std::string kind;
        in >> kind;
        if (kind == "solid") {
            int width, height, hotX, hotY;
            std::string colour;
            if (!(in >> width >> height >> hotX >> hotY >> colour)) {
                return "error usage";
            }
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, parseColour(colour));
            return setCursor(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                             static_cast<std::uint16_t>(hotX), static_cast<std::uint16_t>(hotY), pixels)
                       ? "ok"
                       : "error cursor";
        }
        if (kind == "noise") {
            int size;
            unsigned seed;
            if (!(in >> size >> seed)) {
                return "error usage";
            }
            std::mt19937 random(seed);
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
            for (auto& pixel : pixels) {
                pixel = 0xFF000000u | (random() & 0xFFFFFFu);
            }
            return setCursor(static_cast<std::uint16_t>(size), static_cast<std::uint16_t>(size), 0, 0, pixels)
                       ? "ok"
                       : "error cursor";
        }
        return "error usage";
    }
    if (command == "move" || command == "warp") {
        int x, y;
        if (!(in >> x >> y)) {
            return "error usage";
        }
        if (command == "move") {
            xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root,
                                static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
        } else {
            xcb_warp_pointer(connection, XCB_NONE, screen->root, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                             static_cast<std::int16_t>(y));
        }
        sync();
        return "ok";
    }
    if (command == "sync") {
        sync();
        return "ok";
    }
    return "error unknown command";
}

} // namespace

int main() {
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        std::cerr << "quandrel-x11-painter: cannot connect to the X server\n";
        return 1;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    screen = it.data;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) {
            continue;
        }
        std::string answer;
        try {
            answer = handle(line);
        } catch (const std::exception& error) {
            answer = std::string("error ") + error.what();
        }
        std::cout << answer << std::endl;
        if (xcb_connection_has_error(connection) != 0) {
            return 1;
        }
    }
    xcb_disconnect(connection);
    return 0;
}
