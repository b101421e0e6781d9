#include "Platform/Capture/X11Connection.hpp"

#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace quandrel::platform {

CaptureError::CaptureError(Case kind, std::string detail, std::string description)
    : Error(std::move(description)), kind(kind), detail(std::move(detail)) {}

CaptureError CaptureError::noDisplayServer(std::string message) {
    std::string text = "No X11 display server is reachable: " + message;
    return CaptureError(Case::noDisplayServer, std::move(message), std::move(text));
}

CaptureError CaptureError::permissionDenied(std::string message) {
    std::string text = "This session gives the process no access to an X11 display: " + message;
    return CaptureError(Case::permissionDenied, std::move(message), std::move(text));
}

CaptureError CaptureError::desktopDenied(std::string message) {
    std::string text = message;
    return CaptureError(Case::permissionDenied, std::move(message), std::move(text));
}

CaptureError CaptureError::extensionMissing(std::string extension) {
    std::string text = "The X11 server lacks the " + extension + " extension.";
    return CaptureError(Case::extensionMissing, std::move(extension), std::move(text));
}

CaptureError CaptureError::requestFailed(std::string request, std::string message) {
    std::string text = request + " failed: " + message;
    return CaptureError(Case::requestFailed, std::move(request), std::move(text));
}

namespace x11 {

namespace {

const char* connectionErrorText(int code) {
    switch (code) {
    case XCB_CONN_ERROR:
        return "the connection failed (socket, pipe or stream error)";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return "an extension is not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
        return "a request was too long";
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "the display name could not be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "the display has no such screen";
    default:
        return "the connection was refused";
    }
}

const char* environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

} // namespace

std::string describe(const xcb_generic_error_t* error) {
    return "X error " + std::to_string(error->error_code) + " (request " + std::to_string(error->major_code) +
           "." + std::to_string(error->minor_code) + ")";
}

std::shared_ptr<Connection> Connection::open(const std::optional<std::string>& displayName) {
    const char* name = displayName ? displayName->c_str() : environmentValue("DISPLAY");
    if (name == nullptr) {
        if (environmentValue("WAYLAND_DISPLAY") != nullptr) {
            throw CaptureError::permissionDenied(
                "the Wayland session offers no X11 display (DISPLAY is unset)");
        }
        throw CaptureError::noDisplayServer("DISPLAY is unset");
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    if (int code = xcb_connection_has_error(connection); code != 0) {
        xcb_disconnect(connection);
        std::string text = std::string(name) + ": " + connectionErrorText(code);
        if (environmentValue("WAYLAND_DISPLAY") != nullptr) {
            throw CaptureError::permissionDenied(text);
        }
        throw CaptureError::noDisplayServer(text);
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    if (it.rem == 0) {
        xcb_disconnect(connection);
        throw CaptureError::noDisplayServer(std::string(name) + ": the display has no such screen");
    }
    return std::shared_ptr<Connection>(new Connection(connection, it.data));
}

Connection::Connection(xcb_connection_t* connection, xcb_screen_t* screen)
    : connection_(connection), screen_(screen) {}

Connection::~Connection() {
    xcb_disconnect(connection_);
}

namespace {

bool present(xcb_connection_t* connection, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection, extension);
    return data != nullptr && data->present;
}

} // namespace

Connection::Version Connection::randr() {
    if (!randr_) {
        randr_ = Version{};
        if (present(connection_, &xcb_randr_id)) {
            Reply<xcb_randr_query_version_reply_t> reply(xcb_randr_query_version_reply(
                connection_, xcb_randr_query_version(connection_, 1, 6), nullptr));
            if (reply) {
                randr_ = Version{reply->major_version, reply->minor_version};
            }
        }
    }
    return *randr_;
}

Connection::Version Connection::xfixes() {
    if (!xfixes_) {
        xfixes_ = Version{};
        if (present(connection_, &xcb_xfixes_id)) {
            Reply<xcb_xfixes_query_version_reply_t> reply(xcb_xfixes_query_version_reply(
                connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr));
            if (reply) {
                xfixes_ = Version{reply->major_version, reply->minor_version};
            }
        }
    }
    return *xfixes_;
}

Connection::Version Connection::damage() {
    if (!damage_) {
        damage_ = Version{};
        if (present(connection_, &xcb_damage_id)) {
            Reply<xcb_damage_query_version_reply_t> reply(xcb_damage_query_version_reply(
                connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
            if (reply) {
                damage_ = Version{reply->major_version, reply->minor_version};
            }
        }
    }
    return *damage_;
}

bool Connection::shm() {
    if (!shm_) {
        shm_ = false;
        if (present(connection_, &xcb_shm_id)) {
            Reply<xcb_shm_query_version_reply_t> reply(
                xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr));
            shm_ = reply != nullptr;
        }
    }
    return *shm_;
}

std::optional<std::uint8_t> Connection::xinput2Opcode() {
    if (!xinput2_) {
        xinput2_ = std::optional<std::uint8_t>{};
        const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection_, &xcb_input_id);
        if (data != nullptr && data->present) {
            Reply<xcb_input_xi_query_version_reply_t> reply(xcb_input_xi_query_version_reply(
                connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
            if (reply && reply->major_version >= 2) {
                xinput2_ = std::optional<std::uint8_t>(data->major_opcode);
            }
        }
    }
    return *xinput2_;
}

void Connection::check(xcb_void_cookie_t cookie, const char* request) {
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        std::string text = describe(error);
        std::free(error);
        throw CaptureError::requestFailed(request, text);
    }
}

void Connection::ensureAlive() {
    if (int code = xcb_connection_has_error(connection_); code != 0) {
        throw CaptureError::noDisplayServer(connectionErrorText(code));
    }
}

} // namespace x11
} // namespace quandrel::platform
