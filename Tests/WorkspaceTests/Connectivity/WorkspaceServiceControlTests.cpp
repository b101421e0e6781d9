#include "Platform/Json/Json.hpp"
#include "WorkspaceTests/ScreenTestSupport.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace quandrel::testing {
namespace workspace_service_control_tests {
namespace {

using Access = WorkspaceServiceTestAccess;
using Phase = ControlPhase;
using WireError = WorkspaceWireError;

const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};
const WorkspacePeer otherMac{"mac-host", "Studio Host", WorkspacePlatform::macOS};

class ServiceControl : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        WorkspaceServiceFixture::SetUp();
        makeService();
        service->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
    }

    // This Mac hosts the phone's workspace over a real secure channel.
    void hostWorkspace(std::vector<std::string> peerWords = {"input.pointer"}) {
        ASSERT_TRUE(
            coordinator
                ->receiveIncomingRequest(phone, hostEndpoint("mac-local"), "request-1", false, std::nullopt)
                .applied());
        ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
        service->featureCoordinator().begin(coordinator->current(), peerWords);
        connect();
    }
    void clientWorkspace() {
        ASSERT_TRUE(
            coordinator->beginOutgoingRequest(otherMac, hostEndpoint(), false, std::nullopt, "request-9")
                .applied());
        ASSERT_TRUE(coordinator->observeHostApproval("request-9", "workspace-9", "connection-9").applied());
        service->featureCoordinator().begin(coordinator->current(), {"input.receive"});
        connect();
    }
    void connect() {
        link = std::make_unique<PeerLink>(peer);
        Access::makeActive(*service, link->connection, ActiveConnectionLifecycle::ready);
    }
    ScreenOfferFrame offer(std::string screenOperationID = "screen-op-1") const {
        return ScreenOfferFrame(*coordinator->current().lease(), std::move(screenOperationID),
                                          "stream-1", ScreenMode::mirror, std::nullopt, 60,
                                          std::nullopt, "198.18.0.1", 40'001);
    }
    // The host's share, started and, unless told otherwise, showing its first frame.
    void share(bool active = true) {
        const auto reservation = service->reserveHostScreenStart(coordinator->current());
        const auto* reserved = std::get_if<ScreenStartReservation>(&reservation);
        ASSERT_NE(reserved, nullptr);
        ASSERT_TRUE(service->screenCoordinator().completeHostStart(reserved->id, offer()).applied());
        if (active) {
            ASSERT_TRUE(
                service->screenCoordinator()
                    .confirmFirstRenderedFrame(ScreenStateFrame(offer(), "active", "Rendered."))
                    .applied());
        }
    }
    ControlRequestFrame request(std::string operationID = "control-1",
                                          std::string screenOperationID = "screen-op-1",
                                          std::string requester = "phone-1") const {
        return ControlRequestFrame(OperationOwner(coordinator->current(), operationID),
                                             std::move(screenOperationID), std::move(requester));
    }
    ControlSnapshot control() const { return service->featureCoordinator().snapshot().control; }
    // The frames the peer received so far, once there are `count`.
    std::vector<platform::Json> peerFrames(std::size_t count) {
        EXPECT_TRUE(link->peerEvents->payloads.waitForCount(count));
        std::vector<platform::Json> frames;
        for (const auto& payload : link->peerEvents->payloads.values()) {
            frames.push_back(platform::parseJsonObject(payload.text));
        }
        return frames;
    }
    // A frame that shows everything sent before it has arrived.
    void sendMarker() {
        link->connection->send(ControlStopFrame(
            OperationOwner(coordinator->current(), "marker"), "none", "x", "marker"));
    }

    HostListener peer{channelConfiguration("phone-1", 0x33)};
    std::unique_ptr<PeerLink> link;
};

