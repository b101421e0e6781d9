#include "Platform/Input/Input.hpp"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>

namespace quandrel::platform {

namespace {

constexpr std::uint8_t leftButton = 1;
constexpr std::uint32_t keysymEqual = 0x003d;
constexpr std::uint32_t keysymMinus = 0x002d;
constexpr std::uint32_t keysymControlLeft = 0xffe3;

std::int16_t toCoordinate(double value) {
    const double rounded = std::round(value);
    if (!std::isfinite(rounded)) {
        return 0;
    }
    return static_cast<std::int16_t>(std::clamp(rounded, double(std::numeric_limits<std::int16_t>::min()),
                                                double(std::numeric_limits<std::int16_t>::max())));
}

class XTestInputBackend final : public InputBackend {
public:
    explicit XTestInputBackend(std::optional<std::string> displayName)
        : displayName_(std::move(displayName)) {}
    ~XTestInputBackend() override {
        std::lock_guard guard(mutex_);
        disconnect();
    }

    bool isTrusted() override {
        std::lock_guard guard(mutex_);
        return ready();
    }

    bool postPointer(PointerEventKind kind, Point point) override {
        std::lock_guard guard(mutex_);
        if (!ready()) {
            return false;
        }
        const auto x = toCoordinate(point.x);
        const auto y = toCoordinate(point.y);
        fake(XCB_MOTION_NOTIFY, 0, x, y);
        if (kind == PointerEventKind::leftDown) {
            fake(XCB_BUTTON_PRESS, leftButton);
        } else if (kind == PointerEventKind::leftUp) {
            fake(XCB_BUTTON_RELEASE, leftButton);
        }
        return true;
    }

    bool postScroll(std::int32_t vertical, std::int32_t horizontal) override {
        std::lock_guard guard(mutex_);
        if (!ready()) {
            return false;
        }
        const auto notches = wheel_.add(vertical, horizontal);
        clickWheel(notches.vertical, 4, 5);
        clickWheel(notches.horizontal, 6, 7);
        return true;
    }

    bool postZoomKeyPress(std::uint16_t virtualKeyCode) override {
        std::lock_guard guard(mutex_);
        if (!ready()) {
            return false;
        }
        std::uint32_t keysym = 0;
        if (virtualKeyCode == zoomInVirtualKeyCode) {
            keysym = keysymEqual;
        } else if (virtualKeyCode == zoomOutVirtualKeyCode) {
            keysym = keysymMinus;
        } else {
            return false;
        }
        const auto key = keycodeFor(keysym);
        const auto control = keycodeFor(keysymControlLeft);
        if (!key || !control) {
            return false;
        }
        fake(XCB_KEY_PRESS, *control);
        fake(XCB_KEY_PRESS, *key);
        fake(XCB_KEY_RELEASE, *key);
        fake(XCB_KEY_RELEASE, *control);
        return true;
    }

    void flush() override {
        std::lock_guard guard(mutex_);
        if (connection_ != nullptr) {
            xcb_flush(connection_);
        }
    }

private:
    // Connected, unbroken and with XTEST; reconnects after a break.
    bool ready() {
        if (connection_ != nullptr && xcb_connection_has_error(connection_) != 0) {
            disconnect();
        }
        if (connection_ == nullptr) {
            connect();
        }
        return connection_ != nullptr;
    }

    void connect() {
        int screenNumber = 0;
        xcb_connection_t* connection =
            xcb_connect(displayName_ ? displayName_->c_str() : nullptr, &screenNumber);
        if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
            if (connection != nullptr) {
                xcb_disconnect(connection);
            }
            return;
        }
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_test_id);
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int index = 0; index < screenNumber && screens.rem > 0; ++index) {
            xcb_screen_next(&screens);
        }
        if (extension == nullptr || extension->present == 0 || screens.rem == 0) {
            xcb_disconnect(connection);
            return;
        }
        connection_ = connection;
        root_ = screens.data->root;
    }

    void disconnect() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
        connection_ = nullptr;
        keycodes_.clear();
        wheel_.reset();
    }

    void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
        xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME,
                            type == XCB_MOTION_NOTIFY ? root_ : 0, x, y, 0);
    }

    void clickWheel(std::int32_t notches, std::uint8_t positiveButton, std::uint8_t negativeButton) {
        const std::uint8_t button = notches > 0 ? positiveButton : negativeButton;
        for (std::int32_t count = 0; count < std::abs(notches); ++count) {
            fake(XCB_BUTTON_PRESS, button);
            fake(XCB_BUTTON_RELEASE, button);
        }
    }

    // The server's keyboard mapping, read once per connection.
    std::optional<std::uint8_t> keycodeFor(std::uint32_t keysym) {
        if (keycodes_.empty()) {
            const xcb_setup_t* setup = xcb_get_setup(connection_);
            const std::uint8_t first = setup->min_keycode;
            const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
            xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
                connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr);
            if (reply == nullptr) {
                return std::nullopt;
            }
            const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
            const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
            const int perKeycode = std::max<int>(reply->keysyms_per_keycode, 1);
            for (int index = 0; index < length; ++index) {
                // The first keycode that carries a keysym wins.
                keycodes_.try_emplace(keysyms[index], static_cast<std::uint8_t>(first + index / perKeycode));
            }
            std::free(reply);
        }
        const auto found = keycodes_.find(keysym);
        if (found == keycodes_.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    std::mutex mutex_;
    std::optional<std::string> displayName_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::map<std::uint32_t, std::uint8_t> keycodes_;
    WheelNotchAccumulator wheel_;
};

// Whole notches toward zero; the rest stays.
std::int32_t takeNotches(double& carried, std::int32_t pixels) {
    carried += static_cast<double>(pixels) / WheelNotchAccumulator::pixelsPerNotch;
    const double whole = std::trunc(carried);
    carried -= whole;
    return static_cast<std::int32_t>(whole);
}

} // namespace

WheelNotchAccumulator::Notches WheelNotchAccumulator::add(std::int32_t verticalPixels,
                                                          std::int32_t horizontalPixels) {
    return {takeNotches(vertical_, verticalPixels), takeNotches(horizontal_, horizontalPixels)};
}

std::shared_ptr<InputBackend> makeXTestInputBackend(std::optional<std::string> displayName) {
    return std::make_shared<XTestInputBackend>(std::move(displayName));
}

} // namespace quandrel::platform
