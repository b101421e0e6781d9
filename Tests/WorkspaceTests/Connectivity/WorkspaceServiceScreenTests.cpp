#include "Platform/Json/Json.hpp"
#include "WorkspaceTests/ScreenTestSupport.hpp"
#include "TestSupport/X11Painter.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>

namespace quandrel::testing {
namespace workspace_service_screen_tests {
namespace {

using Access = WorkspaceServiceTestAccess;
using Code = ScreenTransitionCode;
using Kind = ScreenRejectionKind;
using Notice = WorkspaceNoticeKind::Case;

const WorkspacePeer phone{"phone-1", "Ana's Phone", WorkspacePlatform::iPadOS};
const WorkspacePeer otherMac{"mac-host", "Studio Host", WorkspacePlatform::macOS};

// Jobs the service scheduled, run by hand.
struct ManualScheduler {
    struct Job {
        double delay = 0;
        std::function<void()> run;
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    };
    std::vector<Job> jobs;

    ScheduledJob schedule(double delay, std::function<void()> run) {
        jobs.push_back({delay, std::move(run)});
        return {[cancelled = jobs.back().cancelled] { *cancelled = true; }};
    }
    // Runs the job even when cancelled: a job that already began must check its record.
    void runRegardless(std::size_t index) { jobs.at(index).run(); }
};

// A runtime whose stop records what the service had done by then.
struct RecordingRuntime final : HostScreenRuntime {
    RecordingRuntime(WorkspaceService& service, std::vector<std::string>& log)
        : HostScreenRuntime({}), service(service), log(log) {}
    void stop(std::string_view reason) override {
        log.push_back("runtime stop " + std::string(reason) + " in " +
                      std::string(toString(service.screenCoordinator().snapshot().phase)) +
                      (Access::recentlyStoppedScreenOffer(service) ? " after" : " before") +
                      " recording the stopped offer");
        if (failing) {
            throw std::runtime_error("display still present");
        }
        if (releasing) {
            HostScreenRuntime::stop(reason);
        }
    }
    WorkspaceService& service;
    std::vector<std::string>& log;
    bool failing = false;
    bool releasing = false; // also stops the real display host
};

class ServiceScreen : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        WorkspaceServiceFixture::SetUp();
        coordinator = std::make_shared<DesktopWorkspaceCoordinator>(
            "mac-local", nullptr, [clock = clockState] { return clock->value; });
        DeviceIdentity identity{"mac-local", std::string(43, 'k') + "=", clock.value};
        WorkspaceServiceDependencies dependencies;
        dependencies.random = randomState;
        dependencies.dnsSd = dnsSd;
        dependencies.now = [clock = clockState] { return clock->value; };
        dependencies.diagnostics = log;
        if (!realTime()) {
            dependencies.uptime = [uptime = uptimeState, step = uptimeStepState] { return *uptime += *step; };
            dependencies.schedule = [scheduler = schedulerState](double delay, std::function<void()> job) {
                return scheduler->schedule(delay, std::move(job));
            };
        }
        service = WorkspaceService::make(
            identity, "Studio", coordinator, trustRegistry, 30, {"workspace.client"}, {}, nullptr, {},
            channelConfiguration("mac-local", 0x22), history, std::move(dependencies));
        service->setEventHandlers(
            {},
            [this](const WorkspaceNoticeKind& notice) {
                std::lock_guard guard(noticesLock);
                notices.push_back(notice.kind);
            },
            [this](const ScreenSnapshot& snapshot) {
                std::lock_guard guard(noticesLock);
                screens.push_back(snapshot.phase);
            },
            [this](const ViewerSnapshot& snapshot) {
                std::lock_guard guard(noticesLock);
                viewers.push_back(snapshot.phase);
            },
            {}, {}, {}, {}, {});
        auto runtime = std::make_unique<RecordingRuntime>(*service, steps);
        this->runtime = runtime.get();
        Access::replaceHostScreenRuntime(*service, std::move(runtime));
    }

