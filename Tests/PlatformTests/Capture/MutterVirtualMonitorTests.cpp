#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/CaptureStream.hpp"
#include "Platform/Capture/MutterVirtualMonitor.hpp"
#include "Platform/Dispatch/Dispatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// These run inside scripts/run-with-wayland-desktop (headless mutter and PipeWire):
// the monitor the desktop adds for Extend, checked in the desktop's own display
// configuration.
namespace quandrel::platform {
namespace mutter_virtual_monitor_tests {
namespace {

using namespace std::chrono_literals;

std::optional<DesktopMonitor> listed(const std::string& connector) {
    for (const DesktopMonitor& monitor : desktopMonitors()) {
        if (monitor.connector == connector) {
            return monitor;
        }
    }
    return std::nullopt;
}

// Polls the desktop's list until `condition` holds or a generous deadline passes.
template <class Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

struct Pictures {
    std::mutex mutex;
    std::condition_variable changed;
    int complete = 0;
    int width = 0;
    int height = 0;
    std::optional<CaptureError> started;
    bool startDone = false;
    std::optional<CaptureError> stopped;
};

TEST(MutterVirtualMonitor, AnAddedMonitorIsListedStreamsAndGoesWhenClosedOnWaylandDesktop) {
    ASSERT_TRUE(desktopCanAddMonitor());
    const auto before = desktopMonitors();
    auto monitor = DesktopVirtualMonitor::create(1280, 720, 30s);
    ASSERT_NE(monitor->displayID(), 0u);

    // The desktop lists it at the asked size, beside the monitor it had.
    const auto shown = listed(monitor->connector());
    ASSERT_TRUE(shown) << monitor->connector();
    EXPECT_EQ(shown->bounds.size, (Size{1280, 720}));
    EXPECT_EQ(desktopMonitors().size(), before.size() + 1);
    EXPECT_TRUE(desktopListsVirtualMonitor(monitor->displayID()));

    // Capture sees it once, by its own id (not again as XWayland's output of it).
    const auto displays = listCaptureDisplays();
    const auto count = std::count_if(displays.begin(), displays.end(), [&](const CaptureDisplay& d) {
        return d.bounds == shown->bounds;
    });
    EXPECT_EQ(count, 1);
    const auto display = std::find_if(displays.begin(), displays.end(), [&](const CaptureDisplay& d) {
        return d.displayID == monitor->displayID();
    });
    ASSERT_NE(display, displays.end());
    EXPECT_EQ(display->bounds, shown->bounds);

    // Its pictures come from the stream that keeps it (black would be a real picture
    // here: the desktop's background).
    Pictures pictures;
    CaptureStreamConfiguration configuration;
    configuration.width = 1280;
    configuration.height = 720;
    configuration.minimumFrameInterval = 33ms;
    configuration.pixelFormat = PixelFormat::bgra;
    auto stream = std::make_shared<CaptureStream>(*display, configuration);
    auto queue = std::make_shared<DispatchQueue>("mutter-virtual-monitor-tests");
    stream->addStreamOutput(
        [&pictures](CaptureSample sample) {
            if (sample.status != std::int64_t(CaptureFrameStatus::complete) || !sample.image) {
                return;
            }
            std::lock_guard lock(pictures.mutex);
            ++pictures.complete;
            pictures.width = sample.image.width();
            pictures.height = sample.image.height();
            pictures.changed.notify_all();
        },
        queue);
    stream->setStopHandler([&pictures](const CaptureError& error) {
        std::lock_guard lock(pictures.mutex);
        pictures.stopped = error;
        pictures.changed.notify_all();
    });
    stream->startCapture([&pictures](std::optional<CaptureError> error) {
        std::lock_guard lock(pictures.mutex);
        pictures.started = std::move(error);
        pictures.startDone = true;
        pictures.changed.notify_all();
    });
    {
        std::unique_lock lock(pictures.mutex);
        ASSERT_TRUE(pictures.changed.wait_for(lock, 60s, [&] {
            return pictures.complete > 0 || pictures.stopped || (pictures.startDone && pictures.started);
        }));
        ASSERT_FALSE(pictures.started) << pictures.started->what();
        ASSERT_FALSE(pictures.stopped) << pictures.stopped->what();
        EXPECT_EQ(pictures.width, 1280);
        EXPECT_EQ(pictures.height, 720);
    }

    // Closed, the desktop removes it, and the capture of it ends with a cause.
    const std::uint32_t id = monitor->displayID();
    const std::string connector = monitor->connector();
    monitor.reset();
    EXPECT_TRUE(eventually([&] { return !listed(connector); })) << connector << " stayed";
    EXPECT_FALSE(desktopListsVirtualMonitor(id));
    EXPECT_EQ(findDesktopVirtualMonitor(id), nullptr);
    {
        std::unique_lock lock(pictures.mutex);
        EXPECT_TRUE(pictures.changed.wait_for(lock, 60s, [&] { return pictures.stopped.has_value(); }))
            << "the capture of a removed monitor went on";
    }
    stream.reset();
    const auto after = listCaptureDisplays();
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [&](const CaptureDisplay& d) { return d.displayID == id; }));
}

// What a crashed run leaves: run in a child (by the test below) that makes a
// monitor, says which, and waits to be killed.
TEST(MutterVirtualMonitor, DISABLED_HoldsAnAddedMonitorUntilKilled) {
    auto monitor = DesktopVirtualMonitor::create(800, 600, 30s);
    std::printf("MADE %s\n", monitor->connector().c_str());
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}

TEST(MutterVirtualMonitor, TheDesktopRemovesTheMonitorOfAKilledOwnerOnWaylandDesktop) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=MutterVirtualMonitor.DISABLED_HoldsAnAddedMonitorUntilKilled";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);

    std::string output, connector;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (connector.empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char chunk[256];
            const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            output.append(chunk, std::size_t(n));
        }
        if (auto at = output.find("MADE "); at != std::string::npos) {
            if (auto end = output.find('\n', at); end != std::string::npos) {
                connector = output.substr(at + 5, end - at - 5);
            }
        }
    }
    ::close(fds[0]);
    if (connector.empty()) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        FAIL() << "the child made no monitor: " << output;
    }
    EXPECT_TRUE(listed(connector));

    // Killed: no close, no session stop; only its bus connection goes.
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(eventually([&] { return !listed(connector); })) << connector << " outlived its owner";
}

} // namespace
} // namespace mutter_virtual_monitor_tests
} // namespace quandrel::platform
