// The stroke injector: with a recording input backend and a window system the
// test controls, then against a real X server (scripts/run-with-xvfb) where a
// window of this test records the pointer events XTest delivers, the test's own
// window is the active one, and xdotool moves the pointer.

#include "Workspace/SignaturePad/SignaturePadRuntime.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"
#include "WorkspaceTests/WorkspaceTransportTestSupport.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace quandrel {

struct SignaturePadInjectorTestAccess {
    static void countPauses(SignaturePadInputInjector& injector, std::shared_ptr<int> pauses) {
        injector.pause_ = [pauses](std::chrono::milliseconds) { *pauses += 1; };
    }
};

namespace testing {
namespace {

using platform::Point;
using platform::PointerEventKind;
using platform::Rect;
using Injector = SignaturePadInputInjector;
using WireError = WorkspaceWireError;
using Interference = SignaturePadPointerInterference;

SignaturePadInputSample sample(std::uint64_t sequence, const char* type, double u, double v) {
    SignaturePadInputSample value;
    value.sequence = sequence;
    value.pointerID = 1;
    value.eventType = type;
    value.tool = "pen";
    value.u = u;
    value.v = v;
    return value;
}

WireError malformed(std::string_view text) {
    return WireError::malformed(std::string(text));
}
WireError stale(std::string_view text) {
    return WireError::stale(std::string(text));
}

struct Posted {
    PointerEventKind kind;
    Point point;
    bool operator==(const Posted&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Posted& posted) {
    return out << static_cast<int>(posted.kind) << "@" << posted.point.x << "," << posted.point.y;
}

class RecordingInput final : public platform::InputBackend {
public:
    bool trusted = true;
    bool failing = false;

    bool isTrusted() override { return trusted; }
    bool postPointer(PointerEventKind kind, Point point) override {
        std::lock_guard guard(lock_);
        if (failing) {
            return false;
        }
        posted_.push_back({kind, point});
        return true;
    }
    bool postScroll(std::int32_t, std::int32_t) override { return false; }
    bool postZoomKeyPress(std::uint16_t) override { return false; }
    void flush() override {}

    std::vector<Posted> take() {
        std::lock_guard guard(lock_);
        return std::exchange(posted_, {});
    }

private:
    std::mutex lock_;
    std::vector<Posted> posted_;
};

class FakeWindows final : public platform::WindowSystem {
public:
    std::optional<platform::FrontmostApplication> frontmost = platform::FrontmostApplication{42, "org.example"};

    std::optional<std::vector<platform::WindowListEntry>> onScreenWindows() override { return std::nullopt; }
    bool isTrusted() override { return true; }
    std::optional<std::vector<platform::WindowFrame>> windowsOfProcess(std::int32_t) override {
        return std::nullopt;
    }
    bool moveWindow(std::uint32_t, Point) override { return false; }
    std::optional<Rect> primaryVisibleFrame() override { return std::nullopt; }
    std::optional<platform::FrontmostApplication> frontmostApplication() override { return frontmost; }
};

const Rect region{{100, 200}, {400, 200}};

class SignaturePadInjector : public ::testing::Test {
protected:
    std::shared_ptr<RecordingInput> input = std::make_shared<RecordingInput>();
    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
    std::optional<Point> pointer;
    Injector injector{input, windows, [this] { return pointer; }};

