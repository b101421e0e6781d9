#include "Core/Display/VirtualDisplayExperimentalProvider.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/MutterVirtualMonitor.hpp"
#include "VirtualDisplay/QuandrelVirtualDisplay.hpp"
#include "TestSupport/FakeRandrBackend.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quandrel {
namespace virtual_display_experimental_provider_tests {
namespace {

using Error = VirtualDisplayExperimentalError;
using quandrel::testing::FakeRandrBackend;

const std::map<std::string, std::string> enabled{{"QUANDREL_MAC_VIRTUAL_DISPLAY_EXPERIMENTAL", "1"}};

VirtualDisplayConfiguration extendConfiguration(std::string name = "Quandrel Extend") {
    return VirtualDisplayConfiguration{std::move(name), 1920, 1080, 60, 508, 286, false};
}

template <class F> Error thrown(F&& f) {
    try {
        f();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "nothing thrown";
    return Error::unsupportedPlatform();
}

// Puts a fake server behind the virtual-display layer for one test.
class ScopedFakeServer {
public:
    ScopedFakeServer() {
        previous_ = virtualdisplay::replaceBackendFactory([backend = backend] { return backend; });
    }
    ~ScopedFakeServer() { virtualdisplay::replaceBackendFactory(previous_); }

    std::shared_ptr<FakeRandrBackend> backend = std::make_shared<FakeRandrBackend>();

private:
    virtualdisplay::BackendFactory previous_;
};

TEST(VirtualDisplayExperimentalFeature, OnlyExactlyOneOpensTheGate) {
    const std::string key(VirtualDisplayExperimentalFeature::environmentKey);
    EXPECT_TRUE(VirtualDisplayExperimentalFeature::isEnabled({{key, "1"}}));
    for (const char* value : {"true", "1 ", " 1", "", "0", "yes"}) {
        EXPECT_FALSE(VirtualDisplayExperimentalFeature::isEnabled({{key, value}})) << value;
    }
    EXPECT_FALSE(VirtualDisplayExperimentalFeature::isEnabled({}));
}

TEST(VirtualDisplayExperimentalProvider, ConfigurationIsCheckedInOrderBeforeTheTimeoutAndTheGate) {
    VirtualDisplayExperimentalProvider provider({}); // gate closed: configuration errors still come first
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        VirtualDisplayConfiguration configuration;
        const char* message;
    };
    for (const Case& c : {
             Case{{" \n\t ", 0, 0, 0, 0, 0, false}, "name must not be empty"},
             Case{{"A", 0, 1080, nan, 1, 1, false}, "width and height must be positive"},
             Case{{"A", 1920, 1080, 0, 1, 1, false}, "refresh rate must be positive and finite"},
             Case{{"A", 1920, 1080, nan, 1, 1, false}, "refresh rate must be positive and finite"},
             Case{{"A", 1920, 1080, -infinity, 1, 1, false}, "refresh rate must be positive and finite"},
             Case{{"A", 1920, 1080, 60, infinity, 1, false},
                  "physical dimensions must be positive and finite"},
             Case{{"A", 1920, 1080, 60, 1, 0, false}, "physical dimensions must be positive and finite"},
         }) {
        Error error = thrown([&] { provider.create(c.configuration, 5); });
        EXPECT_EQ(error, Error::invalidConfiguration(c.message));
        EXPECT_EQ(error.what(), "Invalid virtual display configuration: " + std::string(c.message));
    }
    // A subnormal refresh rate passes the check; the closed gate stops it next.
    VirtualDisplayConfiguration subnormal = extendConfiguration();
    subnormal.refreshRate = std::numeric_limits<double>::denorm_min();
    EXPECT_EQ(thrown([&] { provider.create(subnormal, 5); }), Error::featureDisabled());
    EXPECT_EQ(thrown([&] { provider.create(extendConfiguration(), 0); }),
              Error::invalidConfiguration("appearance timeout must be positive"));
    EXPECT_EQ(thrown([&] { provider.create(extendConfiguration(), nan); }),
              Error::invalidConfiguration("appearance timeout must be positive"));
}

TEST(VirtualDisplayExperimentalProvider, GateBeforeRuntimeThenTheServersMissingMembers) {
    ScopedFakeServer server;
    server.backend->versionValue = {0, 0};
    const std::string key(VirtualDisplayExperimentalFeature::environmentKey);
    for (const char* value : {"true", "1 "}) {
        VirtualDisplayExperimentalProvider provider({{key, value}});
        Error error = thrown([&] { provider.create(extendConfiguration(), 5); });
        EXPECT_EQ(error, Error::featureDisabled());
        EXPECT_STREQ(
            error.what(),
            "Set QUANDREL_MAC_VIRTUAL_DISPLAY_EXPERIMENTAL=1 to enable live virtual display creation.");
    }
    VirtualDisplayExperimentalProvider provider(enabled);
    Error error = thrown([&] { provider.create(extendConfiguration(), 5); });
    EXPECT_EQ(error, Error::runtimeUnavailable({"RANDR"}));
    EXPECT_STREQ(error.what(), "This desktop lacks what virtual displays need: RANDR.");

    server.backend->versionValue = {1, 4};
    EXPECT_EQ(VirtualDisplayExperimentalProvider::probe(enabled).missingRuntimeMembers,
              std::vector<std::string>{"RANDR.SetMonitor"});
    virtualdisplay::replaceBackendFactory([]() -> std::shared_ptr<platform::RandrBackend> {
        throw platform::CaptureError::noDisplayServer("DISPLAY is unset");
    });
    VirtualDisplayRuntimeProbe probe = VirtualDisplayExperimentalProvider::probe(enabled);
    EXPECT_EQ(probe.missingRuntimeMembers, std::vector<std::string>{"X11"});
    EXPECT_TRUE(probe.featureEnabled);
    EXPECT_FALSE(probe.readyForLiveCreation());
    EXPECT_EQ(thrown([] { VirtualDisplayExperimentalProvider::onlineDisplayIDs(); }),
              Error::creationFailed("No X11 display server is reachable: DISPLAY is unset"));
}

// On a Wayland desktop a RandR monitor of XWayland's would show nothing: without a
// desktop that adds a monitor itself (none runs here), no Extend.
TEST(VirtualDisplayExperimentalProvider, AWaylandSessionCannotAddADisplay) {
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}) {
        auto environment = enabled;
        environment[key] = value;
        const VirtualDisplayRuntimeProbe probe = VirtualDisplayExperimentalProvider::probe(environment);
        EXPECT_EQ(probe.missingRuntimeMembers, std::vector<std::string>{"a display added by the Wayland desktop"})
            << key;
        EXPECT_FALSE(probe.readyForLiveCreation()) << key;
        VirtualDisplayExperimentalProvider provider(environment);
        EXPECT_EQ(thrown([&] { provider.create(extendConfiguration(), 5); }),
                  Error::runtimeUnavailable({"a display added by the Wayland desktop"}));
    }
}

