#include "Workspace/Presentation/BackgroundGates.hpp"
#include "Workspace/Presentation/BackgroundPresentation.hpp"
#include "Workspace/Presentation/BackgroundPresentationRouter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <limits>
#include <stdexcept>
#include <thread>

namespace quandrel {
namespace background_presentation_tests {
namespace {

using namespace std::string_literals;
using State = BackgroundStatusItemState;
namespace Router = BackgroundPresentationRouter;

BackgroundExactOwner owner(std::optional<std::string> operationID = std::nullopt,
                              std::optional<std::string> relatedOperationID = std::nullopt) {
    return {"request-1",
            "mac-host",
            "tablet-1",
            "session-1",
            "connection-1",
            std::move(operationID),
            std::move(relatedOperationID)};
}

DesktopWorkspaceSnapshot workspace(DesktopWorkspaceStatus status, DesktopWorkspaceRole role,
                                      bool withEndpoint = true) {
    DesktopWorkspaceSnapshot snapshot;
    snapshot.status = status;
    snapshot.localRole = role;
    snapshot.localDeviceID = role == DesktopWorkspaceRole::client ? "tablet-1" : "mac-host";
    snapshot.peer = WorkspacePeer("peer-1", "Studio Tablet", WorkspacePlatform::iPadOS);
    snapshot.hostDeviceID = "mac-host";
    snapshot.clientDeviceID = "tablet-1";
    snapshot.requestID = "request-1";
    snapshot.journeyHint = WorkspaceEntryIntent::fileTransfer;
    if (withEndpoint) {
        snapshot.endpoint = WorkspaceEndpointContract("mac-host", "desktop_unified", "workspace",
                                                         "tcp.length-prefixed-json", {"workspace.host"});
    }
    snapshot.pairingChallenge = "123456";
    snapshot.sessionID = "session-1";
    snapshot.connectionInstanceID = "connection-1";
    return snapshot;
}

FileOfferFrame fileOffer(std::string operationID = "files-1") {
    FileOfferFrame offer;
    offer.requestID = "request-1";
    offer.hostDeviceID = "mac-host";
    offer.clientDeviceID = "tablet-1";
    offer.sessionID = "session-1";
    offer.connectionInstanceID = "connection-1";
    offer.operationID = std::move(operationID);
    offer.items = {FileTransferItem{"a.txt", 1, {}, std::string(64, 'a'), {}},
                   FileTransferItem{"b.txt", 2, {}, std::string(64, 'b'), {}}};
    return offer;
}

BackgroundPresentationInput input(std::optional<DesktopWorkspaceSnapshot> workspaceSnapshot) {
    BackgroundPresentationInput value;
    value.workspace = std::move(workspaceSnapshot);
    return value;
}

void offerFiles(BackgroundPresentationInput& value, FileOfferFrame offer) {
    value.features.files.phase = FilePhase::offered;
    value.features.files.operationID = offer.operationID;
    value.features.files.kind = FileMessageKind::receivePrompt(2, "a.txt and 1 more");
    value.features.files.receivedOffer = std::move(offer);
}

// ---- Model ----

TEST(BackgroundPresentation, StableIDOfAbsentOptionals) {
    const BackgroundExactOwner bare{"r", "h", "c", {}, {}, {}, {}};
    const std::string expected = "r\0h\0c\0none\0none\0none\0none"s;
    EXPECT_EQ(bare.stableID(), expected);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\0'), 6);

    BackgroundExactOwner noneText = bare;
    noneText.sessionID = "none";
    EXPECT_NE(bare, noneText);
    EXPECT_EQ(bare.stableID(), noneText.stableID());
    EXPECT_NE(BackgroundExactOwnerHash{}(bare), BackgroundExactOwnerHash{}(noneText));
}

TEST(BackgroundPresentation, CardIdentities) {
    const auto cameraOwner = owner("camera-1");
    BackgroundApprovalPresentation cameraApproval;
    cameraApproval.kind = BackgroundApprovalKind::camera;
    cameraApproval.owner = cameraOwner;
    BackgroundActivityPresentation cameraActivity;
    cameraActivity.kind = BackgroundActivityKind::camera;
    cameraActivity.owner = cameraOwner;
    EXPECT_EQ(cameraApproval.id(), cameraActivity.id());
    EXPECT_EQ(cameraApproval.id(), "camera\0"s + cameraOwner.stableID());

    BackgroundApprovalPresentation controlApproval = cameraApproval;
    controlApproval.kind = BackgroundApprovalKind::control;
    EXPECT_NE(controlApproval.id(), cameraApproval.id());

    BackgroundCompactSharePresentation share;
    share.owner = cameraOwner;
    EXPECT_EQ(share.id(), "compact_share\0"s + cameraOwner.stableID());
    BackgroundInformationalStatus notice{
        BackgroundInformationalKind::remoteEnd, cameraOwner, "Peer", {}};
    EXPECT_EQ(notice.id(), "remote_end\0"s + cameraOwner.stableID());
}

TEST(BackgroundPresentation, PanelFlags) {
    BackgroundApprovalPresentation approval;
    approval.owner = owner();
    const BackgroundInformationalStatus notice{
        BackgroundInformationalKind::connectionInterrupted, owner(), "Peer", {}};
    struct Case {
        bool visible;
        bool foreground;
        bool hasApproval;
        bool hasNotice;
        bool approvalPanel;
        bool noticePanel;
    };
    const Case cases[] = {
        {true, true, true, true, false, false},     {true, false, true, false, true, false},
        {false, false, true, true, true, false},    {false, true, false, true, false, true},
        {false, false, false, false, false, false}, {true, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        BackgroundPresentationSnapshot snapshot;
        snapshot.mainWindowVisible = c.visible;
        snapshot.appInForeground = c.foreground;
        if (c.hasApproval) {
            snapshot.approval = approval;
        }
        if (c.hasNotice) {
            snapshot.informationalStatus = notice;
        }
        EXPECT_EQ(snapshot.showsApprovalPanel(), c.approvalPanel);
        EXPECT_EQ(snapshot.showsInformationalPanel(), c.noticePanel);
    }
}

TEST(BackgroundPresentation, InputForegroundDefaultsToWindowVisibility) {
    for (const bool visible : {true, false}) {
        const BackgroundPresentationInput value(visible, ServiceAvailability::discoverable, {},
                                                   {}, FeatureSnapshot::inactive(),
                                                   CameraSnapshot::idle(), {}, false, {}, {});
        EXPECT_EQ(value.appInForeground, visible);
        const BackgroundPresentationInput given(visible, ServiceAvailability::discoverable, {},
                                                   {}, FeatureSnapshot::inactive(),
                                                   CameraSnapshot::idle(), {}, false, {}, {},
                                                   !visible);
        EXPECT_EQ(given.appInForeground, !visible);
    }
}

TEST(BackgroundPresentation, Words) {
    EXPECT_EQ(parseBackgroundStatusItemState("needs_attention"), State::needsAttention);
    EXPECT_FALSE(parseBackgroundStatusItemState("needsAttention").has_value());
    EXPECT_EQ(toString(BackgroundActivityKind::signaturePad), "signature_pad");
    EXPECT_EQ(parseBackgroundInformationalKind("journey_conflict"),
              BackgroundInformationalKind::journeyConflict);
    for (const auto kind : BackgroundApprovalKinds::allCases) {
        EXPECT_EQ(parseBackgroundApprovalKind(toString(kind)), kind);
    }
}

// ---- Router ----

TEST(BackgroundPresentationRouter, EdgeCases) {
    using Status = DesktopWorkspaceStatus;
    using Role = DesktopWorkspaceRole;
    using Kind = BackgroundApprovalKind;
    const BackgroundInformationalStatus notice{
        BackgroundInformationalKind::remoteEnd, owner(), "Peer", {}};

    struct Case {
        const char* name;
        BackgroundPresentationInput input;
        State state;
        std::optional<Kind> approval;
    };
    std::vector<Case> cases;
    cases.push_back({"no workspace", input(std::nullopt), State::ready, {}});
    {
        auto value = input(std::nullopt);
        value.informationalStatus = notice;
        cases.push_back({"no workspace, a notice", value, State::needsAttention, {}});
        // No usable network: the tray agrees with the window's status; a workspace outranks it.
        auto unusable = input(std::nullopt);
        unusable.serviceAvailability = ServiceAvailability::localOnly;
        cases.push_back({"no usable network", unusable, State::needsAttention, {}});
        EXPECT_EQ(BackgroundPresentationRouter::makeSnapshot(unusable).serviceAttention,
                  ServiceAttention::noUsableNetwork);
        unusable.workspace = workspace(Status::active, Role::client);
        cases.push_back({"no usable network, a workspace", unusable, State::connected, {}});
        EXPECT_EQ(BackgroundPresentationRouter::makeSnapshot(unusable).serviceAttention,
                  ServiceAttention::none);
    }
    cases.push_back({"incoming host", input(workspace(Status::incoming, Role::host)), State::needsAttention,
                     Kind::workspace});
    cases.push_back({"incoming host without endpoint",
                     input(workspace(Status::incoming, Role::host, false)),
                     State::connected,
                     {}});
    cases.push_back(
        {"incoming as client", input(workspace(Status::incoming, Role::client)), State::connected, {}});
    {
        auto value = input(workspace(Status::active, Role::host));
        value.features.control = {ControlPhase::awaitingDecision, "control-1", "screen-1", {}};
        value.camera.phase = CameraPhase::requested;
        value.camera.operationID = "camera-1";
        cases.push_back({"control and camera: control first", value, State::needsAttention, Kind::control});
        value.features.control.phase = ControlPhase::active;
        cases.push_back({"control decided: camera", value, State::needsAttention, Kind::camera});
        value.workspace->localRole = Role::client;
        cases.push_back({"client: no control or camera", value, State::active, {}});
    }
    {
        auto value = input(workspace(Status::active, Role::host, false));
        value.features.control = {ControlPhase::awaitingDecision, "control-1", "screen-1", {}};
        value.screen = ScreenSnapshot{};
        value.screen->phase = ScreenPhase::active;
        value.screen->offer = ScreenOfferFrame{};
        value.screen->offer->screenOperationID = "screen-1";
        cases.push_back({"active without endpoint", value, State::connected, {}});
        value.informationalStatus = notice;
        cases.push_back({"active without endpoint, a notice", value, State::needsAttention, {}});
    }
    {
        auto value = input(workspace(Status::active, Role::host));
        offerFiles(value, fileOffer());
        cases.push_back({"file offer", value, State::needsAttention, Kind::files});
        value.workspace->localRole = Role::client;
        cases.push_back({"file offer as client", value, State::needsAttention, Kind::files});
        value.features.clipboard.phase = ClipboardPhase::offered;
        cases.push_back({"file offer behind a clipboard offer", value, State::connected, {}});
    }
    {
        auto value = input(workspace(Status::active, Role::host));
        auto offer = fileOffer();
        offer.connectionInstanceID = "connection-2";
        offerFiles(value, offer);
        cases.push_back({"offer of another connection", value, State::connected, {}});
    }
    {
        auto value = input(workspace(Status::active, Role::host));
        value.workspace->sessionID.reset();
        offerFiles(value, fileOffer());
        cases.push_back({"workspace without session", value, State::connected, {}});
    }
    {
        auto value = input(workspace(Status::active, Role::host));
        offerFiles(value, fileOffer());
        value.features.files.operationID = "files-2";
        cases.push_back({"file operation is another one", value, State::connected, {}});
    }
    {
        auto value = input(workspace(Status::active, Role::host));
        value.features.signaturePad.phase = SignaturePadPhase::stopping;
        value.features.signaturePad.offer = SignaturePadOfferFrame{};
        value.features.signaturePad.offer->signatureOperationID = "signature-1";
        value.screen = ScreenSnapshot{};
        value.screen->phase = ScreenPhase::active;
        cases.push_back({"signature pad stopping", value, State::active, {}});
    }
    {
        auto value = input(workspace(Status::active, Role::host));
        value.screen = ScreenSnapshot{};
        value.screen->phase = ScreenPhase::active;
        cases.push_back({"screen without offer or reservation", value, State::connected, {}});
    }
    cases.push_back({"awaiting activation",
                     input(workspace(Status::awaitingHostActivation, Role::host)),
                     State::connected,
                     {}});
    cases.push_back({"idle workspace", input(workspace(Status::idle, Role::none)), State::ready, {}});

    for (const Case& c : cases) {
        const auto snapshot = Router::makeSnapshot(c.input);
        EXPECT_EQ(snapshot.statusItemState, c.state) << c.name;
        EXPECT_EQ(snapshot.approval ? std::optional(snapshot.approval->kind) : std::nullopt, c.approval)
            << c.name;
        EXPECT_EQ(snapshot.informationalStatus, c.input.informationalStatus) << c.name;
        EXPECT_FALSE(snapshot.activity.has_value()) << c.name;
        EXPECT_FALSE(snapshot.compactShare.has_value()) << c.name;
    }
}

TEST(BackgroundPresentationRouter, ApprovalContents) {
    using Status = DesktopWorkspaceStatus;
    using Role = DesktopWorkspaceRole;
    {
        const auto approval = Router::approval(input(workspace(Status::incoming, Role::host)));
        ASSERT_TRUE(approval.has_value());
        EXPECT_EQ(approval->owner,
                  (BackgroundExactOwner{
                      "request-1", "mac-host", "tablet-1", "session-1", "connection-1", {}, {}}));
        EXPECT_EQ(approval->challenge, "123456");
        EXPECT_EQ(approval->journeyHint, WorkspaceEntryIntent::fileTransfer);
        EXPECT_EQ(approval->peerDisplayName, "Studio Tablet");
    }
    {
        auto value = input(workspace(Status::active, Role::host));
        value.features.control = {ControlPhase::awaitingDecision, "control-1", "screen-1", {}};
        EXPECT_EQ(Router::approval(value)->owner, owner("control-1", "screen-1"));
        value.features.control.phase = ControlPhase::available;
        value.camera.phase = CameraPhase::requested;
        value.camera.operationID = "camera-1";
        value.camera.sourceKind = CameraSourceKind::screen;
        const auto camera = Router::approval(value);
        EXPECT_EQ(camera->owner, owner("camera-1"));
        EXPECT_EQ(camera->cameraSourceKind, CameraSourceKind::screen);
        EXPECT_FALSE(camera->challenge.has_value());
    }
    {
        auto value = input(workspace(Status::active, Role::host));
        value.workspace->peer.reset();
        offerFiles(value, fileOffer());
        auto approval = Router::approval(value);
        ASSERT_TRUE(approval.has_value());
        EXPECT_EQ(approval->peerDisplayName, "Nearby device");
        EXPECT_EQ(approval->fileCount, 2);
        EXPECT_EQ(approval->fileSummary, "a.txt and 1 more");
        EXPECT_EQ(approval->fileOffer, fileOffer());
        EXPECT_EQ(approval->owner, owner("files-1"));
        value.features.files.kind = FileMessageKind::waitingReceive(5, "elsewhere");
        approval = Router::approval(value);
        EXPECT_EQ(approval->fileSummary, "");
        EXPECT_EQ(approval->fileCount, 2);
    }
}

TEST(BackgroundPresentationRouter, ActivityOrderAndPhases) {
    auto value = input(workspace(DesktopWorkspaceStatus::active, DesktopWorkspaceRole::host));
    value.signatureTargetFrame = platform::Rect{{10, 20}, {300, 100}};
    value.screen = ScreenSnapshot{};
    value.screen->phase = ScreenPhase::degraded;
    value.screen->reservation =
        ScreenStartReservation{"screen-reservation-1", *value.workspace->lease(), {}};
    EXPECT_EQ(Router::activity(value)->owner, owner("screen-reservation-1"));
    EXPECT_EQ(Router::activity(value)->phase, "degraded");

    value.features.control = {ControlPhase::pendingApproval, "control-1", "screen-1", {}};
    EXPECT_EQ(Router::activity(value)->kind, BackgroundActivityKind::control);
    EXPECT_EQ(Router::activity(value)->phase, "pending_approval");

    value.camera.phase = CameraPhase::paused;
    value.camera.operationID = "camera-1";
    EXPECT_EQ(Router::activity(value)->kind, BackgroundActivityKind::camera);
    EXPECT_FALSE(Router::activity(value)->signatureTargetFrame.has_value());

    value.features.signaturePad.phase = SignaturePadPhase::waitingClientConfirmation;
    value.features.signaturePad.offer = SignaturePadOfferFrame{};
    value.features.signaturePad.offer->signatureOperationID = "signature-1";
    value.features.signaturePad.offer->parentScreenOperationID = "screen-1";
    const auto pad = Router::activity(value);
    EXPECT_EQ(pad->kind, BackgroundActivityKind::signaturePad);
    EXPECT_EQ(pad->phase, "waiting_client_confirmation");
    EXPECT_EQ(pad->owner, owner("signature-1", "screen-1"));
    EXPECT_EQ(pad->signatureTargetFrame, value.signatureTargetFrame);
}

// ---- Gates ----

TEST(BackgroundExactActionGate, EdgeCases) {
    BackgroundExactActionGate gate;
    int runs = 0;
    const auto succeed = [&runs] {
        ++runs;
        return true;
    };
    const auto expected = owner("control-1", "screen-1");

    EXPECT_EQ(gate.perform(expected, std::nullopt, succeed), BackgroundActionGateResult::stale);
    EXPECT_EQ(gate.perform(expected, owner("control-1", "screen-2"), succeed),
              BackgroundActionGateResult::stale);
    EXPECT_EQ(runs, 0);

    int failures = 0;
    EXPECT_EQ(gate.perform(expected, expected,
                           [&failures] {
                               ++failures;
                               return false;
                           }),
              BackgroundActionGateResult::notApplied);
    EXPECT_EQ(gate.perform(expected, expected, []() -> bool { throw std::runtime_error("effect failed"); }),
              BackgroundActionGateResult::notApplied);
    EXPECT_EQ(gate.perform(expected, expected, succeed), BackgroundActionGateResult::applied);
    EXPECT_EQ(gate.perform(expected, expected, succeed), BackgroundActionGateResult::alreadyPerformed);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(runs, 1);

    // Re-entry: the same owner is in flight, another one proceeds.
    const auto other = owner("camera-1");
    std::optional<BackgroundActionGateResult> inner;
    std::optional<BackgroundActionGateResult> innerOther;
    EXPECT_EQ(gate.perform(owner("files-1"), owner("files-1"),
                           [&] {
                               inner = gate.perform(owner("files-1"), owner("files-1"), succeed);
                               innerOther = gate.perform(other, other, succeed);
                               return true;
                           }),
              BackgroundActionGateResult::applied);
    EXPECT_EQ(inner, BackgroundActionGateResult::alreadyPerformed);
    EXPECT_EQ(innerOther, BackgroundActionGateResult::applied);
}

TEST(BackgroundExactActionGate, RestartsAfter128PerformedOwners) {
    BackgroundExactActionGate gate;
    const auto always = [] { return true; };
    for (int index = 0; index <= 128; ++index) {
        const auto next = owner("op-" + std::to_string(index));
        ASSERT_EQ(gate.perform(next, next, always), BackgroundActionGateResult::applied);
    }
    EXPECT_EQ(gate.performedOwnerCount(), 1u);
    const auto first = owner("op-0");
    EXPECT_EQ(gate.perform(first, first, always), BackgroundActionGateResult::applied);
    const auto last = owner("op-128");
    EXPECT_EQ(gate.perform(last, last, always), BackgroundActionGateResult::alreadyPerformed);
}

TEST(BackgroundExactActionGate, TwoThreadsOneEffect) {
    for (int round = 0; round < 20; ++round) {
        BackgroundExactActionGate gate;
        const auto expected = owner("control-" + std::to_string(round));
        std::atomic<int> runs{0};
        std::latch ready(2);
        std::mutex resultsMutex;
        std::vector<BackgroundActionGateResult> results;
        const auto act = [&] {
            ready.arrive_and_wait();
            const auto result = gate.perform(expected, expected, [&runs] {
                ++runs;
                std::this_thread::yield();
                return true;
            });
            std::lock_guard lock(resultsMutex);
            results.push_back(result);
        };
        std::thread first(act);
        std::thread second(act);
        first.join();
        second.join();
        EXPECT_EQ(runs.load(), 1);
        std::sort(results.begin(), results.end());
        EXPECT_EQ(results, (std::vector{BackgroundActionGateResult::applied,
                                        BackgroundActionGateResult::alreadyPerformed}));
    }
}

TEST(BackgroundPresentationRenderGate, RendersOnlyChanges) {
    BackgroundPresentationRenderGate gate;
    auto value = input(workspace(DesktopWorkspaceStatus::active, DesktopWorkspaceRole::host));
    offerFiles(value, fileOffer());
    auto snapshot = Router::makeSnapshot(value);
    EXPECT_TRUE(gate.shouldRender(snapshot));
    EXPECT_FALSE(gate.shouldRender(Router::makeSnapshot(value)));
    snapshot.approval->fileCount = 3;
    EXPECT_TRUE(gate.shouldRender(snapshot));
    EXPECT_FALSE(gate.shouldRender(snapshot));
    gate.reset();
    EXPECT_TRUE(gate.shouldRender(snapshot));
}

TEST(BackgroundPanelTransitionGate, OrdersShowAndHide) {
    BackgroundPanelTransitionGate gate;
    EXPECT_FALSE(gate.show());
    EXPECT_EQ(gate.generation(), 1u);

    const auto t = gate.beginHide();
    ASSERT_TRUE(t.has_value());
    EXPECT_FALSE(gate.beginHide().has_value());
    EXPECT_TRUE(gate.show());
    EXPECT_FALSE(gate.finishHide(*t));

    const auto t1 = gate.beginHide();
    EXPECT_TRUE(gate.show());
    const auto t2 = gate.beginHide();
    EXPECT_FALSE(gate.finishHide(*t1));
    EXPECT_TRUE(gate.isHiding());
    EXPECT_TRUE(gate.finishHide(*t2));
    EXPECT_FALSE(gate.isHiding());
    EXPECT_FALSE(gate.finishHide(*t2));

    BackgroundPanelTransitionGate wrapping(std::numeric_limits<std::uint64_t>::max(), false);
    EXPECT_EQ(wrapping.beginHide(), 0u);
    EXPECT_TRUE(wrapping.finishHide(0));
}

} // namespace
} // namespace background_presentation_tests
} // namespace quandrel