    std::uint64_t apply(const std::vector<SignaturePadInputSample>& samples,
                        std::optional<std::int32_t> expected = 42,
                        const std::optional<std::string>& mode = std::string("live")) {
        return injector.apply(samples, region, expected, mode);
    }
    std::optional<WireError> wireFailure(const std::vector<SignaturePadInputSample>& samples,
                                         std::optional<std::int32_t> expected = 42,
                                         const std::optional<std::string>& mode = std::string("live")) {
        return thrownError<WireError>([&] { apply(samples, expected, mode); });
    }
};

TEST_F(SignaturePadInjector, DownMoveUpPostAtTheMappedPointsAndTheSameBatchAgainIsOutOfOrder) {
    const std::vector batch{sample(1, "pointer_down", 0.25, 0.5), sample(2, "pointer_move", 0.5, 0.5),
                            sample(3, "pointer_up", 0.75, 0.5)};
    EXPECT_EQ(apply(batch), 3u);
    EXPECT_EQ(input->take(), (std::vector<Posted>{{PointerEventKind::leftDown, {200, 300}},
                                                  {PointerEventKind::leftDragged, {300, 300}},
                                                  {PointerEventKind::leftUp, {400, 300}}}));
    EXPECT_EQ(wireFailure(batch), stale(Injector::outOfOrderText));
    EXPECT_TRUE(input->take().empty());
    // The watermark holds across batches and modes; only a stop resets it.
    EXPECT_EQ(wireFailure({sample(3, "cancel", 0, 0)}, 42, "draft"), stale(Injector::outOfOrderText));
    injector.stop();
    EXPECT_EQ(apply(batch), 3u);
    EXPECT_EQ(wireFailure({sample(0, "cancel", 0, 0)}), stale(Injector::outOfOrderText));
}

TEST_F(SignaturePadInjector, ARepeatedSequenceMidBatchKeepsWhatCameBefore) {
    EXPECT_EQ(wireFailure({sample(1, "pointer_down", 0, 0), sample(2, "pointer_move", 0.1, 0.1),
                           sample(2, "pointer_move", 0.2, 0.2), sample(3, "pointer_up", 0.3, 0.3)}),
              stale(Injector::outOfOrderText));
    EXPECT_EQ(input->take().size(), 2u);
    // The watermark is the second sample's: 3 goes on, with the pen still down.
    EXPECT_EQ(apply({sample(3, "pointer_up", 0.3, 0.3)}), 3u);
    EXPECT_EQ(input->take(), (std::vector<Posted>{{PointerEventKind::leftUp, {220, 260}}}));
}

TEST_F(SignaturePadInjector, CancelReleasesOnlyAPressedPenAndTheFarCornerIsOnTheEdge) {
    EXPECT_EQ(apply({sample(5, "cancel", 0.5, 0.5)}), 5u);
    EXPECT_TRUE(input->take().empty());
    EXPECT_EQ(apply({sample(6, "pointer_down", 1, 1), sample(7, "cancel", 1, 1)}), 7u);
    EXPECT_EQ(input->take(), (std::vector<Posted>{{PointerEventKind::leftDown, {500, 400}},
                                                  {PointerEventKind::leftUp, {500, 400}}}));
    // The pen is up after a cancel.
    EXPECT_EQ(wireFailure({sample(8, "pointer_up", 1, 1)}), malformed(Injector::upBeforeDownText));
}

TEST_F(SignaturePadInjector, PenStateErrorsAndFailedEvents) {
    struct Case {
        const char* name;
        std::vector<SignaturePadInputSample> batch;
        std::string_view text;
    };
    for (const Case& c : {
             Case{"down twice", {sample(1, "pointer_down", 0, 0), sample(2, "pointer_down", 0, 0)},
                  Injector::alreadyDownText},
             Case{"move first", {sample(1, "pointer_move", 0, 0)}, Injector::moveBeforeDownText},
             Case{"up first", {sample(1, "pointer_up", 0, 0)}, Injector::upBeforeDownText},
             Case{"unknown", {sample(1, "pointer_hover", 0, 0)}, Injector::unsupportedEventText},
         }) {
        injector.stop();
        input->take();
        EXPECT_EQ(wireFailure(c.batch), malformed(c.text)) << c.name;
    }

    // An event that cannot be made fails the batch; the pen state has changed already.
    injector.stop();
    input->take();
    input->failing = true;
    EXPECT_EQ(wireFailure({sample(1, "pointer_down", 0, 0)}), malformed(Injector::eventFailedText));
    input->failing = false;
    // Nor was the sequence taken.
    EXPECT_EQ(wireFailure({sample(1, "pointer_down", 0, 0)}), malformed(Injector::alreadyDownText));
}

TEST_F(SignaturePadInjector, RefusesWithoutAccessOrTheExpectedFrontmostProcessBeforePosting) {
    const std::vector batch{sample(1, "pointer_down", 0, 0)};
    const std::string prefix(Injector::targetChangedPrefix);
    input->trusted = false;
    EXPECT_EQ(wireFailure(batch), malformed(Injector::accessibilityRequiredText));
    input->trusted = true;

    EXPECT_EQ(wireFailure(batch, 41), stale(prefix + "41, frontmost 42 (org.example))."));
    windows->frontmost = platform::FrontmostApplication{43, std::nullopt};
    EXPECT_EQ(wireFailure(batch, 41), stale(prefix + "41, frontmost 43 (unknown bundle))."));
    windows->frontmost.reset();
    EXPECT_EQ(wireFailure(batch, std::nullopt), stale(prefix + "any, frontmost none)."));
    EXPECT_EQ(wireFailure(batch, 41), stale(prefix + "41, frontmost none)."));
    EXPECT_TRUE(input->take().empty());

    // No expected process accepts whichever is frontmost; an empty batch only checks.
    windows->frontmost = platform::FrontmostApplication{7, "org.other"};
    EXPECT_EQ(apply(batch, std::nullopt), 1u);
    EXPECT_EQ(apply({}, 7), 1u);
}

TEST_F(SignaturePadInjector, ADraftStopsWhenThePointerWasMovedAwayAndReleasesWhereItIs) {
    EXPECT_EQ(apply({sample(1, "pointer_down", 0.5, 0.5)}, 42, "draft"), 1u);
    input->take();
    // Four points of drift are tolerated.
    pointer = Point{304, 300};
    EXPECT_EQ(apply({sample(2, "pointer_move", 0.5, 0.5)}, 42, "draft"), 2u);
    input->take();
    pointer = Point{305, 300};
    EXPECT_TRUE(thrownError<Interference>([&] { apply({sample(3, "pointer_move", 0.6, 0.5)}, 42, "draft"); }));
    EXPECT_EQ(input->take(), (std::vector<Posted>{{PointerEventKind::leftUp, {305, 300}}}));
    // The interrupted sample was not applied, and the pen is up.
    EXPECT_EQ(wireFailure({sample(3, "pointer_move", 0.6, 0.5)}, 42, "draft"),
              malformed(Injector::moveBeforeDownText));

    // Live batches do not look at the pointer.
    injector.stop();
    EXPECT_EQ(apply({sample(1, "pointer_down", 0, 0), sample(2, "pointer_move", 0.1, 0.1)}), 2u);
}

TEST_F(SignaturePadInjector, ADraftReplayPausesBetweenSamplesButNotBeforeTheFirstAfterAStop) {
    std::vector<SignaturePadInputSample> batch{sample(1, "pointer_down", 0, 0)};
    for (std::uint64_t sequence = 2; sequence <= 15; ++sequence) {
        batch.push_back(sample(sequence, "pointer_move", 0.01 * double(sequence), 0));
    }
    batch.push_back(sample(16, "pointer_up", 0.2, 0));

    // Real pauses: 15 of at least 4 ms.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(apply(batch, 42, "draft"), 16u);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(60));

    injector.stop();
    auto pauses = std::make_shared<int>(0);
    SignaturePadInjectorTestAccess::countPauses(injector, pauses);
    EXPECT_EQ(apply({sample(1, "pointer_down", 0, 0)}, 42, "draft"), 1u);
    EXPECT_EQ(*pauses, 0);
    EXPECT_EQ(apply({sample(2, "pointer_up", 0, 0)}, 42, "draft"), 2u);
    EXPECT_EQ(*pauses, 1);
    EXPECT_EQ(apply({sample(3, "cancel", 0, 0)}, 42, "live"), 3u);
    EXPECT_EQ(*pauses, 1);
}

TEST_F(SignaturePadInjector, StopReleasesAPressedPenOnceAtTheLastPoint) {
    apply({sample(1, "pointer_down", 0, 0), sample(2, "pointer_move", 0.5, 0.5)});
    input->take();
    injector.stop();
    EXPECT_EQ(input->take(), (std::vector<Posted>{{PointerEventKind::leftUp, {300, 300}}}));
    injector.stop();
    EXPECT_TRUE(input->take().empty());
}

// ---------------------------------------------------------------------------
// On a real X server

struct PointerEvent {
    std::uint8_t type = 0; // XCB_MOTION_NOTIFY, XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE
    int x = 0;
    int y = 0;
    bool held = false; // button 1 down during a motion
    bool operator==(const PointerEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PointerEvent& event) {
    return out << int(event.type) << "@" << event.x << "," << event.y << (event.held ? " held" : "");
}

// A window of this process over the area: it records the pointer events it gets
// and can be made the active window, owned by this process.
class TargetWindow {
public:
    TargetWindow(int x, int y, int width, int height) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            ADD_FAILURE() << "no X server";
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen->white_pixel, 1,
                                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                            XCB_EVENT_MASK_POINTER_MOTION};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                          values);
        const auto pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &pid);
        const char wmClass[] = "signature\0QuandrelSignatureTest";
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof wmClass, wmClass);
        xcb_map_window(connection_, window_);
        sync();
    }
    ~TargetWindow() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }

    // Names a window (0: none) as the active one on the root.
    void setActive(bool active) {
        const std::uint32_t value = active ? window_ : 0;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &value);
        sync();
    }

    // Waits until `count` events arrived and returns them all.
    std::vector<PointerEvent> events(std::size_t count) {
        eventually([&] {
            drain();
            return events_.size() >= count;
        });
        sync();
        drain();
        return std::exchange(events_, {});
    }

    // Presses and releases only.
    std::vector<PointerEvent> buttons(std::size_t count) {
        std::vector<PointerEvent> found;
        eventually([&] {
            drain();
            found.clear();
            for (const auto& event : events_) {
                if (event.type != XCB_MOTION_NOTIFY) {
                    found.push_back(event);
                }
            }
            return found.size() >= count;
        });
        events_.clear();
        return found;
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const auto type = static_cast<std::uint8_t>(event->response_type & 0x7f);
            if (type == XCB_MOTION_NOTIFY) {
                const auto* moved = reinterpret_cast<xcb_motion_notify_event_t*>(event);
                events_.push_back({type, moved->root_x, moved->root_y, (moved->state & XCB_BUTTON_MASK_1) != 0});
            } else if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
                const auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
                if (button->detail == 1) {
                    events_.push_back({type, button->root_x, button->root_y, false});
                }
            }
            std::free(event);
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    std::vector<PointerEvent> events_;
};

