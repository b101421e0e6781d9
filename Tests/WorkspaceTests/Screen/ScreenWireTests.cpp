#include "WorkspaceTests/FeatureWireTestSupport.hpp"
#include "WorkspaceTests/ScreenTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace screen_wire_tests {
namespace {

using namespace quandrel;
using namespace quandrel::testing;
using platform::Json;
using WireError = WorkspaceWireError;
namespace V = ScreenWireValidator;

namespace {

WireError stale(std::string_view text) {
    return WireError::stale(std::string(text));
}
WireError malformed(std::string_view text) {
    return WireError::malformed(std::string(text));
}

const ScreenDisplayBounds shared{1920, 0, 1280, 720};
const ScreenDisplayBounds primary{0, 0, 1920, 1080};

ScreenTopologySnapshot topology() {
    return {ScreenRelativePlacement::right, shared, primary, "2:1920:0:1280:720:0:0:1920:1080"};
}

struct OfferCase {
    const char* name;
    std::function<void(ScreenOfferFrame&, WorkspaceLease&)> change;
    std::optional<WireError> expected;
};

} // namespace

TEST(ScreenWire, ValidateOfferAppliesItsRulesInOrder) {
    using Offer = ScreenOfferFrame;
    using Lease = WorkspaceLease;
    const auto notOurs = stale(V::offerStaleText);
    const auto shape = malformed(V::offerShapeText);
    const auto source = malformed(V::offerSourceText);
    const auto incomplete = malformed(V::offerTopologyText);
    const auto mirror = [](Offer& o) {
        o.mode = "mirror";
        o.route = "capture_primary";
        o.sourceWidth.reset();
        o.sourceHeight.reset();
    };
    const auto withTopology = [](Offer& o) {
        o.placement = ScreenRelativePlacement::unknown;
        o.displayBounds = shared;
        o.primaryDisplayBounds = primary;
        o.topologyGeneration = "2:1920:0:1280:720:0:0:1920:1080";
    };
    const std::vector<OfferCase> cases = {
        {"extend 1280x720 at 30", [](Offer&, Lease&) {}, std::nullopt},
        {"mirror without a size", [&](Offer& o, Lease&) { mirror(o); }, std::nullopt},
        {"lease without session",
         [](Offer& o, Lease& l) {
             l.sessionID.reset();
             o = Offer(l, "op", "stream", ScreenMode::mirror, std::nullopt, 60, std::nullopt, "h",
                       1);
             EXPECT_EQ(o.sessionID, "");
         },
         notOurs},
        {"lease without connection instance",
         [](Offer& o, Lease& l) {
             l.connectionInstanceID.reset();
             o = Offer(l, "op", "stream", ScreenMode::mirror, std::nullopt, 60, std::nullopt, "h",
                       1);
             EXPECT_EQ(o.connectionInstanceID, "");
         },
         notOurs},
        {"another type", [](Offer& o, Lease&) { o.type = "workspace.screen.state"; }, notOurs},
        {"another version", [](Offer& o, Lease&) { o.protocolVersion = "0.2"; }, notOurs},
        {"another request", [](Offer& o, Lease&) { o.requestID = "request-2"; }, notOurs},
        {"another client", [](Offer& o, Lease&) { o.clientDeviceID = "Phone-client"; }, notOurs},
        {"another session", [](Offer& o, Lease&) { o.sessionID = "session-2"; }, notOurs},
        {"empty operation", [](Offer& o, Lease&) { o.screenOperationID = ""; }, notOurs},
        {"empty stream", [](Offer& o, Lease&) { o.streamID = ""; }, notOurs},
        {"empty media host", [](Offer& o, Lease&) { o.mediaHost = ""; }, notOurs},
        {"port 0", [](Offer& o, Lease&) { o.mediaPort = 0; }, notOurs},
        {"port 1", [](Offer& o, Lease&) { o.mediaPort = 1; }, std::nullopt},
        {"port 65535", [](Offer& o, Lease&) { o.mediaPort = 65'535; }, std::nullopt},
        {"port 65536", [](Offer& o, Lease&) { o.mediaPort = 65'536; }, notOurs},
        {"another codec", [](Offer& o, Lease&) { o.codec = "video/hevc"; }, notOurs},
        {"another transport", [](Offer& o, Lease&) { o.transport = "tcp.length-prefixed-json"; }, notOurs},
        // The owner is checked before the content.
        {"port 0 and an unknown mode",
         [](Offer& o, Lease&) {
             o.mediaPort = 0;
             o.mode = "Mirror";
         },
         notOurs},
        {"unknown mode", [](Offer& o, Lease&) { o.mode = "Mirror"; }, shape},
        {"mirror on the Extend route",
         [&](Offer& o, Lease&) {
             mirror(o);
             o.route = "idd_virtual_display";
         },
         shape},
        {"only a width", [](Offer& o, Lease&) { o.sourceHeight.reset(); }, shape},
        {"width 0", [](Offer& o, Lease&) { o.sourceWidth = 0; }, shape},
        {"45 fps", [](Offer& o, Lease&) { o.targetFPS = 45; }, shape},
        {"no frame rate", [](Offer& o, Lease&) { o.targetFPS.reset(); }, std::nullopt},
        {"extend 1280x720 at 50 fails on the rate first", [](Offer& o, Lease&) { o.targetFPS = 50; }, shape},
        {"mirror with 1280x720",
         [](Offer& o, Lease&) {
             o.mode = "mirror";
             o.route = "capture_primary";
         },
         source},
        {"extend without a size",
         [](Offer& o, Lease&) {
             o.sourceWidth.reset();
             o.sourceHeight.reset();
         },
         source},
        {"extend 1920x1200",
         [](Offer& o, Lease&) {
             o.sourceWidth = 1920;
             o.sourceHeight = 1200;
         },
         source},
        {"placement unknown with a full topology", [&](Offer& o, Lease&) { withTopology(o); }, std::nullopt},
        {"generation without placement",
         [&](Offer& o, Lease&) {
             withTopology(o);
             o.placement.reset();
             o.displayBounds.reset();
             o.primaryDisplayBounds.reset();
         },
         incomplete},
        {"bounds of width 0",
         [&](Offer& o, Lease&) {
             withTopology(o);
             o.displayBounds->width = 0;
         },
         incomplete},
        {"negative height",
         [&](Offer& o, Lease&) {
             withTopology(o);
             o.primaryDisplayBounds->height = -1080;
         },
         incomplete},
        {"infinite origin",
         [&](Offer& o, Lease&) {
             withTopology(o);
             o.displayBounds->x = std::numeric_limits<double>::infinity();
         },
         incomplete},
        {"empty generation",
         [&](Offer& o, Lease&) {
             withTopology(o);
             o.topologyGeneration = "";
         },
         incomplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto offer = screenOffer();
        auto lease = screenLease();
        c.change(offer, lease);
        EXPECT_EQ(wireErrorOf([&] { V::validateOffer(offer, lease); }), c.expected);
    }
}

TEST(ScreenWire, ValidateStateAndStopNameExactlyTheOffersStream) {
    using State = ScreenStateFrame;
    using Stop = ScreenStopFrame;
    const auto offer = screenOffer();
    const auto stateStale = stale(V::stateStaleText);
    const auto stopStale = stale(V::stopStaleText);
    for (const char* word : {"accepted", "active", "stopped", "failed"}) {
        EXPECT_EQ(wireErrorOf([&] { V::validateState(State(offer, word, "ok"), offer); }), std::nullopt)
            << word;
    }
    const std::vector<std::pair<const char*, std::function<void(State&)>>> states = {
        {"degraded", [](State& s) { s.state = "degraded"; }},
        {"empty message", [](State& s) { s.message = ""; }},
        {"older stream", [](State& s) { s.streamID = "stream-0"; }},
        {"another operation", [](State& s) { s.screenOperationID = "screen-op-0"; }},
        {"stop type", [](State& s) { s.type = "workspace.screen.stop"; }},
        {"another version", [](State& s) { s.protocolVersion = "0.2"; }},
    };
    for (const auto& [name, change] : states) {
        State state(offer, "active", "rendered");
        change(state);
        EXPECT_EQ(wireErrorOf([&] { V::validateState(state, offer); }), stateStale) << name;
    }
    EXPECT_EQ(wireErrorOf([&] { V::validateStop(Stop(offer, "user_stop"), offer); }), std::nullopt);
    const auto older = screenOffer(ScreenMode::extend, "stream-0");
    EXPECT_EQ(wireErrorOf([&] { V::validateStop(Stop(older, "user_stop"), offer); }), stopStale);
    Stop empty(offer, "user_stop");
    empty.reason = "";
    EXPECT_EQ(wireErrorOf([&] { V::validateStop(empty, offer); }), stopStale);
}

TEST(ScreenWire, BuildersFillTheFramesFromLeaseAndOffer) {
    const ScreenOfferFrame offer(screenLease(), "op-9", "stream-9", ScreenMode::extend,
                                           ScreenResolution{1920, 1080}, std::nullopt, topology(),
                                           "198.18.0.1", 50'000);
    EXPECT_EQ(offer.type, "workspace.screen.offer");
    EXPECT_EQ(offer.protocolVersion, "0.1");
    EXPECT_EQ(offer.sessionID, "session-1");
    EXPECT_EQ(offer.route, "idd_virtual_display");
    EXPECT_EQ(offer.sourceWidth, 1920);
    EXPECT_EQ(offer.sourceHeight, 1080);
    EXPECT_EQ(offer.targetFPS, std::nullopt);
    EXPECT_EQ(offer.placement, ScreenRelativePlacement::right);
    EXPECT_EQ(offer.displayBounds, shared);
    EXPECT_EQ(offer.primaryDisplayBounds, primary);
    EXPECT_EQ(offer.topologyGeneration, "2:1920:0:1280:720:0:0:1920:1080");
    EXPECT_EQ(offer.mediaPort, 50'000);
    EXPECT_EQ(offer.codec, "video/h264-annexb");
    EXPECT_EQ(offer.transport, "tcp.length-prefixed-binary-display-stream");
    EXPECT_EQ(wireErrorOf([&] { V::validateOffer(offer, screenLease()); }), std::nullopt);

    const auto mirror = screenOffer(ScreenMode::mirror);
    EXPECT_EQ(mirror.route, "capture_primary");
    EXPECT_FALSE(mirror.sourceWidth || mirror.sourceHeight || mirror.placement || mirror.topologyGeneration);

    const ScreenStateFrame state(offer, "failed", "capture lost");
    EXPECT_EQ(state.type, "workspace.screen.state");
    EXPECT_EQ(std::tie(state.requestID, state.screenOperationID, state.streamID),
              std::tie(offer.requestID, offer.screenOperationID, offer.streamID));
    EXPECT_EQ(ScreenStopFrame(offer, "").reason, "screen_stop");
    EXPECT_EQ(ScreenStopFrame(offer, "user_stop").reason, "user_stop");
    EXPECT_EQ(ScreenStopFrame(offer, "").type, "workspace.screen.stop");
}

TEST(ScreenWire, OptionalMembersAreLeftOutAndNullReadsAsAbsent) {
    const auto mirror = screenOffer(ScreenMode::mirror);
    const Json written = throughWire(mirror.toJson());
    for (const char* key : {"source_width", "source_height", "placement", "display_bounds",
                            "primary_display_bounds", "topology_generation"}) {
        EXPECT_FALSE(written.contains(key)) << key;
    }
    EXPECT_EQ(ScreenOfferFrame::fromJson(written), mirror);

    Json withNulls = written;
    for (const char* key : {"source_width", "target_fps", "placement", "topology_generation"}) {
        withNulls[key] = nullptr;
    }
    withNulls["unknown_key"] = "ignored";
    auto expected = mirror;
    expected.targetFPS.reset();
    EXPECT_EQ(ScreenOfferFrame::fromJson(withNulls), expected);

    const ScreenOfferFrame full(screenLease(), "op", "stream", ScreenMode::extend,
                                          ScreenResolution{1024, 768}, 30, topology(), "host.local",
                                          9);
    EXPECT_EQ(ScreenOfferFrame::fromJson(throughWire(full.toJson())), full);

    Json missing = written;
    missing.erase("media_port");
    EXPECT_THROW(ScreenOfferFrame::fromJson(missing), platform::JsonReadError);
}

} // namespace
} // namespace screen_wire_tests
