// Window return against a real X server (run through scripts/run-with-xvfb, once
// bare and once with openbox): another process's windows on a virtual monitor
// beside the main one are listed and moved back, and xdotool reads them there.

#include "Platform/Capture/Capture.hpp"
#include "Workspace/Screen/HostScreenRuntime.hpp"
#include "Workspace/Screen/WindowReturn.hpp"
#include "WorkspaceTests/ScreenTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/X11Painter.hpp"
#include "WorkspaceTests/WorkspaceTransportTestSupport.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace quandrel::testing {
namespace window_return_x11_tests {
namespace {

constexpr const char* monitorName = "QuandrelWindowReturn";

// A monitor of 1280 x 720 right of the 1920 x 1080 main one, removed again at the end.
class VirtualMonitor {
public:
    VirtualMonitor() {
        runCommand(std::string("xrandr --setmonitor ") + monitorName + " 1280/339x720/190+1920+0 none");
    }
    ~VirtualMonitor() { runCommand(std::string("xrandr --delmonitor ") + monitorName + " 2>/dev/null"); }
    VirtualMonitor(const VirtualMonitor&) = delete;
    VirtualMonitor& operator=(const VirtualMonitor&) = delete;

    static std::uint32_t displayID() {
        for (const auto& display : platform::listCaptureDisplays()) {
            if (display.name == monitorName) {
                return display.displayID;
            }
        }
        return 0;
    }
};

std::uint32_t topLevel(X11Painter& painter, const std::string& arguments) {
    return static_cast<std::uint32_t>(std::stoul(painter.command("toplevel " + arguments)));
}

// A window that names no process (no _NET_WM_PID), as xlogo's.
std::uint32_t processlessTopLevel(X11Painter& painter, const std::string& arguments) {
    return static_cast<std::uint32_t>(std::stoul(painter.command("toplevel-nopid " + arguments)));
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// What xdotool, an independent reader, says of the window.
Geometry xdotoolGeometry(std::uint32_t window) {
    const std::string text = runCommand("xdotool getwindowgeometry " + std::to_string(window));
    Geometry geometry;
    const auto position = text.find("Position: ");
    const auto size = text.find("Geometry: ");
    EXPECT_NE(position, std::string::npos) << text;
    EXPECT_NE(size, std::string::npos) << text;
    if (position != std::string::npos && size != std::string::npos) {
        std::sscanf(text.c_str() + position, "Position: %d,%d", &geometry.x, &geometry.y);
        std::sscanf(text.c_str() + size, "Geometry: %dx%d", &geometry.width, &geometry.height);
    }
    return geometry;
}

TEST(WindowReturnOnX11, AnotherProcesssWindowsOnTheExtendDisplayAreFoundAndMovedBack) {
    VirtualMonitor monitor;
    const std::uint32_t displayID = VirtualMonitor::displayID();
    ASSERT_NE(displayID, 0u);
    const auto topology = ScreenTopologySnapshot::capture(displayID);
    ASSERT_TRUE(topology);
    EXPECT_EQ(topology->displayBounds, (ScreenDisplayBounds{1920, 0, 1280, 720}));

    X11Painter painter;
    const auto notes = topLevel(painter, "2000 100 400 300 3366aa Editor normal - Notes");
    const auto overlap = topLevel(painter, "1400 500 524 200 aa3366 Editor normal -");
    const auto dialog = topLevel(painter, "2000 460 300 150 66aa33 Editor dialog - Save");
    const auto mainOnly = topLevel(painter, "100 100 300 200 33aa66 Editor normal - Main");
    const auto clear = topLevel(painter, "2600 450 250 200 ffffff Editor normal 0.005 Clear");
    const auto dock = topLevel(painter, "2900 450 250 200 ffffff Editor dock - Panel");
    const auto system = topLevel(painter, "2600 100 250 200 ffffff XDockApplet normal - Applet");
    const auto logo = processlessTopLevel(painter, "2900 100 150 150 ffffff XLogo - - xlogo");
    // Apart from each other: a window is found again by where it was, so one
    // that covered another's place would be the one moved.
    const std::set<std::uint32_t> painted = {notes, overlap, dialog, mainOnly, clear, dock, system, logo};

    auto windows = platform::x11WindowSystem();
    // A window manager maps the windows in its own time.
    ASSERT_TRUE(eventually([&] {
        auto list = windows->onScreenWindows();
        return list && std::count_if(list->begin(), list->end(), [&](const auto& entry) {
                           return painted.contains(entry.windowID);
                       }) >= 8;
    }));
    ASSERT_TRUE(windows->isTrusted());

    ScreenSnapshot screen;
    screen.phase = ScreenPhase::active;
    screen.preferences =
        ScreenPreferences(ScreenMode::extend, ScreenResolution{1280, 720}, 30);
    screen.offer =
        ScreenOfferFrame(screenLease(), "screen-op-1", "stream-1", ScreenMode::extend,
                                   ScreenResolution{1280, 720}, 30, topology, "198.18.0.1", 40'001);

    WindowReturnCoordinator coordinator;
    const auto previewed = coordinator.preview(screenWorkspace(), screen, displayID);
    ASSERT_EQ(previewed.code, WindowReturnCode::applied) << previewed.message;
    std::set<std::uint32_t> listed;
    for (const auto& identity : previewed.snapshot.candidates) {
        listed.insert(identity.windowID);
        EXPECT_EQ(identity.ownerName, identity.windowID == logo ? "XLogo" : "Editor");
        EXPECT_EQ(identity.processID == 0, identity.windowID == logo);
        EXPECT_EQ(identity.title, identity.windowID == notes    ? "Notes"
                                  : identity.windowID == dialog ? "Save"
                                  : identity.windowID == logo   ? "xlogo"
                                                                : "");
    }
    EXPECT_EQ(listed, (std::set<std::uint32_t>{notes, overlap, dialog, logo}));
    EXPECT_EQ(previewed.message, "Found 4 window(s) that can be moved back to the main display.");

    const auto confirmed =
        coordinator.confirm(*previewed.snapshot.operationID, screenWorkspace(), screen, displayID);
    EXPECT_EQ(confirmed.code, WindowReturnCode::applied) << confirmed.message;
    EXPECT_EQ(confirmed.message, "Moved 4 window(s) back to the main display.");

    const auto area = windows->primaryVisibleFrame();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->origin, (platform::Point{0, 0}));
    for (const auto window : {notes, overlap, dialog, logo}) {
        const Geometry geometry = xdotoolGeometry(window);
        EXPECT_GE(geometry.x, area->origin.x) << window;
        EXPECT_GE(geometry.y, area->origin.y) << window;
        EXPECT_LE(geometry.x + geometry.width, area->origin.x + area->size.width) << window;
        EXPECT_LE(geometry.y + geometry.height, area->origin.y + area->size.height) << window;
    }
    // The window that was on the main display stayed where it was.
    const Geometry still = xdotoolGeometry(mainOnly);
    EXPECT_GE(still.x, 100);
    EXPECT_GE(still.y, 100);
}

// As when the Extend share ends: no preview, every window on the display comes back whole.
TEST(WindowReturnOnX11, WindowsOnADisplayThatGoesAreMovedWholeOntoTheMainDisplay) {
    VirtualMonitor monitor;
    const auto topology = ScreenTopologySnapshot::capture(VirtualMonitor::displayID());
    ASSERT_TRUE(topology);
    X11Painter painter;
    const auto stranded = topLevel(painter, "2700 200 400 300 3366aa Editor normal - Stranded");
    const auto straddling = topLevel(painter, "1800 600 400 200 aa3366 Editor normal - Straddling");
    const auto mainOnly = topLevel(painter, "100 100 300 200 33aa66 Editor normal - Main");
    const auto logo = processlessTopLevel(painter, "2250 450 200 150 ffffff XLogo - - xlogo");
    auto windows = platform::x11WindowSystem();
    ASSERT_TRUE(eventually([&] {
        auto list = windows->onScreenWindows();
        return list && std::count_if(list->begin(), list->end(), [&](const auto& entry) {
                           return entry.windowID == stranded || entry.windowID == straddling ||
                                  entry.windowID == mainOnly || entry.windowID == logo;
                       }) == 4;
    }));
    const Geometry before = xdotoolGeometry(mainOnly);

    EXPECT_EQ(WindowReturnCoordinator::returnWindowsFromDisplay(
                  *windows, topology->displayBounds.rect(), topology->primaryDisplayBounds.rect(),
                  static_cast<std::int32_t>(::getpid())),
              3);
    for (const auto window : {stranded, straddling, logo}) {
        const Geometry geometry = xdotoolGeometry(window);
        EXPECT_GE(geometry.x, 0) << window;
        EXPECT_GE(geometry.y, 0) << window;
        EXPECT_LE(geometry.x + geometry.width, 1920) << window;
        EXPECT_LE(geometry.y + geometry.height, 1080) << window;
        EXPECT_EQ(geometry.width, window == logo ? 200 : 400) << window;
    }
    const Geometry after = xdotoolGeometry(mainOnly);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    // Nothing left on the display: a second pass moves nothing.
    EXPECT_EQ(WindowReturnCoordinator::returnWindowsFromDisplay(
                  *windows, topology->displayBounds.rect(), topology->primaryDisplayBounds.rect(),
                  static_cast<std::int32_t>(::getpid())),
              0);
}

// A run killed during Extend leaves its monitor; the next start removes it and
// brings its windows home, whatever they name, before its own window shows.
TEST(WindowReturnOnX11, AStartSweepsTheDisplayAKilledRunLeftAndBringsItsWindowsHome) {
    // A process id above the kernel's limit never runs.
    const std::string stale = "Zorvalis Workspace#4B51-0001-77-4194999.12345";
    runCommand("xrandr --setmonitor '" + stale + "' 1280/339x720/190+1920+0 none");
    struct Cleanup {
        std::string name;
        ~Cleanup() { runCommand("xrandr --delmonitor '" + name + "' 2>/dev/null"); }
    } cleanup{stale};
    X11Painter painter;
    const auto left = topLevel(painter, "2100 100 400 300 3366aa Editor normal - Left");
    const auto logo = processlessTopLevel(painter, "2700 300 200 150 ffffff XLogo - - xlogo");
    auto windows = platform::x11WindowSystem();
    ASSERT_TRUE(eventually([&] {
        auto list = windows->onScreenWindows();
        return list && std::count_if(list->begin(), list->end(), [&](const auto& entry) {
                           return entry.windowID == left || entry.windowID == logo;
                       }) == 2;
    }));

    const auto removed = HostScreenRuntime::sweepStaleVirtualDisplays(*windows);
    EXPECT_EQ(removed.size(), 1u);
    const std::string monitors = runCommand("xrandr --listmonitors");
    EXPECT_EQ(monitors.find("#4B51-"), std::string::npos) << monitors;
    for (const auto window : {left, logo}) {
        const Geometry geometry = xdotoolGeometry(window);
        EXPECT_GE(geometry.x, 0) << window;
        EXPECT_LE(geometry.x + geometry.width, 1920) << window;
        EXPECT_LE(geometry.y + geometry.height, 1080) << window;
    }
    // Nothing is left for the next start.
    EXPECT_TRUE(HostScreenRuntime::sweepStaleVirtualDisplays(*windows).empty());
}

TEST(WindowReturnOnX11, TheWindowListSkipsOwnAndHiddenWindowsAndNamesOwnersByClass) {
    X11Painter painter;
    const auto shown = topLevel(painter, "200 200 300 200 3366aa Viewer normal - Shown");
    auto windows = platform::x11WindowSystem();
    std::optional<platform::WindowListEntry> entry;
    ASSERT_TRUE(eventually([&] {
        auto list = windows->onScreenWindows();
        if (!list) {
            return false;
        }
        for (const auto& candidate : *list) {
            if (candidate.windowID == shown) {
                entry = candidate;
            }
        }
        return entry.has_value();
    }));
    EXPECT_EQ(entry->ownerName, "Viewer");
    EXPECT_EQ(entry->title, "Shown");
    EXPECT_EQ(entry->layer, 0);
    EXPECT_FALSE(entry->alpha);
    ASSERT_TRUE(entry->ownerProcessID);
    EXPECT_NE(*entry->ownerProcessID, static_cast<std::int32_t>(::getpid()));
    // The frame contains the client area that xdotool reports.
    const Geometry client = xdotoolGeometry(shown);
    EXPECT_LE(entry->bounds.origin.x, client.x);
    EXPECT_LE(entry->bounds.origin.y, client.y);
    EXPECT_GE(entry->bounds.size.width, client.width);

    const auto frames = windows->windowsOfProcess(*entry->ownerProcessID);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 1u);
    EXPECT_EQ(frames->front().frame, entry->bounds);

    // Unmapped, it is no longer on screen.
    runCommand("xdotool windowunmap --sync " + std::to_string(shown));
    auto after = windows->onScreenWindows();
    ASSERT_TRUE(after);
    EXPECT_TRUE(
        std::none_of(after->begin(), after->end(), [&](const auto& e) { return e.windowID == shown; }));
}

} // namespace
} // namespace window_return_x11_tests
} // namespace quandrel::testing
