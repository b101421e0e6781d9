// The tablet client's control of the host's pointer: the request, the batch
// pipeline with one batch written at a time, holding input back and stopping.

#include "HarnessKitTests/TabletClient/TabletWorkspaceClientTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace quandrel::tabletclienttest {
namespace tablet_workspace_control_tests {
namespace {

using Access = TabletWorkspaceClientTestAccess;
using Kind = Event::Kind;
using Client = TabletWorkspaceClient;

TabletControlInputSample sample(std::uint64_t eventID, const char* phase, std::uint32_t contact = 1) {
    return {eventID, contact, "touch", phase, 0.5, 0.5, std::nullopt, std::nullopt, std::nullopt, 100};
}

std::vector<std::uint64_t> ids(const std::vector<TabletControlInputSample>& samples) {
    std::vector<std::uint64_t> out;
    for (const auto& each : samples) {
        out.push_back(each.eventID);
    }
    return out;
}

TabletScreenOfferFrame screenOffer() {
    TabletScreenOfferFrame offer;
    offer.type = "workspace.screen.offer";
    offer.protocolVersion = "0.1";
    offer.requestID = "request-1";
    offer.hostDeviceID = "mac-host";
    offer.clientDeviceID = "pad-1";
    offer.sessionID = "session-1";
    offer.connectionInstanceID = "connection-1";
    offer.screenOperationID = "screen-1";
    offer.streamID = "stream-1";
    offer.mode = "mirror";
    offer.route = "capture_primary";
    offer.mediaHost = "198.18.0.1";
    offer.mediaPort = 40'001;
    offer.codec = "video/h264-annexb";
    offer.transport = "tcp.length-prefixed-binary-display-stream";
    return offer;
}

struct ControlClient {
    ControlClient() {
        auto endpoint = host.endpoint(host.connect(), {"workspace.host", "input.receive"});
        Client::Options options;
        options.clientCapabilities = {"workspace.client", "input.touch", "input.pencil"};
        client = Client::make(std::move(endpoint), {"pad-1", "Pad", "key"}, options,
                              channel("pad-1", 0x11, SecureChannelV1Mode::off), events.handler());
        Access::setActive(*client, "session-1", "connection-1");
        client->receivePayloadForTesting(bytesOf(screenOffer().toJson().dump()));
    }
    void hostSays(const TabletControlRequestFrame& request, const std::string& state) {
        platform::Json json = {{"type", "workspace.control.state"},
                               {"protocol_version", "0.1"},
                               {"request_id", request.requestID},
                               {"host_device_id", request.hostDeviceID},
                               {"client_device_id", request.clientDeviceID},
                               {"session_id", request.sessionID},
                               {"connection_instance_id", request.connectionInstanceID},
                               {"operation_id", request.operationID},
                               {"screen_operation_id", request.screenOperationID},
                               {"state", state},
                               {"message", "Control " + state}};
        client->receivePayloadForTesting(bytesOf(json.dump()));
    }
    std::string refusal(const std::function<void()>& operation) {
        try {
            operation();
            return "";
        } catch (const TabletWorkspaceError& error) {
            return error.kind == TabletWorkspaceError::Case::staleOwner ? "staleOwner" : error.text;
        }
    }

