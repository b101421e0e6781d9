// Every frame a host sends, through the tablet client's dispatch: accepted (one
// event), dropped (nothing) or refused (one closed event, nothing changed); and
// the screen viewing operations around the current offer.

#include "HarnessKitTests/TabletClient/TabletWorkspaceClientTestSupport.hpp"
#include "HarnessKit/TabletClient/TabletScreenStopDeadline.hpp"

#include <gtest/gtest.h>

namespace quandrel::tabletclienttest {
namespace tablet_workspace_dispatch_tests {
namespace {

using Access = TabletWorkspaceClientTestAccess;
using Kind = Event::Kind;

const TabletWorkspaceIdentity padIdentity{"pad-1", "Pad", "pad-binding-key"};
const std::string staleText = "The Workspace frame belongs to another request or connection.";

platform::Json owner(const std::string& type) {
    return {{"type", type},
            {"protocol_version", "0.1"},
            {"request_id", "request-1"},
            {"host_device_id", "mac-host"},
            {"client_device_id", "pad-1"},
            {"session_id", "session-1"},
            {"connection_instance_id", "connection-1"}};
}

TabletScreenOfferFrame screenOffer(const std::string& stream = "stream-1") {
    TabletScreenOfferFrame offer;
    offer.type = "workspace.screen.offer";
    offer.protocolVersion = "0.1";
    offer.requestID = "request-1";
    offer.hostDeviceID = "mac-host";
    offer.clientDeviceID = "pad-1";
    offer.sessionID = "session-1";
    offer.connectionInstanceID = "connection-1";
    offer.screenOperationID = "screen-1";
    offer.streamID = stream;
    offer.mode = "mirror";
    offer.route = "capture_primary";
    offer.mediaHost = "198.18.0.1";
    offer.mediaPort = 40'001;
    offer.codec = "video/h264-annexb";
    offer.transport = "tcp.length-prefixed-binary-display-stream";
    return offer;
}

platform::Json screenState(const std::string& state, const std::string& stream = "stream-1") {
    return TabletScreenStateFrame(screenOffer(stream), state, "Host says " + state).toJson();
}

TabletControlRequestFrame controlRequest() {
    return TabletControlRequestFrame(screenOffer(), "control-1", "touch");
}

platform::Json controlState(const std::string& state) {
    auto json = owner("workspace.control.state");
    json["operation_id"] = "control-1";
    json["screen_operation_id"] = "screen-1";
    json["state"] = state;
    json["message"] = "Control " + state;
    return json;
}

platform::Json controlStop(const std::string& stoppedBy) {
    auto json = owner("workspace.control.stop");
    json["operation_id"] = "control-1";
    json["screen_operation_id"] = "screen-1";
    json["stopped_by_device_id"] = stoppedBy;
    json["reason"] = "user_stop";
    return json;
}

WorkspaceCameraRequest cameraRequest() {
    WorkspaceCameraRequest request;
    request.type = "workspace.camera.request";
    request.protocolVersion = "0.1";
    request.requestId = "request-1";
    request.hostDeviceId = "mac-host";
    request.clientDeviceId = "pad-1";
    request.sessionId = "session-1";
    request.connectionInstanceId = "connection-1";
    request.cameraOperationId = "camera-1";
    return request;
}

platform::Json cameraFrame(const std::string& type) {
    platform::Json json = {{"type", type},
                           {"protocol_version", "0.1"},
                           {"request_id", "request-1"},
                           {"host_device_id", "mac-host"},
                           {"client_device_id", "pad-1"},
                           {"session_id", "session-1"},
                           {"connection_instance_id", "connection-1"},
                           {"camera_operation_id", "camera-1"}};
    return json;
}

SignaturePadOfferFrame padOffer(const std::string& operation = "signature-1") {
    SignaturePadOfferFrame offer;
    offer.requestID = "request-1";
    offer.hostDeviceID = "mac-host";
    offer.clientDeviceID = "pad-1";
    offer.sessionID = "session-1";
    offer.connectionInstanceID = "connection-1";
    offer.signatureOperationID = operation;
    return offer;
}

platform::Json padFrame(const std::string& type, const std::string& operation = "signature-1") {
    auto json = owner(type);
    json["signature_operation_id"] = operation;
    return json;
}

// One client per case: a refusal closes it.
struct ActiveClient {
    ActiveClient() : host(std::nullopt) {
        auto endpoint = host.endpoint(host.connect());
        TabletWorkspaceClient::Options options;
        options.clientCapabilities = {"workspace.client"};
        client = TabletWorkspaceClient::make(std::move(endpoint), padIdentity, options,
                                                  channel("pad-1", 0x11, SecureChannelV1Mode::off),
                                                  events.handler());
        Access::setActive(*client, "session-1", "connection-1");
    }
    void receive(const platform::Json& json) { client->receivePayloadForTesting(bytesOf(json.dump())); }
    std::vector<Event> afterReady() const {
        std::vector<Event> out;
        for (const auto& event : events.all()) {
            if (event.kind != Kind::connectionReady) {
                out.push_back(event);
            }
        }
        return out;
    }