PointerEvent press(int x, int y) {
    return {XCB_BUTTON_PRESS, x, y, false};
}
PointerEvent release(int x, int y) {
    return {XCB_BUTTON_RELEASE, x, y, false};
}

class SignaturePadInjectorOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        runCommand("xdotool mousemove 10 10");
        window.setActive(true);
    }
    void TearDown() override { injector.stop(); }

    // The region inside the window, not at any screen edge.
    const Rect signing{{300, 200}, {400, 200}};
    TargetWindow window{250, 150, 600, 400};
    Injector injector;
    const std::int32_t self = static_cast<std::int32_t>(::getpid());
};

TEST_F(SignaturePadInjectorOnX11, AStrokeArrivesInTheActiveWindowAtTheMappedPoints) {
    EXPECT_TRUE(injector.isAccessibilityAllowed());
    const auto frontmost = injector.frontmostApplication();
    ASSERT_TRUE(frontmost);
    EXPECT_EQ(*frontmost, (platform::FrontmostApplication{self, "QuandrelSignatureTest"}));

    EXPECT_EQ(injector.apply({sample(1, "pointer_down", 0.25, 0.5), sample(2, "pointer_move", 0.5, 0.5),
                              sample(3, "pointer_up", 0.75, 0.5)},
                             signing, self, std::string("live")),
              3u);
    const auto events = window.events(5);
    EXPECT_NE(std::find(events.begin(), events.end(), press(400, 300)), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), PointerEvent{XCB_MOTION_NOTIFY, 500, 300, true}),
              events.end());
    EXPECT_EQ(events.back(), release(600, 300));

    // The far corner lies on the region's edge.
    EXPECT_EQ(injector.apply({sample(4, "pointer_down", 1, 1), sample(5, "cancel", 1, 1)}, signing, self,
                             std::nullopt),
              5u);
    EXPECT_EQ(window.buttons(2), (std::vector{press(700, 400), release(700, 400)}));
}