TEST_F(ServiceControl, AdmissionChecksRoleCapabilitiesRequesterAndScreenInOrder) {
    clientWorkspace();
    EXPECT_EQ(wireErrorOf([&] { service->room<ControlRoom>().receiveRequest(request()); }),
              WireError::stale("Control request reached a Workspace that is not owned by this Host."));
}

TEST_F(ServiceControl, AdmissionRefusalsOfTheHostChangeNothing) {
    hostWorkspace({});
    share(false);
    EXPECT_EQ(
        wireErrorOf([&] { service->room<ControlRoom>().receiveRequest(request()); }),
        WireError::stale("Current Workspace capabilities do not allow this Client to send Control input."));
    service->featureCoordinator().begin(coordinator->current(), {"input.pointer"});
    const struct {
        ControlRequestFrame frame;
        std::string text;
    } cases[] = {
        {request("control-1", "screen-op-1", "tablet-2"),
         "Control requester does not match the current Workspace Client."},
        {request("control-1", "screen-op-2"),
         "Control request does not match the current Host Screen operation."},
        {request(), "Control request arrived before the current Host Screen became active."},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(wireErrorOf([&] { service->room<ControlRoom>().receiveRequest(item.frame); }),
                  WireError::stale(item.text));
    }
    EXPECT_NE(control().phase, Phase::awaitingDecision);
    EXPECT_TRUE(rows("control", "request").empty());
}

TEST_F(ServiceControl, DisabledRequestsAreDeniedWithoutChangingTheHostsControl) {
    hostWorkspace();
    share();
    const auto before = control();
    service->setControlRequestsEnabled(false);
    service->room<ControlRoom>().receiveRequest(request());
    const auto frames = peerFrames(1);
    EXPECT_EQ(frames[0].at("type"), "workspace.control.state");
    EXPECT_EQ(frames[0].at("state"), "denied");
    EXPECT_EQ(frames[0].at("message"), "Host disabled incoming Control requests.");
    EXPECT_EQ(control(), before);
    EXPECT_EQ(rows("control", "request").at(0).message, "disabled");
}

TEST_F(ServiceControl, ASecondRequestWhileOneWaitsIsBusyAndTheFirstStaysWaiting) {
    hostWorkspace();
    share();
    service->room<ControlRoom>().latencyTelemetry().recordHostReceiveToInject(5'000'000);
    service->room<ControlRoom>().receiveRequest(request());
    EXPECT_EQ(control().phase, Phase::awaitingDecision);
    EXPECT_EQ(control().operationID, "control-1");
    EXPECT_EQ(service->room<ControlRoom>().latencyTelemetry().snapshot(),
              ControlLatencySnapshot::empty());
    EXPECT_EQ(rows("control", "request").at(0).message, "received");

    service->room<ControlRoom>().receiveRequest(request("control-2"));
    const auto frames = peerFrames(1);
    EXPECT_EQ(frames[0].at("operation_id"), "control-2");
    EXPECT_EQ(frames[0].at("message"), "Another Control operation owns the current Screen.");
    EXPECT_EQ(control().operationID, "control-1");
    EXPECT_EQ(control().phase, Phase::awaitingDecision);
}

TEST_F(ServiceControl, AllowingNeedsTheActiveScreenThenSendsActive) {
    hostWorkspace();
    share();
    controlInput->setTrusted(true);
    service->room<ControlRoom>().receiveRequest(request());
    ASSERT_TRUE(service->screenCoordinator().beginStop().applied()); // no longer active
    EXPECT_FALSE(service->decideControl(true));
    EXPECT_EQ(rows("control", "decision").at(0).message, "inactive_screen_ignored");
    EXPECT_EQ(control().phase, Phase::awaitingDecision);

    EXPECT_FALSE(service->decideControl(false)) << "true only when control became active";
    const auto frames = peerFrames(1); // the ignored decision sent nothing
    EXPECT_EQ(frames[0].at("state"), "denied");
    EXPECT_EQ(frames[0].at("message"), "Host denied control.");
    EXPECT_EQ(control().phase, Phase::denied);
    EXPECT_FALSE(service->decideControl(true)) << "nothing waits any more";
}