    // The system's uptime and timers instead of the manual ones.
    virtual bool realTime() const { return false; }
    void hostWorkspace() {
        ASSERT_TRUE(
            coordinator
                ->receiveIncomingRequest(phone, hostEndpoint("mac-local"), "request-1", false, std::nullopt)
                .applied());
        ASSERT_TRUE(coordinator->approveIncomingRequest("request-1").applied());
    }
    void clientWorkspace() {
        ASSERT_TRUE(
            coordinator->beginOutgoingRequest(otherMac, hostEndpoint(), false, std::nullopt, "request-9")
                .applied());
        ASSERT_TRUE(coordinator->observeHostApproval("request-9", "workspace-9", "connection-9").applied());
    }
    ScreenOfferFrame offerOfWorkspace(std::string screenOperationID = "screen-op-1") const {
        return ScreenOfferFrame(*coordinator->current().lease(), std::move(screenOperationID),
                                          "stream-1", ScreenMode::mirror, std::nullopt, 60,
                                          std::nullopt, "198.18.0.1", 40'001);
    }
    // What a host start leaves behind once its offer went out: the share
    // starting, the deadline armed on the current connection generation.
    ScreenOfferFrame startedShare() {
        const auto reservation = service->reserveHostScreenStart(coordinator->current());
        const auto* reserved = std::get_if<ScreenStartReservation>(&reservation);
        EXPECT_NE(reserved, nullptr);
        const auto offer = offerOfWorkspace();
        EXPECT_TRUE(service->screenCoordinator().completeHostStart(reserved->id, offer).applied());
        service->room<ScreenRoom>().armStartDeadline(offer, service->activeConnectionGeneration());
        return offer;
    }
    // A client viewing the host's offer.
    ScreenOfferFrame viewedShare() {
        const auto offer = offerOfWorkspace();
        service->receiveScreenOffer(offer);
        return offer;
    }
    std::vector<platform::Json> peerFrames(PeerLink& link, std::size_t count) {
        EXPECT_TRUE(link.peerEvents->payloads.waitForCount(count));
        std::vector<platform::Json> frames;
        for (const auto& payload : link.peerEvents->payloads.values()) {
            frames.push_back(platform::parseJsonObject(payload.text));
        }
        return frames;
    }

    std::shared_ptr<double> uptimeState = std::make_shared<double>(1000.0);
    double& uptime = *uptimeState;
    std::shared_ptr<double> uptimeStepState = std::make_shared<double>(0.0); // added at every reading
    double& uptimeStep = *uptimeStepState;
    std::shared_ptr<ManualScheduler> schedulerState = std::make_shared<ManualScheduler>();
    ManualScheduler& scheduler = *schedulerState;
    RecordingRuntime* runtime = nullptr;
    std::vector<std::string> steps;
    std::mutex noticesLock; // guards the three below: network threads and the pool report too
    std::vector<Notice> notices;
    std::vector<ScreenPhase> screens;
    std::vector<ViewerPhase> viewers;
};

// ---- Expiry rule ----

TEST(HostScreenStartDeadline, ExpiresOnlyForTheSameStartingOfferOfTheSameHostedConnection) {
    const auto offer = screenOffer();
    const HostScreenStartDeadline deadline{offer, 4, 100.0};
    ScreenSnapshot starting;
    starting.phase = ScreenPhase::starting;
    starting.offer = offer;
    const auto workspace = screenWorkspace();
    EXPECT_TRUE(deadline.shouldExpire(starting, workspace, 4, 115.0));

    auto active = starting;
    active.phase = ScreenPhase::active;
    auto otherOffer = starting;
    otherOffer.offer = screenOffer(ScreenMode::extend, "stream-2");
    auto client = screenWorkspace(DesktopWorkspaceRole::client);
    auto ended = workspace;
    ended.status = DesktopWorkspaceStatus::idle;
    auto foreign = workspace;
    foreign.sessionID = "session-2";
    const struct {
        const char* name;
        ScreenSnapshot screen;
        DesktopWorkspaceSnapshot workspace;
        std::uint64_t generation;
        double now;
    } refusals[] = {
        {"early", starting, workspace, 4, 114.999},
        {"not a number", starting, workspace, 4, std::numeric_limits<double>::quiet_NaN()},
        {"first frame confirmed", active, workspace, 4, 200.0},
        {"another offer", otherOffer, workspace, 4, 200.0},
        {"client", starting, client, 4, 200.0},
        {"workspace ended", starting, ended, 4, 200.0},
        {"another connection", starting, workspace, 5, 200.0},
        {"another session", starting, foreign, 4, 200.0},
    };
    for (const auto& refusal : refusals) {
        EXPECT_FALSE(
            deadline.shouldExpire(refusal.screen, refusal.workspace, refusal.generation, refusal.now))
            << refusal.name;
    }
}

// ---- Deadline ----

TEST_F(ServiceScreen, NothingRenderedIn15SecondsStopsTheShareAndTellsTheUser) {
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    const auto offer = startedShare();
    ASSERT_EQ(scheduler.jobs.size(), 1u);
    EXPECT_EQ(scheduler.jobs[0].delay, 15.0);
    EXPECT_EQ(rows("screen", "first_render_wait").at(0).details.at("timeout_ms"), "15000");

    uptime += 15.25;
    scheduler.runRegardless(0);

    const auto row = rows("screen", "first_render_timeout").at(0);
    EXPECT_EQ(row.message, "stopping");
    EXPECT_EQ(row.level, "WARN");
    EXPECT_EQ(row.correlationId, "screen-op-1");
    EXPECT_EQ(row.details.at("timeout_ms"), "15000");
    EXPECT_EQ(row.details.at("elapsed_ms"), "15250");
    EXPECT_EQ(rows("screen", "stop").at(0).message, "screen_first_render_timeout");
    const auto frames = peerFrames(link, 1);
    EXPECT_EQ(frames[0].at("type"), "workspace.screen.stop");
    EXPECT_EQ(frames[0].at("reason"), "screen_first_render_timeout");
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::stopped);
    EXPECT_EQ(notices, std::vector<Notice>{Notice::screenStartTimedOut});
    EXPECT_EQ(Access::recentlyStoppedScreenOffer(*service), offer);
    EXPECT_FALSE(service->room<ScreenRoom>().startDeadline());
}

class ServiceScreenInRealTime : public ServiceScreen {
protected:
    bool realTime() const override { return true; }
};

TEST_F(ServiceScreenInRealTime, TheDeadlineFiresOnItsOwnAfter15Seconds) {
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    const auto started = std::chrono::steady_clock::now();
    startedShare();
    const auto timedOut = [&] {
        std::lock_guard guard(noticesLock);
        return notices == std::vector<Notice>{Notice::screenStartTimedOut};
    };
    EXPECT_TRUE(eventually(timedOut, std::chrono::seconds(20)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_GE(std::stoll(rows("screen", "first_render_timeout").at(0).details.at("elapsed_ms")), 15000);
    EXPECT_EQ(peerFrames(link, 1)[0].at("type"), "workspace.screen.stop");
}

TEST_F(ServiceScreen, TheFirstRenderedFrameAt14_9SecondsCancelsTheDeadline) {
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    const auto offer = startedShare();
    uptime += 14.9;
    service->room<ScreenRoom>().receiveState(
        ScreenStateFrame(offer, "active", "First frame rendered."));
    EXPECT_TRUE(*scheduler.jobs[0].cancelled);
    EXPECT_FALSE(service->room<ScreenRoom>().startDeadline());
    EXPECT_EQ(rows("screen", "first_render").at(0).message, "active");
    EXPECT_EQ(service->featureCoordinator().snapshot().control.screenOperationID, "screen-op-1");

    // A job that had already begun finds no record and does nothing.
    uptime += 1;
    scheduler.runRegardless(0);
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::active);
    EXPECT_TRUE(rows("screen", "first_render_timeout").empty());
    EXPECT_TRUE(notices.empty());
}

TEST_F(ServiceScreen, AJobOfAReplacedDeadlineOrAnotherConnectionGenerationDoesNothing) {
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    const auto offer = startedShare();
    const auto first = *service->room<ScreenRoom>().startDeadline();
    uptime += 1;
    service->room<ScreenRoom>().armStartDeadline(offer, service->activeConnectionGeneration());
    EXPECT_TRUE(*scheduler.jobs[0].cancelled);
    uptime += 20;
    EXPECT_FALSE(service->room<ScreenRoom>().expireHostStart(first, uptime));

    // The connection was replaced: the record stays for the next cancel.
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    scheduler.runRegardless(1);
    EXPECT_TRUE(service->room<ScreenRoom>().startDeadline());
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::starting);
    EXPECT_TRUE(notices.empty());
}

TEST_F(ServiceScreen, AStartWhileThePeersMediaComesInIsRefusedBusy) {
    hostWorkspace();
    Access::setCameraRequest(*service, WorkspaceCameraRequest{});
    EXPECT_FALSE(service->canStartHostScreen());
    EXPECT_TRUE(service->incomingMediaBlocksHostScreen());
    const auto result = service->reserveHostScreenStart(coordinator->current());
    const auto* refused = std::get_if<ScreenTransition>(&result);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->code, Code::invalidState);
    EXPECT_EQ(refused->rejectionKind, Kind::receivingAnotherDevicesMedia);
    EXPECT_EQ(refused->message, "Another device's screen or camera is coming in.");
    const auto row = rows("screen", "start_rejected").at(0);
    EXPECT_EQ(row.message, "busy");
    EXPECT_EQ(row.details.at("reason_code"), "incoming_media_owned");
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::stopped);
    EXPECT_TRUE(scheduler.jobs.empty());
}

TEST_F(ServiceScreen, ReadinessNeedsAHostedWorkspaceWithDistinctDevicesASessionAndAViewer) {
    hostWorkspace();
    const auto workspace = coordinator->current();
    EXPECT_TRUE(WorkspaceService::isHostScreenStartReady(workspace, {"screen.viewer"}, true));
    EXPECT_FALSE(WorkspaceService::isHostScreenStartReady(workspace, {"screen.viewer"}, false));
    EXPECT_FALSE(WorkspaceService::isHostScreenStartReady(workspace, {"file.send"}, true));
    auto same = workspace;
    same.clientDeviceID = same.hostDeviceID;
    EXPECT_FALSE(WorkspaceService::isHostScreenStartReady(same, {"screen.viewer"}, true));
    auto noSession = workspace;
    noSession.sessionID = "";
    EXPECT_FALSE(WorkspaceService::isHostScreenStartReady(noSession, {"screen.viewer"}, true));
}

// ---- Start ----