TEST_F(SignaturePadInjectorOnX11, AnotherActiveProcessOrNoneStopsTheBatchBeforeAnyEvent) {
    const std::string prefix(Injector::targetChangedPrefix);
    EXPECT_EQ(thrownError<WireError>([&] {
                  injector.apply({sample(1, "pointer_down", 0, 0)}, signing, self + 1, std::nullopt);
              }),
              stale(prefix + std::to_string(self + 1) + ", frontmost " + std::to_string(self) +
                    " (QuandrelSignatureTest))."));
    window.setActive(false);
    EXPECT_EQ(thrownError<WireError>([&] {
                  injector.apply({sample(1, "pointer_down", 0, 0)}, signing, std::nullopt, std::nullopt);
              }),
              stale(prefix + "any, frontmost none)."));
    EXPECT_EQ(window.events(0), std::vector<PointerEvent>{});
}

TEST_F(SignaturePadInjectorOnX11, MovingThePointerDuringADraftReleasesThereAndStopsTheReplay) {
    EXPECT_EQ(injector.apply({sample(1, "pointer_down", 0.5, 0.5)}, signing, self, std::string("draft")), 1u);
    EXPECT_EQ(window.buttons(1), (std::vector{press(500, 300)}));
    runCommand("xdotool mousemove 505 300");
    ASSERT_TRUE(eventually([] { return platform::currentPointerPosition() == Point{505, 300}; }));

    EXPECT_TRUE(thrownError<Interference>([&] {
        injector.apply({sample(2, "pointer_move", 0.6, 0.5)}, signing, self, std::string("draft"));
    }));
    EXPECT_EQ(window.buttons(1), (std::vector{release(505, 300)}));
    EXPECT_EQ(thrownError<WireError>([&] {
                  injector.apply({sample(2, "pointer_move", 0.6, 0.5)}, signing, self, std::string("draft"));
              }),
              malformed(Injector::moveBeforeDownText));
}

TEST_F(SignaturePadInjectorOnX11, StopWithThePenDownReleasesAtTheLastPoint) {
    injector.apply({sample(1, "pointer_down", 0.1, 0.1), sample(2, "pointer_move", 0.2, 0.2)}, signing, self,
                   std::nullopt);
    injector.stop();
    EXPECT_EQ(window.buttons(2), (std::vector{press(340, 220), release(380, 240)}));
}

} // namespace
} // namespace testing
} // namespace quandrel