TEST_F(ServiceControl, AllowingWithTrustMakesControlActive) {
    hostWorkspace();
    share();
    controlInput->setTrusted(true);
    service->room<ControlRoom>().receiveRequest(request());
    EXPECT_TRUE(service->decideControl(true));
    const auto frames = peerFrames(1);
    EXPECT_EQ(frames[0].at("state"), "active");
    EXPECT_EQ(frames[0].at("message"), "Host allowed pointer control.");
    EXPECT_FALSE(frames[0].contains("reason_code"));
    EXPECT_EQ(control().phase, Phase::active);
    EXPECT_EQ(rows("control", "decision").at(0).message, "active");
}

TEST_F(ServiceControl, AllowingWithoutXTestFailsAndTheClientMayAskAgain) {
    hostWorkspace();
    share();
    service->room<ControlRoom>().receiveRequest(request());
    EXPECT_FALSE(service->decideControl(true));
    const auto frames = peerFrames(1);
    EXPECT_EQ(frames[0].at("state"), "failed");
    EXPECT_EQ(frames[0].at("message"),
              "Host cannot drive its pointer: it needs an X11 session with XTEST or its desktop's remote desktop "
              "portal.");
    EXPECT_EQ(control().phase, Phase::failed);
    EXPECT_GE(controlInput->trustRequests(), 1);

    service->room<ControlRoom>().receiveRequest(request("control-2"));
    EXPECT_EQ(control().phase, Phase::awaitingDecision);
}

// Allow on the sheet, then Cancel in the desktop's own dialog: the user's answer,
// a denial on both sides, never the missing-permission failure.
TEST_F(ServiceControl, ARefusalInTheDesktopsDialogDeniesTheRequestOnBothSides) {
    hostWorkspace();
    share();
    controlInput->setRefusedByUser(true);
    service->room<ControlRoom>().receiveRequest(request());
    EXPECT_FALSE(service->decideControl(true));
    const auto frames = peerFrames(1);
    EXPECT_EQ(frames[0].at("state"), "denied");
    EXPECT_EQ(frames[0].at("message"), "Host declined control in its desktop's dialog.");
    EXPECT_EQ(control().phase, Phase::denied);
    const auto decision = rows("control", "decision").at(0);
    EXPECT_EQ(decision.message, "denied");
    EXPECT_EQ(decision.details.at("reason_code"), "declined_in_desktop_dialog");

    service->room<ControlRoom>().receiveRequest(request("control-2"));
    EXPECT_EQ(control().phase, Phase::awaitingDecision) << "the client may ask again";
}

// Input the desktop gives on another screen than the shared one would land there:
// a running grant for that screen is not taken, and the user's pick is a denial.
TEST_F(ServiceControl, AnotherScreenPickedInTheDesktopsDialogDeniesTheRequestOnBothSides) {
    hostWorkspace();
    share();
    controlDisplays->set({displayAt(7, 0, 0, 1024, 512, true)});
    controlInput->setTrusted(true);
    controlInput->setReachable(platform::Rect{{1024, 0}, {800, 600}});
    service->room<ControlRoom>().receiveRequest(request());
    EXPECT_FALSE(service->decideControl(true));
    EXPECT_EQ(controlInput->trustRequests(), 1) << "the desktop was not asked for the shared screen";
    const auto frames = peerFrames(1);
    EXPECT_EQ(frames[0].at("state"), "denied");
    EXPECT_EQ(frames[0].at("message"), "Host chose another screen than the shared one in its desktop's dialog.");
    EXPECT_EQ(control().phase, Phase::denied);
    EXPECT_EQ(control().kind, ControlMessageKind::deniedOtherScreen);
    EXPECT_EQ(rows("control", "decision").at(0).details.at("reason_code"), "other_screen_chosen_in_desktop_dialog");

    // Picked right the next time: control of the shared screen.
    controlInput->setReachable(platform::Rect{{0, 0}, {1024, 512}});
    service->room<ControlRoom>().receiveRequest(request("control-2"));
    EXPECT_TRUE(service->decideControl(true));
    EXPECT_EQ(control().phase, Phase::active);
}