TEST_F(ServiceScreen, AStartIsRefusedWithoutAReadyConnectionWhileMediaComesInOrWhenThePeerCannotView) {
    hostWorkspace();
    auto refused = service->startScreen();
    EXPECT_EQ(refused.code, Code::invalidWorkspace);
    EXPECT_EQ(refused.rejectionKind, Kind::noWorkspaceConnection);
    EXPECT_EQ(refused.message, "Screen requires the current Workspace connection.");

    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    Access::setPendingPeerCapabilities(*service, {"file.send"});
    refused = service->startScreen();
    EXPECT_EQ(refused.code, Code::invalidState);
    EXPECT_EQ(refused.rejectionKind, Kind::peerCannotReceiveScreen);
    EXPECT_EQ(refused.message, "The peer cannot receive a screen right now.");

    Access::setCameraRequest(*service, WorkspaceCameraRequest{});
    refused = service->startScreen();
    EXPECT_EQ(refused.rejectionKind, Kind::receivingAnotherDevicesMedia);
    EXPECT_EQ(rows("screen", "start_rejected").at(0).message, "busy");
    EXPECT_TRUE(screens.empty());
    EXPECT_TRUE(scheduler.jobs.empty());
}

TEST_F(ServiceScreen, AStartThatCannotBringUpTheStreamFailsAfterItsReservationAndSaysSo) {
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    Access::setPendingPeerCapabilities(*service, {"screen.viewer"});
    EXPECT_TRUE(service->canStartHostScreen());
    const auto transition = service->startScreen();
    EXPECT_EQ(transition.code, Code::invalidState);
    EXPECT_EQ(transition.snapshot.phase, ScreenPhase::failed);
    EXPECT_EQ(screens.front(), ScreenPhase::starting); // the reservation was shown
    EXPECT_EQ(steps.size(), 1u);                                 // the runtime was stopped again
    EXPECT_EQ(rows("screen", "start").at(0).message, "failed");
    EXPECT_EQ(notices, std::vector<Notice>{Notice::screenFailed});
    EXPECT_TRUE(scheduler.jobs.empty());
    // No offer went out, so the client is told the share did not start.
    const auto frames = peerFrames(link, 1);
    EXPECT_EQ(frames[0].at("type"), "workspace.screen.state");
    EXPECT_EQ(frames[0].at("state"), "failed");
    EXPECT_TRUE(frames[0].at("screen_operation_id").get<std::string>().starts_with("screen-reservation-"));
    EXPECT_TRUE(ScreenStartFailure::isReport(ScreenStateFrame::fromJson(frames[0]),
                                                       *coordinator->current().lease()));
}

TEST_F(ServiceScreen, AClientToldOfAHostStartThatFailedNoticesItAndRefusesReportsOfOtherWorkspaces) {
    clientWorkspace();
    HostListener peer(channelConfiguration("mac-host", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    const auto lease = *coordinator->current().lease();
    const ScreenStartReservation reservation{"screen-reservation-1", lease, {}};
    service->room<ScreenRoom>().receiveState(ScreenStartFailure::state(
        reservation,
        "Virtual display creation failed: the screen cannot grow to 3840x1080 (at most 1920x1080)"));
    service->room<ScreenRoom>().receiveState(
        ScreenStartFailure::state(reservation, "runtime bridge failed"));
    EXPECT_EQ(notices, (std::vector<Notice>{Notice::peerScreenStartFailed, Notice::peerScreenStartFailed}));
    const auto reported = rows("screen", "host_start_failed");
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].details.at("reason_code"), "extend_screen_cannot_grow");
    EXPECT_EQ(reported[1].details.at("reason_code"), "host_start_failed");
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::stopped);

    // Of another session, or not of a reservation: no operation owns it.
    auto otherLease = lease;
    otherLease.sessionID = "workspace-other";
    auto notReserved = ScreenStartFailure::state(reservation, "failed");
    notReserved.screenOperationID = notReserved.streamID = "screen-op-7";
    for (const auto& state :
         {ScreenStartFailure::state({"screen-reservation-1", otherLease, {}}, "failed"),
          notReserved}) {
        EXPECT_EQ(
            wireErrorOf([&] { service->room<ScreenRoom>().receiveState(state); }).value().what(),
            std::string("No Screen operation owns this state."));
    }
    EXPECT_EQ(notices.size(), 2u);
}

TEST_F(ServiceScreen, AConnectionReplacedBetweenTheChecksAndTheLockedStartReservesNothing) {
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    Access::setPendingPeerCapabilities(*service, {"screen.viewer"});
    const auto generation = service->activeConnectionGeneration();
    // The same connection made active again: only its generation moves on.
    Access::setScreenStartAfterChecks(*service, [&] {
        Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    });

    const auto refused = service->startScreen();
    EXPECT_EQ(service->activeConnectionGeneration(), generation + 1);
    EXPECT_EQ(refused.code, Code::invalidWorkspace);
    EXPECT_EQ(refused.rejectionKind, Kind::workspaceConnectionChangedDuringStart);
    EXPECT_EQ(refused.message, "The Workspace connection changed, so screen sharing did not start.");
    const auto row = rows("screen", "start").at(0);
    EXPECT_EQ(row.message, "stale_connection_rejected");
    EXPECT_EQ(row.level, "WARN");
    EXPECT_EQ(row.details.at("reason_code"), "workspace_connection_generation_changed");
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::stopped);
    EXPECT_TRUE(screens.empty()); // no reservation was shown
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(scheduler.jobs.empty());
    EXPECT_TRUE(notices.empty());

    // The next start on the unchanged connection goes past the check.
    Access::setScreenStartAfterChecks(*service, {});
    EXPECT_NE(service->startScreen().rejectionKind, Kind::workspaceConnectionChangedDuringStart);
}

