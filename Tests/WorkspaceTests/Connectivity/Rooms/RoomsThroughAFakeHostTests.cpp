// The clipboard, control and files rooms driven alone through a fake host: their
// receive steps and lifecycle steps, what they send to a real peer over the secure
// channel, and what they ask of the host (rows, publications, the screen end they
// announce to the other rooms) or hear from the other rooms (the screen's events).
// The viewer and screen rooms side by side: what one asks, the other answers.

#include "Workspace/Connectivity/Rooms/Clipboard/ClipboardRoom.hpp"
#include "Workspace/Connectivity/Rooms/ScreenEvents.hpp"
#include "Workspace/Connectivity/Rooms/Control/ControlRoom.hpp"
#include "Workspace/Connectivity/Rooms/Files/FilesRoom.hpp"
#include "Workspace/Connectivity/Rooms/Screen/ScreenRoom.hpp"
#include "Workspace/Connectivity/Rooms/Viewer/ViewerRoom.hpp"
#include "WorkspaceTests/Connectivity/Rooms/FakeRoomHost.hpp"
#include "WorkspaceTests/Connectivity/WorkspaceServiceTestSupport.hpp"

#include <gtest/gtest.h>

namespace quandrel::testing {
namespace {

using RoomWireError = WorkspaceWireError;

// ---- Clipboard ----

TEST(ClipboardRoomThroughAFakeHost, AnOfferIsPresentedAnsweredToThePeerAndASecondOneIsAnsweredBusy) {
    RoomBench bench;
    auto& host = *bench.host;
    ClipboardRoom room(host);

    EXPECT_TRUE(room.receiveOffer(ClipboardOfferFrame(host.owner("clip-1"), "phone-1", "hello")));
    EXPECT_EQ(host.featureCoordinator().snapshot().clipboard.phase, ClipboardPhase::offered);
    EXPECT_EQ(host.rows("clipboard", "offer").size(), 1u);
    EXPECT_FALSE(room.receiveOffer(ClipboardOfferFrame(host.owner("clip-2"), "phone-1", "again")));
    ASSERT_TRUE(room.decide(false));
    EXPECT_EQ(host.featurePublications(), 1);

    const auto sent = bench.peerReceived(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].at("type"), "workspace.clipboard.decision");
    EXPECT_EQ(sent[0].at("operation_id"), "clip-2");
    EXPECT_EQ(sent[0].at("accepted"), false);
    EXPECT_EQ(sent[0].at("message"), "Another Clipboard operation is current.");
    EXPECT_EQ(sent[1].at("operation_id"), "clip-1");
    EXPECT_EQ(sent[1].at("accepted"), false);
    EXPECT_EQ(sent[1].at("session_id"), host.coordinator().current().sessionID.value());
}

TEST(ClipboardRoomThroughAFakeHost, ItsClearStepForgetsItsSentOfferSoALateAnswerChangesNothing) {
    RoomBench bench;
    auto& host = *bench.host;
    ClipboardRoom room(host);
    ASSERT_TRUE(room.send("note"));
    const auto sent = bench.peerReceived(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("type"), "workspace.clipboard.offer");
    const auto operationID = sent[0].at("operation_id").get<std::string>();
    EXPECT_EQ(host.featureCoordinator().snapshot().clipboard.phase, ClipboardPhase::sent);

    WorkspaceRoom& steps = room;
    {
        std::lock_guard guard(host.serviceLock());
        steps.clearLocked();
    }
    EXPECT_FALSE(room.receiveDecision(
        ClipboardDecisionFrame(host.owner(operationID), true, "ok", std::nullopt)));
    EXPECT_EQ(host.featureCoordinator().snapshot().clipboard.phase, ClipboardPhase::sent);
}

// ---- Control ----

TEST(ControlRoomThroughAFakeHost, InputIsDroppedWhileAnotherRoomHoldsThePointerAndAStopAnnouncesItsScreen) {
    auto host = FakeRoomHost::make();
    ASSERT_TRUE(host->hostForPhone(hostEndpoint("mac-local"), roomBenchPhoneWords));
    const auto posted = std::make_shared<RecordingInputBackend>(false); // not trusted to post
    const ControlRoom::Environment environment;
    ControlRoom room(
        *host, *host, std::make_unique<ControlInjector>(posted, std::make_shared<FixedDisplays>()),
        environment);
    DisplayAnsweringRoom screen;
    host->rooms = {&room, &screen};
    auto& features = host->featureCoordinator();
    features.screenAvailability("screen-1", DesktopWorkspaceRole::host);
    features.controlRequested("control-1", "screen-1", true);
    features.controlState("control-1", "screen-1", ControlPhase::active,
                          ControlMessageKind::active);
    const ControlInputFrame sample(host->owner("control-1"), "screen-1", 1, "moved", 0.5, 0.5, 10);
    const auto refusal = [&]() -> std::optional<RoomWireError> {
        try {
            (void)room.receiveInput(sample);
        } catch (const RoomWireError& error) {
            return error;
        }
        return std::nullopt;
    };

    // Each input asks afresh: the rooms for the hosted screen's display, then the injector's rights.
    EXPECT_EQ(refusal(), RoomWireError::malformed("Current Screen display is unavailable for Control."));
    screen.displayID = 42;
    EXPECT_EQ(refusal(), RoomWireError::malformed("Accessibility permission is required for Control."));
    host->pointerHeld = true;
    EXPECT_EQ(refusal(), std::nullopt);
    EXPECT_FALSE(room.receiveInput(sample));
    EXPECT_TRUE(posted->take().empty());

    room.receiveStop(
        ControlStopFrame(host->owner("control-1"), "screen-1", "phone-1", "user_stop"));
    EXPECT_EQ(host->endedScreens(), (std::vector<std::string>{"screen-1"}));
    EXPECT_EQ(features.snapshot().control.phase, ControlPhase::stopped);
    EXPECT_EQ(features.snapshot().control.kind, ControlMessageKind::stoppedByPeer);
    EXPECT_EQ(host->rows("control_latency", "host_injection").size(), 1u);
}

// The events another room raises: the screen's end stops the control, telling the
// peer, and lets the injected input go; the cursor rows follow the room's variable.
TEST(ControlRoomThroughAFakeHost, TheScreensEventsStopItsOperationTellingThePeer) {
    RoomBench bench;
    const ControlRoom::Environment environment;
    ControlRoom room(
        *bench.host, *bench.host,
        std::make_unique<ControlInjector>(std::make_shared<RecordingInputBackend>(true),
                                                    std::make_shared<FixedDisplays>()),
        environment);
    bench.host->rooms = {&room};
    auto& features = bench.host->featureCoordinator();
    features.screenAvailability("screen-1", DesktopWorkspaceRole::host);
    features.controlRequested("control-1", "screen-1", true);
    features.controlState("control-1", "screen-1", ControlPhase::active,
                          ControlMessageKind::active);

    bool records = true;
    bench.host->tellScreenRooms([&](ScreenEvents& each) { records = each.recordsCursorRows(); });
    EXPECT_FALSE(records);
    bench.host->tellScreenRooms([](ScreenEvents& each) { each.screenInputEnds(); });
    EXPECT_EQ(features.snapshot().control.phase, ControlPhase::active); // input only

    bench.host->tellScreenRooms([](ScreenEvents& each) { each.screenControlEnds("screen_stop"); });
    EXPECT_EQ(features.snapshot().control.phase, ControlPhase::stopped);
    const auto rows = bench.host->rows("control", "local_stop");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].details.at("reason_code"), "screen_stop");
    EXPECT_EQ(bench.host->endedScreens(), (std::vector<std::string>{"screen-1"}));
    const auto sent = bench.peerReceived(1);
    EXPECT_EQ(sent[0].at("type"), "workspace.control.stop");
    // A second end finds nothing to stop.
    bench.host->tellScreenRooms([](ScreenEvents& each) { each.screenControlEnds("screen_stop"); });
    EXPECT_EQ(bench.host->rows("control", "local_stop").size(), 1u);
}

