#pragma once

// Internal to Platform/Capture: one XCB connection with the extensions the capture
// layer uses. Nothing outside Platform includes this header.

#include "Platform/Capture/CaptureError.hpp"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace quandrel::platform::x11 {

// Frees an XCB reply when it goes.
template <class T> struct ReplyDeleter {
    void operator()(T* reply) const noexcept { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, ReplyDeleter<T>>;

// Text of an X protocol error, for CaptureError::requestFailed.
std::string describe(const xcb_generic_error_t* error);

class Connection {
public:
    // Connects to the named display, or $DISPLAY when none is named. A Wayland
    // session that offers no X11 server gives permissionDenied; anything else that
    // fails to connect gives noDisplayServer.
    static std::shared_ptr<Connection> open(const std::optional<std::string>& displayName = std::nullopt);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }

    // Versions of the extensions present, 0.0 when absent (queried once, lazily).
    struct Version {
        std::uint32_t major = 0;
        std::uint32_t minor = 0;
        bool atLeast(std::uint32_t wantedMajor, std::uint32_t wantedMinor) const {
            return major > wantedMajor || (major == wantedMajor && minor >= wantedMinor);
        }
    };
    Version randr();
    Version xfixes();
    Version damage();
    bool shm();
    // The XInput extension's major opcode when XInput 2 is present.
    std::optional<std::uint8_t> xinput2Opcode();

    // Throws requestFailed(request, ...) when the checked request failed.
    void check(xcb_void_cookie_t cookie, const char* request);
    // Throws noDisplayServer when the connection broke.
    void ensureAlive();

private:
    explicit Connection(xcb_connection_t* connection, xcb_screen_t* screen);

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    std::optional<Version> randr_, xfixes_, damage_;
    std::optional<bool> shm_;
    std::optional<std::optional<std::uint8_t>> xinput2_;
};

// Throws requestFailed when a reply is missing, with the error's text.
template <class T> Reply<T> require(T* reply, xcb_generic_error_t* error, const char* request) {
    if (reply == nullptr) {
        std::string text = error != nullptr ? describe(error) : "no reply";
        std::free(error);
        throw CaptureError::requestFailed(request, text);
    }
    std::free(error);
    return Reply<T>(reply);
}

} // namespace quandrel::platform::x11