TEST_F(ServiceScreen, AConnectionWithoutALocalIPv4RouteFailsTheStartWithoutANotice) {
    hostWorkspace();
    // A port that refuses: the connection never gets a local address.
    platform::UniqueFd closed(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(closed.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(closed.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const auto connection =
        Connection::connect("127.0.0.1", ntohs(address.sin_port),
                            platform::NetworkQueue::make("com.vorn.quandrel.mac-unified.client"),
                            channelConfiguration("mac-local", 0x11));
    ASSERT_FALSE(connection->currentLocalIPv4Route());
    Access::makeActive(*service, connection, ActiveConnectionLifecycle::ready);
    Access::setPendingPeerCapabilities(*service, {"screen.viewer"});

    const auto transition = service->startScreen();
    EXPECT_FALSE(transition.applied());
    EXPECT_EQ(transition.snapshot.phase, ScreenPhase::failed);
    const auto row = rows("screen", "route_selection").at(0);
    EXPECT_EQ(row.message, "failed");
    EXPECT_EQ(row.details.at("reason_code"), "active_connection_local_route_unavailable");
    EXPECT_TRUE(rows("screen", "start").empty());
    EXPECT_TRUE(steps.empty()); // the runtime was never asked to serve
    EXPECT_TRUE(scheduler.jobs.empty());
    EXPECT_TRUE(notices.empty());
    connection->cancel();
}

TEST_F(ServiceScreen, AStartInVethNamespaceServesOnTheConnectionsRouteSendsItsOfferAndArmsTheDeadline) {
    const char* netns = std::getenv("QUANDREL_TEST_NETNS");
    ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth") << "run through scripts/run-in-veth-netns";
    runtime->releasing = true;
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer, "198.18.0.2");
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    Access::setPendingPeerCapabilities(*service, {"screen.viewer", "screen.cursor_overlay.v1"});
    Access::setViewerMediaGeneration(*service, 3);

    const auto transition = service->startScreen();
    ASSERT_TRUE(transition.applied()) << transition.message;
    EXPECT_EQ(transition.snapshot.phase, ScreenPhase::starting);
    ASSERT_TRUE(transition.snapshot.offer);
    const auto offer = *transition.snapshot.offer;
    EXPECT_EQ(offer.mediaHost, "198.18.0.2"); // the address the peer reaches this machine on
    EXPECT_GT(offer.mediaPort, 0);
    EXPECT_EQ(offer.requestID, "request-1");
    EXPECT_EQ(Access::viewerMediaGeneration(*service), 1);
    const auto frames = peerFrames(link, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(ScreenOfferFrame::fromJson(frames[0]), offer);

    const auto row = rows("screen", "start").at(0);
    EXPECT_EQ(row.message, "mirror");
    EXPECT_EQ(row.correlationId, offer.screenOperationID);
    EXPECT_EQ(row.details.at("local_address"), "198.18.0.2");
    EXPECT_EQ(row.details.at("control_listener_port"),
              std::to_string(link.connection->currentLocalIPv4Route()->port));
    EXPECT_EQ(row.details.at("reason_code"), "active_connection_route_bound");
    EXPECT_EQ(row.details.at("capture_cursor_enabled"), "false"); // the peer draws the cursor
    EXPECT_EQ(row.details.at("cursor_render_source"), "receiver_remote_cursor_overlay");
    EXPECT_EQ(row.details.at("cursor_diagnostics_enabled"), "false");
    EXPECT_EQ(row.details.at("screen_mode"), "mirror"); // the display's topology joined in
    ASSERT_EQ(scheduler.jobs.size(), 1u);
    EXPECT_EQ(scheduler.jobs[0].delay, 15.0);
    EXPECT_TRUE(notices.empty());

    const auto stopped = service->stopScreen("screen_stop", offer);
    EXPECT_TRUE(stopped.applied()) << stopped.message;
    EXPECT_TRUE(*scheduler.jobs[0].cancelled);
    EXPECT_EQ(service->hostScreenTelemetry(), std::nullopt);
}

// ---- End to end ----

// A host service shares its X screen with a client service that paired with it
// over 198.18.0.1, inside the test's own namespace (scripts/run-in-veth-netns):
// media hosts may not be loopback. The host's deadline runs on the manual
// scheduler, so only the client's confirmation can end it.
class ScreenShareInVethNamespace : public ServiceScreen {
protected:
    void SetUp() override {
        const char* netns = std::getenv("QUANDREL_TEST_NETNS");
        ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth")
            << "run through scripts/run-in-veth-netns";
        ServiceScreen::SetUp();
        runtime->releasing = true;
    }
    void TearDown() override {
        if (client) {
            client->setEventHandlers({}, {}, {}, {}, {}, {}, {}, {}, {});
            std::weak_ptr<WorkspaceService> released = client;
            client.reset();
            EXPECT_TRUE(eventually([&] { return released.expired(); }));
        }
        ServiceScreen::TearDown();
    }

    // Pairs a client service with the host through the host's listener, both ends
    // real, until the host may start a screen.
    void pair() {
        service->setHostInterfaceSource(std::make_shared<OneInterface>());
        service->startListener(0, [this](std::uint16_t bound) { listenerPorts.add(bound); });
        ASSERT_TRUE(listenerPorts.waitForCount(1));
        const auto port = listenerPorts.values().front();

        clientCoordinator = std::make_shared<DesktopWorkspaceCoordinator>(
            "mac-client", nullptr, [clock = clockState] { return clock->value; });
        WorkspaceServiceDependencies dependencies;
        dependencies.random = randomState;
        dependencies.dnsSd = dnsSd;
        dependencies.now = [clock = clockState] { return clock->value; };
        dependencies.diagnostics = clientLog;
        client = WorkspaceService::make(
            DeviceIdentity{"mac-client", std::string(43, 'c') + "=", clock.value}, "Laptop",
            clientCoordinator,
            std::make_shared<TrustRegistry>(std::make_shared<KeychainTrustedDeviceStore>(
                std::make_shared<platform::InMemoryKeychain>())),
            30, DiscoveryContract::clientCapabilities(), {}, nullptr, {},
            channelConfiguration("mac-client", 0x77), nullptr, std::move(dependencies));

        NearbyDesktop desktop;
        desktop.id = "mac-local";
        desktop.displayName = "Studio";
        desktop.platform = WorkspacePlatform::macOS;
        desktop.host = "198.18.0.1";
        desktop.port = port;
        desktop.sessionTarget = "bridge-session://198.18.0.1:" + std::to_string(port);
        desktop.endpointKind = "bridge_session";
        desktop.framing = "tcp.length-prefixed-json";
        desktop.capabilities = service->hostCapabilities();
        desktop.expiresAt = clock.value + std::chrono::seconds(6);
        ASSERT_TRUE(client->connect(desktop).applied());
        const auto status = [](const auto& coordinator) { return coordinator->current().status; };
        // The host decides once the client holds its "pending" answer, as a user
        // would: the coordinator shows the request a moment before it is sent.
        ASSERT_TRUE(eventually([&] { return clientCoordinator->current().pairingChallenge.has_value(); },
                               std::chrono::seconds(20)))
            << bothLogs();
        ASSERT_EQ(status(coordinator), DesktopWorkspaceStatus::incoming);
        const auto allowed = service->allowIncomingRequest();
        ASSERT_TRUE(allowed.applied()) << allowed.message << "\n" << bothLogs();
        ASSERT_TRUE(eventually(
            [&] {
                return status(clientCoordinator) == DesktopWorkspaceStatus::awaitingClientConfirmation;
            },
            std::chrono::seconds(20)))
            << bothLogs();
        ASSERT_TRUE(client->confirmPairingAsClient().applied()) << bothLogs();
        ASSERT_TRUE(eventually([&] { return service->canStartHostScreen(); }, std::chrono::seconds(20)))
            << bothLogs();
        ASSERT_TRUE(eventually([&] { return status(clientCoordinator) == DesktopWorkspaceStatus::active; },
                               std::chrono::seconds(20)));
    }

    // Both sides' rows, for a failure message.
    std::string bothLogs() const {
        std::string text;
        for (const auto& [side, rowsOf] : {std::pair{"host", log}, std::pair{"client", clientLog}}) {
            for (const auto& row : rowsOf->events()) {
                text += std::string(side) + " " + row.flow + "/" + row.eventName + " " + row.message;
                for (const auto& [key, value] : row.details) {
                    text += " " + key + "=" + value;
                }
                text += "\n";
            }
        }
        return text;
    }

    std::vector<DiagnosticLogEvent> clientRows(std::string_view category, std::string_view event) const {
        std::vector<DiagnosticLogEvent> found;
        for (const auto& row : clientLog->events()) {
            if (row.flow == category && row.eventName == event) {
                found.push_back(row);
            }
        }
        return found;
    }

    // Keeps the screen changing until the condition holds, so the capture has news.
    bool paintUntil(X11Painter& painter, std::uint32_t window, const std::function<bool()>& done) {
        std::uint32_t colour = 0x204080;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            colour = (colour * 2654435761u) & 0xFFFFFF;
            painter.fill(window, colour);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    Recorder<std::uint16_t> listenerPorts;
    std::shared_ptr<DiagnosticLog> clientLog =
        std::make_shared<DiagnosticLog>(folder.path() / "client-logs" / "quandrel-apple.jsonl");
    std::shared_ptr<DesktopWorkspaceCoordinator> clientCoordinator;
    std::shared_ptr<WorkspaceService> client;
};

// A connection to the media port from the other veth address.
platform::UniqueFd strangerConnection(std::uint16_t port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, "198.18.0.2", &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    ::inet_pton(AF_INET, "198.18.0.1", &target.sin_addr);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        throw std::runtime_error("connect from 198.18.0.2");
    }
    return fd;
}

TEST_F(ScreenShareInVethNamespace, TheClientsViewerConfirmsTheHostsShareAndAnswersItsStop) {
    ASSERT_NO_FATAL_FAILURE(pair());
    X11Painter painter;
    const std::uint32_t window = painter.window(100, 100, 600, 400, 0x336699);

    const auto started = service->startScreen();
    ASSERT_TRUE(started.applied()) << started.message;
    const auto offer = started.snapshot.offer.value();
    EXPECT_EQ(offer.mode, "mirror");
    EXPECT_EQ(offer.mediaHost, "198.18.0.1");
    ASSERT_EQ(scheduler.jobs.size(), 1u);
    EXPECT_EQ(scheduler.jobs[0].delay, 15.0);

    // The client takes the offer and opens its viewer on the host's media port.
    ASSERT_TRUE(eventually(
        [&] { return client->viewerCoordinator().snapshot().phase == ViewerPhase::available; },
        std::chrono::seconds(20)));
    EXPECT_EQ(client->viewerCoordinator().snapshot().offer, offer);
    ASSERT_TRUE(client->openViewer().applied());

    // Its first decoded frame reaches the host as "active" and ends the deadline.
    ASSERT_TRUE(paintUntil(painter, window,
                           [&] {
                               return service->screenCoordinator().snapshot().phase ==
                                          ScreenPhase::active &&
                                      !service->room<ScreenRoom>().startDeadline() &&
                                      !rows("screen", "first_render").empty();
                           }))
        << "the host never learnt that its screen was shown\n"
        << bothLogs();
    EXPECT_TRUE(*scheduler.jobs[0].cancelled);
    EXPECT_EQ(rows("screen", "first_render").size(), 1u);
    EXPECT_TRUE(rows("screen", "first_render_timeout").empty());
    EXPECT_EQ(clientRows("viewer", "first_render").size(), 1u);
    EXPECT_EQ(client->screenCoordinator().snapshot().phase, ScreenPhase::active);

    // Only the workspace peer is served: a stranger's connection is refused without a
    // byte while the peer's viewer goes on decoding.
    const auto decoded = client->viewerCoordinator().snapshot().decodedFrameCount;
    const auto stranger = strangerConnection(offer.mediaPort);
    EXPECT_TRUE(peerSeesEnd(stranger.get(), 20'000)) << "the stranger was sent something or kept";
    ASSERT_TRUE(paintUntil(painter, window, [&] {
        return client->viewerCoordinator().snapshot().decodedFrameCount > decoded + 2;
    }));
    EXPECT_EQ(client->viewerCoordinator().snapshot().phase, ViewerPhase::rendering);

    // The host's stop is answered "stopped"; both ends are back where they began.
    const auto stopped = service->stopScreen("user_stop", offer);
    ASSERT_TRUE(stopped.applied()) << stopped.message;
    EXPECT_EQ(stopped.snapshot.phase, ScreenPhase::stopped);
    ASSERT_TRUE(eventually([&] { return rows("screen", "stop_acknowledgement").size() == 1; },
                           std::chrono::seconds(20)))
        << bothLogs();
    EXPECT_EQ(rows("screen", "stop_acknowledgement")[0].message, "duplicate_ignored");
    // The client writes its row and closes its viewer after it answered.
    ASSERT_TRUE(
        eventually([&] { return !clientRows("screen", "remote_stop").empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(clientRows("screen", "remote_stop")[0].message, "user_stop");
    EXPECT_EQ(client->screenCoordinator().snapshot().phase, ScreenPhase::stopped);
    EXPECT_TRUE(eventually(
        [&] { return client->viewerCoordinator().snapshot().phase == ViewerPhase::unavailable; },
        std::chrono::seconds(20)));
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::stopped);
    EXPECT_EQ(service->viewerCoordinator().snapshot().phase, ViewerPhase::unavailable);
    EXPECT_EQ(service->hostScreenTelemetry(), std::nullopt);
    EXPECT_EQ(coordinator->current().status, DesktopWorkspaceStatus::active); // the workspace stays
    {
        std::lock_guard guard(noticesLock);
        EXPECT_TRUE(notices.empty());
    }
    // Neither side refused a frame of the other.
    for (const auto* found : {&log, &clientLog}) {
        for (const auto& row : (*found)->events()) {
            EXPECT_FALSE(row.flow == "workspace" && row.eventName == "frame" && row.message == "rejected")
                << row.details.at("frame_type");
        }
    }
}

// ---- Stop core ----

TEST_F(ServiceScreen, AHostStopRunsItsStepsInOrderAndTellsThePeer) {
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    const auto offer = startedShare();
    SignaturePadOfferFrame riding;
    riding.signatureOperationID = "pad-1";
    riding.parentScreenOperationID = "screen-op-1";
    Access::setSignaturePadOffer(*service, riding);
    Access::setViewerMediaGeneration(*service, 3);

    const auto transition = service->stopScreen("user_stop", offer);
    EXPECT_TRUE(transition.applied());
    EXPECT_EQ(transition.snapshot.phase, ScreenPhase::stopped);
    EXPECT_EQ(steps, std::vector<std::string>{
                         "runtime stop user_stop in stopping before recording the stopped offer"});
    EXPECT_FALSE(Access::hasSignaturePadOffer(*service)); // the pad riding on the share went first
    EXPECT_TRUE(*scheduler.jobs[0].cancelled);
    EXPECT_EQ(Access::recentlyStoppedScreenOffer(*service), offer);
    EXPECT_EQ(Access::viewerMediaGeneration(*service), 1);
    EXPECT_EQ(rows("screen", "stop").at(0).message, "user_stop");
    EXPECT_EQ(rows("screen", "stop").at(0).correlationId, "screen-op-1");
    // Stopping is shown before the runtime goes, stopped after.
    ASSERT_GE(screens.size(), 2u);
    EXPECT_EQ(screens[screens.size() - 2], ScreenPhase::stopping);
    EXPECT_EQ(screens.back(), ScreenPhase::stopped);
    bool stopSent = false;
    for (const auto& frame : peerFrames(link, 2)) {
        stopSent =
            stopSent || (frame.at("type") == "workspace.screen.stop" && frame.at("reason") == "user_stop");
    }
    EXPECT_TRUE(stopSent);
    EXPECT_TRUE(notices.empty());
}

TEST_F(ServiceScreen, APadWithoutAParentScreenIsLeftAlone) {
    hostWorkspace();
    const auto offer = startedShare();
    SignaturePadOfferFrame own;
    own.signatureOperationID = "pad-1";
    Access::setSignaturePadOffer(*service, own);
    EXPECT_TRUE(service->stopScreen("user_stop", std::nullopt).applied());
    EXPECT_TRUE(Access::hasSignaturePadOffer(*service));
}

TEST_F(ServiceScreen, AFailingRuntimeStopFailsTheShareAndTellsThePeerAndTheUser) {
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    startedShare();
    runtime->failing = true;
    const auto transition = service->stopScreen("user_stop", std::nullopt);
    EXPECT_EQ(transition.code, Code::invalidState);
    EXPECT_EQ(transition.snapshot.phase, ScreenPhase::failed);
    const auto frames = peerFrames(link, 1);
    EXPECT_EQ(frames[0].at("type"), "workspace.screen.state");
    EXPECT_EQ(frames[0].at("state"), "failed");
    EXPECT_EQ(frames[0].at("message"), "Host Screen cleanup failed.");
    EXPECT_EQ(rows("screen", "stop").at(0).message, "failed");
    EXPECT_EQ(rows("screen", "stop").at(0).level, "ERROR");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], Notice::screenFailed);
}

TEST_F(ServiceScreen, AShareWhoseConnectionIsLostEndsQuietly) {
    hostWorkspace();
    startedShare();
    std::lock_guard lifecycle(Access::screenStartLifecycleLock(*service));
    const auto transition = service->room<ScreenRoom>().stopAssumingScreenStartLifecycleLock(
        "connection_lost", nullptr);
    EXPECT_TRUE(transition.applied());
    EXPECT_EQ(rows("screen", "stop").at(0).message, "connection_lost");
    EXPECT_TRUE(notices.empty());
}

TEST_F(ServiceScreen, StopsThatDoNotApplyAreRefusedWithTheirReasons) {
    hostWorkspace();
    // Nothing shared yet.
    auto refused = service->stopScreen("user_stop", std::nullopt);
    EXPECT_EQ(refused.code, Code::invalidState);
    EXPECT_EQ(refused.rejectionKind, Kind::alreadyStopped);
    EXPECT_EQ(refused.message, "Screen is already stopped.");

    startedShare();
    refused = service->stopScreen("user_stop", offerOfWorkspace("screen-op-old"));
    EXPECT_EQ(refused.code, Code::staleOperation);
    EXPECT_EQ(refused.rejectionKind, Kind::stopCompletionStale);
    EXPECT_EQ(refused.message, "Screen Stop belongs to an old offer.");
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::starting);
    EXPECT_TRUE(steps.empty());
}

TEST_F(ServiceScreen, OnlyTheHostStopsAndOnlyTheClientRequestsAStop) {
    clientWorkspace();
    auto refused = service->stopScreen("user_stop", std::nullopt);
    EXPECT_EQ(refused.code, Code::wrongRole);
    EXPECT_EQ(refused.message, "Only the current Host can stop the shared Screen.");
    refused = service->requestClientScreenStop("user_stop");
    EXPECT_EQ(refused.rejectionKind, Kind::noRemoteOperationToStop);
    EXPECT_EQ(refused.message, "There is no current remote Screen operation to stop.");
}

TEST_F(ServiceScreen, AClientStopRequestWithoutAConnectionFailsTheScreenAndSaysSo) {
    clientWorkspace();
    viewedShare();
    const auto transition = service->requestClientScreenStop("user_stop");
    EXPECT_EQ(transition.code, Code::invalidState);
    EXPECT_EQ(transition.snapshot.phase, ScreenPhase::failed);
    EXPECT_EQ(notices, std::vector<Notice>{Notice::screenStopFailed});
    EXPECT_EQ(service->viewerCoordinator().snapshot().phase, ViewerPhase::unavailable);
}

// ---- Received frames ----

TEST_F(ServiceScreen, AClientAcceptsAnOfferAndTheHostsStopIsAnsweredAndRepeatsIgnored) {
    clientWorkspace();
    HostListener peer(channelConfiguration("mac-host", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    const auto offer = viewedShare();
    EXPECT_EQ(service->viewerCoordinator().snapshot().phase, ViewerPhase::available);
    const auto received = rows("screen", "offer_received").at(0);
    EXPECT_EQ(received.message, "viewer_available");
    EXPECT_EQ(received.details.at("listener_port"), "40001");
    EXPECT_EQ(received.details.at("viewer_start_reason"), "automatic_inline");
    auto frames = peerFrames(link, 1);
    EXPECT_EQ(frames[0].at("state"), "accepted");
    EXPECT_EQ(frames[0].at("message"), "Client accepted this exact Screen operation.");

    const ScreenStopFrame stop(offer, "user_stop");
    service->room<ScreenRoom>().receiveStop(stop);
    frames = peerFrames(link, 2);
    EXPECT_EQ(frames[1].at("state"), "stopped");
    EXPECT_EQ(frames[1].at("message"), "Host stopped the exact Screen operation; Workspace remains active.");
    EXPECT_EQ(rows("screen", "remote_stop").at(0).message, "user_stop");
    EXPECT_EQ(service->viewerCoordinator().snapshot().phase, ViewerPhase::unavailable);
    EXPECT_TRUE(steps.empty()); // the client has no runtime to stop
    EXPECT_FALSE(service->screenCoordinator().snapshot().stoppedByViewer); // the host's stop

    // The same stop again, and a state of that stopped operation: answered by a row.
    service->room<ScreenRoom>().receiveStop(stop);
    service->room<ScreenRoom>().receiveState(
        ScreenStateFrame(offer, "stopped", "Stopped."));
    EXPECT_EQ(rows("screen", "stop_acknowledgement").size(), 2u);
    const auto unknown = offerOfWorkspace("screen-op-2");
    EXPECT_EQ(wireErrorOf([&] {
                  service->room<ScreenRoom>().receiveStop(ScreenStopFrame(unknown, "x"));
              })
                  .value()
                  .what(),
              std::string("No Screen operation owns this stop."));
    EXPECT_EQ(wireErrorOf([&] {
                  service->room<ScreenRoom>().receiveState(
                      ScreenStateFrame(unknown, "stopped", "Stopped."));
              })
                  .value()
                  .what(),
              std::string("No Screen operation owns this state."));
}

TEST_F(ServiceScreen, TheHostsConfirmationCompletesTheClientsOwnStopRequest) {
    clientWorkspace();
    HostListener peer(channelConfiguration("mac-host", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    const auto offer = viewedShare();
    const auto requested = service->requestClientScreenStop("user_stop");
    EXPECT_TRUE(requested.applied());
    EXPECT_EQ(requested.snapshot.phase, ScreenPhase::stopping);
    EXPECT_EQ(peerFrames(link, 2)[1].at("type"), "workspace.screen.stop");
    EXPECT_EQ(rows("screen", "client_stop_requested").at(0).message, "user_stop");

    service->room<ScreenRoom>().receiveState(
        ScreenStateFrame(offer, "stopped", "Stopped."));
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::stopped);
    EXPECT_EQ(rows("screen", "client_stop_completed").at(0).message, "stopped");
    // The viewer stopped it: its home says so, not that the other device stopped sharing.
    EXPECT_TRUE(service->screenCoordinator().snapshot().stoppedByViewer);
    service->receiveScreenOffer(offerOfWorkspace("screen-op-2"));
    EXPECT_FALSE(service->screenCoordinator().snapshot().stoppedByViewer); // a new share
}

// The share goes on while its viewer's stream is gone, and the host says so until the
// viewer is back; another stream, or a share no longer live, changes nothing.
TEST_F(ServiceScreen, TheHostKnowsWhileItsViewersStreamIsGone) {
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    const auto offer = startedShare();
    Access::viewerStream(*service, offer.streamID, true); // the first connection: nothing to tell
    EXPECT_FALSE(service->screenCoordinator().snapshot().viewerDisconnected);
    EXPECT_TRUE(rows("screen", "viewer_stream").empty());

    Access::viewerStream(*service, "another-stream", false);
    EXPECT_FALSE(service->screenCoordinator().snapshot().viewerDisconnected);
    Access::viewerStream(*service, offer.streamID, false);
    EXPECT_TRUE(service->screenCoordinator().snapshot().viewerDisconnected);
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::starting);
    ASSERT_EQ(rows("screen", "viewer_stream").size(), 1u);
    EXPECT_EQ(rows("screen", "viewer_stream")[0].message, "disconnected");
    Access::viewerStream(*service, offer.streamID, true);
    EXPECT_FALSE(service->screenCoordinator().snapshot().viewerDisconnected);
    EXPECT_EQ(rows("screen", "viewer_stream").at(1).message, "reconnected");

    Access::viewerStream(*service, offer.streamID, false);
    ASSERT_TRUE(service->stopScreen("user_stop", offer).applied());
    EXPECT_FALSE(service->screenCoordinator().snapshot().viewerDisconnected); // the share ended
    Access::viewerStream(*service, offer.streamID, false);                    // its stream's end
    EXPECT_FALSE(service->screenCoordinator().snapshot().viewerDisconnected);
}

// The host remembers that the viewer stopped its share, until it shares again; its
// own stop, or one the host sends to the viewer, is never the viewer's.
TEST_F(ServiceScreen, TheViewersStopIsTheViewersOnTheHostAndTheHostsOwnIsNot) {
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    auto offer = startedShare();
    service->room<ScreenRoom>().receiveStop(ScreenStopFrame(offer, "user_stop"));
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::stopped);
    EXPECT_TRUE(service->screenCoordinator().snapshot().stoppedByViewer);

    offer = startedShare();
    EXPECT_FALSE(service->screenCoordinator().snapshot().stoppedByViewer);
    ASSERT_TRUE(service->stopScreen("user_stop", offer).applied());
    EXPECT_FALSE(service->screenCoordinator().snapshot().stoppedByViewer);
}

TEST_F(ServiceScreen, AFailedStateStopsTheHostsShareAndInterruptsTheClientsViewer) {
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer);
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    const auto offer = startedShare();
    // "stopped" is a client's business: ignored here.
    service->room<ScreenRoom>().receiveState(
        ScreenStateFrame(offer, "stopped", "Stopped."));
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::starting);

    service->room<ScreenRoom>().receiveState(
        ScreenStateFrame(offer, "failed", "Decoder gave up."));
    EXPECT_EQ(rows("screen", "stop").at(0).message, "remote_failure");
    EXPECT_EQ(peerFrames(link, 1)[0].at("type"), "workspace.screen.stop");
}

TEST_F(ServiceScreen, AFailedStateOnTheClientKeepsThePeersMessage) {
    clientWorkspace();
    const auto offer = viewedShare();
    service->room<ScreenRoom>().receiveState(
        ScreenStateFrame(offer, "failed", "Capture was lost."));
    const auto screen = service->screenCoordinator().snapshot();
    EXPECT_EQ(screen.phase, ScreenPhase::failed);
    EXPECT_NE(screen.lastError.value_or("").find("Capture was lost."), std::string::npos);
    EXPECT_EQ(service->viewerCoordinator().snapshot().phase, ViewerPhase::unavailable);
}

TEST_F(ServiceScreen, AScreenFrameFromAConnectionThatIsNotActiveIsRefused) {
    clientWorkspace();
    HostListener peer(channelConfiguration("mac-host", 0x33));
    PeerLink link(peer);
    const auto offer = offerOfWorkspace();
    service->receive(bytesOf(offer.toJson().dump()), WorkspaceConnection::Protection::sealed,
                     link.connection);
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::stopped);
    const auto rejected = rows("workspace", "frame").at(0);
    EXPECT_EQ(rejected.message, "rejected");
    EXPECT_EQ(rejected.details.at("frame_type"), "workspace.screen.offer");
}

// ---- Mobile viewer suspend and resume ----

class MobileViewer : public ServiceScreen {
protected:
    void SetUp() override {
        ServiceScreen::SetUp();
        hostWorkspace();
        link = std::make_unique<PeerLink>(peer);
        Access::makeActive(*service, link->connection, ActiveConnectionLifecycle::ready);
        offer = startedShare();
    }
    void TearDown() override {
        link.reset();
        ServiceScreen::TearDown();
    }
    TabletViewerLifecycleFrame request(std::string_view phase, std::string generation = "life-1",
                                            std::int64_t mediaGeneration = 1) const {
        TabletScreenOfferFrame mobile;
        static_cast<ScreenOfferMembers&>(mobile) = offer;
        mobile.mediaGeneration = mediaGeneration;
        const bool suspend = phase == TabletViewerLifecycleContract::suspendRequested;
        return TabletViewerLifecycleFrame(
            mobile, std::move(generation), "control-1", std::string(phase),
            std::string(suspend ? TabletViewerLifecycleContract::appBackground
                                : TabletViewerLifecycleContract::appForeground),
            std::nullopt, 5);
    }
    void send(const TabletViewerLifecycleFrame& frame) {
        Access::receiveViewerLifecycle(*service, frame, link->connection);
    }
    void suspend() { send(request(TabletViewerLifecycleContract::suspendRequested)); }

    HostListener peer{channelConfiguration("phone-1", 0x33)};
    std::unique_ptr<PeerLink> link;
    ScreenOfferFrame offer;
};

TEST_F(MobileViewer, ASuspendStopsTheStreamKeepsTheOfferAndIsRetainedOnce) {
    suspend();
    EXPECT_EQ(steps,
              std::vector<std::string>{
                  "runtime stop mobile_viewer_background in starting before recording the stopped offer"});
    EXPECT_EQ(service->screenCoordinator().snapshot().offer, offer);
    const auto answer = peerFrames(*link, 1)[0];
    EXPECT_EQ(answer.at("type"), "workspace.viewer.lifecycle");
    EXPECT_EQ(answer.at("phase"), "suspended");
    EXPECT_EQ(answer.at("reason"), "app_background");
    EXPECT_EQ(answer.at("media_generation"), 1);
    EXPECT_EQ(answer.at("grace_timeout_ms"), 30000);
    EXPECT_EQ(answer.at("control_operation_id"), "control-1");
    const auto row = rows("screen", "mobile_viewer_suspended").at(0);
    EXPECT_EQ(row.message, "retained");
    EXPECT_EQ(row.details.at("media_generation"), "1");
    EXPECT_EQ(scheduler.jobs.back().delay, 30.0);

    EXPECT_EQ(wireErrorOf([&] { suspend(); }).value().what(),
              std::string("A Viewer lifecycle suspension is already retained."));
    EXPECT_FALSE(*scheduler.jobs.back().cancelled); // the first lease keeps its expiry
}

TEST_F(MobileViewer, ThirtySecondsWithoutAResumeExpireTheLeaseAndEndTheScreen) {
    suspend();
    uptime += 30;
    scheduler.runRegardless(scheduler.jobs.size() - 1);
    const auto frames = peerFrames(*link, 3);
    EXPECT_EQ(frames[1].at("phase"), "expired");
    EXPECT_EQ(frames[1].at("reason"), "grace_timeout");
    EXPECT_EQ(frames[2].at("type"), "workspace.screen.stop");
    EXPECT_EQ(frames[2].at("reason"), "mobile_background_grace_expired");
    EXPECT_EQ(rows("screen", "mobile_viewer_failed_closed").at(0).message, "mobile_background_grace_expired");
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::stopped);
    EXPECT_FALSE(Access::hasRetainedViewerLifecycle(*service));
}

TEST_F(MobileViewer, AResumeWithoutAnOwnedLiveLeaseFailsClosedWithoutAnError) {
    // No lease at all.
    send(request(TabletViewerLifecycleContract::resumeRequested));
    EXPECT_EQ(rows("screen", "mobile_viewer_failed_closed").at(0).message, "grace_timeout");
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::stopped);
    EXPECT_EQ(peerFrames(*link, 1)[0].at("type"), "workspace.screen.stop");
}