TEST_F(ServiceControl, DisablingWhileARequestWaitsDeniesIt) {
    hostWorkspace();
    share();
    service->room<ControlRoom>().receiveRequest(request());
    service->setControlRequestsEnabled(false);
    const auto frames = peerFrames(1);
    EXPECT_EQ(frames[0].at("state"), "denied");
    EXPECT_EQ(frames[0].at("message"), "Host denied control.");
    EXPECT_EQ(control().phase, Phase::denied);
}

TEST_F(ServiceControl, TheClientRequestsAndSendsClampedSamplesNumberedAcrossOperations) {
    clientWorkspace();
    EXPECT_FALSE(service->requestControl()) << "no screen to control";
    EXPECT_FALSE(service->sendControlPointer("moved", 0.5, 0.5));
    service->receiveScreenOffer(offer());
    auto& features = service->featureCoordinator();
    features.screenAvailability("screen-op-1", DesktopWorkspaceRole::client); // the viewer opened
    std::vector<std::string> operations;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(service->requestControl());
        const auto pending = control();
        EXPECT_EQ(pending.phase, Phase::pendingApproval);
        EXPECT_EQ(pending.screenOperationID, "screen-op-1");
        EXPECT_TRUE(pending.operationID->starts_with("control-"));
        operations.push_back(*pending.operationID);
        features.controlState(*pending.operationID, "screen-op-1", Phase::active,
                              ControlMessageKind::active);
        EXPECT_TRUE(service->sendControlPointer("began", 1.7, -0.2));
        EXPECT_TRUE(service->sendControlPointer("moved", std::nan(""), 0.25));
        EXPECT_TRUE(service->stopControl("user_stop"));
    }
    std::vector<platform::Json> frames;
    for (auto& frame : peerFrames(9)) { // after the viewer's own screen state
        if (frame.at("type").get<std::string>().starts_with("workspace.control.")) {
            frames.push_back(std::move(frame));
        }
    }
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_EQ(frames[0].at("type"), "workspace.control.request");
    EXPECT_EQ(frames[0].at("requester_device_id"), "mac-local");
    EXPECT_EQ(frames[1].at("x"), 1.0);
    EXPECT_EQ(frames[1].at("y"), 0.0);
    EXPECT_EQ(frames[2].at("x"), 0.0);
    EXPECT_EQ(frames[3].at("type"), "workspace.control.stop");
    EXPECT_EQ(frames[3].at("reason"), "user_stop");
    EXPECT_EQ(frames[3].at("stopped_by_device_id"), "mac-local");
    std::vector<std::uint64_t> eventIDs;
    for (const auto index : {1, 2, 5, 6}) {
        eventIDs.push_back(frames[index].at("event_id").get<std::uint64_t>());
    }
    EXPECT_EQ(eventIDs, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(frames[5].at("operation_id"), operations[1]);
    EXPECT_NE(operations[0], operations[1]);
}