TEST(VirtualDisplayExperimentalProvider, DestroyRefusesBadTimeoutsAndUnknownIds) {
    VirtualDisplayExperimentalProvider provider(enabled);
    platform::Uuid id = *platform::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(thrown([&] { provider.destroy(id, 0); }),
              Error::invalidConfiguration("disappearance timeout must be positive"));
    EXPECT_STREQ(thrown([&] { provider.destroy(id, 1); }).what(),
                 "No owned virtual display exists for E621E1F8-C36C-495A-93FC-0C247A3E6E5F.");
    EXPECT_EQ(thrown([&] { provider.destroyAll(-1); }),
              Error::invalidConfiguration("disappearance timeout must be positive"));
    provider.destroyAll(1); // nothing registered: returns at once
    EXPECT_TRUE(provider.list().empty());
}

TEST(VirtualDisplayExperimentalProvider, ADisplayThatNeverShowsIsDestroyedAndNotRegistered) {
    ScopedFakeServer server;
    server.backend->swallowSetMonitor = true;
    VirtualDisplayExperimentalProvider provider(enabled);
    Error error = thrown([&] { provider.create(extendConfiguration(), 0.1); });
    EXPECT_EQ(error.kind, Error::Case::displayDidNotAppear);
    EXPECT_EQ(std::string(error.what()), "Virtual display " + std::to_string(error.displayID) +
                                             " did not appear among the desktop's monitors before the deadline.");
    EXPECT_EQ(server.backend->callCount("deleteMonitor " + std::to_string(error.displayID)), 1u);
    EXPECT_TRUE(provider.list().empty());
}

