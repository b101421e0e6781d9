// Applying one pointer frame (lock, display lookup, mapping, XTest motion, flush)
// beside a bare XTest motion with a flush on a connection of its own, in the same
// run. The frame should cost at most twice the bare motion. Needs an X server:
//   scripts/run-with-xvfb build/release/bench/ControlInjectorBench
#include "Platform/Capture/Capture.hpp"
#include "Workspace/Input/ControlInjector.hpp"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

using namespace quandrel;

void BareXTestMotion(benchmark::State& state) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        state.SkipWithError("no X server");
        xcb_disconnect(connection);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::int16_t x = 100;
    for (auto _ : state) {
        x = static_cast<std::int16_t>(x == 100 ? 101 : 100);
        xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, 100, 0);
        xcb_flush(connection);
    }
    // Let the server catch up before the next benchmark starts.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

void ApplyPointerFrame(benchmark::State& state) {
    const auto main = platform::mainCaptureDisplay(platform::listCaptureDisplays());
    if (!main) {
        state.SkipWithError("no display");
        return;
    }
    ControlInjector injector;
    ControlInputFrame frame;
    frame.phase = "moved";
    frame.y = 0.1;
    std::uint64_t eventID = 0;
    for (auto _ : state) {
        frame.eventID = ++eventID;
        frame.x = (eventID % 2 == 0) ? 0.1 : 0.1001;
        injector.apply(frame, main->displayID);
    }
    injector.stop();
}

BENCHMARK(BareXTestMotion)->UseRealTime();
BENCHMARK(ApplyPointerFrame)->UseRealTime();

} // namespace