TEST_F(ServiceControl, StopReleasesTheHeldButtonAndSendsOneStopAfterTheSignaturePads) {
    hostWorkspace();
    share();
    EXPECT_FALSE(service->stopControl("user_stop")) << "nothing to stop";
    controlInput->setTrusted(true);
    controlDisplays->set({displayAt(7, 0, 0, 1024, 512, true)});
    service->room<ControlRoom>().receiveRequest(request());
    ASSERT_TRUE(service->decideControl(true));
    ControlInputFrame press(OperationOwner(coordinator->current(), "control-1"),
                                      "screen-op-1", 1, "began", 0.5, 0.5, 0);
    service->room<ControlRoom>().injector().apply(press, 7);
    controlInput->take();
    SignaturePadOfferFrame pad;
    pad.signatureOperationID = "signature-1";
    pad.parentScreenOperationID = "screen-op-1";
    pad.requestID = "request-1";
    Access::setSignaturePadOffer(*service, pad);

    const int releasedBefore = controlInput->releases();
    EXPECT_TRUE(service->stopControl("screen_stop"));
    EXPECT_FALSE(service->stopControl("screen_stop"));
    EXPECT_EQ(controlInput->take(), std::vector{pointerAt(PostedInput::Kind::up, 512, 256)});
    EXPECT_GT(controlInput->releases(), releasedBefore) << "the desktop's grant ends with the control";
    EXPECT_EQ(control().phase, Phase::stopped);
    const auto stop = rows("control", "local_stop");
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].details.at("reason_code"), "screen_stop");
    EXPECT_EQ(stop[0].details.at("control_phase"), "stopped");
    EXPECT_EQ(rows("control_latency", "host_injection").size(), 1u);

    sendMarker();
    const auto frames = peerFrames(4);
    ASSERT_EQ(frames.size(), 4u); // the grant, the pad's stop, one control stop, the marker
    EXPECT_EQ(frames[1].at("type"), "workspace.signature.pad.stop");
    EXPECT_EQ(frames[2].at("type"), "workspace.control.stop");
    EXPECT_EQ(frames[2].at("reason"), "screen_stop");
    EXPECT_EQ(frames[3].at("reason"), "marker");
}

} // namespace
} // namespace workspace_service_control_tests
} // namespace quandrel::testing

