// Telling and activating another process's application through the window
// manager (run through scripts/run-with-xvfb, bare and with openbox).

#include "Platform/DesktopWindows/DesktopWindows.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/X11Painter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

namespace quandrel::platform {
namespace application_activation_x11_tests {
namespace {

using quandrel::testing::runCommand;
using quandrel::testing::X11Painter;

// A loaded machine can take long to map and manage a new window: the waits are generous
// and end as soon as the window manager has done its part.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

bool windowManagerRuns() {
    return runCommand("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
           std::string::npos;
}

TEST(ApplicationActivationOnX11, AManagedApplicationIsFoundAndBroughtToTheFront) {
    X11Painter first;
    X11Painter second;
    first.command("toplevel 100 100 300 200 3366aa Editor normal - First");
    second.command("toplevel 500 100 300 200 aa3366 Viewer normal - Second");
    const auto windows = x11WindowSystem();
    if (!windowManagerRuns()) {
        // Nothing is managed without a window manager, so nothing can be activated.
        EXPECT_FALSE(windows->hasManagedWindow(first.processID()));
        EXPECT_FALSE(windows->activateApplication(first.processID()));
        return;
    }
    ASSERT_TRUE(eventually([&] {
        return windows->hasManagedWindow(first.processID()) && windows->hasManagedWindow(second.processID());
    })) << runCommand("xprop -root _NET_CLIENT_LIST _NET_ACTIVE_WINDOW; xwininfo -root -children");
    EXPECT_FALSE(windows->hasManagedWindow(static_cast<std::int32_t>(::getpid()))); // no window of its own
    // Openbox focuses a new window once it has mapped it: wait for that, so it
    // cannot take the focus back from an activation below.
    ASSERT_TRUE(eventually([&] {
        const auto front = windows->frontmostApplication();
        return front && front->processIdentifier == second.processID();
    })) << runCommand("xprop -root _NET_ACTIVE_WINDOW _NET_CLIENT_LIST_STACKING");
    // The other application comes to the front. Openbox now and then drops a
    // request that arrives while it still settles a newly mapped window, so the
    // request is repeated now and then while waiting.
    int attempts = 0;
    EXPECT_TRUE(eventually([&] {
        if (attempts++ % 25 == 0) {
            EXPECT_TRUE(windows->activateApplication(first.processID()));
        }
        const auto front = windows->frontmostApplication();
        return front && front->processIdentifier == first.processID();
    })) << runCommand("xprop -root _NET_ACTIVE_WINDOW _NET_CLIENT_LIST_STACKING");
}

} // namespace
} // namespace application_activation_x11_tests
} // namespace quandrel::platform
