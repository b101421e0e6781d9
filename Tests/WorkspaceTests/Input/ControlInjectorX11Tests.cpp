// The control injector against a real X server (through scripts/run-with-xvfb):
// XTest input lands on a RandR monitor beside the main one, a window of this
// test over the monitor records every pointer event it receives, and xdotool
// reads the pointer independently.

#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/CaptureDisplayCache.hpp"
#include "Platform/Input/Input.hpp"
#include "Workspace/Input/ControlInjector.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"
#include "WorkspaceTests/WorkspaceTransportTestSupport.hpp"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace quandrel::testing {
namespace control_injector_x11_tests {
namespace {

using WireError = WorkspaceWireError;

constexpr const char* monitorName = "QuandrelControl";

// Not at the screen's right or bottom edge, so (1, 1) is not clamped by the server.
void setMonitor(int width, int height, int x, int y) {
    runCommand(std::string("xrandr --delmonitor ") + monitorName + " 2>/dev/null");
    runCommand(std::string("xrandr --setmonitor ") + monitorName + " " + std::to_string(width) + "/200x" +
               std::to_string(height) + "/150+" + std::to_string(x) + "+" + std::to_string(y) + " none");
}

struct PointerEvent {
    std::uint8_t type = 0; // XCB_MOTION_NOTIFY, XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE
    std::uint8_t button = 0;
    int x = 0;
    int y = 0;
    bool buttonOneHeld = false;
    bool operator==(const PointerEvent&) const = default;
};

PointerEvent motion(int x, int y, bool held = false) {
    return {XCB_MOTION_NOTIFY, 0, x, y, held};
}
PointerEvent press(int x, int y, std::uint8_t button = 1) {
    return {XCB_BUTTON_PRESS, button, x, y, false};
}
PointerEvent release(int x, int y, std::uint8_t button = 1) {
    return {XCB_BUTTON_RELEASE, button, x, y, button == 1};
}

std::ostream& operator<<(std::ostream& out, const PointerEvent& event) {
    return out << int(event.type) << "/" << int(event.button) << "@" << event.x << "," << event.y
               << (event.buttonOneHeld ? " held" : "");
}

// An override-redirect window over the area that records its pointer events.
class EventWindow {
public:
    EventWindow(int x, int y, int width, int height) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            ADD_FAILURE() << "no X server";
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen->white_pixel, 1,
                                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                            XCB_EVENT_MASK_POINTER_MOTION};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root,
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, window_);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~EventWindow() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }

    // Waits until `count` events arrived (or a while passed) and returns them all.
    std::vector<PointerEvent> events(std::size_t count) {
        eventually([&] {
            drain();
            return events_.size() >= count;
        });
        // Anything more than expected that is already on its way shows up too.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        drain();
        return std::exchange(events_, {});
    }

private:
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const auto type = static_cast<std::uint8_t>(event->response_type & 0x7f);
            if (type == XCB_MOTION_NOTIFY) {
                const auto* moved = reinterpret_cast<xcb_motion_notify_event_t*>(event);
                events_.push_back(
                    motion(moved->root_x, moved->root_y, (moved->state & XCB_BUTTON_MASK_1) != 0));
            } else if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
                const auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
                events_.push_back(PointerEvent{type, button->detail, button->root_x, button->root_y,
                                               (button->state & XCB_BUTTON_MASK_1) != 0});
            }
            std::free(event);
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    std::vector<PointerEvent> events_;
};

std::string pointerLocation() {
    const auto text = runCommand("xdotool getmouselocation");
    return text.substr(0, text.find(" screen:"));
}

class ControlInjectorOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        setMonitor(800, 600, 2000, 100);
        for (const auto& display : platform::listCaptureDisplays()) {
            if (display.name == monitorName) {
                target = display.displayID;
            }
        }
        ASSERT_NE(target, 0u);
        runCommand("xdotool mousemove 10 10");
    }
    void TearDown() override {
        runCommand(std::string("xrandr --delmonitor ") + monitorName + " 2>/dev/null");
    }

    void pointer(std::uint64_t id, std::string phase, double x, double y) {
        ControlInputFrame frame;
        frame.eventID = id;
        frame.phase = std::move(phase);
        frame.x = x;
        frame.y = y;
        injector.apply(frame, target);
    }

    std::uint32_t target = 0;
    // The displays are read for every frame, so a change shows at once.
    ControlInjector injector{
        platform::makeXTestInputBackend(),
        std::make_shared<platform::CachedCaptureDisplays>(std::chrono::nanoseconds(0))};
    EventWindow window{1990, 90, 1000, 700};
};

TEST_F(ControlInjectorOnX11, MapsTheCornersAndDrivesButtonOne) {
    EXPECT_TRUE(injector.isAccessibilityAllowed());
    pointer(1, "moved", 0, 0);
    EXPECT_EQ(pointerLocation(), "x:2000 y:100");
    pointer(2, "moved", 1, 1);
    EXPECT_EQ(pointerLocation(), "x:2800 y:700");
    pointer(3, "began", 0.25, 0.25);
    pointer(4, "moved", 0.5, 0.5);
    pointer(5, "ended", 0.5, 0.75);
    pointer(6, "ended", 0.75, 0.75); // the server drops the release of a button that is up
    EXPECT_EQ(window.events(8),
              (std::vector{motion(2000, 100), motion(2800, 700), motion(2200, 250), press(2200, 250),
                           motion(2400, 400, true), motion(2400, 550, true), release(2400, 550),
                           motion(2600, 550)}));
    EXPECT_EQ(pointerLocation(), "x:2600 y:550");

    // Replayed: nothing reaches the window.
    EXPECT_EQ(thrownError<WireError>([&] { pointer(6, "moved", 0.1, 0.1); }),
              WireError::stale("Control event is replayed or out of order."));
    EXPECT_EQ(pointerLocation(), "x:2600 y:550");
}

TEST_F(ControlInjectorOnX11, StopReleasesAHeldButtonOnceAndStartsAgainAtOne) {
    pointer(1, "began", 0.5, 0.5);
    pointer(2, "cancelled", 0.25, 0.5);
    pointer(3, "began", 0.5, 0.5);
    injector.stop();
    injector.stop();
    pointer(1, "moved", 0.25, 0.25);
    // Every event goes to its point first; the server reports that motion even in place.
    EXPECT_EQ(window.events(9),
              (std::vector{motion(2400, 400), press(2400, 400), motion(2200, 400, true), release(2200, 400),
                           motion(2400, 400), press(2400, 400), motion(2400, 400, true), release(2400, 400),
                           motion(2200, 250)}));
}

// A drag back to its exact start arrives as "began" again: the second press goes out
// while button one is held, and the window still sees one press and one release.
TEST_F(ControlInjectorOnX11, ADragBackToItsStartPressesOnceAndReleasesOnce) {
    pointer(1, "began", 0.25, 0.25);
    pointer(2, "moved", 0.5, 0.5);
    pointer(3, "began", 0.25, 0.25);
    pointer(4, "ended", 0.25, 0.25);
    const auto events = window.events(6);
    const auto count = [&](std::uint8_t type) {
        return std::count_if(events.begin(), events.end(), [&](const PointerEvent& e) { return e.type == type; });
    };
    EXPECT_EQ(count(XCB_BUTTON_PRESS), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(count(XCB_BUTTON_RELEASE), 1) << ::testing::PrintToString(events);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), motion(2200, 250));
    EXPECT_EQ(events.back(), release(2200, 250));
    EXPECT_EQ(pointerLocation(), "x:2200 y:250");
}

