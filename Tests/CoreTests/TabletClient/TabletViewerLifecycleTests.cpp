#include "Core/TabletClient/TabletViewerLifecycle.hpp"
#include "HarnessKit/Screen/TabletViewerPresentationGeometry.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tablet_viewer_lifecycle_tests {
namespace {

using namespace quandrel;
using quandrel::testing::thrownError;
using Frame = TabletViewerLifecycleFrame;
using Offer = TabletScreenOfferFrame;
using WorkspaceError = TabletWorkspaceError;
namespace V = TabletViewerLifecycleValidator;

namespace {

Offer offer(std::optional<std::int64_t> mediaGeneration = std::nullopt) {
    Offer o;
    o.type = "workspace.screen.offer";
    o.protocolVersion = "0.1";
    o.requestID = "request-1";
    o.hostDeviceID = "mac-host";
    o.clientDeviceID = "tablet-1";
    o.sessionID = "session-1";
    o.connectionInstanceID = "connection-1";
    o.screenOperationID = "screen-op-1";
    o.streamID = "stream-1";
    o.mode = "extend";
    o.route = "idd_virtual_display";
    o.sourceWidth = 1280;
    o.sourceHeight = 720;
    o.targetFPS = 30;
    o.placement = ScreenRelativePlacement::right;
    o.displayBounds = ScreenDisplayBounds{1920, 0, 1280, 720};
    o.primaryDisplayBounds = ScreenDisplayBounds{0, 0, 1920, 1080};
    o.topologyGeneration = "2:1920:0:1280:720:0:0:1920:1080";
    o.mediaHost = "198.18.0.1";
    o.mediaPort = 40'001;
    o.codec = "video/h264-annexb";
    o.transport = "tcp.length-prefixed-binary-display-stream";
    o.mediaGeneration = mediaGeneration;
    return o;
}

Frame request(const Offer& o, std::string_view phase = "suspend_requested",
              std::string_view reason = "app_background") {
    return Frame(o, "cycle-1", "control-1", std::string(phase), std::string(reason), std::nullopt, 1'000);
}

Frame suspended(const Offer& o) {
    return Frame(o, "cycle-1", "control-1", "suspended", "app_background", 30'000, 2'000);
}

Frame resumed(const Offer& o) {
    Frame frame(o, "cycle-1", "control-1", "resumed", "app_foreground", 30'000, 3'000);
    frame.screenStreamID = "stream-2";
    frame.mediaGeneration = o.resolvedMediaGeneration() + 1;
    frame.mediaHost = "10.1.2.3";
    frame.mediaPort = 65'535;
    frame.codec = "video/h264-annexb";
    frame.transport = "tcp.length-prefixed-binary-display-stream";
    frame.targetFPS = 120;
    return frame;
}

std::optional<WorkspaceError> errorOf(const std::function<void()>& call) {
    return thrownError<WorkspaceError>(call);
}

WorkspaceError invalid(std::string_view text) {
    return WorkspaceError::invalidFrame(std::string(text));
}

} // namespace

TEST(TabletViewerLifecycle, RequestsCarryTheOffersGenerationAndPassOnlyTheTwoRequestShapes) {
    const auto o = offer();
    const auto suspend = request(o);
    EXPECT_EQ(suspend.type, "workspace.viewer.lifecycle");
    EXPECT_EQ(suspend.screenStreamID, "stream-1");
    EXPECT_EQ(suspend.mediaGeneration, 1); // an offer without "media_generation" is the first stream
    EXPECT_EQ(errorOf([&] { V::validateClientRequest(suspend, o); }), std::nullopt);
    EXPECT_EQ(errorOf([&] { V::validateClientRequest(request(o, "resume_requested", "app_foreground"), o); }),
              std::nullopt);

    const auto incomplete = invalid(V::requestIncompleteText);
    const std::vector<std::tuple<const char*, std::function<void(Frame&)>, std::optional<WorkspaceError>>>
        cases = {
            {"generation 2 for a first stream", [](Frame& f) { f.mediaGeneration = 2; },
             WorkspaceError::staleOwner()},
            {"older stream", [](Frame& f) { f.screenStreamID = "stream-0"; }, WorkspaceError::staleOwner()},
            {"another connection", [](Frame& f) { f.connectionInstanceID = "connection-2"; },
             WorkspaceError::staleOwner()},
            {"another version", [](Frame& f) { f.protocolVersion = "0.2"; }, WorkspaceError::staleOwner()},
            {"suspend for the foreground", [](Frame& f) { f.reason = "app_foreground"; }, incomplete},
            {"a grace time in a request", [](Frame& f) { f.graceTimeoutMilliseconds = 30'000; }, incomplete},
            {"an empty control operation", [](Frame& f) { f.controlOperationID = ""; }, incomplete},
            {"no control operation", [](Frame& f) { f.controlOperationID.reset(); }, std::nullopt},
            {"an empty cycle", [](Frame& f) { f.lifecycleGeneration = ""; }, incomplete},
            {"a negative clock", [](Frame& f) { f.sentAtNs = -1; }, incomplete},
            {"a media port in a request", [](Frame& f) { f.mediaPort = 9; }, incomplete},
            {"an answer's phase", [](Frame& f) { f.phase = "suspended"; }, incomplete},
        };
    for (const auto& [name, change, expected] : cases) {
        auto frame = request(o);
        change(frame);
        EXPECT_EQ(errorOf([&] { V::validateClientRequest(frame, o); }), expected) << name;
    }
}

TEST(TabletViewerLifecycle, HostAnswersAreCheckedAgainstRequestAndOffer) {
    const auto o = offer();
    const auto resumeRequest = request(o, "resume_requested", "app_foreground");
    const auto notFresh = invalid(V::resumeNotFreshText);
    struct Case {
        const char* name;
        Frame answer;
        Frame request;
        std::function<void(Frame&)> change;
        std::optional<WorkspaceError> expected;
    };
    const auto none = [](Frame&) {};
    const std::vector<Case> cases = {
        {"suspended", suspended(o), request(o), none, std::nullopt},
        {"29999 ms before the phase is looked at", suspended(o), request(o),
         [](Frame& f) {
             f.graceTimeoutMilliseconds = 29'999;
             f.phase = "paused";
         },
         WorkspaceError::staleOwner()},
        {"another cycle", suspended(o), request(o), [](Frame& f) { f.lifecycleGeneration = "cycle-2"; },
         WorkspaceError::staleOwner()},
        {"control operation dropped", suspended(o), request(o),
         [](Frame& f) { f.controlOperationID.reset(); }, WorkspaceError::staleOwner()},
        {"suspended for a resume request", suspended(o), resumeRequest, none, WorkspaceError::staleOwner()},
        {"suspended with media", suspended(o), request(o), [](Frame& f) { f.mediaHost = "10.1.2.3"; },
         WorkspaceError::staleOwner()},
        {"resumed on a private address, 120 fps, port 65535", resumed(o), resumeRequest, none, std::nullopt},
        {"resumed on a .local name", resumed(o), resumeRequest,
         [](Frame& f) { f.mediaHost = "studio.local"; }, std::nullopt},
        {"resumed on a .localhost name", resumed(o), resumeRequest,
         [](Frame& f) { f.mediaHost = "studio.localhost"; }, notFresh},
        {"resumed on the old stream", resumed(o), resumeRequest,
         [](Frame& f) { f.screenStreamID = "stream-1"; }, notFresh},
        {"resumed two generations on", resumed(o), resumeRequest, [](Frame& f) { f.mediaGeneration = 3; },
         notFresh},
        {"resumed on loopback", resumed(o), resumeRequest, [](Frame& f) { f.mediaHost = "127.0.0.1"; },
         notFresh},
        {"resumed on localhost", resumed(o), resumeRequest, [](Frame& f) { f.mediaHost = "localhost"; },
         notFresh},
        {"resumed on multicast", resumed(o), resumeRequest, [](Frame& f) { f.mediaHost = "224.0.0.5"; },
         notFresh},
        {"resumed on 0.0.0.0", resumed(o), resumeRequest, [](Frame& f) { f.mediaHost = "0.0.0.0"; },
         notFresh},
        {"resumed without a frame rate", resumed(o), resumeRequest, [](Frame& f) { f.targetFPS.reset(); },
         notFresh},
        {"resumed at 121 fps", resumed(o), resumeRequest, [](Frame& f) { f.targetFPS = 121; }, notFresh},
        {"resumed on port 0", resumed(o), resumeRequest, [](Frame& f) { f.mediaPort = 0; }, notFresh},
        {"resumed for a suspend request", resumed(o), request(o), none, notFresh},
        {"paused", suspended(o), request(o), [](Frame& f) { f.phase = "paused"; },
         invalid(V::unsupportedPhaseText)},
        {"expired after a suspend request", suspended(o), request(o),
         [](Frame& f) {
             f.phase = "expired";
             f.reason = "grace_timeout";
         },
         std::nullopt},
        {"expired after a resume request", suspended(o), resumeRequest,
         [](Frame& f) {
             f.phase = "expired";
             f.reason = "grace_timeout";
         },
         std::nullopt},
        {"expired for the background", suspended(o), request(o), [](Frame& f) { f.phase = "expired"; },
         WorkspaceError::staleOwner()},
    };
    for (const auto& c : cases) {
        auto answer = c.answer;
        c.change(answer);
        EXPECT_EQ(errorOf([&] { V::validateHostResponse(answer, c.request, o); }), c.expected) << c.name;
    }
}

TEST(TabletViewerLifecycle, ResumedOfferKeepsTheOperationAndTakesTheNewStream) {
    const auto o = offer();
    auto answer = resumed(o);
    const auto next = V::resumedOffer(answer, o);
    auto expected = o;
    expected.streamID = "stream-2";
    expected.mediaHost = "10.1.2.3";
    expected.mediaPort = 65'535;
    expected.targetFPS = 120;
    expected.mediaGeneration = 2;
    EXPECT_EQ(next, expected);

    answer.targetFPS.reset();
    EXPECT_EQ(V::resumedOffer(answer, o).targetFPS, std::nullopt);
    answer.mediaPort.reset();
    EXPECT_EQ(errorOf([&] { V::resumedOffer(answer, o); }), invalid(V::noResumedEndpointText));
    EXPECT_EQ(errorOf([&] { V::resumedOffer(suspended(o), o); }), invalid(V::noResumedEndpointText));
}

TEST(TabletViewerLifecycle, TheLastMediaGenerationCannotBeResumed) {
    // The count stops rather than wrapping: no resumed answer fits and the lease owns none.
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(V::nextMediaGeneration(largest - 1), largest);
    EXPECT_EQ(V::nextMediaGeneration(largest), std::nullopt);
    const auto o = offer(largest);
    auto answer = resumed(offer(largest - 1));
    answer.mediaGeneration = std::numeric_limits<std::int64_t>::min(); // what a wrapped sum would give
    const auto resumeRequest = request(o, "resume_requested", "app_foreground");
    EXPECT_EQ(errorOf([&] { V::validateHostResponse(answer, resumeRequest, o); }),
              invalid(V::resumeNotFreshText));
    const TabletViewerBackgroundLease lease(o, "cycle-1", std::string("control-1"), 0);
    EXPECT_FALSE(lease.owns(answer));
    EXPECT_TRUE(lease.owns(request(o, "resume_requested", "app_foreground")));
}

TEST(TabletViewerLifecycle, LeaseOwnsItsCycleAndExpiresSaturating) {
    const auto o = offer(4);
    const TabletViewerBackgroundLease lease(o, "cycle-1", std::string("control-1"), 5'000);
    EXPECT_EQ(lease.expiresAtUptimeNs(), 5'000 + 30'000'000'000ULL);
    EXPECT_TRUE(lease.canResume(lease.expiresAtUptimeNs() - 1));
    EXPECT_FALSE(lease.canResume(lease.expiresAtUptimeNs()));

    constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
    const TabletViewerBackgroundLease late(o, "cycle-1", std::nullopt, largest - 1'000'000'000ULL);
    EXPECT_EQ(late.expiresAtUptimeNs(), largest);

    EXPECT_TRUE(lease.owns(request(o, "resume_requested", "app_foreground")));
    EXPECT_TRUE(lease.owns(resumed(o)));
    const std::vector<std::pair<const char*, std::function<void(Frame&)>>> foreign = {
        {"another cycle", [](Frame& f) { f.lifecycleGeneration = "cycle-2"; }},
        {"no control operation", [](Frame& f) { f.controlOperationID.reset(); }},
        {"another session", [](Frame& f) { f.sessionID = "session-2"; }},
        {"the offer's generation in a resumed answer", [](Frame& f) { f.mediaGeneration = 4; }},
        {"the old stream in a resumed answer", [](Frame& f) { f.screenStreamID = "stream-1"; }},
    };
    for (const auto& [name, change] : foreign) {
        auto frame = resumed(o);
        change(frame);
        EXPECT_FALSE(lease.owns(frame)) << name;
    }

    const auto incomplete = invalid(TabletViewerBackgroundLease::ownerIncompleteText);
    EXPECT_EQ(errorOf([&] { TabletViewerBackgroundLease(o, "", std::nullopt, 0); }), incomplete);
    EXPECT_EQ(errorOf([&] { TabletViewerBackgroundLease(o, "cycle-1", std::string(), 0); }), incomplete);
}

TEST(TabletViewerLifecycle, FrameKeepsOptionalsOutOfTheWire) {
    const auto frame = request(offer());
    const auto json = frame.toJson();
    for (const char* key :
         {"grace_timeout_ms", "media_host", "media_port", "codec", "transport", "target_fps"}) {
        EXPECT_FALSE(json.contains(key)) << key;
    }
    EXPECT_EQ(Frame::fromJson(json), frame);
    EXPECT_EQ(Frame::fromJson(resumed(offer()).toJson()), resumed(offer()));
}

TEST(TabletViewerPresentationGeometry, FitsOrFillsWithOneScale) {
    using TabletViewerPresentationGeometry::size;
    const auto fitted = size({1920, 1080}, {1000, 1000}, false);
    EXPECT_DOUBLE_EQ(fitted.width, 1000);
    EXPECT_DOUBLE_EQ(fitted.height, 562.5);
    const auto filled = size({1920, 1080}, {1000, 1000}, true);
    EXPECT_NEAR(filled.width, 1777.78, 0.01);
    EXPECT_DOUBLE_EQ(filled.height, 1000);
    EXPECT_EQ(size({0, 1080}, {1000, 1000}, false), platform::Size{});
    EXPECT_EQ(size({1920, 1080}, {std::numeric_limits<double>::infinity(), 1000}, true), platform::Size{});
    EXPECT_EQ(size({1920, std::nan("")}, {1000, 1000}, true), platform::Size{});
}

} // namespace
} // namespace tablet_viewer_lifecycle_tests
