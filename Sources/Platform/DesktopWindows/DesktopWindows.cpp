#include "Platform/DesktopWindows/DesktopWindows.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/DesktopPortal.hpp"
#include "Platform/Capture/X11Connection.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <string_view>
#include <thread>

namespace quandrel::platform {

bool intersects(const Rect& a, const Rect& b) {
    return intersection(a, b).has_value();
}

bool contains(const Rect& rect, const Point& point) {
    return rect.size.width > 0 && rect.size.height > 0 && point.x >= rect.origin.x &&
           point.x < rect.origin.x + rect.size.width && point.y >= rect.origin.y &&
           point.y < rect.origin.y + rect.size.height;
}

std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    const double minX = std::max(a.origin.x, b.origin.x);
    const double minY = std::max(a.origin.y, b.origin.y);
    const double maxX = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const double maxY = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
    if (a.size.width <= 0 || a.size.height <= 0 || b.size.width <= 0 || b.size.height <= 0 || maxX <= minX ||
        maxY <= minY) {
        return std::nullopt;
    }
    return Rect{{minX, minY}, {maxX - minX, maxY - minY}};
}

namespace {

using x11::Reply;

// How long a move may take to read back at its destination.
constexpr auto moveReadBackLimit = std::chrono::milliseconds(200);
constexpr auto moveReadBackStep = std::chrono::milliseconds(5);

// One connection and the atoms of one call.
class Session {
public:
    explicit Session(std::shared_ptr<x11::Connection> connection) : x_(std::move(connection)) {}

    xcb_connection_t* c() const { return x_->get(); }
    xcb_window_t root() const { return x_->root(); }

    xcb_atom_t atom(const char* name) {
        auto found = atoms_.find(name);
        if (found != atoms_.end()) {
            return found->second;
        }
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c(), xcb_intern_atom(c(), 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        atoms_.emplace(name, value);
        return value;
    }

    // A property's raw value: its type, item format and bytes; none when absent.
    struct Property {
        xcb_atom_t type = XCB_ATOM_NONE;
        std::uint8_t format = 0;
        std::string bytes;
    };
    std::optional<Property> property(xcb_window_t window, xcb_atom_t name) {
        if (name == XCB_ATOM_NONE) {
            return std::nullopt;
        }
        // 64 KiB of 32-bit items is more than any property read here may hold.
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c(), xcb_get_property(c(), 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384), nullptr));
        if (!reply || reply->type == XCB_ATOM_NONE) {
            return std::nullopt;
        }
        const int length = xcb_get_property_value_length(reply.get());
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return Property{reply->type, reply->format, std::string(data, static_cast<std::size_t>(length))};
    }

    std::vector<std::uint32_t> cardinals(xcb_window_t window, const char* name) {
        auto value = property(window, atom(name));
        std::vector<std::uint32_t> items;
        if (!value || value->format != 32) {
            return items;
        }
        items.resize(value->bytes.size() / 4);
        if (!items.empty()) {
            std::memcpy(items.data(), value->bytes.data(), items.size() * 4);
        }
        return items;
    }

    std::optional<std::uint32_t> cardinal(xcb_window_t window, const char* name) {
        auto items = cardinals(window, name);
        return items.empty() ? std::nullopt : std::optional(items.front());
    }

    // The window manager's check window proves one runs.
    bool hasWindowManager() {
        auto check = cardinal(root(), "_NET_SUPPORTING_WM_CHECK");
        if (!check || *check == 0) {
            return false;
        }
        auto self = cardinal(*check, "_NET_SUPPORTING_WM_CHECK");
        return self && *self == *check;
    }