TEST_F(MobileViewer, AResumeAtThirtySecondsOrWithAForeignGenerationFailsClosed) {
    for (const bool late : {true, false}) {
        SCOPED_TRACE(late ? "late" : "foreign generation");
        if (service->screenCoordinator().snapshot().phase != ScreenPhase::starting) {
            offer = startedShare();
        }
        suspend();
        uptime += late ? 30.0 : 1.0;
        send(request(TabletViewerLifecycleContract::resumeRequested, late ? "life-1" : "life-other"));
        EXPECT_EQ(rows("screen", "mobile_viewer_failed_closed").back().message, "grace_timeout");
        EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::stopped);
        EXPECT_FALSE(Access::hasRetainedViewerLifecycle(*service));
    }
}

TEST_F(MobileViewer, AResumeWithinTheLeaseFailsClosedWhileTheStreamCannotRestart) {
    suspend();
    uptime += 5;
    // Outside an X server the display host has no primary display to capture.
    EXPECT_THROW(send(request(TabletViewerLifecycleContract::resumeRequested)),
                 VirtualDisplayStreamHostError);
    EXPECT_TRUE(*scheduler.jobs.back().cancelled);
    EXPECT_EQ(rows("screen", "mobile_viewer_failed_closed").at(0).message, "resume_failed");
    EXPECT_EQ(service->screenCoordinator().snapshot().phase, ScreenPhase::stopped);
}

