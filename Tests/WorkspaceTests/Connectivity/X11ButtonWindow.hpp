#pragma once

// A window of the test process on the test's X server that records the button-1
// presses and releases it gets, and reads the pointer with XCB.

#include "WorkspaceTests/WorkspaceTransportTestSupport.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace quandrel::testing {

// A window of this process that records the button-1 presses and releases it
// gets, named the active window so that it is the frontmost application.
class X11ButtonWindow {
public:
    X11ButtonWindow(int x, int y, int width, int height) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            ADD_FAILURE() << "no X server";
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t root = screen->root;
        root_ = root;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen->white_pixel, 1,
                                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        const auto pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(connection_, window_);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root, atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &window_);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~X11ButtonWindow() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }

    // (press?, x, y) of each button-1 event, once `count` arrived.
    std::vector<std::tuple<bool, int, int>>
    buttons(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        eventually(
            [&] {
                drain();
                return events_.size() >= count;
            },
            timeout);
        return events_;
    }
    // The button-1 events so far, without waiting (a round trip first, so that
    // what the server has already sent is read).
    std::vector<std::tuple<bool, int, int>> buttonsSoFar() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        drain();
        return events_;
    }
    // The pointer's position on the root window.
    std::optional<std::pair<int, int>> pointer() {
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        if (reply == nullptr) {
            return std::nullopt;
        }
        const std::pair<int, int> at{reply->root_x, reply->root_y};
        std::free(reply);
        return at;
    }

private:
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const auto type = static_cast<std::uint8_t>(event->response_type & 0x7f);
            if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
                const auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
                if (button->detail == 1) {
                    events_.emplace_back(type == XCB_BUTTON_PRESS, button->root_x, button->root_y);
                }
            }
            std::free(event);
        }
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_window_t root_ = 0;
    std::vector<std::tuple<bool, int, int>> events_;
};

} // namespace quandrel::testing