TEST(VirtualDisplayExperimentalProvider, DestroyAllReleasesEveryDisplayAndKeepsOnlyTheOneThatStays) {
    ScopedFakeServer server;
    VirtualDisplayExperimentalProvider provider(enabled);
    VirtualDisplayHandle first = provider.create(extendConfiguration("First"), 1);
    // The own-display check would refuse a second while the first is listed.
    server.backend->hidden.insert(first.displayID);
    VirtualDisplayHandle second = provider.create(extendConfiguration("Second"), 1);
    server.backend->hidden.clear();
    ASSERT_EQ(provider.list().size(), 2u);
    EXPECT_LT(provider.list()[0].id.uppercaseString(), provider.list()[1].id.uppercaseString());

    server.backend->stuck.insert(second.displayID);
    EXPECT_EQ(thrown([&] { provider.destroyAll(0.1); }), Error::displayDidNotDisappear(second.displayID));
    EXPECT_EQ(provider.list(), std::vector<VirtualDisplayHandle>{second});

    // A second try waits again without releasing the display twice.
    EXPECT_EQ(thrown([&] { provider.destroy(second.id, 0.1); }),
              Error::displayDidNotDisappear(second.displayID));
    EXPECT_EQ(server.backend->callCount("deleteMonitor " + std::to_string(second.displayID)), 1u);
    server.backend->stuck.clear();
    server.backend->deleteMonitor(second.displayID);
    provider.destroy(second.id, 0.1);
    EXPECT_TRUE(provider.list().empty());
}

TEST(VirtualDisplayExperimentalProvider, CaptureLookupTellsAMissingPermissionFromAFailure) {
    testing::ScopedEnvironment environment;
    environment.set("DISPLAY", nullptr);
    environment.set("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_EQ(thrown([] { VirtualDisplayExperimentalProvider::captureDisplaysContain(7, 5); }),
              Error::screenCaptureDiscoveryPermissionDenied());
    environment.set("WAYLAND_DISPLAY", nullptr);
    environment.set("DISPLAY", ":4093");
    Error error = thrown([] { VirtualDisplayExperimentalProvider::captureDisplaysContain(7, 5); });
    EXPECT_EQ(error.kind, Error::Case::screenCaptureDiscoveryFailed);
    EXPECT_EQ(std::string(error.what()).rfind("Listing the X server's displays failed: No X11 display server", 0),
              0u)
        << error.what();
}

// ---- Against a real X server (scripts/run-with-xvfb, 3840x1080 with "Main" at the left) ----

std::string command(const std::string& line) {
    return quandrel::testing::runCommand(line + " 2>&1");
}

