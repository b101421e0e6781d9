#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/CaptureDisplayCache.hpp"
#include "Platform/Capture/CaptureStream.hpp"
#include "Platform/Capture/DesktopPortal.hpp"
#include "Platform/Capture/MutterVirtualMonitor.hpp"
#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Input/Input.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// These run inside scripts/run-with-wayland-desktop: headless mutter, PipeWire, the
// portals and the accessibility bus, with GTK clients for the picture and the
// clicks and a script that answers the desktop's dialogs as a person would.
namespace quandrel::platform {
namespace desktop_portal_tests {
namespace {

using namespace std::chrono_literals;
using quandrel::testing::ScopedEnvironment;

std::string tool(const char* name) {
    const char* folder = std::getenv("QUANDREL_WAYLAND_TEST_TOOLS");
    return std::string(folder != nullptr ? folder : "Tests/WaylandDesktop") + "/" + name;
}

// A helper program whose output lines the test reads.
class Child {
public:
    explicit Child(std::vector<std::string> arguments) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<char*> argv;
        for (std::string& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int status = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        if (status != 0) {
            ::close(out_);
            throw std::runtime_error("could not start " + arguments[0]);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The first line starting with `prefix` that arrives within `timeout`.
    std::optional<std::string> line(const std::string& prefix, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
                std::string l = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (l.rfind(prefix, 0) == 0) {
                    return l;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) {
                continue;
            }
            char chunk[512];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, std::size_t(n));
        }
    }