    ScriptedHost host;
    EventLog events;
    std::shared_ptr<Client> client;
};

TEST(TabletControlInput, MergeKeepsTheLastMovePerContact) {
    // The pending began 1, moved 2 (contact 1), moved 3 (contact 2) with moved 4, moved 5 (contact 1),
    // ended 6.
    const auto merged =
        Client::mergePendingControlInput({sample(1, "began"), sample(2, "moved"), sample(3, "moved", 2)},
                                         {sample(4, "moved"), sample(5, "moved"), sample(6, "ended")});
    EXPECT_EQ(ids(merged), (std::vector<std::uint64_t>{1, 3, 5, 6}));
    EXPECT_THROW(Client::mergePendingControlInput({sample(5, "moved")}, {sample(5, "ended")}),
                 TabletWorkspaceError)
        << "an event id that repeats across calls";
    std::vector<TabletControlInputSample> many;
    for (std::uint64_t id = 1; id <= 64; ++id) {
        many.push_back(sample(id, "began"));
    }
    EXPECT_THROW(Client::mergePendingControlInput(many, {sample(65, "ended")}), TabletWorkspaceError)
        << "never above 64";
}

TEST(TabletControlInput, RequestAndTheGates) {
    ControlClient control;
    ASSERT_TRUE(control.events.wait(Kind::screenOffer).has_value());
    const auto request = control.client->requestControl(screenOffer());
    EXPECT_EQ(request.inputKind, "touch_pencil");
    EXPECT_EQ(request.operationID.size(), std::string("control-").size() + 32);
    EXPECT_EQ(request.operationID.find('-', 8), std::string::npos);
    EXPECT_EQ(control.refusal([&] { control.client->requestControl(screenOffer()); }), "staleOwner");
    EXPECT_EQ(control.refusal([&] { control.client->sendControlInputBatch(request, {sample(1, "began")}); }),
              "staleOwner")
        << "input before the host's approval";
    control.hostSays(request, "active");
    control.client->sendControlInputBatch(request, {sample(1, "began")});
    control.client->stopControl(request, "");
    ASSERT_TRUE(control.host.waitForFrames(4));
    const auto stop = platform::parseJsonObject(control.host.frames()[3]);
    EXPECT_EQ(stop.at("type"), "workspace.control.stop");
    EXPECT_EQ(stop.at("reason"), "user_stop");
    EXPECT_EQ(stop.at("stopped_by_device_id"), "pad-1");
    EXPECT_FALSE(Access::held(*control.client).control.has_value());
    // A completion after the stop changes nothing.
    control.hostSays(request, "active");
    EXPECT_FALSE(Access::held(*control.client).control.has_value());
}

TEST(TabletControlInput, SuspendAndRestore) {
    ControlClient control;
    ASSERT_TRUE(control.events.wait(Kind::screenOffer).has_value());
    const auto request = control.client->requestControl(screenOffer());
    EXPECT_EQ(control.refusal([&] { control.client->restoreRetainedControlInput(request); }), "staleOwner");
    control.client->suspendControlInput(request, {});
    EXPECT_FALSE(control.client->restoreControlInputAfterInactive(request)) << "not approved yet";
    control.hostSays(request, "active");
    EXPECT_EQ(control.refusal([&] { control.client->suspendControlInput(request, {sample(1, "moved")}); }),
              "Lifecycle input suspension accepts only contact cancellation samples.");
    control.client->suspendControlInput(request, {sample(7, "cancelled")});
    EXPECT_EQ(control.refusal([&] { control.client->sendControlInputBatch(request, {sample(8, "began")}); }),
              "staleOwner")
        << "held back";
    control.client->restoreRetainedControlInput(request);
    control.client->sendControlInputBatch(request, {sample(9, "began")});
    ASSERT_TRUE(control.host.waitForFrames(4)); // request, cancellation, batch after the restore
    EXPECT_EQ(control.events.count(Kind::closed), 0u);
}

// While one batch is being written, later samples wait merged as one batch.
TEST(TabletControlInput, OneBatchInFlightAndOneMergedBatchWaiting) {
    ControlClient control;
    ASSERT_TRUE(control.events.wait(Kind::screenOffer).has_value());
    const auto request = control.client->requestControl(screenOffer());
    control.hostSays(request, "active");
    ASSERT_TRUE(control.host.waitForFrames(2));

    // Hold the connection's queue: the first batch's write cannot complete.
    auto release = std::make_shared<std::promise<void>>();
    auto held = std::make_shared<std::promise<void>>();
    Access::connectionQueue(*control.client)->async([release, held] {
        held->set_value();
        release->get_future().wait();
    });
    held->get_future().wait();
    control.client->sendControlInputBatch(request, {sample(1, "began")});
    control.client->sendControlInputBatch(request, {sample(2, "moved")});
    control.client->sendControlInputBatch(request, {sample(3, "moved"), sample(4, "moved", 2)});
    control.client->sendControlInputBatch(request, {sample(5, "ended")});
    EXPECT_EQ(control.refusal([&] { control.client->sendControlInputBatch(request, {sample(4, "ended")}); }),
              "Control samples must be ordered, normalized, and use contact ids 1 or 2.")
        << "an event id that falls back";
    release->set_value();

    ASSERT_TRUE(control.host.waitForFrames(4));
    const auto first =
        TabletControlInputBatchFrame::fromJson(platform::parseJsonObject(control.host.frames()[2]));
    const auto second =
        TabletControlInputBatchFrame::fromJson(platform::parseJsonObject(control.host.frames()[3]));
    EXPECT_EQ(ids(first.samples), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(ids(second.samples), (std::vector<std::uint64_t>{3, 4, 5}));
    Access::drain(*control.client);
    EXPECT_EQ(control.host.frames().size(), 4u);
    EXPECT_EQ(control.events.count(Kind::closed), 0u);
}

// Frames of one type the host read.
std::size_t framesOfType(const ScriptedHost& host, std::string_view type) {
    std::size_t count = 0;
    for (const auto& frame : host.frames()) {
        count += platform::parseJsonObject(frame).at("type") == type ? 1 : 0;
    }
    return count;
}

// Holds the connection's queue, so that writes wait until release.
struct HeldQueue {
    explicit HeldQueue(Client& client) {
        auto held = std::make_shared<std::promise<void>>();
        auto released = release_.get_future().share();
        Access::connectionQueue(client)->async([held, released] {
            held->set_value();
            released.wait();
        });
        held->get_future().wait();
    }
    ~HeldQueue() { release(); }
    void release() {
        if (!released_) {
            released_ = true;
            release_.set_value();
        }
    }

private:
    std::promise<void> release_;
    bool released_ = false;
};

TEST(TabletControlInput, AFailedCompletionDropsTheWaitingBatchAndClosesOnce) {
    ControlClient control;
    ASSERT_TRUE(control.events.wait(Kind::screenOffer).has_value());
    const auto request = control.client->requestControl(screenOffer());
    control.hostSays(request, "active");
    ASSERT_TRUE(control.host.waitForFrames(1));

    HeldQueue hold(*control.client);
    control.client->sendControlInputBatch(request, {sample(1, "began")});
    control.client->sendControlInputBatch(request, {sample(2, "moved")});
    ASSERT_TRUE(Access::controlBatchWaiting(*control.client));
    for (int twice = 0; twice < 2; ++twice) {
        Access::completeControlBatch(*control.client, request,
                                     std::make_exception_ptr(std::runtime_error("Broken pipe")));
    }
    EXPECT_FALSE(Access::controlBatchInFlight(*control.client));
    EXPECT_FALSE(Access::controlBatchWaiting(*control.client));
    const auto closed = control.events.wait(Kind::closed);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->as<std::string>(), "Broken pipe");

    // The first batch's own write still goes out; the dropped one never follows it.
    hold.release();
    ASSERT_TRUE(control.host.waitForFrames(3)); // the workspace and control requests, the first batch
    Access::drain(*control.client);
    EXPECT_EQ(framesOfType(control.host, "workspace.control.input.batch"), 1u);
    EXPECT_EQ(control.events.count(Kind::closed), 1u);
}

TEST(TabletControlInput, ACompletionAfterTheControlOrItsScreenEndedSendsNothing) {
    for (const bool stopControl : {true, false}) {
        SCOPED_TRACE(stopControl ? "stopControl" : "screen stopped");
        ControlClient control;
        ASSERT_TRUE(control.events.wait(Kind::screenOffer).has_value());
        const auto request = control.client->requestControl(screenOffer());
        control.hostSays(request, "active");
        ASSERT_TRUE(control.host.waitForFrames(1));
        {
            HeldQueue hold(*control.client);
            control.client->sendControlInputBatch(request, {sample(1, "began")});
            control.client->sendControlInputBatch(request, {sample(2, "moved")});
            if (stopControl) {
                control.client->stopControl(request, "");
            } else {
                control.client->sendScreenState(screenOffer(), "stopped", "");
            }
            EXPECT_FALSE(Access::held(*control.client).control.has_value());
        }
        ASSERT_TRUE(control.host.waitForFrames(4)); // two requests, the first batch, the stop or state
        Access::completeControlBatch(*control.client, request, nullptr); // late, once more
        Access::drain(*control.client);
        EXPECT_EQ(framesOfType(control.host, "workspace.control.input.batch"), 1u);
        EXPECT_EQ(control.host.frames().size(), 4u);
        EXPECT_EQ(control.events.count(Kind::closed), 0u);
    }
}

TEST(TabletControlInput, AResumedScreenKeepsTheControlRequest) {
    ControlClient control;
    ASSERT_TRUE(control.events.wait(Kind::screenOffer).has_value());
    const auto request = control.client->requestControl(screenOffer());
    control.hostSays(request, "active");
    control.client->suspendControlInput(request, {sample(1, "cancelled")});

    auto suspended = control.client->requestViewerSuspend(screenOffer(), "cycle-1", request);
    EXPECT_EQ(suspended.controlOperationID, request.operationID);
    suspended.phase = "suspended";
    suspended.graceTimeoutMilliseconds = 30'000;
    suspended.sentAtNs = 1;
    control.client->receivePayloadForTesting(bytesOf(suspended.toJson().dump()));
    ASSERT_TRUE(control.events.wait(Kind::viewerLifecycle).has_value());

    auto resumed = control.client->requestViewerResume(screenOffer(), "cycle-1", request);
    resumed.phase = "resumed";
    resumed.graceTimeoutMilliseconds = 30'000;
    resumed.screenStreamID = "stream-2";
    resumed.mediaGeneration = 2;
    resumed.mediaHost = "198.18.0.1";
    resumed.mediaPort = 40'002;
    resumed.codec = "video/h264-annexb";
    resumed.transport = "tcp.length-prefixed-binary-display-stream";
    resumed.targetFPS = 30;
    control.client->receivePayloadForTesting(bytesOf(resumed.toJson().dump()));
    const auto event = control.events.wait(Kind::viewerLifecycle, 2);
    ASSERT_TRUE(event.has_value());
    const auto newOffer = event->as<TabletViewerLifecycleEvent>().resumedOffer;
    ASSERT_TRUE(newOffer.has_value());
    EXPECT_EQ(newOffer->streamID, "stream-2");

    const auto held = Access::held(*control.client);
    EXPECT_EQ(held.control, request);
    EXPECT_TRUE(held.approval);
    EXPECT_EQ(control.refusal([&] { control.client->requestControl(*newOffer); }), "staleOwner");
    EXPECT_TRUE(control.client->restoreControlInputAfterInactive(request));
    control.client->sendControlInputBatch(request, {sample(2, "began")});
    control.hostSays(request, "active"); // the host's answers still name this control
    EXPECT_EQ(control.events.count(Kind::controlState), 2u);
    // Two requests, the cancellation, suspend, resume and the new batch.
    ASSERT_TRUE(control.host.waitForFrames(6));
    Access::drain(*control.client);
    EXPECT_EQ(framesOfType(control.host, "workspace.control.input.batch"), 2u); // cancellation, new batch
    EXPECT_EQ(control.events.count(Kind::closed), 0u);
}

// A request whose frame the transport refused leaves nothing behind: the same
// request fails again the same way, never as one already in force.
TEST(TabletControlInput, ARefusedSendRollsTheRequestBack) {
    struct Row {
        const char* name;
        bool suspendedFirst;
        std::function<void(Client&)> operation;
    };
    const std::vector<Row> rows = {
        {"viewer suspend", false,
         [](Client& c) { (void)c.requestViewerSuspend(screenOffer(), "cycle-1", std::nullopt); }},
        {"viewer resume", true,
         [](Client& c) { (void)c.requestViewerResume(screenOffer(), "cycle-1", std::nullopt); }},
        {"control", false, [](Client& c) { (void)c.requestControl(screenOffer()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ControlClient control;
        ASSERT_TRUE(control.events.wait(Kind::screenOffer).has_value());
        if (row.suspendedFirst) {
            auto suspended = control.client->requestViewerSuspend(screenOffer(), "cycle-1", std::nullopt);
            suspended.phase = "suspended";
            suspended.graceTimeoutMilliseconds = 30'000;
            suspended.sentAtNs = 1;
            control.client->receivePayloadForTesting(bytesOf(suspended.toJson().dump()));
            ASSERT_TRUE(control.events.wait(Kind::viewerLifecycle).has_value());
        }
        Access::failTransport(*control.client);
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_THROW(row.operation(*control.client), SecureChannelV1TransportFailure) << attempt;
        }
        EXPECT_FALSE(Access::held(*control.client).control.has_value());
    }
}

} // namespace
} // namespace tablet_workspace_control_tests
} // namespace quandrel::tabletclienttest