    ScriptedHost host;
    EventLog events;
    std::shared_ptr<TabletWorkspaceClient> client;
};

TEST(TabletWorkspaceDispatch, EachFrameIsAcceptedDroppedOrRefused) {
    struct Row {
        const char* name;
        std::function<void(TabletWorkspaceClient&)> setUp;
        std::string payload;
        std::string expected; // an event kind, "dropped", or "closed: <text>" ("closed" for any text)
    };
    auto cameraDecision = cameraFrame("workspace.camera.decision");
    cameraDecision["allowed"] = true;
    cameraDecision["camera_stream_id"] = "";
    cameraDecision["reason"] = "allowed";
    cameraDecision["decided_at_ns"] = 1;
    auto cameraState = cameraFrame("workspace.camera.state");
    cameraState["state"] = "requested";
    cameraState["reason"] = "waiting";
    cameraState["timestamp_ns"] = 1;
    auto cameraCommand = cameraFrame("workspace.camera.command");
    cameraCommand["camera_stream_id"] = "camera-stream-1";
    cameraCommand["command"] = "pause";
    cameraCommand["requested_at_ns"] = 1;
    auto emptyReasonStop = TabletScreenStopFrame(screenOffer(), "x").toJson();
    emptyReasonStop["reason"] = "";
    auto padCompleted = padFrame("workspace.signature.pad.state");
    padCompleted["state"] = "completed";
    padCompleted["message"] = "Signed.";
    padCompleted["last_accepted_sequence"] = 3;
    padCompleted["timestamp_ns"] = 1;
    auto padStop = padFrame("workspace.signature.pad.stop", "signature-0");
    padStop["stopped_by_device_id"] = "mac-host";
    padStop["reason"] = "user_done";

    const auto withScreen = [](TabletWorkspaceClient& c) { Access::setCurrentScreen(c, screenOffer()); };
    const auto withControl = [](TabletWorkspaceClient& c) {
        Access::setCurrentScreen(c, screenOffer());
        Access::setCurrentControl(c, controlRequest());
    };
    const auto nothing = [](TabletWorkspaceClient&) {};
    const std::vector<Row> rows = {
        {"keepalive", nothing, owner("workspace.keepalive").dump(), "dropped"},
        {"array", nothing, "[1]",
         std::string("closed: ") + SecureChannelV1TransportFailure::invalidFrame().what()},
        {"numeric type", nothing, R"({"type":5})", "closed: Workspace frame type is missing."},
        {"no type", nothing, R"({"request_id":"request-1"})", "closed: Workspace frame type is missing."},
        {"screen offer", nothing, screenOffer().toJson().dump(), "screenOffer"},
        {"second different offer", withScreen, screenOffer("stream-2").toJson().dump(),
         "closed: " + staleText},
        {"screen state without a screen", nothing, screenState("active").dump(), "closed: " + staleText},
        {"screen state of another stream", withScreen, screenState("active", "stream-9").dump(),
         "closed: " + staleText},
        {"screen state unknown word", withScreen, screenState("paused").dump(),
         "closed: Screen state is incomplete or unsupported."},
        {"screen stop without reason", withScreen, emptyReasonStop.dump(),
         "closed: Screen stop is incomplete."},
        {"screen stop", withScreen, TabletScreenStopFrame(screenOffer(), "user").toJson().dump(),
         "screenStop"},
        {"lifecycle without a screen", nothing,
         TabletViewerLifecycleFrame(screenOffer(), "cycle-1", std::nullopt, "suspended",
                                         "app_background", 30'000, 1)
             .toJson()
             .dump(),
         "dropped"},
        {"control state without control", nothing, controlState("active").dump(), "dropped"},
        {"control state unknown word", withControl, controlState("paused").dump(),
         "closed: Control state is incomplete or unsupported."},
        {"control state active", withControl, controlState("active").dump(), "controlState"},
        {"control stop by a third device", withControl, controlStop("phone-9").dump(),
         "closed: Control stop is incomplete."},
        {"control stop by the host", withControl, controlStop("mac-host").dump(), "controlStop"},
        {"pad state without a pad", nothing, padCompleted.dump(), "closed: " + staleText},
        {"pad stop of an earlier pad", [](auto& c) { Access::setCurrentPad(c, padOffer()); }, padStop.dump(),
         "dropped"},
        {"camera decision without a request", nothing, cameraDecision.dump(), "closed: " + staleText},
        {"allowing decision with an empty stream",
         [](auto& c) { Access::setCurrentCamera(c, cameraRequest()); }, cameraDecision.dump(), "closed"},
        {"camera command before a decision", [](auto& c) { Access::setCurrentCamera(c, cameraRequest()); },
         cameraCommand.dump(), "closed: " + staleText},
        {"camera state without a stream before the decision",
         [](auto& c) { Access::setCurrentCamera(c, cameraRequest()); }, cameraState.dump(), "cameraState"},
    };
    for (const auto& row : rows) {
        ActiveClient active;
        ASSERT_TRUE(active.events.wait(Kind::connectionReady).has_value());
        row.setUp(*active.client);
        const auto before = Access::held(*active.client);
        active.client->receivePayloadForTesting(bytesOf(row.payload));
        const auto events = active.afterReady();
        if (row.expected == "dropped") {
            EXPECT_TRUE(events.empty()) << row.name;
            EXPECT_EQ(Access::held(*active.client), before) << row.name;
        } else if (row.expected.starts_with("closed")) {
            ASSERT_EQ(events.size(), 1u) << row.name;
            EXPECT_EQ(events[0].kind, Kind::closed) << row.name;
            if (row.expected != "closed") {
                EXPECT_EQ("closed: " + events[0].as<std::string>(), row.expected) << row.name;
            }
            EXPECT_EQ(Access::held(*active.client), before) << row.name << ": a refusal changed the client";
        } else {
            ASSERT_EQ(events.size(), 1u) << row.name;
            EXPECT_EQ(toString(events[0].kind), row.expected) << row.name;
        }
    }
}

TEST(TabletWorkspaceDispatch, ClearingFramesEmitFirstAndClearTheirOperation) {
    {
        ActiveClient active;
        active.receive(screenOffer().toJson());
        active.receive(screenOffer().toJson()); // bound once, emitted twice
        EXPECT_EQ(active.events.count(Kind::screenOffer), 2u);
        Access::setCurrentControl(*active.client, controlRequest());
        active.receive(screenState("stopped"));
        const auto held = Access::held(*active.client);
        EXPECT_FALSE(held.screen.has_value());
        EXPECT_FALSE(held.control.has_value()) << "the screen's control goes with it";
        EXPECT_EQ(active.events.count(Kind::screenState), 1u);
    }
    {
        ActiveClient active;
        Access::setCurrentScreen(*active.client, screenOffer());
        Access::setCurrentControl(*active.client, controlRequest());
        active.receive(controlState("denied"));
        const auto events = active.afterReady();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].as<TabletControlStateFrame>().state, "denied");
        EXPECT_FALSE(Access::held(*active.client).control.has_value());
    }
    {
        // A pad whose region is being chosen again stays current after "completed".
        ActiveClient active;
        Access::setCurrentPad(*active.client, padOffer(), padOffer());
        auto completed = padFrame("workspace.signature.pad.state");
        completed["state"] = "completed";
        completed["message"] = "Signed.";
        completed["last_accepted_sequence"] = 3;
        completed["timestamp_ns"] = 1;
        active.receive(completed);
        EXPECT_TRUE(Access::held(*active.client).pad.has_value());
        Access::setCurrentPad(*active.client, padOffer());
        active.receive(completed);
        EXPECT_FALSE(Access::held(*active.client).pad.has_value());
        EXPECT_EQ(active.events.count(Kind::signaturePadState), 2u);
    }
}

TEST(TabletWorkspaceDispatch, AClientThatStoppedViewingIgnoresTheHostsLaterStop) {
    ActiveClient active;
    ASSERT_TRUE(active.events.wait(Kind::connectionReady).has_value());
    active.receive(screenOffer().toJson());
    active.client->sendScreenState(screenOffer(), "stopped", "Viewer closed.");
    EXPECT_FALSE(Access::held(*active.client).screen.has_value());
    // The host keeps sharing until its user stops, then reports it.
    active.receive(screenState("stopped"));
    active.receive(TabletScreenStopFrame(screenOffer(), "host_stop").toJson());
    EXPECT_EQ(active.events.count(Kind::closed), 0u);
    EXPECT_EQ(active.events.count(Kind::screenState), 0u);
    EXPECT_EQ(active.events.count(Kind::screenStop), 0u);
    active.receive(screenOffer("stream-2").toJson());
    EXPECT_EQ(active.events.count(Kind::screenOffer), 2u);
    EXPECT_EQ(Access::held(*active.client).screen, screenOffer("stream-2"));
    // Any other stream stays foreign.
    active.receive(screenState("stopped", "stream-9"));
    EXPECT_EQ(active.events.count(Kind::closed), 1u);
}

TEST(TabletScreenViewing, StateStopAndLocalInvalidation) {
    ActiveClient active;
    ASSERT_TRUE(active.events.wait(Kind::connectionReady).has_value());
    EXPECT_THROW(active.client->sendScreenState(screenOffer(), "active", "Viewing"),
                 TabletWorkspaceError)
        << "no current screen";
    active.receive(screenOffer().toJson());
    try {
        active.client->sendScreenState(screenOffer(), "paused", "");
        ADD_FAILURE() << "an unknown state was sent";
    } catch (const TabletWorkspaceError& error) {
        EXPECT_EQ(error.text, "Unsupported Screen state.");
    }
    active.client->sendScreenState(screenOffer(), "failed", "Decoder failed.");
    EXPECT_TRUE(Access::held(*active.client).screen.has_value()) << "failed keeps the offer";
    active.client->stopScreen(screenOffer(), "");
    EXPECT_TRUE(Access::held(*active.client).screen.has_value()) << "a stop waits for the answer";
    ASSERT_TRUE(active.host.waitForFrames(3));
    const auto stop = platform::parseJsonObject(active.host.frames()[2]);
    EXPECT_EQ(stop.at("type"), "workspace.screen.stop");
    EXPECT_EQ(stop.at("reason"), "screen_stop");
    active.client->invalidateViewerLocally(screenOffer());
    EXPECT_FALSE(Access::held(*active.client).screen.has_value());
    EXPECT_EQ(active.host.frames().size(), 3u) << "a local invalidation sends nothing";
}

TEST(TabletScreenViewing, SuspendResumeAndExpiryOfTheViewer) {
    ActiveClient active;
    ASSERT_TRUE(active.events.wait(Kind::connectionReady).has_value());
    active.receive(screenOffer().toJson());
    const auto suspend = active.client->requestViewerSuspend(screenOffer(), "cycle-1", std::nullopt);
    EXPECT_EQ(suspend.phase, "suspend_requested");
    EXPECT_EQ(suspend.mediaGeneration, 1);
    EXPECT_THROW(active.client->requestViewerSuspend(screenOffer(), "cycle-1", std::nullopt),
                 TabletWorkspaceError)
        << "one request at a time";
    EXPECT_THROW(active.client->requestViewerResume(screenOffer(), "cycle-1", std::nullopt),
                 TabletWorkspaceError)
        << "no resume before the suspension is answered";

    auto suspended = suspend;
    suspended.phase = "suspended";
    suspended.graceTimeoutMilliseconds = 30'000;
    suspended.sentAtNs = 1;
    active.receive(suspended.toJson());
    const auto first = active.events.wait(Kind::viewerLifecycle);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->as<TabletViewerLifecycleEvent>().resumedOffer.has_value());
    active.receive(suspended.toJson()); // answered already: dropped
    EXPECT_EQ(active.events.count(Kind::viewerLifecycle), 1u);