    // The top-level windows, front to back: the window manager's stacking list
    // where one runs, else the root's children. Both lists run bottom to top.
    std::optional<std::vector<xcb_window_t>> topLevelWindows() {
        std::vector<xcb_window_t> windows;
        if (hasWindowManager()) {
            auto value = property(root(), atom("_NET_CLIENT_LIST_STACKING"));
            if (!value || value->format != 32) {
                return std::nullopt;
            }
            windows.resize(value->bytes.size() / 4);
            if (!windows.empty()) {
                std::memcpy(windows.data(), value->bytes.data(), windows.size() * 4);
            }
        } else {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(c(), xcb_query_tree(c(), root()), nullptr));
            if (!tree) {
                return std::nullopt;
            }
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
        std::reverse(windows.begin(), windows.end());
        return windows;
    }

    // Mapped, drawn, on the current desktop and not minimised.
    bool isShown(xcb_window_t window) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c(), xcb_get_window_attributes(c(), window), nullptr));
        // Input-only windows take clicks but show nothing.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
            return false;
        }
        const xcb_atom_t hidden = atom("_NET_WM_STATE_HIDDEN");
        for (std::uint32_t state : cardinals(window, "_NET_WM_STATE")) {
            if (state == hidden) {
                return false;
            }
        }
        auto desktop = cardinal(window, "_NET_WM_DESKTOP");
        auto current = cardinal(root(), "_NET_CURRENT_DESKTOP");
        return !desktop || !current || *desktop == 0xFFFFFFFFu || *desktop == *current;
    }

    // The outer frame in root coordinates: the window with its border, grown by
    // the decorations the window manager reports.
    std::optional<Rect> frame(xcb_window_t window) {
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c(), xcb_get_geometry(c(), window), nullptr));
        if (!geometry) {
            return std::nullopt;
        }
        Reply<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(
            c(), xcb_translate_coordinates(c(), window, root(), 0, 0), nullptr));
        if (!position) {
            return std::nullopt;
        }
        const double border = geometry->border_width;
        Rect rect{{position->dst_x - border, position->dst_y - border},
                  {geometry->width + 2 * border, geometry->height + 2 * border}};
        auto extents = cardinals(window, "_NET_FRAME_EXTENTS"); // left, right, top, bottom
        if (extents.size() >= 4) {
            rect.origin.x -= extents[0];
            rect.origin.y -= extents[2];
            rect.size.width += extents[0] + extents[1];
            rect.size.height += extents[2] + extents[3];
        }
        return rect;
    }

    std::optional<std::int32_t> processID(xcb_window_t window) {
        auto pid = cardinal(window, "_NET_WM_PID");
        if (!pid || *pid == 0 || *pid > 0x7FFFFFFFu) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(*pid);
    }

    // "instance\0class\0": the class names the application.
    std::optional<std::string> windowClass(xcb_window_t window) {
        if (auto value = property(window, XCB_ATOM_WM_CLASS); value && value->format == 8) {
            const std::string& bytes = value->bytes;
            const std::size_t split = bytes.find('\0');
            if (split != std::string::npos) {
                std::string name = bytes.substr(split + 1);
                if (auto end = name.find('\0'); end != std::string::npos) {
                    name.resize(end);
                }
                if (!name.empty()) {
                    return name;
                }
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> ownerName(xcb_window_t window, std::optional<std::int32_t> pid) {
        if (auto name = windowClass(window)) {
            return name;
        }
        if (pid) {
            std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
            std::string name;
            if (std::getline(comm, name) && !name.empty()) {
                return name;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> title(xcb_window_t window) {
        for (xcb_atom_t name : {atom("_NET_WM_NAME"), static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME)}) {
            if (auto value = property(window, name); value && value->format == 8) {
                return value->bytes;
            }
        }
        return std::nullopt;
    }

    // 0 for a normal window or a dialog, or one that names no type; 1 for every
    // other kind (dock, desktop, menu, notification...) and for override-redirect
    // windows (menus and tooltips no window manager manages).
    std::int64_t layer(xcb_window_t window) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c(), xcb_get_window_attributes(c(), window), nullptr));
        if (attributes && attributes->override_redirect) {
            return 1;
        }
        auto types = cardinals(window, "_NET_WM_WINDOW_TYPE");
        if (types.empty()) {
            return 0;
        }
        return types.front() == atom("_NET_WM_WINDOW_TYPE_NORMAL") ||
                       types.front() == atom("_NET_WM_WINDOW_TYPE_DIALOG")
                   ? 0
                   : 1;
    }

    std::optional<double> alpha(xcb_window_t window) {
        auto opacity = cardinal(window, "_NET_WM_WINDOW_OPACITY");
        if (!opacity) {
            return std::nullopt;
        }
        return static_cast<double>(*opacity) / 4294967295.0;
    }

    std::optional<Rect> workArea() {
        auto area = cardinals(root(), "_NET_WORKAREA"); // x, y, width, height per desktop
        const std::uint32_t desktop = cardinal(root(), "_NET_CURRENT_DESKTOP").value_or(0);
        const std::size_t at = std::size_t{desktop} * 4;
        if (area.size() < at + 4) {
            return std::nullopt;
        }
        return Rect{{static_cast<double>(static_cast<std::int32_t>(area[at])),
                     static_cast<double>(static_cast<std::int32_t>(area[at + 1]))},
                    {static_cast<double>(area[at + 2]), static_cast<double>(area[at + 3])}};
    }

    void requestMove(xcb_window_t window, std::int32_t x, std::int32_t y) {
        if (hasWindowManager()) {
            // _NET_MOVERESIZE_WINDOW: gravity NorthWest (the frame's corner goes to
            // x, y), only x and y given, source 2 (a pager or tool acting for the user).
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = atom("_NET_MOVERESIZE_WINDOW");
            event.data.data32[0] = 1u | (1u << 8) | (1u << 9) | (2u << 12);
            event.data.data32[1] = static_cast<std::uint32_t>(x);
            event.data.data32[2] = static_cast<std::uint32_t>(y);
            xcb_send_event(c(), 0, root(),
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
        } else {
            const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
            xcb_configure_window(c(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        }
        xcb_flush(c());
    }

private:
    std::shared_ptr<x11::Connection> x_;
    std::map<std::string, xcb_atom_t, std::less<>> atoms_;
};

std::optional<Session> openSession() {
    try {
        return Session(x11::Connection::open());
    } catch (const CaptureError&) {
        return std::nullopt;
    }
}

class X11WindowSystem final : public WindowSystem {
public:
    // On XWayland the list holds X11 windows only, and the desktop places the rest.
    bool movesOtherProgramsWindows() override { return !isWaylandSession(); }
    std::optional<std::vector<WindowListEntry>> onScreenWindows() override {
        auto session = openSession();
        if (!session) {
            return std::nullopt;
        }
        auto windows = session->topLevelWindows();
        if (!windows) {
            return std::nullopt;
        }
        std::vector<WindowListEntry> entries;
        for (xcb_window_t window : *windows) {
            if (!session->isShown(window)) {
                continue;
            }
            auto bounds = session->frame(window);
            if (!bounds) {
                continue; // gone since the list was read
            }
            WindowListEntry entry;
            entry.windowID = window;
            entry.ownerProcessID = session->processID(window);
            entry.ownerName = session->ownerName(window, entry.ownerProcessID);
            entry.title = session->title(window);
            entry.layer = session->layer(window);
            entry.alpha = session->alpha(window);
            entry.bounds = *bounds;
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    // X11 has no access gate of its own: a working connection may move windows.
    bool isTrusted() override { return openSession().has_value(); }

    std::optional<std::vector<WindowFrame>> windowsOfProcess(std::int32_t processID) override {
        auto session = openSession();
        if (!session) {
            return std::nullopt;
        }
        auto windows = session->topLevelWindows();
        if (!windows) {
            return std::nullopt;
        }
        std::vector<WindowFrame> frames;
        for (xcb_window_t window : *windows) {
            if (session->processID(window) != processID || !session->isShown(window)) {
                continue;
            }
            if (auto frame = session->frame(window)) {
                frames.push_back({window, *frame});
            }
        }
        return frames;
    }

    std::optional<WindowFrame> shownWindow(std::uint32_t windowID) override {
        auto session = openSession();
        if (!session) {
            return std::nullopt;
        }
        auto windows = session->topLevelWindows();
        if (!windows || std::find(windows->begin(), windows->end(), windowID) == windows->end() ||
            !session->isShown(windowID)) {
            return std::nullopt;
        }
        if (auto frame = session->frame(windowID)) {
            return WindowFrame{windowID, *frame};
        }
        return std::nullopt;
    }

    bool moveWindow(std::uint32_t windowID, Point origin) override {
        auto session = openSession();
        if (!session || !std::isfinite(origin.x) || !std::isfinite(origin.y)) {
            return false;
        }
        const double x = std::round(origin.x);
        const double y = std::round(origin.y);
        if (std::abs(x) > 32767 || std::abs(y) > 32767) {
            return false; // X11 positions are 16-bit
        }
        session->requestMove(windowID, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        const auto deadline = std::chrono::steady_clock::now() + moveReadBackLimit;
        while (true) {
            if (auto frame = session->frame(windowID); frame && frame->origin == Point{x, y}) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(moveReadBackStep);
        }
    }

    std::optional<Rect> primaryVisibleFrame() override {
        std::optional<Rect> primary;
        try {
            for (const CaptureDisplay& display : listCaptureDisplays()) {
                if (display.primary) {
                    primary = display.bounds;
                    break;
                }
            }
        } catch (const CaptureError&) {
            return std::nullopt;
        }
        if (!primary) {
            return std::nullopt;
        }
        auto session = openSession();
        if (!session) {
            return std::nullopt;
        }
        if (auto area = session->workArea()) {
            // The work area spans the whole framebuffer; a panel's strut on another
            // monitor must not move the primary one's area.
            if (auto usable = intersection(*primary, *area)) {
                return usable;
            }
        }
        return primary;
    }

    std::optional<FrontmostApplication> frontmostApplication() override {
        auto session = openSession();
        if (!session) {
            return std::nullopt;
        }
        const auto active = session->cardinal(session->root(), "_NET_ACTIVE_WINDOW");
        if (!active || *active == 0) {
            return std::nullopt;
        }
        const auto pid = session->processID(*active);
        if (!pid) {
            return std::nullopt;
        }
        return FrontmostApplication{*pid, session->windowClass(*active)};
    }

    bool hasManagedWindow(std::int32_t processID) override {
        auto session = openSession();
        return session && topManagedWindow(*session, processID).has_value();
    }

    bool activateApplication(std::int32_t processID) override {
        auto session = openSession();
        if (!session) {
            return false;
        }
        auto window = topManagedWindow(*session, processID);
        if (!window) {
            return false;
        }
        // _NET_ACTIVE_WINDOW with source 2 (a pager or tool acting for the user)
        // and no timestamp, so the window manager does not refuse it as stale.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = *window;
        event.type = session->atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;
        xcb_send_event(session->c(), 0, session->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(session->c());
        return true;
    }

private:
    // The process's topmost window in the window manager's client list; none
    // without a window manager (nothing is managed then).
    static std::optional<xcb_window_t> topManagedWindow(Session& session, std::int32_t processID) {
        if (processID <= 0 || !session.hasWindowManager()) {
            return std::nullopt;
        }
        auto windows = session.cardinals(session.root(), "_NET_CLIENT_LIST_STACKING");
        if (windows.empty()) {
            windows = session.cardinals(session.root(), "_NET_CLIENT_LIST");
        }
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            if (session.processID(*it) == processID) {
                return *it;
            }
        }
        return std::nullopt;
    }
};

} // namespace

std::shared_ptr<WindowSystem> x11WindowSystem() {
    return std::make_shared<X11WindowSystem>();
}

} // namespace quandrel::platform