TEST_F(ServiceScreen, ResumesInVethNamespaceRestartTheSameOperationOnNewStreamsAtGenerations2And3) {
    const char* netns = std::getenv("QUANDREL_TEST_NETNS");
    ASSERT_TRUE(netns != nullptr && std::string(netns) == "veth") << "run through scripts/run-in-veth-netns";
    runtime->releasing = true;
    uptimeStep = 0.05; // bounds the readiness wait at 200 readings
    hostWorkspace();
    HostListener peer(channelConfiguration("phone-1", 0x33));
    PeerLink link(peer, "198.18.0.2");
    Access::makeActive(*service, link.connection, ActiveConnectionLifecycle::ready);
    Access::setPendingPeerCapabilities(*service, {"screen.viewer"});
    ASSERT_TRUE(service->startScreen().applied());
    const auto first = service->screenCoordinator().snapshot().offer.value();
    const auto lifecycle = [&](std::string_view phase, std::int64_t mediaGeneration) {
        TabletScreenOfferFrame mobile;
        static_cast<ScreenOfferMembers&>(mobile) = service->screenCoordinator().snapshot().offer.value();
        mobile.mediaGeneration = mediaGeneration;
        const bool suspend = phase == TabletViewerLifecycleContract::suspendRequested;
        Access::receiveViewerLifecycle(
            *service,
            TabletViewerLifecycleFrame(
                mobile, "life-" + std::to_string(mediaGeneration), "control-1", std::string(phase),
                std::string(suspend ? TabletViewerLifecycleContract::appBackground
                                    : TabletViewerLifecycleContract::appForeground),
                std::nullopt, 5),
            link.connection);
    };
    std::set<std::string> streams{first.streamID};
    for (const std::int64_t generation : {2, 3}) {
        lifecycle(TabletViewerLifecycleContract::suspendRequested, generation - 1);
        EXPECT_EQ(service->hostScreenTelemetry(), std::nullopt); // nothing captured while suspended
        lifecycle(TabletViewerLifecycleContract::resumeRequested, generation - 1);
        const auto resumed = service->screenCoordinator().snapshot().offer.value();
        EXPECT_EQ(resumed.screenOperationID, first.screenOperationID);
        EXPECT_TRUE(streams.insert(resumed.streamID).second);
        EXPECT_EQ(Access::viewerMediaGeneration(*service), generation);
        const auto answer = peerFrames(link, 1 + 2 * static_cast<std::size_t>(generation - 1)).back();
        EXPECT_EQ(answer.at("phase"), "resumed");
        EXPECT_EQ(answer.at("reason"), "app_foreground");
        EXPECT_EQ(answer.at("media_generation"), generation);
        EXPECT_EQ(answer.at("screen_stream_id"), resumed.streamID);
        EXPECT_EQ(answer.at("media_host"), "198.18.0.2");
        EXPECT_EQ(answer.at("media_port"), resumed.mediaPort);
        EXPECT_EQ(answer.at("control_operation_id"), "control-1");
        EXPECT_EQ(rows("screen", "mobile_viewer_resumed").back().details.at("media_generation"),
                  std::to_string(generation));
    }
    EXPECT_TRUE(rows("screen", "mobile_viewer_failed_closed").empty());
    EXPECT_TRUE(service->stopScreen("screen_stop", std::nullopt).applied());
}

TEST_F(MobileViewer, ALifecycleFrameFromAnotherConnectionHasNoOwner) {
    HostListener stranger(channelConfiguration("phone-2", 0x44));
    PeerLink other(stranger);
    EXPECT_EQ(wireErrorOf([&] {
                  Access::receiveViewerLifecycle(
                      *service, request(TabletViewerLifecycleContract::suspendRequested),
                      other.connection);
              })
                  .value()
                  .what(),
              std::string("Viewer lifecycle has no exact Host Screen owner."));
    EXPECT_TRUE(steps.empty());
}

TEST_F(MobileViewer, TheResumeReadinessWaitIsBoundedOnTheMonotonicClock) {
    // The wall clock going back a day changes nothing: the wait ends when ten
    // seconds of uptime have passed (one second per reading here).
    clock.advance(-86'400);
    uptimeStep = 1.0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(wireErrorOf([&] { Access::waitForViewerResumeCaptureReadiness(*service); }).value().what(),
              std::string("The resumed Screen producer did not produce a fresh keyframe within the bounded "
                          "readiness window."));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

} // namespace
} // namespace workspace_service_screen_tests
} // namespace quandrel::testing