// ---- Files ----

TEST(FilesRoomThroughAFakeHost, AnAcceptedOfferIsAnsweredAndItsRecoveryStepRecordsTheCutOnce) {
    TemporaryFolder folder;
    RoomBench bench;
    auto& host = *bench.host;
    FilesRoom room(host, host, {}, 120.0);
    const auto item = [](std::string name, std::int64_t size) {
        return FileTransferItem{std::move(name), size, std::nullopt, std::string(64, 'a'), std::nullopt};
    };
    const FileOfferFrame offer(host.owner("files-1"), "mac-local",
                                         {item("a.txt", 10), item("b.txt", 20)});

    EXPECT_TRUE(room.receiveOffer(offer));
    EXPECT_EQ(host.featureCoordinator().snapshot().files.phase, FilePhase::offered);
    ASSERT_TRUE(room.decide(true, folder.path(), offer));
    const auto sent = bench.peerReceived(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("type"), "workspace.file.decision");
    EXPECT_EQ(sent[0].at("operation_id"), "files-1");
    EXPECT_EQ(sent[0].at("accepted"), true);
    EXPECT_EQ(host.featureCoordinator().snapshot().files.phase, FilePhase::accepted);

    WorkspaceRoom& steps = room;
    steps.workspaceRecovering();
    steps.workspaceRecovering();
    const auto cut = host.rows("files", "transfer");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].result, "interrupted");
    EXPECT_EQ(cut[0].correlationID, "files-1");
    EXPECT_EQ(cut[0].details.at("side"), "receiver");
    EXPECT_EQ(cut[0].details.at("reason_code"), "connection_lost");
}

