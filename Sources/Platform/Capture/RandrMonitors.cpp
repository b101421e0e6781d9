#include "Platform/Capture/RandrMonitors.hpp"

#include "Platform/Capture/X11Connection.hpp"

#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <cmath>

namespace quandrel::platform {

namespace {

class X11RandrBackend final : public RandrBackend {
public:
    explicit X11RandrBackend(std::shared_ptr<x11::Connection> connection)
        : connection_(std::move(connection)) {}

    RandrVersion version() override {
        auto v = connection_->randr();
        return RandrVersion{v.major, v.minor};
    }

    std::vector<RandrMonitor> monitors() override {
        requireMonitors();
        xcb_connection_t* c = connection_->get();
        xcb_generic_error_t* error = nullptr;
        auto reply = x11::require(
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection_->root(), 1), &error), error,
            "RRGetMonitors");
        std::vector<RandrMonitor> result;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* info = it.data;
            RandrMonitor monitor;
            monitor.nameAtom = info->name;
            monitor.primary = info->primary != 0;
            monitor.automatic = info->automatic != 0;
            monitor.x = info->x;
            monitor.y = info->y;
            monitor.width = info->width;
            monitor.height = info->height;
            monitor.widthMillimeters = info->width_in_millimeters;
            monitor.heightMillimeters = info->height_in_millimeters;
            const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(info);
            monitor.outputs.assign(outputs, outputs + xcb_randr_monitor_info_outputs_length(info));
            result.push_back(std::move(monitor));
        }
        // Names in one batch of round trips.
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (const auto& monitor : result) {
            cookies.push_back(xcb_get_atom_name(c, monitor.nameAtom));
        }
        for (std::size_t i = 0; i < result.size(); ++i) {
            x11::Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, cookies[i], nullptr));
            if (name) {
                result[i].name.assign(xcb_get_atom_name_name(name.get()),
                                      static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
            }
        }
        return result;
    }

    std::optional<double> refreshRate(const RandrMonitor& monitor) override {
        const std::optional<xcb_randr_mode_info_t> mode = crtcMode(monitor);
        if (!mode) {
            return std::nullopt;
        }
        double lines = mode->vtotal;
        if (mode->mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) {
            lines *= 2;
        }
        if (mode->mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) {
            lines /= 2;
        }
        if (mode->htotal == 0 || lines == 0 || mode->dot_clock == 0) {
            return 0.0;
        }
        return static_cast<double>(mode->dot_clock) / (static_cast<double>(mode->htotal) * lines);
    }

    std::optional<std::uint32_t> modePixelWidth(const RandrMonitor& monitor) override {
        const std::optional<xcb_randr_mode_info_t> mode = crtcMode(monitor);
        if (!mode) {
            return std::nullopt;
        }
        return mode->width;
    }

    // The mode of the CRTC that shows the monitor's first output; none without one.
    std::optional<xcb_randr_mode_info_t> crtcMode(const RandrMonitor& monitor) {
        if (monitor.outputs.empty()) {
            return std::nullopt;
        }
        xcb_connection_t* c = connection_->get();
        x11::Reply<xcb_randr_get_output_info_reply_t> output(xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, monitor.outputs.front(), XCB_CURRENT_TIME), nullptr));
        if (!output || output->crtc == XCB_NONE) {
            return std::nullopt;
        }
        x11::Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, output->crtc, XCB_CURRENT_TIME), nullptr));
        if (!crtc || crtc->mode == XCB_NONE) {
            return std::nullopt;
        }
        x11::Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
            xcb_randr_get_screen_resources_current_reply(
                c, xcb_randr_get_screen_resources_current(c, connection_->root()), nullptr));
        if (!resources) {
            return std::nullopt;
        }
        const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
        int count = xcb_randr_get_screen_resources_current_modes_length(resources.get());
        for (int i = 0; i < count; ++i) {
            if (modes[i].id == crtc->mode) {
                return modes[i];
            }
        }
        return std::nullopt;
    }

    RandrScreenSize screenSize() override {
        const xcb_screen_t* screen = connection_->screen();
        // The setup's numbers are those of the connection's start: ask the server.
        xcb_connection_t* c = connection_->get();
        x11::Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, connection_->root()), nullptr));
        RandrScreenSize size{screen->width_in_pixels, screen->height_in_pixels, screen->width_in_millimeters,
                             screen->height_in_millimeters};
        if (geometry) {
            if (geometry->width != size.width || geometry->height != size.height) {
                // Scale the physical size along with the pixels.
                size.widthMillimeters = scaled(size.widthMillimeters, size.width, geometry->width);
                size.heightMillimeters = scaled(size.heightMillimeters, size.height, geometry->height);
            }
            size.width = geometry->width;
            size.height = geometry->height;
        }
        return size;
    }

    RandrScreenSizeRange screenSizeRange() override {
        requireRandr(1, 2, "RRGetScreenSizeRange");
        xcb_connection_t* c = connection_->get();
        xcb_generic_error_t* error = nullptr;
        auto reply = x11::require(xcb_randr_get_screen_size_range_reply(
                                      c, xcb_randr_get_screen_size_range(c, connection_->root()), &error),
                                  error, "RRGetScreenSizeRange");
        return RandrScreenSizeRange{reply->min_width, reply->min_height, reply->max_width, reply->max_height};
    }

    void setScreenSize(const RandrScreenSize& size) override {
        requireRandr(1, 2, "RRSetScreenSize");
        xcb_connection_t* c = connection_->get();
        connection_->check(xcb_randr_set_screen_size_checked(c, connection_->root(),
                                                             static_cast<std::uint16_t>(size.width),
                                                             static_cast<std::uint16_t>(size.height),
                                                             size.widthMillimeters, size.heightMillimeters),
                           "RRSetScreenSize");
    }

    std::uint32_t internAtom(std::string_view name) override {
        xcb_connection_t* c = connection_->get();
        xcb_generic_error_t* error = nullptr;
        auto reply = x11::require(
            xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), &error),
            error, "InternAtom");
        return reply->atom;
    }

    void setMonitor(const RandrMonitor& monitor) override {
        requireMonitors();
        // The request carries the monitor info followed by its outputs.
        std::vector<std::uint8_t> storage(sizeof(xcb_randr_monitor_info_t) +
                                          monitor.outputs.size() * sizeof(xcb_randr_output_t));
        auto* info = reinterpret_cast<xcb_randr_monitor_info_t*>(storage.data());
        info->name = monitor.nameAtom;
        info->primary = monitor.primary ? 1 : 0;
        info->automatic = monitor.automatic ? 1 : 0;
        info->nOutput = static_cast<std::uint16_t>(monitor.outputs.size());
        info->x = static_cast<std::int16_t>(monitor.x);
        info->y = static_cast<std::int16_t>(monitor.y);
        info->width = static_cast<std::uint16_t>(monitor.width);
        info->height = static_cast<std::uint16_t>(monitor.height);
        info->width_in_millimeters = monitor.widthMillimeters;
        info->height_in_millimeters = monitor.heightMillimeters;
        auto* outputs = reinterpret_cast<xcb_randr_output_t*>(info + 1);
        for (std::size_t i = 0; i < monitor.outputs.size(); ++i) {
            outputs[i] = monitor.outputs[i];
        }
        // libxcb 1.15's generated SetMonitor miscounts the request length (it aborts on an
        // assertion), so the request is assembled here: header, then the monitor info.
        struct {
            std::uint8_t majorOpcode;
            std::uint8_t minorOpcode;
            std::uint16_t length;
            xcb_window_t window;
        } header{0, 0, 0, connection_->root()};
        iovec parts[4] = {};
        parts[2] = {&header, sizeof header};
        parts[3] = {storage.data(), storage.size()};
        xcb_protocol_request_t request = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        unsigned int sequence =
            xcb_send_request(connection_->get(), XCB_REQUEST_CHECKED, parts + 2, &request);
        connection_->check(xcb_void_cookie_t{sequence}, "RRSetMonitor");
    }

    void deleteMonitor(std::uint32_t nameAtom) override {
        requireMonitors();
        connection_->check(
            xcb_randr_delete_monitor_checked(connection_->get(), connection_->root(), nameAtom),
            "RRDeleteMonitor");
    }