TEST_F(ControlInjectorOnX11, FollowsAMovedMonitorAndRefusesAResizedOrVanishedOne) {
    pointer(1, "began", 0.5, 0.5);
    setMonitor(800, 600, 2100, 150);
    pointer(2, "moved", 0.5, 0.5);
    EXPECT_EQ(window.events(5), (std::vector{motion(2400, 400), press(2400, 400), motion(2400, 400, true),
                                             release(2400, 400), motion(2500, 450)}));

    pointer(3, "began", 0.5, 0.5);
    setMonitor(900, 600, 2100, 150);
    const auto changed = WireError::stale("The approved display identity or dimensions changed.");
    EXPECT_EQ(thrownError<WireError>([&] { pointer(4, "moved", 0.25, 0.25); }), changed);
    EXPECT_EQ(thrownError<WireError>([&] { pointer(5, "moved", 0.25, 0.25); }), changed);
    EXPECT_EQ(window.events(4), (std::vector{motion(2500, 450), press(2500, 450), motion(2500, 450, true),
                                             release(2500, 450)}));
    injector.stop();

    pointer(1, "began", 0, 0);
    runCommand(std::string("xrandr --delmonitor ") + monitorName);
    EXPECT_EQ(thrownError<WireError>([&] { pointer(2, "moved", 0.5, 0.5); }),
              WireError::malformed("The approved display is unavailable."));
    EXPECT_EQ(window.events(4), (std::vector{motion(2100, 150), press(2100, 150), motion(2100, 150, true),
                                             release(2100, 150)}));
}

TEST_F(ControlInjectorOnX11, TwoFingersMovingDownTurnTheWheelUp) {
    const auto sample = [](std::uint64_t id, std::uint32_t contact, double x, double y, const char* phase) {
        ControlInputSample value;
        value.eventID = id;
        value.contactID = contact;
        value.source = "touch";
        value.phase = phase;
        value.x = x;
        value.y = y;
        return value;
    };
    ControlInputBatchFrame batch;
    batch.samples = {sample(1, 1, 0.25, 0.25, "began"), sample(2, 2, 0.5, 0.25, "began")};
    injector.apply(batch, target);
    // 30 points down: 25.5 wheel pixels, limited to 24, one notch of 20.
    batch.samples = {sample(3, 1, 0.25, 0.3, "moved"), sample(4, 2, 0.5, 0.3, "moved")};
    injector.apply(batch, target);
    EXPECT_EQ(window.events(6),
              (std::vector{motion(2200, 250), press(2200, 250), motion(2200, 250, true), release(2200, 250),
                           press(2200, 250, 4), PointerEvent{XCB_BUTTON_RELEASE, 4, 2200, 250, false}}));
}

} // namespace
} // namespace control_injector_x11_tests
} // namespace quandrel::testing

namespace quandrel::testing {
namespace control_injector_x11_tests {
namespace {

TEST_F(ControlInjectorOnX11, DescribesTheTargetMonitorAndTheLayout) {
    const auto details = ControlInjector::displayDiagnosticDetails(target);
    EXPECT_EQ(details.at("target_display_id"), std::to_string(target));
    EXPECT_EQ(details.at("target_display_pixel_width"), "800");
    EXPECT_EQ(details.at("target_display_pixel_height"), "600");
    EXPECT_EQ(details.at("target_display_physical_width_mm"), "200.0000");
    EXPECT_EQ(details.at("target_display_physical_height_mm"), "150.0000");
    const std::string bounds = "x=2000.0000,y=100.0000,w=800.0000,h=600.0000";
    EXPECT_EQ(details.at("target_display_bounds"), bounds);
    EXPECT_EQ(details.at("target_display_scale_x"), "1.0000");
    EXPECT_NE(details.at("display_layout").find(std::to_string(target) + ":" + bounds + ":scale=1.0000"),
              std::string::npos)
        << details.at("display_layout");
    EXPECT_NE(ControlInjector::mainDisplayID(), 0u);
    EXPECT_EQ(ControlInjector::displayDiagnosticDetails(target + 1000).at("target_display_bounds"),
              "unavailable");
}

} // namespace
} // namespace control_injector_x11_tests
} // namespace quandrel::testing