// ---- Viewer and screen ----

namespace Lifecycle = TabletViewerLifecycleContract;

// A mobile viewer in the background, as host: the viewer room reaches the hosted
// stream only through the rooms' events and queries. With the screen room listed
// it answers them (its runtime is asked for the fresh stream and, outside an X
// server, cannot capture; the fail-closed stop ends its share, telling the peer);
// with no room to answer, the resume fails closed all the same.
TEST(ViewerRoomThroughAFakeHost, AResumeAsksTheScreenRoomForItsStreamAndFailsClosedWithoutOne) {
    for (const bool screenListed : {true, false}) {
        SCOPED_TRACE(screenListed ? "screen room listed" : "no screen room");
        RoomBench bench;
        auto& host = *bench.host;
        ScreenRoom screen(host, host, {});
        ViewerRoom viewer(host, host);
        host.rooms = {&viewer};
        if (screenListed) {
            host.rooms.insert(host.rooms.begin(), &screen);
        }
        const auto reservation = host.screenCoordinator().reserveHostStart(host.coordinator().current());
        const auto* reserved = std::get_if<ScreenStartReservation>(&reservation);
        ASSERT_NE(reserved, nullptr);
        const ScreenOfferFrame offer(*host.coordinator().current().lease(), "screen-1", "stream-1",
                                               ScreenMode::mirror, std::nullopt, 60, std::nullopt,
                                               "127.0.0.1", 40'001);
        ASSERT_TRUE(host.screenCoordinator().completeHostStart(reserved->id, offer).applied());
        const auto lifecycle = [&](std::string_view phase) {
            TabletScreenOfferFrame mobile;
            static_cast<ScreenOfferMembers&>(mobile) = offer;
            mobile.mediaGeneration = 1;
            const bool suspend = phase == Lifecycle::suspendRequested;
            viewer.receiveLifecycle(
                TabletViewerLifecycleFrame(
                    mobile, "life-1", "control-1", std::string(phase),
                    std::string(suspend ? Lifecycle::appBackground : Lifecycle::appForeground), std::nullopt,
                    5),
                bench.link.connection);
        };

        lifecycle(Lifecycle::suspendRequested);
        EXPECT_EQ(host.rows("screen", "mobile_viewer_suspended").size(), 1u);
        if (screenListed) {
            EXPECT_THROW(lifecycle(Lifecycle::resumeRequested), VirtualDisplayStreamHostError);
        } else {
            EXPECT_THROW(lifecycle(Lifecycle::resumeRequested), RoomWireError);
        }
        const auto failed = host.rows("screen", "mobile_viewer_failed_closed");
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].result, "resume_failed");
        if (screenListed) {
            EXPECT_EQ(host.screenCoordinator().snapshot().phase, ScreenPhase::stopped);
            const auto sent = bench.peerReceived(2);
            EXPECT_EQ(sent[0].at("phase"), "suspended");
            EXPECT_EQ(sent[1].at("type"), "workspace.screen.stop");
            EXPECT_EQ(sent[1].at("reason"), "resume_failed");
        } else {
            EXPECT_EQ(host.screenCoordinator().snapshot().phase, ScreenPhase::starting);
        }
    }
}

} // namespace
} // namespace quandrel::testing