private:
    static std::uint32_t scaled(std::uint32_t millimeters, std::uint32_t from, std::uint32_t to) {
        return from == 0
                   ? millimeters
                   : static_cast<std::uint32_t>(std::lround(static_cast<double>(millimeters) * to / from));
    }

    void requireRandr(std::uint32_t major, std::uint32_t minor, const char* what) {
        auto v = connection_->randr();
        if (v.major == 0 && v.minor == 0) {
            throw CaptureError::extensionMissing("RANDR");
        }
        if (!v.atLeast(major, minor)) {
            throw CaptureError::requestFailed(what, "RANDR " + std::to_string(v.major) + "." +
                                                        std::to_string(v.minor) + " is too old");
        }
    }
    void requireMonitors() { requireRandr(1, 5, "RRGetMonitors"); }

    std::shared_ptr<x11::Connection> connection_;
};

} // namespace

std::shared_ptr<RandrBackend> openX11RandrBackend(const std::optional<std::string>& displayName) {
    return std::make_shared<X11RandrBackend>(x11::Connection::open(displayName));
}

bool isInsideFramebuffer(const RandrMonitor& monitor, const RandrScreenSize& screen) {
    return monitor.width > 0 && monitor.height > 0 && monitor.x >= 0 && monitor.y >= 0 &&
           static_cast<std::int64_t>(monitor.x) + monitor.width <= screen.width &&
           static_cast<std::int64_t>(monitor.y) + monitor.height <= screen.height;
}

} // namespace quandrel::platform