    // The exit status, or -1 when it did not end within `timeout`.
    int exitStatus(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char chunk[512];
                const ssize_t n = ::read(out_, chunk, sizeof chunk);
                if (n > 0) {
                    buffer_.append(chunk, std::size_t(n));
                }
            }
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

std::unique_ptr<Child> solidWindow(const char* colour, const std::string& connector = {}) {
    std::vector<std::string> arguments{tool("solid-window"), colour};
    if (!connector.empty()) {
        arguments.push_back(connector);
    }
    auto window = std::make_unique<Child>(std::move(arguments));
    if (!window->line("READY", 60s)) {
        throw std::runtime_error("the Wayland client did not draw");
    }
    return window;
}

// `monitor`: the place in the dialog's list of the monitor to pick (-1 the last).
std::unique_ptr<Child> answerer(const char* mode, int monitor = 0) {
    return std::make_unique<Child>(
        std::vector<std::string>{tool("answer-portal-dialog"), mode, std::to_string(monitor)});
}

struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::optional<CaptureError>> started;
    std::optional<CaptureError> stopped;
    std::optional<std::array<std::uint8_t, 4>> centre; // B, G, R, X of the first picture
};

// Starts a whole-display BGRA stream and waits for its start to complete.
std::shared_ptr<CaptureStream> startStream(Outcome& outcome, std::chrono::milliseconds timeout) {
    const auto displays = listCaptureDisplays();
    const auto display = mainCaptureDisplay(displays);
    if (!display) {
        throw std::runtime_error("no display");
    }
    CaptureStreamConfiguration configuration;
    configuration.width = int(display->bounds.size.width);
    configuration.height = int(display->bounds.size.height);
    configuration.minimumFrameInterval = 33ms;
    configuration.pixelFormat = PixelFormat::bgra;
    auto stream = std::make_shared<CaptureStream>(*display, configuration);
    auto queue = std::make_shared<DispatchQueue>("desktop-portal-tests");
    stream->addStreamOutput(
        [&outcome](CaptureSample sample) {
            if (sample.status != std::int64_t(CaptureFrameStatus::complete) || !sample.image) {
                return;
            }
            const PixelBuffer& image = sample.image;
            const std::uint8_t* p = image.plane(0) + std::ptrdiff_t(image.height() / 2) * image.stride(0) +
                                    std::ptrdiff_t(image.width() / 2) * 4;
            std::lock_guard lock(outcome.mutex);
            if (!outcome.centre) {
                outcome.centre = std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
                outcome.changed.notify_all();
            }
        },
        queue);
    stream->setStopHandler([&outcome](const CaptureError& error) {
        std::lock_guard lock(outcome.mutex);
        outcome.stopped = error;
        outcome.changed.notify_all();
    });
    stream->startCapture([&outcome](std::optional<CaptureError> error) {
        std::lock_guard lock(outcome.mutex);
        outcome.started = std::move(error);
        outcome.changed.notify_all();
    });
    std::unique_lock lock(outcome.mutex);
    outcome.changed.wait_for(lock, timeout, [&] { return outcome.started.has_value(); });
    return stream;
}

void stopStream(const std::shared_ptr<CaptureStream>& stream) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    stream->stopCapture([&](std::optional<CaptureError>) {
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait_for(lock, 60s, [&] { return done; });
}

TEST(DesktopPortal, TheSessionIsWaylandOnWaylandDesktop) {
    EXPECT_TRUE(isWaylandSession());
    EXPECT_TRUE(displayServerIsXWayland());
    EXPECT_TRUE(desktopPortalVersion("ScreenCast").has_value());
    EXPECT_TRUE(desktopPortalVersion("RemoteDesktop").has_value());
    EXPECT_NO_THROW(checkCaptureAccess());
    EXPECT_TRUE(desktopInputAvailable());
    // XTest on XWayland reaches no Wayland client: the desktop's backend is the portal's.
    auto backend = makeDesktopInputBackend();
    EXPECT_FALSE(backend->isTrusted());
}

// Runs first: once a share was allowed, the desktop remembers it and asks no more.
TEST(DesktopPortal, ARefusedShareFailsAsTheUsersChoiceOnWaylandDesktop) {
    auto answer = answerer("refuse");
    Outcome outcome;
    auto stream = startStream(outcome, 120s);
    ASSERT_TRUE(outcome.started.has_value()) << "the start never completed";
    ASSERT_TRUE(outcome.started->has_value()) << "the share started although it was refused";
    EXPECT_EQ((*outcome.started)->kind, CaptureError::Case::permissionDenied);
    EXPECT_NE(std::string((*outcome.started)->what()).find("refused in the desktop's dialog"), std::string::npos)
        << (*outcome.started)->what();
    EXPECT_EQ(answer->exitStatus(30s), 0);
}

TEST(DesktopPortal, AShareShowsTheWaylandClientAndTheSecondAsksNothingOnWaylandDesktop) {
    auto window = solidWindow("2080c0");
    {
        auto answer = answerer("share");
        Outcome outcome;
        auto stream = startStream(outcome, 120s);
        ASSERT_TRUE(outcome.started.has_value()) << "the start never completed";
        ASSERT_FALSE(outcome.started->has_value()) << (*outcome.started)->what();
        {
            std::unique_lock lock(outcome.mutex);
            outcome.changed.wait_for(lock, 60s, [&] { return outcome.centre.has_value() || outcome.stopped; });
            ASSERT_FALSE(outcome.stopped) << outcome.stopped->what();
            ASSERT_TRUE(outcome.centre.has_value()) << "no picture arrived";
            EXPECT_NEAR((*outcome.centre)[0], 0xc0, 2);
            EXPECT_NEAR((*outcome.centre)[1], 0x80, 2);
            EXPECT_NEAR((*outcome.centre)[2], 0x20, 2);
        }
        EXPECT_EQ(answer->exitStatus(30s), 0);
        stopStream(stream);
    }
    // Nobody answers now: a dialog would hold the start for minutes.
    const auto before = std::chrono::steady_clock::now();
    Outcome outcome;
    auto stream = startStream(outcome, 60s);
    ASSERT_TRUE(outcome.started.has_value()) << "the second share waited: the desktop asked again";
    ASSERT_FALSE(outcome.started->has_value()) << (*outcome.started)->what();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
    std::unique_lock lock(outcome.mutex);
    outcome.changed.wait_for(lock, 60s, [&] { return outcome.centre.has_value() || outcome.stopped; });
    ASSERT_TRUE(outcome.centre.has_value()) << "no picture arrived";
    EXPECT_NEAR((*outcome.centre)[0], 0xc0, 2);
    lock.unlock();
    stopStream(stream);
}

// The remembered choice lives in the application's state, readable by this user
// alone, so that a later run asks nothing: the file is what the next share reads,
// and a file that holds no token leaves the desktop to ask again.
TEST(DesktopPortal, TheRememberedChoiceIsKeptInTheStateForLaterRunsOnWaylandDesktop) {
    auto window = solidWindow("2080c0");
    const auto file = rememberedScreenChoiceFile();
    ASSERT_TRUE(file.has_value());
    auto share = [](bool expectDialog) {
        std::unique_ptr<Child> answer = expectDialog ? answerer("share") : nullptr;
        Outcome outcome;
        auto stream = startStream(outcome, expectDialog ? 120s : 60s);
        ASSERT_TRUE(outcome.started.has_value()) << "the start never completed";
        ASSERT_FALSE(outcome.started->has_value()) << (*outcome.started)->what();
        if (answer) {
            EXPECT_EQ(answer->exitStatus(30s), 0) << "the desktop did not ask";
        }
        stopStream(stream);
    };
    auto kept = [&] {
        struct stat info {};
        ASSERT_EQ(::stat(file->c_str(), &info), 0) << "no remembered choice at " << file->string();
        EXPECT_EQ(info.st_mode & 0777, 0600U);
        EXPECT_GT(fileSize(*file), 0);
    };
    // Whatever the tests before left, a file that holds no token makes the desktop ask.
    createDirectories(file->parent_path(), 0700);
    writeFileAtomically(*file, Bytes{'\n', 0x01, ' '}, 0600);
    share(true);
    kept();
    share(false);
    kept();
    removeItem(*file);
    share(true);
    kept();
}

// An X11 capture of XWayland's root shows only black: it fails with that cause
// rather than sending a black share.
TEST(DesktopPortal, XWaylandsBlackRootFailsWithItsCauseOnWaylandDesktop) {
    auto window = solidWindow("2080c0");
    ScopedEnvironment environment;
    environment.set("XDG_SESSION_TYPE", "x11");
    environment.set("WAYLAND_DISPLAY", nullptr);
    Outcome outcome;
    auto stream = startStream(outcome, 60s);
    ASSERT_TRUE(outcome.started.has_value());
    ASSERT_FALSE(outcome.started->has_value()) << (*outcome.started)->what();
    std::unique_lock lock(outcome.mutex);
    outcome.changed.wait_for(lock, 60s, [&] { return outcome.centre.has_value() || outcome.stopped; });
    EXPECT_FALSE(outcome.centre.has_value()) << "a black picture was delivered";
    ASSERT_TRUE(outcome.stopped.has_value());
    EXPECT_NE(std::string(outcome.stopped->what()).find("XWayland gives X11 programs no picture"), std::string::npos)
        << outcome.stopped->what();
    lock.unlock();
    stopStream(stream);
}

// Cancel in the dialog is the user's answer, told apart from input the desktop cannot give.
TEST(DesktopPortal, ARefusedRemoteControlIsNotTrustedOnWaylandDesktop) {
    auto answer = answerer("refuse");
    auto backend = makePortalInputBackend();
    EXPECT_TRUE(desktopAsksBeforeInput());
    EXPECT_EQ(backend->askForTrust(), InputTrustAnswer::refusedByUser);
    EXPECT_FALSE(backend->isTrusted());
    EXPECT_FALSE(backend->postPointer(PointerEventKind::leftDown, Point{10, 10}));
    EXPECT_EQ(answer->exitStatus(30s), 0);
}

TEST(DesktopPortal, AnAllowedRemoteControlClickLandsInTheWaylandClientOnWaylandDesktop) {
    auto window = solidWindow("30a050");
    auto answer = answerer("allow");
    auto backend = makePortalInputBackend();
    ASSERT_TRUE(backend->requestTrust());
    EXPECT_EQ(answer->exitStatus(30s), 0);
    EXPECT_TRUE(backend->isTrusted());
    // The desktop makes its virtual pointer as the session starts, and the client
    // may still be taking the screen: move until the client sees the pointer.
    std::optional<std::string> motion;
    for (int attempt = 0; attempt < 60 && !motion; ++attempt) {
        ASSERT_TRUE(backend->postPointer(PointerEventKind::moved, Point{599.0 - attempt % 2, 400}));
        motion = window->line("MOTION", 1s);
    }
    ASSERT_TRUE(motion.has_value()) << "the pointer never reached the client";
    ASSERT_TRUE(backend->postPointer(PointerEventKind::leftDown, Point{600, 400}));
    ASSERT_TRUE(backend->postPointer(PointerEventKind::leftUp, Point{600, 400}));
    backend->flush();
    const auto click = window->line("CLICK", 30s);
    ASSERT_TRUE(click.has_value()) << "the click never reached the client";
    EXPECT_EQ(*click, "CLICK 600 400");
}

// Runs after a share was remembered: this one starts with no dialog.
TEST(DesktopPortal, TheSharesCursorMetadataTellsWhereThePointerIsOnWaylandDesktop) {
    auto window = solidWindow("2080c0");
    Outcome outcome;
    auto stream = startStream(outcome, 60s);
    ASSERT_TRUE(outcome.started.has_value());
    ASSERT_FALSE(outcome.started->has_value()) << (*outcome.started)->what();
    std::mutex m;
    std::condition_variable cv;
    int moves = 0;
    PointerMotionWatcher watcher([&] {
        std::lock_guard lock(m);
        ++moves;
        cv.notify_all();
    });
    auto answer = answerer("allow");
    auto backend = makePortalInputBackend();
    ASSERT_TRUE(backend->requestTrust());
    std::optional<Point> seen;
    for (int attempt = 0; attempt < 60 && !(seen && *seen == Point{700, 300}); ++attempt) {
        ASSERT_TRUE(backend->postPointer(PointerEventKind::moved, Point{700, 300}));
        // Each report wakes the wait; the earlier position may come first.
        std::unique_lock lock(m);
        cv.wait_for(lock, 1s, [&] {
            seen = currentPointerPosition();
            return seen && *seen == Point{700, 300};
        });
    }
    ASSERT_TRUE(seen.has_value()) << "the screen cast told no pointer";
    EXPECT_EQ(*seen, (Point{700, 300}));
    {
        std::lock_guard lock(m);
        EXPECT_GT(moves, 0);
    }
    EXPECT_EQ(answer->exitStatus(30s), 0);
    stopStream(stream);
}

// Pixels near `at` that differ from a green window's colour: the pointer drawn in.
struct PointerPixels {
    std::mutex mutex;
    std::condition_variable changed;
    int pictures = 0;
    int most = 0; // the most such pixels in one picture
};

// Captures `display` until `enough` holds for what it saw, or a generous deadline;
// `nudge` moves the pointer meanwhile (the desktop draws it in once it moves).
void watchPointerPixels(const CaptureDisplay& display, bool showsCursor, Point at, PointerPixels& seen,
                        const std::function<bool(const PointerPixels&)>& enough,
                        const std::function<void(int)>& nudge) {
    CaptureStreamConfiguration configuration;
    configuration.width = int(display.bounds.size.width);
    configuration.height = int(display.bounds.size.height);
    configuration.minimumFrameInterval = 33ms;
    configuration.pixelFormat = PixelFormat::bgra;
    configuration.showsCursor = showsCursor;
    auto stream = std::make_shared<CaptureStream>(display, configuration);
    auto queue = std::make_shared<DispatchQueue>("desktop-portal-pointer-tests");
    stream->addStreamOutput(
        [&seen, at](CaptureSample sample) {
            if (sample.status != std::int64_t(CaptureFrameStatus::complete) || !sample.image) {
                return;
            }
            const PixelBuffer& image = sample.image;
            int count = 0;
            for (int y = int(at.y) - 2; y < int(at.y) + 24 && y < image.height(); ++y) {
                for (int x = int(at.x) - 2; x < int(at.x) + 24 && x < image.width(); ++x) {
                    const std::uint8_t* p = image.plane(0) + std::ptrdiff_t(y) * image.stride(0) + x * 4;
                    if (std::abs(p[0] - 0x50) > 60 || std::abs(p[1] - 0xa0) > 60 || std::abs(p[2] - 0x30) > 60) {
                        ++count;
                    }
                }
            }
            std::lock_guard lock(seen.mutex);
            ++seen.pictures;
            seen.most = std::max(seen.most, count);
            seen.changed.notify_all();
        },
        queue);
    std::optional<std::optional<CaptureError>> started;
    stream->startCapture([&](std::optional<CaptureError> error) {
        std::lock_guard lock(seen.mutex);
        started = std::move(error);
        seen.changed.notify_all();
    });
    {
        // The pointer moves a pixel to and fro meanwhile, as a peer's would.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::unique_lock lock(seen.mutex);
        for (int step = 0; std::chrono::steady_clock::now() < deadline; ++step) {
            if (seen.changed.wait_for(lock, 200ms,
                                      [&] { return started.has_value() && (*started || enough(seen)); })) {
                break;
            }
            lock.unlock();
            nudge(step);
            lock.lock();
        }
        ASSERT_TRUE(started.has_value()) << "the capture never started";
        ASSERT_FALSE(started->has_value()) << (*started)->what();
    }
    stopStream(stream);
}

// Extend's monitor is one the desktop lists, so its remote desktop dialog offers it:
// input goes to that monitor's stream, a pick of another screen is told as such,
// and a point on no picked monitor is refused rather than sent elsewhere. A share
// that asks the host to draw the pointer gets it drawn in by the desktop.
TEST(DesktopPortal, ControlOnTheAddedMonitorLandsThereOrIsRefusedOnWaylandDesktop) {
    auto monitor = DesktopVirtualMonitor::create(800, 600, 30s);
    const Rect bounds = monitor->display().bounds;
    // Control looks the shared display up in the cached list: the added monitor is there.
    const auto cached = CachedCaptureDisplays().displays();
    EXPECT_TRUE(std::any_of(cached.begin(), cached.end(), [&](const CaptureDisplay& d) {
        return d.displayID == monitor->displayID() && d.bounds == bounds;
    })) << "control would not find the added monitor";
    auto window = solidWindow("30a050", monitor->connector());
    auto backend = makePortalInputBackend();
    {
        auto answer = answerer("allow", 0); // the desktop's own monitor, listed first
        EXPECT_EQ(backend->askForTrust(bounds), InputTrustAnswer::otherScreenChosen);
        EXPECT_EQ(answer->exitStatus(30s), 0);
        EXPECT_FALSE(backend->reaches(bounds));
    }
    auto answer = answerer("allow", -1);
    ASSERT_EQ(backend->askForTrust(bounds), InputTrustAnswer::granted);
    EXPECT_EQ(answer->exitStatus(30s), 0);
    EXPECT_TRUE(backend->reaches(bounds));
    EXPECT_EQ(backend->askForTrust(bounds), InputTrustAnswer::granted) << "asked again while granted";
    EXPECT_FALSE(backend->reaches(Rect{{0, 0}, {1920, 1080}}));
    EXPECT_FALSE(backend->postPointer(PointerEventKind::leftDown, Point{600, 400}))
        << "sent to a monitor nobody picked";

    const Point target{bounds.origin.x + 300, bounds.origin.y + 200};
    std::optional<std::string> motion;
    for (int attempt = 0; attempt < 60 && !motion; ++attempt) {
        ASSERT_TRUE(backend->postPointer(PointerEventKind::moved, Point{target.x - attempt % 2, target.y}));
        motion = window->line("MOTION", 1s);
    }
    ASSERT_TRUE(motion.has_value()) << "the pointer never reached the client on the added monitor";
    // The far corner, where the peer's 1.0 lands, is the monitor's own.
    EXPECT_TRUE(backend->postPointer(PointerEventKind::moved, Point{bounds.origin.x + bounds.size.width,
                                                                     bounds.origin.y + bounds.size.height}));
    ASSERT_TRUE(backend->postPointer(PointerEventKind::leftDown, target));
    ASSERT_TRUE(backend->postPointer(PointerEventKind::leftUp, target));
    const auto click = window->line("CLICK", 30s);
    ASSERT_TRUE(click.has_value()) << "the click never reached the client";
    EXPECT_EQ(*click, "CLICK 300 200");

    const Point onMonitor{300, 200};
    const auto nudge = [&](int step) {
        (void)backend->postPointer(PointerEventKind::moved, Point{target.x + step % 2, target.y});
    };
    {
        PointerPixels drawn;
        watchPointerPixels(monitor->display(), true, onMonitor, drawn,
                           [](const PointerPixels& seen) { return seen.most >= 20; }, nudge);
        std::lock_guard lock(drawn.mutex);
        EXPECT_GE(drawn.most, 20) << "no pointer in " << drawn.pictures << " pictures";
    }
    PointerPixels plain;
    watchPointerPixels(monitor->display(), false, onMonitor, plain,
                       [](const PointerPixels& seen) { return seen.pictures >= 3; }, nudge);
    std::lock_guard lock(plain.mutex);
    EXPECT_GT(plain.pictures, 0);
    EXPECT_EQ(plain.most, 0) << "the pointer was drawn into a share that draws it itself";
}

} // namespace
} // namespace desktop_portal_tests
} // namespace quandrel::platform