TEST(VirtualDisplayExperimentalProviderOnX11, CreateShowsAMonitorBesideMainAndDestroyRemovesIt) {
    VirtualDisplayExperimentalProvider provider(enabled);
    EXPECT_TRUE(VirtualDisplayExperimentalProvider::probe(enabled).readyForLiveCreation());
    VirtualDisplayHandle handle = provider.create(extendConfiguration("  Quandrel Extend"), 5);
    EXPECT_EQ(handle.name, "  Quandrel Extend");
    EXPECT_NE(handle.displayID, 0u);
    std::string monitors = command("xrandr --listmonitors");
    EXPECT_NE(monitors.find("Monitors: 2"), std::string::npos) << monitors;
    EXPECT_NE(monitors.find("  Quandrel Extend#4B51-0001-"), std::string::npos) << monitors;
    EXPECT_NE(monitors.find("1920/508x1080/286+1920+0"), std::string::npos) << monitors;
    EXPECT_EQ(VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs(),
              std::vector<std::uint32_t>{handle.displayID});
    EXPECT_TRUE(VirtualDisplayExperimentalProvider::captureDisplaysContain(handle.displayID, 5));

    // One own display at a time, whichever provider asks.
    VirtualDisplayExperimentalProvider other(enabled);
    Error error = thrown([&] { other.create(extendConfiguration(), 5); });
    EXPECT_EQ(error, Error::existingQuandrelDisplays({handle.displayID}));
    EXPECT_EQ(thrown([&] { provider.create(extendConfiguration(), 5); }), error);

    provider.destroy(handle.id, 5);
    EXPECT_NE(command("xrandr --listmonitors").find("Monitors: 1"), std::string::npos);
    EXPECT_TRUE(provider.list().empty());
    EXPECT_FALSE(VirtualDisplayExperimentalProvider::captureDisplaysContain(handle.displayID, 5));
}

TEST(VirtualDisplayExperimentalProviderOnX11, AMonitorLeftByAGoneProcessIsClearedByTheNextCreate) {
    // A process id above the kernel's limit never runs.
    std::string stale = "Crashed#4B51-0001-77-4194999.12345";
    ASSERT_EQ(command("xrandr --setmonitor '" + stale + "' 1920/508x1080/286+1920+0 none"), "");
    ASSERT_EQ(VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs().size(), 1u);
    VirtualDisplayExperimentalProvider provider(enabled);
    VirtualDisplayHandle handle = provider.create(extendConfiguration(), 5);
    std::string monitors = command("xrandr --listmonitors");
    EXPECT_EQ(monitors.find("Crashed"), std::string::npos) << monitors;
    EXPECT_EQ(VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs(),
              std::vector<std::uint32_t>{handle.displayID});
    provider.destroyAll(5);
}

// What `kill -KILL` of an application during Extend leaves: its monitor, with no
// owner to remove it. The sweep a start makes removes it and nothing else; a live
// owner's monitor stays.
TEST(VirtualDisplayExperimentalProviderOnX11, TheSweepRemovesAKilledOwnersMonitorAndKeepsALiveOnes) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::uint32_t id = 0;
        void* display =
            QVMacVirtualDisplayCreate("Killed", 1024, 768, false, 5, &id, 60, 270, 200, nullptr, 0);
        const char answer = display != nullptr ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char answer = 0;
    pollfd wait{ready[0], POLLIN, 0};
    if (::poll(&wait, 1, 120'000) == 1) {
        (void)!::read(ready[0], &answer, 1);
    }
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(answer, 'y');
    // Beside it, one whose owner (this process) runs.
    const std::string live = "Live" + virtualdisplay::markText(virtualdisplay::currentProcessMark(3));
    struct Cleanup {
        std::string name;
        ~Cleanup() { command("xrandr --delmonitor '" + name + "'"); }
    } cleanup{live};
    ASSERT_EQ(command("xrandr --setmonitor '" + live + "' 800/200x600/150+3000+0 none"), "");
    std::string monitors = command("xrandr --listmonitors");
    ASSERT_NE(monitors.find("Killed#4B51-0001-5-"), std::string::npos) << monitors;

    std::vector<std::string> seen;
    const auto removed = VirtualDisplayExperimentalProvider::removeStaleQuandrelDisplays(
        [&seen](const platform::RandrMonitor& monitor) { seen.push_back(monitor.name); });
    monitors = command("xrandr --listmonitors");
    EXPECT_EQ(monitors.find("Killed"), std::string::npos) << monitors;
    EXPECT_NE(monitors.find(live), std::string::npos) << monitors;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front().rfind("Killed#4B51-0001-5-", 0), 0u);
    EXPECT_EQ(removed.size(), 1u);
    EXPECT_TRUE(VirtualDisplayExperimentalProvider::removeStaleQuandrelDisplays().empty());
}