namespace quandrel::testing {
namespace workspace_service_control_tests {
namespace {

// Routes a connection's events to a service, as the listener and the outgoing request do.
void routeTo(const std::shared_ptr<WorkspaceService>& target, const ConnectionPointer& connection) {
    std::weak_ptr<WorkspaceService> weak = target;
    connection->setHandlers(
        [weak](Bytes payload, Connection::Protection protection, const ConnectionPointer& from) {
            if (auto strong = weak.lock()) {
                strong->receive(std::move(payload), protection, from);
            }
        },
        [weak](const platform::ConnectionState& state, const ConnectionPointer& from) {
            if (auto strong = weak.lock()) {
                strong->connectionStateChanged(state, from);
            }
        },
        [](const ConnectionPointer&) {});
}

std::string pointerLocation() {
    const auto text = runCommand("xdotool getmouselocation");
    return text.substr(0, text.find(" screen:"));
}

// A host sharing its main display under Xvfb and a client viewing it, two services
// joined by a real secure channel between the namespace's two addresses.
TEST_F(ServiceControl, ControlInVethNamespaceMovesTheHostsPointerFromTheClientsSamples) {
    const char* netns = std::getenv("QUANDREL_TEST_NETNS");
    ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth") << "run through scripts/run-in-veth-netns";
    realControlInput = platform::makeXTestInputBackend();
    realControlDisplays = std::make_shared<platform::CachedCaptureDisplays>(std::chrono::nanoseconds(0));
    makeService();
    ASSERT_TRUE(
        coordinator
            ->receiveIncomingRequest(phone, hostEndpoint("mac-local"), "request-1", false, std::nullopt)
            .applied());
    ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
    const auto hostWorkspace = coordinator->current();
    ASSERT_TRUE(hostWorkspace.sessionID && hostWorkspace.connectionInstanceID);
    service->featureCoordinator().begin(hostWorkspace, {"input.pointer"});

    // The client: its own coordinator, log and service, named as the host's workspace says.
    TemporaryFolder clientFolder;
    auto clientCoordinator = std::make_shared<DesktopWorkspaceCoordinator>(
        "phone-1", nullptr, [clock = clockState] { return clock->value; });
    ASSERT_TRUE(
        clientCoordinator
            ->beginOutgoingRequest(WorkspacePeer{"mac-local", "Studio", WorkspacePlatform::macOS},
                                   hostEndpoint("mac-local"), false, std::nullopt, "request-1")
            .applied());
    ASSERT_TRUE(
        clientCoordinator
            ->observeHostApproval("request-1", *hostWorkspace.sessionID, *hostWorkspace.connectionInstanceID)
            .applied());
    WorkspaceServiceDependencies clientDependencies;
    clientDependencies.random = randomState;
    clientDependencies.dnsSd = dnsSd;
    clientDependencies.now = [clock = clockState] { return clock->value; };
    clientDependencies.diagnostics =
        std::make_shared<DiagnosticLog>(clientFolder.path() / "quandrel-apple.jsonl");
    clientDependencies.controlInput = std::make_shared<RecordingInputBackend>(false);
    clientDependencies.controlDisplays = std::make_shared<FixedDisplays>();
    auto client = WorkspaceService::make(
        DeviceIdentity{"phone-1", std::string(43, 'p') + "=", clock.value}, "Phone",
        clientCoordinator, trustRegistry, 30, {"workspace.client"}, {}, nullptr, {},
        channelConfiguration("phone-1", 0x44), std::make_shared<WorkspaceSessionHistory>(),
        std::move(clientDependencies));
    client->featureCoordinator().begin(clientCoordinator->current(), {"input.receive"});

    PeerLink joined(peer, "198.18.0.2");
    routeTo(service, joined.connection);
    routeTo(client, joined.peerConnection);
    Access::makeActive(*service, joined.connection, ActiveConnectionLifecycle::ready);
    Access::makeActive(*client, joined.peerConnection, ActiveConnectionLifecycle::ready);
    Access::setPendingPeerCapabilities(*service, {"screen.viewer", "screen.cursor_overlay.v1"});

    const auto started = service->startScreen();
    ASSERT_TRUE(started.applied()) << started.message;
    const auto offer = *started.snapshot.offer;
    ASSERT_TRUE(eventually([&] { return client->screenCoordinator().snapshot().offer == offer; }));
    ASSERT_TRUE(service->screenCoordinator()
                    .confirmFirstRenderedFrame(ScreenStateFrame(offer, "active", "Rendered."))
                    .applied());
    client->featureCoordinator().screenAvailability(offer.screenOperationID, DesktopWorkspaceRole::client);

    ASSERT_TRUE(client->requestControl());
    ASSERT_TRUE(eventually([&] { return control().phase == Phase::awaitingDecision; }));
    ASSERT_TRUE(service->decideControl(true));
    ASSERT_TRUE(
        eventually([&] { return client->featureCoordinator().snapshot().control.phase == Phase::active; }));

    const auto main = platform::mainCaptureDisplay(platform::listCaptureDisplays());
    ASSERT_TRUE(main);
    runCommand("xdotool mousemove 5 5");
    ASSERT_TRUE(client->sendControlPointer("moved", 0.25, 0.5));
    const auto expected = "x:" + std::to_string(static_cast<int>(main->bounds.size.width / 4)) +
                          " y:" + std::to_string(static_cast<int>(main->bounds.size.height / 2));
    EXPECT_TRUE(eventually([&] { return pointerLocation() == expected; })) << pointerLocation();
    EXPECT_GE(service->room<ControlRoom>().latencyTelemetry().snapshot().sampleCount, 1);

    EXPECT_TRUE(client->stopControl("user_stop"));
    EXPECT_TRUE(eventually([&] { return control().phase == Phase::stopped; }));
    service->stopScreen("screen_stop", offer);
    client->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
    client->clearActiveConnection(true);
}

} // namespace
} // namespace workspace_service_control_tests
} // namespace quandrel::testing