    EXPECT_THROW(active.client->requestViewerResume(screenOffer(), "cycle-9", std::nullopt),
                 TabletWorkspaceError)
        << "another cycle";
    const auto resume = active.client->requestViewerResume(screenOffer(), "cycle-1", std::nullopt);
    auto resumed = resume;
    resumed.phase = "resumed";
    resumed.graceTimeoutMilliseconds = 30'000;
    resumed.screenStreamID = "stream-2";
    resumed.mediaGeneration = 2;
    resumed.mediaHost = "198.18.0.1";
    resumed.mediaPort = 40'002;
    resumed.codec = "video/h264-annexb";
    resumed.transport = "tcp.length-prefixed-binary-display-stream";
    resumed.targetFPS = 30;
    active.receive(resumed.toJson());
    const auto second = active.events.wait(Kind::viewerLifecycle, 2);
    ASSERT_TRUE(second.has_value());
    const auto newOffer = second->as<TabletViewerLifecycleEvent>().resumedOffer;
    ASSERT_TRUE(newOffer.has_value());
    EXPECT_EQ(newOffer->resolvedMediaGeneration(), 2);
    EXPECT_EQ(newOffer->streamID, "stream-2");
    EXPECT_EQ(Access::held(*active.client).screen, newOffer);

    // The resumed screen suspends again and the host lets the grace run out.
    const auto again = active.client->requestViewerSuspend(*newOffer, "cycle-2", std::nullopt);
    auto expired = again;
    expired.phase = "expired";
    expired.reason = "grace_timeout";
    expired.graceTimeoutMilliseconds = 30'000;
    active.receive(expired.toJson());
    ASSERT_TRUE(active.events.wait(Kind::viewerLifecycle, 3).has_value());
    EXPECT_FALSE(Access::held(*active.client).screen.has_value());
    EXPECT_EQ(active.events.count(Kind::closed), 0u);
}

} // namespace
} // namespace tablet_workspace_dispatch_tests
} // namespace quandrel::tabletclienttest