// A crashed run that grew the framebuffer: the sweep gives back what it grew, as its stop would.
TEST(VirtualDisplayExperimentalProvider, TheSweepShrinksWhatACrashedRunGrew) {
    ScopedFakeServer server;
    platform::RandrMonitor stale;
    stale.name = "Crashed#4B51-0001-77-4194999.12345~1920x1080";
    stale.nameAtom = server.backend->internAtom(stale.name);
    stale.x = 1920;
    stale.width = 1920;
    stale.height = 1080;
    server.backend->monitorList.push_back(stale);
    server.backend->size = {3840, 1080, 1016, 286};
    EXPECT_EQ(VirtualDisplayExperimentalProvider::removeStaleQuandrelDisplays(),
              std::vector<std::uint32_t>{stale.nameAtom});
    EXPECT_EQ(server.backend->monitorList.size(), 1u);
    EXPECT_EQ(server.backend->size.width, 1920u);
    EXPECT_EQ(server.backend->size.widthMillimeters, 508u);
    // Without the size in its mark (an older run's), the framebuffer stays as it is.
    stale.name = "Crashed#4B51-0001-78-4194999.12345";
    stale.nameAtom = server.backend->internAtom(stale.name);
    server.backend->monitorList.push_back(stale);
    server.backend->size = {3840, 1080, 1016, 286};
    EXPECT_EQ(VirtualDisplayExperimentalProvider::removeStaleQuandrelDisplays().size(), 1u);
    EXPECT_EQ(server.backend->size.width, 3840u);
}

TEST(VirtualDisplayExperimentalProviderOnSmallX11, AFramebufferThatCannotGrowRefusesTheDisplay) {
    VirtualDisplayExperimentalProvider provider(enabled);
    EXPECT_EQ(thrown([&] { provider.create(extendConfiguration(), 5); }),
              Error::creationFailed("the screen cannot grow to 3840x1080 (at most 1920x1080)"));
    EXPECT_TRUE(VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs().empty());
}

// Runs in scripts/run-with-wayland-desktop: the desktop (mutter) adds the monitor,
// capture lists it, and destroying it removes it from the desktop's own list.
TEST(VirtualDisplayExperimentalProvider, ExtendAddsAndRemovesTheDesktopsMonitorOnWaylandDesktop) {
    auto environment = enabled;
    environment["WAYLAND_DISPLAY"] = "wayland-0";
    const VirtualDisplayRuntimeProbe probe = VirtualDisplayExperimentalProvider::probe(environment);
    EXPECT_TRUE(probe.missingRuntimeMembers.empty());
    ASSERT_TRUE(probe.readyForLiveCreation());

    const std::size_t monitorsBefore = platform::desktopMonitors().size();
    VirtualDisplayExperimentalProvider provider(environment);
    const VirtualDisplayHandle handle = provider.create({"Quandrel Extend", 1280, 720, 60, 338, 190, false}, 30);
    EXPECT_EQ(handle.width, 1280u);
    EXPECT_EQ(platform::desktopMonitors().size(), monitorsBefore + 1);
    EXPECT_TRUE(VirtualDisplayExperimentalProvider::captureDisplaysContain(handle.displayID, 10));
    EXPECT_EQ(VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs(),
              std::vector<std::uint32_t>{handle.displayID});
    // One Extend at a time, and the desktop's own monitors are nothing to sweep.
    EXPECT_EQ(thrown([&] { provider.create(extendConfiguration(), 30); }),
              Error::existingQuandrelDisplays({handle.displayID}));
    EXPECT_TRUE(VirtualDisplayExperimentalProvider::removeStaleQuandrelDisplays().empty());

    provider.destroy(handle.id, 30);
    EXPECT_TRUE(provider.list().empty());
    EXPECT_EQ(platform::desktopMonitors().size(), monitorsBefore);
    EXPECT_FALSE(VirtualDisplayExperimentalProvider::captureDisplaysContain(handle.displayID, 10));
    EXPECT_TRUE(VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs().empty());
}

} // namespace
} // namespace virtual_display_experimental_provider_tests
} // namespace quandrel
