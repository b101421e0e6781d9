// The host screen runtime: its answers and refusals here, its starts and stops
// through the real display host in the veth namespace under Xvfb.

#include "Workspace/Screen/HostScreenRuntime.hpp"

#include "Platform/DesktopWindows/DesktopWindows.hpp"
#include "WorkspaceTests/ScreenTestSupport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"
#include "TestSupport/X11Painter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace quandrel {

struct HostScreenRuntimeTestAccess {
    // Stands in for a start the host never made.
    static void setStart(HostScreenRuntime& runtime, VirtualDisplayHandle display) {
        std::lock_guard guard(runtime.lock_);
        VirtualDisplayStreamHostStartResult start;
        start.display = display;
        runtime.current_ = start;
    }
    // The runtime forgets its start while the host still serves it (orphaned media).
    static void forget(HostScreenRuntime& runtime) {
        std::lock_guard guard(runtime.lock_);
        runtime.current_.reset();
    }
    static VirtualDisplayStreamHost& host(HostScreenRuntime& runtime) { return *runtime.host_; }
};

namespace {

using Access = HostScreenRuntimeTestAccess;
using HostError = VirtualDisplayStreamHostError;
using Mode = ScreenMode;
using Phase = DisplayStreamOperationPhase;

constexpr const char* hostAddress = "198.18.0.1";

ScreenStartReservation reservation(ScreenPreferences preferences,
                                             WorkspaceLease lease = testing::screenLease()) {
    return ScreenStartReservation{"screen-reservation-1", std::move(lease), std::move(preferences)};
}

ScreenPreferences mirror60() {
    return ScreenPreferences(Mode::mirror, std::nullopt, 60);
}

TEST(HostScreenRuntime, AnswersForTheRunningStartOnly) {
    HostScreenRuntime runtime({});
    EXPECT_EQ(runtime.currentDisplayID(), std::nullopt);
    EXPECT_EQ(runtime.currentSourceDimensions(), std::nullopt);
    VirtualDisplayHandle display;
    display.displayID = 7;
    display.width = 1280;
    display.height = 720;
    Access::setStart(runtime, display);
    EXPECT_EQ(runtime.currentDisplayID(), 7u);
    EXPECT_EQ(runtime.currentSourceDimensions(), (std::pair<std::int64_t, std::int64_t>(1280, 720)));
    // The host knows no such operation and has no earlier failure: its error passes
    // unchanged and the start stays for a later try.
    EXPECT_EQ(testing::thrownError<DisplayStreamOperationOwnerError>([&] { runtime.stop("user_stop"); }),
              DisplayStreamOperationOwnerError::noCurrentOperation());
    EXPECT_EQ(runtime.currentDisplayID(), 7u);
}

TEST(HostScreenRuntime, VirtualDisplayConfigurationFollowsThePreferences) {
    const auto mirror = HostScreenRuntime::virtualDisplayConfiguration(mirror60());
    EXPECT_EQ(mirror,
              (VirtualDisplayConfiguration{"Zorvalis Workspace", 1920, 1080, 60, 344, 194, false}));
    const auto extend = HostScreenRuntime::virtualDisplayConfiguration(
        ScreenPreferences(Mode::extend, ScreenResolution{1280, 720}, 30));
    EXPECT_EQ(extend, (VirtualDisplayConfiguration{"Zorvalis Workspace", 1280, 720, 30, 344, 194, false}));
}

TEST(HostScreenRuntime, ALeaseWithoutSessionIsRefusedBeforeTheHostIsTouched) {
    HostScreenRuntime runtime({});
    auto lease = testing::screenLease();
    lease.sessionID.reset();
    EXPECT_EQ(testing::wireErrorOf([&] {
                  runtime.start(reservation(mirror60(), lease), hostAddress, hostAddress, false,
                                std::nullopt);
              }),
              WorkspaceWireError::malformed("Screen requires an active session."));
    EXPECT_EQ(Access::host(runtime).snapshot().phase, Phase::idle);
    EXPECT_EQ(runtime.currentDisplayID(), std::nullopt);
}

void requireNamespace() {
    const char* netns = std::getenv("QUANDREL_TEST_NETNS");
    ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth")
        << "run through scripts/run-in-veth-netns (ctest label netns)";
}

template <typename Predicate> bool eventually(Predicate done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The host starts its capture on a pool thread after start returns; a test that
// ends before that task does leaves it running into the process's exit.
void waitUntilCapturing(HostScreenRuntime& runtime) {
    EXPECT_TRUE(eventually(
        [&] {
            const auto telemetry = runtime.telemetry();
            return telemetry && telemetry->receivedCaptureCallbackCount > 0;
        },
        10));
}

// What every offer of the runtime carries whatever the mode.
void expectOfferOfTheStart(const ScreenOfferFrame& offer, HostScreenRuntime& runtime) {
    const auto start = runtime.current();
    ASSERT_TRUE(start);
    EXPECT_EQ(offer.type, "workspace.screen.offer");
    EXPECT_EQ(offer.requestID, "request-1");
    EXPECT_EQ(offer.hostDeviceID, "mac-host");
    EXPECT_EQ(offer.clientDeviceID, "phone-client");
    EXPECT_EQ(offer.sessionID, "session-1");
    EXPECT_EQ(offer.streamID, start->operation.streamID);
    EXPECT_EQ(offer.mediaHost, hostAddress);
    EXPECT_GT(offer.mediaPort, 0);
    EXPECT_EQ(offer.mediaPort, start->port);
    EXPECT_EQ(offer.codec, "video/h264-annexb");
    EXPECT_EQ(offer.transport, "tcp.length-prefixed-binary-display-stream");
    // The peer is admitted in advance, from its workspace address only.
    EXPECT_EQ(start->operation.receiverDeviceID, "phone-client");
    EXPECT_EQ(start->operation.requestID, "request-1");
    EXPECT_EQ(start->operation.sessionID, "session-1");
    EXPECT_EQ(runtime.currentDisplayID(), start->display.displayID);
}

TEST(HostScreenRuntimeInVethNamespace, MirrorAt60OffersThePrimaryDisplayAndAnOverrideKeepsItsId) {
    requireNamespace();
    HostScreenRuntime runtime({});
    const auto offer = runtime.start(reservation(mirror60()), hostAddress, hostAddress, true, std::nullopt);
    expectOfferOfTheStart(offer, runtime);
    waitUntilCapturing(runtime);
    const auto start = runtime.current().value();
    EXPECT_EQ(start.mode, DisplayStreamHostMode::mirrorCapturePreview);
    // The 1920 x 1080 base matched to the test server's 1920 x 1080 main monitor.
    EXPECT_EQ(runtime.currentSourceDimensions(), (std::pair<std::int64_t, std::int64_t>(1920, 1080)));
    EXPECT_EQ(start.display.refreshRate, 60);
    EXPECT_EQ(offer.screenOperationID, start.operation.displayOperationID());
    EXPECT_EQ(offer.connectionInstanceID, "connection-1");
    EXPECT_EQ(offer.mode, "mirror");
    EXPECT_EQ(offer.route, "capture_primary");
    EXPECT_EQ(offer.sourceWidth, std::nullopt);
    EXPECT_EQ(offer.sourceHeight, std::nullopt);
    EXPECT_EQ(offer.targetFPS, 60);
    EXPECT_EQ(offer.placement, ScreenRelativePlacement::overlap);
    ASSERT_TRUE(offer.displayBounds);
    EXPECT_EQ(offer.displayBounds, offer.primaryDisplayBounds);
    EXPECT_TRUE(offer.topologyGeneration);
    EXPECT_NO_THROW(ScreenWireValidator::validateOffer(offer, testing::screenLease()));

    // A resumed viewer: the same screen operation, a new stream.
    runtime.stop("viewer_suspended");
    EXPECT_EQ(runtime.currentDisplayID(), std::nullopt);
    const auto resumed =
        runtime.start(reservation(mirror60()), hostAddress, hostAddress, true, offer.screenOperationID);
    expectOfferOfTheStart(resumed, runtime);
    waitUntilCapturing(runtime);
    EXPECT_EQ(resumed.screenOperationID, offer.screenOperationID);
    EXPECT_NE(resumed.streamID, offer.streamID);
    EXPECT_NE(resumed.mediaPort, 0);

    runtime.stop("user_stop");
    EXPECT_EQ(runtime.currentDisplayID(), std::nullopt);
    EXPECT_EQ(runtime.telemetry(), std::nullopt);
    EXPECT_EQ(Access::host(runtime).snapshot().phase, Phase::stopped);
    EXPECT_EQ(Access::host(runtime).snapshot().stopReason, "user_stop");
}

TEST(HostScreenRuntimeInVethNamespace, Extend1280x720At30OffersTheWorkspaceDisplay) {
    requireNamespace();
    HostScreenRuntime runtime(
        std::map<std::string, std::string>{{"QUANDREL_MAC_VIRTUAL_DISPLAY_EXPERIMENTAL", "1"}});
    auto lease = testing::screenLease();
    lease.connectionInstanceID.reset();
    const auto offer = runtime.start(
        reservation(ScreenPreferences(Mode::extend, ScreenResolution{1280, 720}, 30),
                    lease),
        hostAddress, hostAddress, false, std::nullopt);
    expectOfferOfTheStart(offer, runtime);
    waitUntilCapturing(runtime);
    const auto start = runtime.current().value();
    EXPECT_EQ(start.mode, DisplayStreamHostMode::extendedScreen);
    EXPECT_EQ(start.display.name, "Zorvalis Workspace");
    EXPECT_EQ(start.display.refreshRate, 30);
    EXPECT_EQ(VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs(),
              std::vector<std::uint32_t>{start.display.displayID});
    EXPECT_EQ(runtime.currentSourceDimensions(), (std::pair<std::int64_t, std::int64_t>(1280, 720)));
    EXPECT_EQ(offer.connectionInstanceID, "");
    EXPECT_EQ(offer.mode, "extend");
    EXPECT_EQ(offer.route, "idd_virtual_display");
    EXPECT_EQ(offer.sourceWidth, 1280);
    EXPECT_EQ(offer.sourceHeight, 720);
    EXPECT_EQ(offer.targetFPS, 30);
    // The virtual monitor lies right of the 1920-wide main one.
    EXPECT_EQ(offer.placement, ScreenRelativePlacement::right);
    ASSERT_TRUE(offer.displayBounds);
    EXPECT_NE(offer.displayBounds, offer.primaryDisplayBounds);

    // Another application's 400 px window on the added display comes back whole on Stop.
    testing::X11Painter painter;
    const std::string x = std::to_string(static_cast<int>(offer.displayBounds->x) + 300);
    const auto window =
        std::stoul(painter.command("toplevel " + x + " 100 400 300 3366aa Editor normal - Stranded"));
    ASSERT_TRUE(eventually(
        [&] {
            const auto list = platform::x11WindowSystem()->onScreenWindows();
            return list && std::any_of(list->begin(), list->end(),
                                       [&](const auto& entry) { return entry.windowID == window; });
        },
        10));

    runtime.stop("user_stop");
    EXPECT_EQ(runtime.currentDisplayID(), std::nullopt);
    EXPECT_TRUE(VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs().empty());
    const std::string geometry = testing::runCommand("xdotool getwindowgeometry " + std::to_string(window));
    int left = -1, top = -1, width = 0, height = 0;
    const auto position = geometry.find("Position: ");
    const auto size = geometry.find("Geometry: ");
    ASSERT_NE(position, std::string::npos) << geometry;
    ASSERT_NE(size, std::string::npos) << geometry;
    std::sscanf(geometry.c_str() + position, "Position: %d,%d", &left, &top);
    std::sscanf(geometry.c_str() + size, "Geometry: %dx%d", &width, &height);
    EXPECT_EQ(width, 400) << geometry;
    EXPECT_GE(left, 0) << geometry;
    EXPECT_GE(top, 0) << geometry;
    EXPECT_LE(left + width, static_cast<int>(offer.primaryDisplayBounds->width)) << geometry;
    EXPECT_LE(top + height, static_cast<int>(offer.primaryDisplayBounds->height)) << geometry;
}

// A 1920 x 1080 server whose largest size is its size (scripts/run-with-xvfb --size 1920x1080):
// Extend is refused with the cause the user is then told, before any listener exists.
TEST(HostScreenRuntimeOnAFixedSizeScreen, ExtendIsRefusedBecauseTheScreenCannotGrow) {
    HostScreenRuntime runtime(
        std::map<std::string, std::string>{{"QUANDREL_MAC_VIRTUAL_DISPLAY_EXPERIMENTAL", "1"}});
    std::string message;
    try {
        runtime.start(
            reservation(ScreenPreferences(Mode::extend, ScreenResolution{1920, 1080}, 30)),
            "127.0.0.1", "127.0.0.1", false, std::nullopt);
        ADD_FAILURE() << "Extend started on a screen that cannot grow";
    } catch (const std::exception& error) {
        message = error.what();
    }
    EXPECT_NE(message.find("the screen cannot grow to 3840x1080 (at most 1920x1080)"), std::string::npos)
        << message;
    EXPECT_EQ(ScreenOrdinaryCopy::classify(message), ScreenFailureReason::extendScreenCannotGrow);
    EXPECT_EQ(runtime.currentDisplayID(), std::nullopt);
    EXPECT_TRUE(VirtualDisplayExperimentalProvider::onlineQuandrelDisplayIDs().empty());
    // The screen kept its size.
    EXPECT_NE(testing::runCommand("xrandr").find("current 1920 x 1080"), std::string::npos);
    runtime.stop("user_stop");
}

TEST(HostScreenRuntimeInVethNamespace, StopWithNothingRunningShutsTheHostDownAsUserStop) {
    requireNamespace();
    HostScreenRuntime runtime({});
    runtime.stop("peer_left"); // an idle host: nothing to do, nothing thrown
    runtime.start(reservation(mirror60()), hostAddress, hostAddress, false, std::nullopt);
    waitUntilCapturing(runtime);
    Access::forget(runtime);
    runtime.stop("peer_left");
    const auto snapshot = Access::host(runtime).snapshot();
    EXPECT_EQ(snapshot.phase, Phase::stopped);
    EXPECT_EQ(snapshot.stopReason, "user_stop");
    EXPECT_EQ(runtime.telemetry(), std::nullopt);
}

TEST(HostScreenRuntimeInVethNamespace, AFailedStopKeepsTheDisplayAndNamesTheEarlierFailure) {
    requireNamespace();
    HostScreenRuntime runtime({});
    runtime.start(reservation(mirror60()), hostAddress, hostAddress, false, std::nullopt);
    const auto displayID = runtime.currentDisplayID();
    ASSERT_TRUE(displayID);
    waitUntilCapturing(runtime);

    // Behind the runtime's back the host's media is replaced by an operation whose
    // capture fails after its start (an output size the encoder refuses).
    VirtualDisplayStreamHost& host = Access::host(runtime);
    host.shutdown("user_stop");
    host.start("session-1", "mac-host", hostAddress, 0, DisplayStreamHostMode::signatureRegionCapture,
               HostScreenRuntime::virtualDisplayConfiguration(mirror60()), 30,
               DisplayCaptureRegion(*displayID, {{0, 0}, {400, 300}}, 40000, 40000), 10,
               DisplayPreapprovedReceiver{"phone-client", "request-1", false, hostAddress}, false,
               std::nullopt);
    // Its failed capture start releases its resources last.
    EXPECT_TRUE(eventually([&] { return host.snapshot().phase == Phase::failed && !host.telemetry(); }, 10));
    const auto before = host.snapshot();
    ASSERT_EQ(before.phase, Phase::failed);
    ASSERT_TRUE(before.failure);

    const auto error = testing::thrownError<HostError>([&] { runtime.stop("user_stop"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, HostError::Case::cleanupFailed);
    EXPECT_EQ(error->detail,
              "media owner was already failed: " + *before.failure +
                  "; Workspace Stop then reported No Mac display operation is currently active.");
    EXPECT_EQ(runtime.currentDisplayID(), displayID);

    // A later stop stops what the host runs by then, and forgets the start.
    host.start("session-1", "mac-host", hostAddress, 0, DisplayStreamHostMode::mirrorCapturePreview,
               HostScreenRuntime::virtualDisplayConfiguration(mirror60()), 60, std::nullopt, 10,
               DisplayPreapprovedReceiver{"phone-client", "request-1", false, hostAddress}, false,
               std::nullopt);
    waitUntilCapturing(runtime);
    runtime.stop("user_stop");
    EXPECT_EQ(runtime.currentDisplayID(), std::nullopt);
    EXPECT_EQ(host.snapshot().phase, Phase::stopped);
}

TEST(HostScreenRuntimeInVethNamespace, AFailedStartPassesTheHostsErrorAndKeepsTheRunningStart) {
    requireNamespace();
    HostScreenRuntime runtime({});
    // An address the machine does not have cannot be bound.
    const auto bindError = testing::thrownError<HostError>(
        [&] { runtime.start(reservation(mirror60()), "198.18.0.9", hostAddress, false, std::nullopt); });
    ASSERT_TRUE(bindError);
    EXPECT_EQ(bindError->kind, HostError::Case::listenerStartupFailed);
    EXPECT_EQ(runtime.currentDisplayID(), std::nullopt);

    const auto offer = runtime.start(reservation(mirror60()), hostAddress, hostAddress, false, std::nullopt);
    waitUntilCapturing(runtime);
    EXPECT_EQ(testing::thrownError<HostError>([&] {
                  runtime.start(reservation(mirror60()), hostAddress, hostAddress, false, std::nullopt);
              }),
              HostError::operationAlreadyActive());
    EXPECT_EQ(runtime.current()->operation.streamID, offer.streamID);
    runtime.stop("user_stop");
    EXPECT_EQ(runtime.currentDisplayID(), std::nullopt);
}

} // namespace

} // namespace quandrel