namespace quandrel {
namespace tablet_workspace_dispatch_tests {
namespace {

TEST(TabletScreenStopDeadline, OnlyTheArmedTokenOrItsScreenEndsTheWait) {
    TabletScreenOfferFrame first;
    first.screenOperationID = "screen-1";
    first.streamID = "stream-1";
    auto second = first;
    second.streamID = "stream-2";

    TabletScreenStopDeadline deadline;
    const auto early = deadline.begin(first);
    const auto late = deadline.begin(first); // replaces the earlier arming
    EXPECT_NE(early, late);
    EXPECT_FALSE(deadline.expire(early));
    EXPECT_FALSE(deadline.cancel(second));
    EXPECT_TRUE(deadline.expire(late));
    EXPECT_FALSE(deadline.expire(late));

    deadline.begin(first);
    EXPECT_TRUE(deadline.cancel(first));
    EXPECT_FALSE(deadline.current().has_value());
    deadline.begin(second);
    deadline.cancelAll();
    EXPECT_FALSE(deadline.current().has_value());
    EXPECT_EQ(TabletScreenStopDeadline::timeout, std::chrono::seconds(3));
    EXPECT_EQ(TabletScreenStopOwner::of(TabletScreenStateFrame(first, "stopped", "x")),
              TabletScreenStopOwner::of(first));
}

} // namespace
} // namespace tablet_workspace_dispatch_tests
} // namespace quandrel
