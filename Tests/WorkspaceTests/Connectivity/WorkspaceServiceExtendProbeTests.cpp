#include "Workspace/Screen/Screen.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quandrel::testing {
namespace workspace_service_extend_probe_tests {
namespace {

using Mode = ScreenMode;

// The environment the application hands its service: the virtual-display switch on.
WorkspaceService::Environment applicationEnvironment() {
    return CommercialRuntimeEnvironment::resolved({});
}

// Takes DISPLAY away for the test's length, so no X server is reachable.
class WithoutDisplay {
public:
    WithoutDisplay() {
        if (const char* value = std::getenv("DISPLAY")) {
            saved_ = value;
        }
        ::unsetenv("DISPLAY");
    }
    ~WithoutDisplay() {
        if (saved_) {
            ::setenv("DISPLAY", saved_->c_str(), 1);
        }
    }
    WithoutDisplay(const WithoutDisplay&) = delete;
    WithoutDisplay& operator=(const WithoutDisplay&) = delete;

private:
    std::optional<std::string> saved_;
};

class ServiceExtendProbe : public WorkspaceServiceFixture {};

TEST_F(ServiceExtendProbe, WithoutAnXServerOnlyMirrorIsOffered) {
    const WithoutDisplay noDisplay;
    makeService("mac-local", applicationEnvironment());
    EXPECT_EQ(service->availableScreenModes(), std::vector<Mode>{Mode::mirror});
    EXPECT_EQ(service->screenExtendSupport(), ExtendSupport::desktopCannotAddDisplay);
    const auto snapshot = service->screenCoordinator().snapshot();
    EXPECT_EQ(snapshot.preferences.mode(), Mode::mirror);
    EXPECT_FALSE(snapshot.preferences.resolution());
}

// A Wayland session whose desktop offers no screen cast of its own to add a monitor
// with (none runs on this test's session bus): the desktop is named as the cause.
TEST_F(ServiceExtendProbe, AWaylandDesktopThatCannotAddAMonitorIsNamedAsTheCause) {
    auto environment = applicationEnvironment();
    environment["XDG_SESSION_TYPE"] = "wayland";
    makeService("mac-local", environment);
    EXPECT_EQ(service->availableScreenModes(), std::vector<Mode>{Mode::mirror});
    EXPECT_EQ(service->screenExtendSupport(), ExtendSupport::desktopCannotAddDisplay);
}

// Against scripts/run-with-xvfb: 3840 x 1080 with "Main" at the origin.
TEST_F(ServiceExtendProbe, OnX11ANewServiceOffersExtendAt1920By1080) {
    makeService("mac-local", applicationEnvironment());
    EXPECT_EQ(service->availableScreenModes(), (std::vector<Mode>{Mode::mirror, Mode::extend}));
    EXPECT_EQ(service->screenExtendSupport(), ExtendSupport::available);
    const auto snapshot = service->screenCoordinator().snapshot();
    EXPECT_EQ(snapshot.preferences.mode(), Mode::extend);
    EXPECT_EQ(snapshot.preferences.resolution(), (ScreenResolution{1920, 1080}));
}

TEST_F(ServiceExtendProbe, OnX11TheSwitchTurnedOffInTheEnvironmentKeepsExtendAway) {
    makeService("mac-local", CommercialRuntimeEnvironment::resolved(
                                 {{std::string(VirtualDisplayExperimentalFeature::environmentKey), "0"}}));
    EXPECT_EQ(service->availableScreenModes(), std::vector<Mode>{Mode::mirror});
    // A switch turned off is no fault of the desktop's: the card says nothing about it.
    EXPECT_EQ(service->screenExtendSupport(), ExtendSupport::switchedOff);
}

} // namespace
} // namespace workspace_service_extend_probe_tests
} // namespace quandrel::testing
