#include "App/ViewModels/Home/HomeView.hpp"

#include "Platform/ImageCodec/ImageCodec.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "App/Text/Strings.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace quandrel {
namespace home_view_sheets_tests {
namespace {

using Kind = FocusedSheetKind;
using Status = DesktopWorkspaceStatus;
using Role = DesktopWorkspaceRole;

DesktopWorkspaceSnapshot
workspace(Status status, Role role,
          std::optional<WorkspacePeer> peer = WorkspacePeer("tablet-1", "Studio Tablet",
                                                                  WorkspacePlatform::iPadOS)) {
    DesktopWorkspaceSnapshot snapshot;
    snapshot.status = status;
    snapshot.localRole = role;
    snapshot.peer = std::move(peer);
    return snapshot;
}

HomeSheetState activeHost() {
    HomeSheetState state;
    state.workspaceSnapshot = workspace(Status::active, Role::host);
    state.hasWorkspaceService = true;
    return state;
}

BackgroundApprovalPresentation approval(BackgroundApprovalKind kind, std::string requestID = "r1") {
    BackgroundApprovalPresentation presentation;
    presentation.kind = kind;
    presentation.owner.requestID = std::move(requestID);
    return presentation;
}

// Records what the sheets ask of the model, in order, with the view's flags at each call.
struct Recorder {
    std::vector<std::string> calls;
    bool acceptResult = true;
    HomeView* view = nullptr;

    HomeView::SheetPort port() {
        HomeView::SheetPort port;
        const auto record = [this](std::string name) { return [this, name] { calls.push_back(name); }; };
        port.decideBackgroundApproval = [this](const BackgroundApprovalPresentation& a, bool allowed) {
            calls.push_back(std::string("decide:") + std::string(toString(a.kind)) + ":" + a.owner.requestID +
                            (allowed ? ":allow" : ":deny"));
        };
        port.retryRequestOutcome = record("retry");
        port.clearRequestOutcome = record("clearOutcome");
        port.cancelCurrentRequest = record("cancelRequest");
        port.confirmPairingAsClient = record("confirmPairing");
        port.endWorkspace = [this] {
            calls.push_back(std::string("end:flag=") +
                            (view->showsEndWorkspaceConfirmation() ? "on" : "off"));
        };
        port.confirmWindowReturn = [this] {
            calls.push_back(std::string("moveWindows:flag=") +
                            (view->showsWindowReturnConfirmation() ? "on" : "off"));
        };
        port.cancelWindowReturn = record("cancelWindowReturn");
        port.acknowledgeRemoteHostEnd = record("ackRemoteEnd");
        port.acknowledgeWorkspaceDisconnected = record("ackDisconnected");
        port.setNotice = [this](std::optional<std::string> notice) {
            calls.push_back("notice:" + notice.value_or("<none>"));
        };
        port.openCameraPrivacySettings = record("openCameraSettings");
        port.setCameraPermissionRecoveryPresented = [this](bool value) {
            calls.push_back(std::string("cameraRecovery:") + (value ? "true" : "false"));
        };
        port.clearSupportSuggestion = record("clearSuggestion");
        port.openSuggestedSupportReport = record("openReport");
        return port;
    }

    // What the clipboard decision and the file controls ask of the model, through their rooms.
    struct Ports : AppFileOperations, AppClipboardOperations {
        explicit Ports(Recorder& recorder) : calls(recorder.calls), recorder(recorder) {}
        std::vector<std::string>& calls;
        Recorder& recorder;
        void copyOfferedClipboard() override { calls.push_back("copyText"); }
        void copyOfferedClipboardImage() override { calls.push_back("copyImage"); }
        void declineOfferedClipboard(bool image) override { calls.push_back(image ? "declineImage" : "declineText"); }
        void sendClipboardContent() override {}
        void cancelClipboardSend(const OperationOwner&) override {}
        bool requestClipboardPull() override { return false; }
        bool decideFileOffer(bool accepted, const std::optional<FileOfferFrame>& offer) override {
            calls.push_back(std::string("decideFiles:") + (accepted ? "accept:" : "decline:") +
                            (offer ? offer->operationID : "<none>"));
            return recorder.acceptResult;
        }
        void declineFileOffer(const std::filesystem::path& root,
                              const std::optional<FileOfferFrame>& offer) override {
            calls.push_back("serviceDeclineFiles:" + root.string() + ":" + (offer ? offer->operationID : "<none>"));
        }
        void cancelFilePreparation() override { calls.push_back("cancelPreparation"); }
        void cancelFileTransfer(std::string_view reason) override {
            calls.push_back("cancelTransfer:" + std::string(reason));
        }
        void chooseAndSendFiles() override { calls.push_back("chooseFiles"); }
        void revealReceivedFiles(const std::string& operation,
                                 const std::vector<ReceivedFile>& files) override {
            calls.push_back("reveal:" + operation + ":" + std::to_string(files.size()));
        }
        bool showFileReceiveFolder() override { return false; }
        void setNotice(std::optional<std::string> notice) override {
            calls.push_back("notice:" + notice.value_or("<none>"));
        }
    };
};

struct Harness {
    HomeView view;
    Recorder recorder;
    Harness() {
        recorder.view = &view;
        view.setSheetPort(recorder.port());
        const auto ports = std::make_shared<Recorder::Ports>(recorder);
        view.files().setOperations(ports);
        view.clipboard().setOperations(ports);
    }
    void press(SheetAction action, const HomeSheetState& built, const HomeSheetState& now) {
        view.perform(action, view.focusedSheet(built), now);
    }
    void press(SheetAction action, const HomeSheetState& state) { press(action, state, state); }
};

// ---- Precedence and tool visibility ----

TEST(HomeSheetPrecedence, OneSheetAtATimeInTheOrderOfTheList) {
    struct Row {
        const char* name;
        std::function<void(HomeSheetState&, HomeView&)> setup;
        Kind expected;
    };
    const auto control = [](HomeSheetState& s) {
        s.featureSnapshot.control.phase = ControlPhase::awaitingDecision;
    };
    const auto camera = [](HomeSheetState& s) {
        s.cameraSnapshot.phase = CameraPhase::requested;
    };
    const auto clipboard = [](HomeSheetState& s) {
        s.featureSnapshot.clipboard.phase = ClipboardPhase::offered;
    };
    const auto conflict = [](HomeSheetState& s) {
        s.journeyConflictNow =
            WorkspaceJourneyConflict{WorkspaceEntryIntent::signaturePad, WorkspaceEntryIntent::fileTransfer,
                                     WorkspaceEntryIntent::fileTransfer};
    };
    const std::vector<Row> rows = {
        {"nothing", [](auto&, auto&) {}, Kind::none},
        {"control as host", [&](auto& s, auto&) { control(s); }, Kind::controlDecision},
        {"control, camera and clipboard at once",
         [&](auto& s, auto&) {
             control(s);
             camera(s);
             clipboard(s);
         },
         Kind::controlDecision},
        {"control answered: the camera waits no longer",
         [&](auto& s, auto&) {
             camera(s);
             clipboard(s);
         },
         Kind::cameraDecision},
        {"then the clipboard", [&](auto& s, auto&) { clipboard(s); }, Kind::clipboardDecision},
        {"control awaiting as client is no sheet; the camera shows",
         [&](auto& s, auto&) {
             s.workspaceSnapshot->localRole = Role::client;
             control(s);
             camera(s);
         },
         Kind::cameraDecision},
        {"a conflict waits for the clipboard decision",
         [&](auto& s, auto&) {
             conflict(s);
             clipboard(s);
         },
         Kind::clipboardDecision},
        {"a conflict comes before the request outcome",
         [&](auto& s, auto&) {
             conflict(s);
             s.requestOutcome = HomeRequestOutcome{"t", "d", std::nullopt};
         },
         Kind::journeyConflict},
        {"recovering shows no decision",
         [&](auto& s, auto&) {
             s.workspaceSnapshot->status = Status::recovering;
             clipboard(s);
             control(s);
         },
         Kind::none},
        {"a file offer alone raises nothing",
         [](auto& s, auto&) { s.featureSnapshot.files.phase = FilePhase::offered; }, Kind::none},
        {"an empty notice counts", [](auto& s, auto&) { s.notice = ""; }, Kind::notice},
        {"outcome before end confirmation",
         [](auto& s, auto& v) {
             s.requestOutcome = HomeRequestOutcome{"t", "d", std::nullopt};
             v.setShowsEndWorkspaceConfirmation(true);
         },
         Kind::requestOutcome},
        {"end before window return",
         [](auto&, auto& v) {
             v.setShowsEndWorkspaceConfirmation(true);
             v.setShowsWindowReturnConfirmation(true);
         },
         Kind::endWorkspace},
        {"window return before the remote end",
         [](auto& s, auto& v) {
             v.setShowsWindowReturnConfirmation(true);
             s.remoteHostEndedPeerName = "Studio Tablet";
         },
         Kind::windowReturn},
        {"remote end before disconnected",
         [](auto& s, auto&) {
             s.remoteHostEndedPeerName = "";
             s.workspaceDisconnectedPeerName = "Studio Tablet";
         },
         Kind::remoteHostEnded},
        {"disconnected before camera recovery",
         [](auto& s, auto&) {
             s.workspaceDisconnectedPeerName = "Studio Tablet";
             s.cameraPermissionRecoveryPresented = true;
         },
         Kind::workspaceDisconnected},
        {"camera recovery before the notice",
         [](auto& s, auto&) {
             s.cameraPermissionRecoveryPresented = true;
             s.notice = "x";
         },
         Kind::cameraPermissionRecovery},
    };
    for (const Row& row : rows) {
        HomeView view;
        HomeSheetState state = activeHost();
        row.setup(state, view);
        EXPECT_EQ(view.focusedSheetKind(state), row.expected) << row.name;
        EXPECT_EQ(view.activeFocusedSheet(state), row.expected != Kind::none) << row.name;
    }
}

TEST(HomeSheetPrecedence, RequestSheetByStatusAndRole) {
    struct Row {
        std::optional<Status> status;
        Role role;
        bool expected;
    };
    const std::vector<Row> rows = {
        {std::nullopt, Role::host, false},
        {Status::idle, Role::host, false},
        {Status::incoming, Role::none, true},
        {Status::awaitingHostApproval, Role::none, true},
        {Status::awaitingClientConfirmation, Role::none, false},
        {Status::awaitingClientConfirmation, Role::client, true},
        {Status::awaitingClientConfirmation, Role::host, true},
        {Status::awaitingHostActivation, Role::none, false},
        {Status::awaitingHostActivation, Role::client, true},
        {Status::active, Role::host, false},
        {Status::recovering, Role::client, false},
    };
    for (const Row& row : rows) {
        HomeSheetState state;
        if (row.status) {
            state.workspaceSnapshot = workspace(*row.status, row.role);
        }
        EXPECT_EQ(HomeView::showsWorkspaceRequestSheet(state), row.expected)
            << (row.status ? toString(*row.status) : "none") << " " << static_cast<int>(row.role);
    }
}

TEST(HomeSheetPrecedence, FileOfferNeedsAnswerOnlyInAnActiveWorkspace) {
    HomeSheetState state = activeHost();
    state.workspaceSnapshot->localRole = Role::client;
    state.featureSnapshot.files.phase = FilePhase::offered;
    EXPECT_TRUE(HomeView::fileOfferNeedsAnswer(state));
    state.workspaceSnapshot->status = Status::recovering;
    EXPECT_FALSE(HomeView::fileOfferNeedsAnswer(state));
    state.workspaceSnapshot.reset();
    EXPECT_FALSE(HomeView::fileOfferNeedsAnswer(state));
}

TEST(HomeToolVisibility, CapabilitiesOrAnOperationUnderWay) {
    HomeSheetState state; // no workspace at all: the feature tools do not test the status
    EXPECT_FALSE(HomeView::hasClipboardTools(state));
    EXPECT_FALSE(HomeView::hasSignatureTools(state));
    EXPECT_FALSE(HomeView::hasFileTools(state));
    EXPECT_FALSE(HomeView::hasControlTools(state));

    state.featureSnapshot.clipboard.phase = ClipboardPhase::failed;
    EXPECT_TRUE(HomeView::hasClipboardTools(state));
    state.featureSnapshot.clipboard.phase = ClipboardPhase::idle;
    state.featureSnapshot.capabilities.canReceiveClipboardImage = true;
    EXPECT_TRUE(HomeView::hasClipboardTools(state));

    state.featureSnapshot.signaturePad.offer = SignaturePadOfferFrame{};
    EXPECT_TRUE(HomeView::hasSignatureTools(state));

    state.featureSnapshot.files.phase = FilePhase::checksum;
    EXPECT_TRUE(HomeView::hasFileTools(state));
    state.featureSnapshot.files.phase = FilePhase::idle;
    state.featureSnapshot.capabilities.canReceiveFiles = true;
    EXPECT_TRUE(HomeView::hasFileTools(state));

    state.featureSnapshot.control.phase = ControlPhase::available;
    EXPECT_TRUE(HomeView::hasControlTools(state));
}

TEST(HomeToolVisibility, WithoutAServiceTheCameraPolicyGetsNoCapabilities) {
    HomeSheetState state = activeHost();
    state.peerCameraSourceCapabilities = {std::string(ProtocolConstants::Capabilities::cameraVideoSource)};
    const bool withService = HomeCameraPlace::hasTools(state);
    EXPECT_EQ(withService,
              CameraToolsPolicy::isVisible(state.workspaceSnapshot, state.cameraSnapshot,
                                                     state.peerCameraSourceCapabilities));
    state.hasWorkspaceService = false;
    EXPECT_EQ(HomeCameraPlace::hasTools(state),
              CameraToolsPolicy::isVisible(state.workspaceSnapshot, state.cameraSnapshot, {}));
    EXPECT_FALSE(HomeCameraPlace::hasTools(state));
}

// ---- Message blocks and the outcome panel ----

TEST(HomeFocusedMessage, MakersAttachNoShortcutOrIdentifier) {
    for (const auto& button : {HomeView::requestPrimaryButton("A", SheetAction::noticeOK),
                               HomeView::requestSecondaryButton("B", SheetAction::noticeOK),
                               HomeView::requestDestructiveButton("C", SheetAction::noticeOK)}) {
        EXPECT_EQ(button.shortcut, SheetShortcut::none);
        EXPECT_EQ(button.identifier, "");
    }
    EXPECT_EQ(HomeView::requestDestructiveButton("C", SheetAction::noticeOK).style,
              SheetButtonStyle::destructive);
}

// Escape backs out: the cancel button, or an ended workspace's only Dismiss; a
// decision without a cancel button and a notice's OK take no Escape at all.
TEST(HomeFocusedMessage, EscapeAnswersTheWayOutOfEverySheet) {
    using A = SheetAction;
    HomeSheetState noPeer;
    const auto button = [](A action, SheetShortcut shortcut) {
        auto made = HomeView::requestPrimaryButton("X", action);
        made.shortcut = shortcut;
        return made;
    };
    const std::vector<std::pair<std::vector<SheetButton>, std::optional<A>>> rows = {
        {HomeView::endWorkspaceConfirmationSheet(noPeer).buttons, A::endCancel},
        {HomeView::workspaceDisconnectedSheet("Anna").buttons, A::disconnectedDismiss},
        {HomeView::remoteHostEndedSheet("Anna").buttons, A::remoteEndedDismiss},
        {HomeView::noticeSheet("Saved").buttons, std::nullopt},
        {{button(A::requestAllow, SheetShortcut::defaultAction), button(A::requestDeny, SheetShortcut::none)},
         std::nullopt},
        {{button(A::requestRetry, SheetShortcut::defaultAction), button(A::requestBack, SheetShortcut::none)},
         std::nullopt},
        {{}, std::nullopt},
    };
    for (std::size_t row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(sheetEscapeAction(rows[row].first), rows[row].second) << row;
    }
}

TEST(HomeFocusedMessage, OutcomePanelOffersTryAgainOnlyWithAPeerAndBackClearsIt) {
    const auto without = HomeView::requestOutcomePanel({"Not reachable", "", std::nullopt});
    EXPECT_EQ(without.width, 580);
    EXPECT_EQ(without.eyebrow, "Not connected");
    EXPECT_EQ(without.detail, "");
    ASSERT_EQ(without.buttons.size(), 1u);
    EXPECT_EQ(without.buttons[0].title, "Back");
    EXPECT_EQ(without.buttons[0].shortcut, SheetShortcut::none);

    const auto with =
        HomeView::requestOutcomePanel({"Denied", "The other computer said no.", "mac-2"});
    ASSERT_EQ(with.buttons.size(), 2u);
    EXPECT_EQ(with.buttons[0].title, "Try again");
    EXPECT_EQ(with.buttons[0].shortcut, SheetShortcut::defaultAction);
    EXPECT_EQ(with.buttons[1].title, "Back");

    Harness h;
    HomeSheetState state;
    state.requestOutcome = HomeRequestOutcome{"Denied", "", "mac-2"};
    h.press(SheetAction::requestBack, state);
    h.press(SheetAction::requestRetry, state);
    EXPECT_EQ(h.recorder.calls, (std::vector<std::string>{"clearOutcome", "retry"}));
}

// ---- Request sheet ----

TEST(HomeRequestSheet, VariantTable) {
    struct Row {
        Status status;
        Role role;
        bool requiresPairing;
        std::string eyebrow;
        std::string title;
        std::string detail;
        bool summary;
        std::string peerDetail;
        std::optional<std::string> primary;
        std::string primaryIdentifier;
        std::string secondary;
        std::string secondaryIdentifier;
    };
    const std::string name = "\u2068Studio Tablet\u2069";
    const std::vector<Row> rows = {
        {Status::incoming, Role::host, true, "File transfer", "Allow " + name + " to connect?",
         "Check that both devices show the same code.", false, "", "Allow", "workspace.request.allow", "Deny",
         "workspace.request.deny"},
        {Status::awaitingHostApproval, Role::client, false, "Connection request", "Waiting for approval",
         "The other device must allow before the Workspace starts.", true,
         "iPhone / iPad · waiting for the other computer to allow", std::nullopt, "", "Cancel",
         "workspace.request.secondary"},
        {Status::awaitingClientConfirmation, Role::client, true, "Pairing with " + name,
         "Do the numbers match?", "Check that both devices show the same code.", false, "", "Yes",
         "workspace.request.primary", "No", "workspace.request.secondary"},
        {Status::awaitingClientConfirmation, Role::host, true, "Allowed", "Waiting for confirmation",
         "Trust is being saved on both devices; no tools are available until this completes.", true,
         "Allowed · waiting for confirmation", std::nullopt, "", "Cancel", "workspace.request.secondary"},
        {Status::awaitingHostActivation, Role::host, true, "Completing pairing",
         "Securely activating the Workspace",
         "Trust is being saved on both devices; no tools are available until this completes.", true,
         "Saving trust · Workspace is not active yet", std::nullopt, "", "Cancel",
         "workspace.request.secondary"},
        {Status::awaitingHostActivation, Role::client, true, "Completing pairing",
         "Waiting for the Host to securely activate the Workspace",
         "Trust is being saved on both devices; no tools are available until the Host confirms.", true,
         "Saving trust · Workspace is not active yet", std::nullopt, "", "Cancel",
         "workspace.request.secondary"},
    };
    const HomeView view;
    for (const Row& row : rows) {
        HomeSheetState state;
        state.workspaceSnapshot = workspace(row.status, row.role);
        state.workspaceSnapshot->requiresPairing = row.requiresPairing;
        state.workspaceSnapshot->journeyHint = WorkspaceEntryIntent::fileTransfer;
        state.workspaceSnapshot->pairingChallenge = "048213";
        const auto sheet = view.workspaceRequestSheet(state);
        ASSERT_TRUE(sheet) << row.title;
        EXPECT_EQ(sheet->eyebrow, row.eyebrow);
        EXPECT_EQ(sheet->title, row.title);
        EXPECT_EQ(sheet->detail, row.detail) << row.title;
        EXPECT_EQ(sheet->symbol, "link");
        EXPECT_EQ(sheet->showsDeviceSummary, row.summary) << row.title;
        EXPECT_EQ(sheet->peerDetail, row.peerDetail) << row.title;
        EXPECT_EQ(sheet->peerName, "Studio Tablet");
        EXPECT_EQ(sheet->peerIcon.symbol, "pc");
        EXPECT_TRUE(sheet->facts.empty());
        EXPECT_EQ(sheet->challenge, "048213");
        EXPECT_EQ(sheet->primary.has_value(), row.primary.has_value()) << row.title;
        if (row.primary) {
            EXPECT_EQ(sheet->primary->title, *row.primary);
            EXPECT_EQ(sheet->primary->identifier, row.primaryIdentifier);
            EXPECT_EQ(sheet->primary->shortcut, SheetShortcut::defaultAction);
            EXPECT_EQ(sheet->primary->style, SheetButtonStyle::fillPrimary);
            EXPECT_EQ(sheet->secondary.style, SheetButtonStyle::fillSecondary);
        } else {
            EXPECT_EQ(sheet->secondary.style, SheetButtonStyle::secondary);
        }
        EXPECT_EQ(sheet->secondary.title, row.secondary);
        EXPECT_EQ(sheet->secondary.identifier, row.secondaryIdentifier) << row.title;
        EXPECT_EQ(sheet->secondary.shortcut, SheetShortcut::none);
    }
}

TEST(HomeRequestSheet, TrustedIncomingWithoutHintHasNoEyebrowOrDetailAndAMacGetsTheLaptop) {
    const HomeView view;
    HomeSheetState state;
    state.workspaceSnapshot = workspace(Status::incoming, Role::none,
                                        WorkspacePeer("mac-2", "Desk Mac", WorkspacePlatform::macOS));
    const auto sheet = view.workspaceRequestSheet(state);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->eyebrow, "");
    EXPECT_EQ(sheet->detail, "");
    EXPECT_EQ(sheet->challenge, std::nullopt);
    EXPECT_EQ(sheet->peerIcon.symbol, "macbook");
    // The home's computer tile at 46: radius 8, the symbol at half the side.
    EXPECT_EQ(sheet->peerIcon, (HomeComputerIcon{"macbook", 46, 23, 8}));
}

TEST(HomeRequestSheet, NothingWithoutAVariant) {
    const HomeView view;
    HomeSheetState state;
    EXPECT_FALSE(view.workspaceRequestSheet(state));
    for (const Status status : {Status::idle, Status::active, Status::recovering}) {
        state.workspaceSnapshot = workspace(status, Role::host);
        EXPECT_FALSE(view.workspaceRequestSheet(state)) << toString(status);
    }
    state.workspaceSnapshot = workspace(Status::awaitingClientConfirmation, Role::none);
    EXPECT_FALSE(view.workspaceRequestSheet(state));
    // The root presents nothing either.
    EXPECT_EQ(view.focusedSheet(state).kind, Kind::none);
}

TEST(HomeRequestSheet, WithoutAPeerTheNamesFallBack) {
    const HomeView view;
    HomeSheetState state;
    state.workspaceSnapshot = workspace(Status::awaitingHostApproval, Role::client, std::nullopt);
    auto sheet = view.workspaceRequestSheet(state);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->peerName, "Nearby device");
    EXPECT_EQ(sheet->peerDetail, "Device · waiting for the other computer to allow");
    EXPECT_EQ(sheet->peerIcon.symbol, "pc");
    state.workspaceSnapshot->status = Status::incoming;
    EXPECT_EQ(view.workspaceRequestSheet(state)->title, "Allow Nearby device to connect?");
}

TEST(HomeRequestSheet, DenyIdentifierFollowsTheLocalizedText) {
    // A translation that gives Cancel Deny's words makes that button the deny button.
    EXPECT_EQ(HomeView::requestSecondaryIdentifier("Deny"), "workspace.request.deny");
    EXPECT_EQ(HomeView::requestSecondaryIdentifier("Cancel"), "workspace.request.secondary");
    EXPECT_EQ(HomeView::requestSecondaryIdentifier("deny"), "workspace.request.secondary");
}

TEST(HomeRequestSheet, AllowAndDenyActOnlyOnTheWorkspaceApprovalOfTheDrawing) {
    Harness h;
    HomeSheetState built;
    built.workspaceSnapshot = workspace(Status::incoming, Role::host);
    built.approval = approval(BackgroundApprovalKind::workspace, "drawn");
    HomeSheetState now = built;
    now.approval = approval(BackgroundApprovalKind::workspace, "later");
    h.press(SheetAction::requestAllow, built, now);
    h.press(SheetAction::requestDeny, built, now);
    built.approval = approval(BackgroundApprovalKind::control);
    h.press(SheetAction::requestAllow, built, now);
    built.approval.reset();
    h.press(SheetAction::requestDeny, built, now);
    h.press(SheetAction::requestCancel, built, now);
    h.press(SheetAction::requestConfirm, built, now);
    EXPECT_EQ(h.recorder.calls,
              (std::vector<std::string>{"decide:workspace:drawn:allow", "decide:workspace:drawn:deny",
                                        "cancelRequest", "confirmPairing"}));
}

TEST(HomeRequestSheet, IncomingPanelDetailOfATrustedTabletPreparedForSigning) {
    HomeView view;
    view.setEntryIntent(WorkspaceEntryIntent::signaturePad);
    auto snapshot = workspace(Status::incoming, Role::host);
    snapshot.journeyHint = WorkspaceEntryIntent::fileTransfer;
    EXPECT_EQ(view.incomingPanelDetail(snapshot),
              "\u2068Studio Tablet\u2069 wants to connect\n"
              "Task: file transfer\n"
              "\n"
              "Allow this request only once.\n"
              "Connecting does not start this task.\n"
              "This computer was prepared for signing. Allowing follows the requester's file transfer guide.");

    // No conflict line when the prepared task is the requested one, or none.
    view.setEntryIntent(WorkspaceEntryIntent::fileTransfer);
    EXPECT_EQ(view.incomingWorkspaceDetail(snapshot),
              "Allow this request only once.\nConnecting does not start this task.");
    snapshot.journeyHint.reset();
    snapshot.requiresPairing = true;
    snapshot.peer.reset();
    EXPECT_TRUE(HomeView::incomingTaskFacts(snapshot).empty());
    EXPECT_EQ(view.incomingPanelDetail(snapshot),
              "Nearby device wants to connect\n\nCheck that both devices show this pairing code.");
}

TEST(HomeRequestSheet, ResetJourneyPresentationRevokesThenForgetsThenResetsTheAcknowledgement) {
    std::vector<std::string> calls;
    HomeView::ModelPort port;
    HomeView* seen = nullptr;
    port.revokeWorkspaceQRInvitation = [&] {
        calls.push_back(std::string("revoke:intent=") + (seen->entryIntent() ? "set" : "none"));
    };
    port.resetJourneyConflictAcknowledgement = [&] {
        calls.push_back(std::string("reset:intent=") + (seen->entryIntent() ? "set" : "none"));
    };
    HomeView view(port);
    seen = &view;
    view.setEntryIntent(WorkspaceEntryIntent::mobileCamera);
    view.resetJourneyPresentation();
    EXPECT_EQ(calls, (std::vector<std::string>{"revoke:intent=set", "reset:intent=none"}));
    EXPECT_FALSE(view.preparedEntryIntent());
    EXPECT_FALSE(view.mobileWaitingQRInvitation());
}

// ---- Confirmations and notices ----

TEST(HomeConfirmations, TextsAndButtons) {
    struct Row {
        FocusedMessage message;
        double width;
        std::string eyebrow;
        std::string title;
        std::vector<std::tuple<std::string, SheetButtonStyle, SheetShortcut, std::string>> buttons;
    };
    HomeSheetState noPeer;
    using S = SheetButtonStyle;
    using K = SheetShortcut;
    const std::vector<Row> rows = {
        {HomeView::endWorkspaceConfirmationSheet(noPeer),
         580,
         "Nearby device",
         "End the connection with Nearby device?",
         {{"End connection", S::destructive, K::none, "workspace.end.confirm"},
          {"Cancel", S::secondary, K::cancelAction, ""}}},
        {HomeView::remoteHostEndedSheet("Studio Tablet"),
         580,
         "Connection ended",
         "Studio Tablet ended the connection",
         {{"Got it", S::primary, K::defaultAction, "workspace.end.notice.dismiss"}}},
        {HomeView::workspaceDisconnectedSheet("Studio Tablet"),
         580,
         "Reconnect needed",
         "Connection disconnected",
         {{"Got it", S::primary, K::defaultAction, "workspace.end.notice.dismiss"}}},
        {HomeView::noticeSheet("Something to know."),
         520,
         "Zorvalis",
         "Attention",
         {{"OK", S::primary, K::defaultAction, ""}}},
        {HomeView::cameraPermissionRecoverySheet(),
         560,
         "Zorvalis",
         "Camera access is off",
         {{"Open Camera Settings", S::primary, K::defaultAction, ""},
          {"Later", S::secondary, K::cancelAction, ""}}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.message.width, row.width) << row.title;
        EXPECT_EQ(row.message.eyebrow, row.eyebrow);
        EXPECT_EQ(row.message.title, row.title);
        ASSERT_EQ(row.message.buttons.size(), row.buttons.size()) << row.title;
        for (std::size_t i = 0; i < row.buttons.size(); ++i) {
            const auto& [title, style, shortcut, identifier] = row.buttons[i];
            EXPECT_EQ(row.message.buttons[i].title, title);
            EXPECT_EQ(row.message.buttons[i].style, style) << title;
            EXPECT_EQ(row.message.buttons[i].shortcut, shortcut) << title;
            EXPECT_EQ(row.message.buttons[i].identifier, identifier) << title;
        }
    }
    EXPECT_EQ(HomeView::noticeSheet("Something to know.").detail, "Something to know.");
    // The lost connection's card ignores the name it is given.
    EXPECT_EQ(HomeView::workspaceDisconnectedSheet("A"),
              HomeView::workspaceDisconnectedSheet("B"));
}

// The end cards follow how the workspace ended: the other device's end, its quit, its
// close without an end, a lost link and a channel that failed each read their own way.
TEST(HomeConfirmations, TheEndCardsSayHowTheWorkspaceEnded) {
    using C = WorkspaceOutcomeCause;
    struct Row {
        const char* name;
        FocusedMessage message;
        std::string eyebrow;
        std::string title;
        std::string detailStart;
    };
    const Row rows[] = {
        {"ended", HomeView::remoteHostEndedSheet("Studio", C::endedByPeer), "Connection ended",
         "Studio ended the connection", "This Workspace is closed."},
        {"ended, no cause", HomeView::remoteHostEndedSheet("Studio", C::unspecified),
         "Connection ended", "Studio ended the connection", "This Workspace is closed."},
        {"quit", HomeView::remoteHostEndedSheet("Studio", C::peerQuit), "Connection ended",
         "Studio quit Zorvalis", "Zorvalis was closed on the other device"},
        {"closed", HomeView::workspaceDisconnectedSheet("Studio", C::peerClosed),
         "Connection ended", "Studio closed the connection",
         "The other device closed the connection without ending"},
        {"lost link", HomeView::workspaceDisconnectedSheet("Studio", C::connectionLost),
         "Connection lost", "The connection to Studio was lost",
         "The Workspace ended on this computer. Screen, control, file, and clipboard operations have stopped "
         "safely. Check that both devices are on the same network and that Zorvalis is still open on the "
         "other device, then connect again."},
        {"no longer valid", HomeView::workspaceDisconnectedSheet("Studio", C::unspecified),
         "Reconnect needed", "Connection disconnected", "This connection is no longer valid."},
        // A cause of the other card never borrows its words.
        {"lost, quit cause", HomeView::workspaceDisconnectedSheet("Studio", C::peerQuit),
         "Reconnect needed", "Connection disconnected", "This connection is no longer valid."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.message.eyebrow, row.eyebrow);
        EXPECT_EQ(row.message.title, row.title);
        EXPECT_EQ(row.message.detail.rfind(row.detailStart, 0), 0u) << row.message.detail;
        ASSERT_EQ(row.message.buttons.size(), 1u);
        EXPECT_EQ(row.message.buttons[0].identifier, "workspace.end.notice.dismiss");
    }
}

// The file panel goes with the workspace: the lost connection's card names the
// transfer it cut, on either side, and only that end.
TEST(HomeConfirmations, TheLostConnectionsCardNamesTheTransferItCut) {
    using F = FileMessageKind;
    struct Row {
        const char* name;
        FilePhase phase;
        F kind;
        std::string noteTitle;
    };
    const Row rows[] = {
        {"sending", FilePhase::failed, F::ended(F::Case::sendFailed, "connection_lost"),
         "Transfer interrupted"},
        {"receiving", FilePhase::failed, F::ended(F::Case::receiveFailed, "connection_lost"),
         "Transfer interrupted"},
        {"failed for its own cause", FilePhase::failed,
         F::ended(F::Case::sendFailed, "source_changed"), ""},
        {"completed before", FilePhase::completed, F::of(F::Case::transferComplete), ""},
        {"nothing sent", FilePhase::idle, F::of(F::Case::idle), ""},
    };
    for (const auto cause : {WorkspaceOutcomeCause::unspecified, WorkspaceOutcomeCause::peerClosed,
                             WorkspaceOutcomeCause::connectionLost}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            HomeSheetState state;
            state.workspaceDisconnectedPeerName = "Studio";
            state.workspaceEndCause = cause;
            state.featureSnapshot.files.phase = row.phase;
            state.featureSnapshot.files.operationID = "file-1";
            state.featureSnapshot.files.kind = row.kind;
            const auto sheet = HomeView().focusedSheet(state);
            ASSERT_EQ(sheet.kind, Kind::workspaceDisconnected);
            EXPECT_EQ(sheet.noteTitle, row.noteTitle);
            EXPECT_EQ(sheet.noteDetail,
                      row.noteTitle.empty() ? ""
                                            : "The connection was lost during the transfer. Nothing "
                                              "unverified was kept; send the files again.");
            // The card's own words stay its own; a lost link names the device it lost.
            EXPECT_EQ(sheet.message.title, cause == WorkspaceOutcomeCause::peerClosed
                                               ? "\u2068Studio\u2069 closed the connection"
                                           : cause == WorkspaceOutcomeCause::connectionLost
                                               ? "The connection to \u2068Studio\u2069 was lost"
                                               : "Connection disconnected");
        }
    }
}

TEST(HomeConfirmations, WindowReturnListsEveryCandidateAndOffersNoMoveWithoutOne) {
    HomeSheetState state;
    auto empty = HomeView::windowReturnConfirmationSheet(state);
    EXPECT_EQ(empty.width, 620);
    EXPECT_EQ(empty.detail, "No movable app windows are currently on the extended display.");
    ASSERT_EQ(empty.buttons.size(), 1u);
    EXPECT_EQ(empty.buttons[0].title, "Cancel");

    WindowIdentity editor;
    editor.ownerName = "Editor";
    editor.title = "notes.txt";
    WindowIdentity untitled;
    untitled.ownerName = "Terminal";
    state.windowReturnCandidates = {editor, untitled};
    // The sheet names who views the extended display: a phone or tablet, or another computer.
    using P = WorkspacePlatform;
    const std::string tablet =
        "It does not give the phone or tablet access to this computer's primary display.";
    const std::string computer =
        "It does not give the other computer access to this computer's primary display.";
    const struct {
        std::optional<P> platform;
        const std::string& sentence;
    } peers[] = {{P::iPadOS, tablet},
                 {P::android, tablet},
                 {P::macOS, computer},
                 {P::windows, computer},
                 {std::nullopt, computer}};
    for (const auto& peer : peers) {
        SCOPED_TRACE(peer.platform ? std::string(toString(*peer.platform)) : "no peer");
        state.workspaceSnapshot = workspace(Status::active, Role::host,
                                            peer.platform ? std::optional<WorkspacePeer>(WorkspacePeer(
                                                                "peer-1", "Studio", *peer.platform))
                                                          : std::nullopt);
        const auto listed = HomeView::windowReturnConfirmationSheet(state);
        EXPECT_EQ(listed.detail, "This moves only ordinary app windows currently on the extended display. " +
                                     peer.sentence +
                                     "\n\n• Editor · notes.txt\n• Terminal · Untitled window");
        ASSERT_EQ(listed.buttons.size(), 2u);
        EXPECT_EQ(listed.buttons[0].title, "Move windows back to this computer");
        EXPECT_EQ(listed.buttons[0].shortcut, SheetShortcut::defaultAction);
    }
}

TEST(HomeConfirmations, ButtonsClearTheirStateBeforeCallingTheModel) {
    Harness h;
    HomeSheetState state = activeHost();
    h.view.setShowsEndWorkspaceConfirmation(true);
    h.press(SheetAction::endConfirm, state);
    EXPECT_FALSE(h.view.showsEndWorkspaceConfirmation());
    h.view.setShowsEndWorkspaceConfirmation(true);
    h.press(SheetAction::endCancel, state);
    EXPECT_FALSE(h.view.showsEndWorkspaceConfirmation());
    h.view.setShowsWindowReturnConfirmation(true);
    h.press(SheetAction::windowReturnMove, state);
    h.view.setShowsWindowReturnConfirmation(true);
    h.press(SheetAction::windowReturnCancel, state);
    EXPECT_FALSE(h.view.showsWindowReturnConfirmation());
    for (const auto action :
         {SheetAction::remoteEndedDismiss, SheetAction::disconnectedDismiss, SheetAction::noticeOK,
          SheetAction::cameraOpenSettings, SheetAction::cameraLater}) {
        h.press(action, state);
    }
    EXPECT_EQ(h.recorder.calls,
              (std::vector<std::string>{"end:flag=off", "moveWindows:flag=off", "cancelWindowReturn",
                                        "ackRemoteEnd", "ackDisconnected", "notice:<none>",
                                        "openCameraSettings", "cameraRecovery:false"}));
}

// ---- Control, camera and clipboard decisions ----

// Where the desktop shows a dialog of its own before input (a Wayland session), the
// host's sheet says that one more question follows Allow.
TEST(HomeDecisions, TheControlSheetSaysWhenTheDesktopAsksOnceMore) {
    const HomeSheetState state = activeHost();
    testing::ScopedEnvironment environment;
    environment.set("WAYLAND_DISPLAY", nullptr);
    environment.set("XDG_SESSION_TYPE", "x11");
    EXPECT_EQ(HomeView::controlDecisionSheet(state).detail, "You can stop control at any time.");
    environment.set("XDG_SESSION_TYPE", "wayland");
    EXPECT_EQ(HomeView::controlDecisionSheet(state).detail,
              "You can stop control at any time. After Allow, your desktop asks once more: choose the screen, "
              "tick \"Allow remote interaction\" and share.");
}

TEST(HomeDecisions, TitlesNameThePeerOrANearbyDevice) {
    HomeSheetState state = activeHost();
    EXPECT_EQ(HomeView::controlDecisionSheet(state).title,
              "Allow \u2068Studio Tablet\u2069 to control your screen?");
    state.workspaceSnapshot.reset();
    EXPECT_EQ(HomeView::controlDecisionSheet(state).title,
              "Allow Nearby device to control your screen?");
    state.cameraSnapshot.sourceKind = CameraSourceKind::screen;
    const auto camera = HomeView::cameraDecisionSheet(state);
    EXPECT_EQ(camera.title, "Allow Nearby device to send its screen?");
    EXPECT_EQ(camera.width, 620);
    ASSERT_EQ(camera.buttons.size(), 2u);
    EXPECT_EQ(camera.buttons[0].title, "Allow");
    EXPECT_EQ(camera.buttons[0].identifier, "workspace.attention.allow");
    EXPECT_EQ(camera.buttons[1].identifier, "workspace.attention.deny");
    EXPECT_EQ(camera.buttons[1].shortcut, SheetShortcut::cancelAction);
}

TEST(HomeDecisions, ControlReadsTheApprovalAtThePressAndCameraTheOneOfTheBuild) {
    Harness h;
    HomeSheetState built = activeHost();
    built.featureSnapshot.control.phase = ControlPhase::awaitingDecision;
    built.approval = approval(BackgroundApprovalKind::control, "first");
    HomeSheetState now = built;
    now.approval = approval(BackgroundApprovalKind::control, "second");
    h.press(SheetAction::controlAllow, built, now);
    now.approval = approval(BackgroundApprovalKind::camera, "cam");
    h.press(SheetAction::controlDeny, built, now);
    now.approval.reset();
    h.press(SheetAction::controlAllow, built, now);

    HomeSheetState cameraBuilt = activeHost();
    cameraBuilt.cameraSnapshot.phase = CameraPhase::requested;
    cameraBuilt.approval = approval(BackgroundApprovalKind::camera, "drawn");
    HomeSheetState cameraNow = cameraBuilt;
    cameraNow.approval = approval(BackgroundApprovalKind::camera, "newer");
    h.press(SheetAction::cameraDeny, cameraBuilt, cameraNow);
    cameraBuilt.approval = approval(BackgroundApprovalKind::files);
    h.press(SheetAction::cameraAllow, cameraBuilt, cameraNow);
    EXPECT_EQ(h.recorder.calls,
              (std::vector<std::string>{"decide:control:second:allow", "decide:camera:drawn:deny"}));
}

TEST(HomeDecisions, ClipboardActsOnTheKindAtThePressAndDeclinesThroughTheService) {
    Harness h;
    HomeSheetState built = activeHost();
    built.featureSnapshot.clipboard.phase = ClipboardPhase::offered;
    HomeSheetState now = built;
    now.featureSnapshot.clipboard.image = ClipboardOfferPreview{};
    h.press(SheetAction::clipboardAccept, built, now);
    h.press(SheetAction::clipboardDecline, built, now);
    h.press(SheetAction::clipboardAccept, built, built);
    h.press(SheetAction::clipboardDecline, built, built);
    now.hasWorkspaceService = false;
    h.press(SheetAction::clipboardDecline, built, now);
    EXPECT_EQ(h.recorder.calls,
              (std::vector<std::string>{"copyImage", "declineImage", "copyText", "declineText"}));
}

TEST(HomeDecisions, TenClipboardStatusTexts) {
    using C = ClipboardMessageKind;
    const std::vector<std::pair<C, std::string>> rows = {
        {C::readyToSelect, "Choose Send before the current text is read and shared."},
        {C::waitingAccept, "Waiting for the other device to accept."},
        {C::acceptThenCopy, "Accept the content, then explicitly copy it to this computer."},
        {C::remoteAcceptedWaitingCopy, "The other device accepted it; waiting for the copy to complete."},
        {C::acceptedNotWritten, "Content accepted; it has not been written to the system clipboard."},
        {C::declined, "This clipboard share was declined."},
        {C::sendFailed, "This clipboard content could not be sent."},
        {C::cancelled, "Send cancelled. If the other device already accepted, check its Clipboard."},
        {C::appliedLocal, "Copied to this computer's clipboard."},
        {C::appliedRemote, "The other device finished copying."},
    };
    for (const auto& [kind, text] : rows) {
        EXPECT_EQ(HomeClipboardSection::clipboardMessage(kind), text);
    }
}

TEST(HomeDecisions, TextPreviewComesFromTheTextThatCopyWouldWrite) {
    ClipboardSnapshot clipboard;
    clipboard.phase = ClipboardPhase::offered;
    clipboard.kind = ClipboardMessageKind::acceptThenCopy;
    EXPECT_EQ(HomeClipboardSection::clipboardPreview(clipboard).text,
              "Accept the content, then explicitly copy it to this computer.");

    // The peer's claimed preview differs from the payload: the payload is shown.
    clipboard.previewText = "harmless note";
    clipboard.acceptedText = "rm -rf ~\nsecond line";
    EXPECT_EQ(HomeClipboardSection::clipboardPreview(clipboard).text, "rm -rf ~\nsecond line");

    // Long texts are cut the way previews are, and line breaks survive the display form.
    clipboard.acceptedText = std::string(400, 'a');
    const auto cut = HomeClipboardSection::clipboardPreview(clipboard).text;
    EXPECT_EQ(cut, std::string(159, 'a') + "\u2026");

    clipboard.acceptedText = "invoice\u202Efdp.exe";
    EXPECT_EQ(HomeClipboardSection::clipboardPreview(clipboard).text.find("\u202E"), std::string::npos);
}

// CRC-32 of PNG chunks, to write a header that claims any size.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void putBigEndian(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// A real 64 x 64 PNG whose header is rewritten to claim `side` x `side`, padded to 64 KiB.
Bytes pngClaiming(std::uint32_t side) {
    platform::RgbaImage image{64, 64, Bytes(64 * 64 * 4, 0x80)};
    Bytes png = platform::encodePng(image);
    putBigEndian(png, 16, side);
    putBigEndian(png, 20, side);
    putBigEndian(png, 29, crc32(png.data() + 12, 17));
    png.resize(64 * 1024, 0);
    return png;
}

TEST(HomeDecisions, ThumbnailIsDecodedOnlyThroughTheCheckedPreviewDecoder) {
    ClipboardOfferPreview image;
    image.pixelWidth = 1920;
    image.pixelHeight = 1080;
    image.byteLength = 1'500'000;
    image.thumbnailPNG = platform::encodePng({64, 36, Bytes(64 * 36 * 4, 0xFF)});
    image.thumbnailWidth = 64;
    image.thumbnailHeight = 36;
    const auto good = HomeClipboardSection::clipboardImagePreview(image);
    ASSERT_TRUE(good.thumbnail);
    EXPECT_EQ(good.thumbnail->width, 64u);
    EXPECT_EQ(good.dimensions, "1920 × 1080");
    EXPECT_EQ(good.byteCount, "1.5 MB");
    // Read out as what it is, the other device's image, not as an action of this computer.
    EXPECT_EQ(good.imageLabel, "Image from the other device");

    // A header that claims 65,535 x 65,535 is never decoded, whatever the offer says.
    image.thumbnailPNG = pngClaiming(65'535);
    for (const std::int64_t side : {std::int64_t{65'535}, std::int64_t{64}}) {
        image.thumbnailWidth = side;
        image.thumbnailHeight = side;
        const auto refused = HomeClipboardSection::clipboardImagePreview(image);
        EXPECT_FALSE(refused.thumbnail) << side;
        EXPECT_EQ(refused.dimensions, "1920 × 1080");
        EXPECT_EQ(refused.byteCount, "1.5 MB");
    }
    image.thumbnailPNG = Bytes{1, 2, 3};
    EXPECT_FALSE(HomeClipboardSection::clipboardImagePreview(image).thumbnail);
}

TEST(HomeDecisions, ClipboardSheetAsksAboutTheImageWithTheTitleAlone) {
    HomeSheetState state = activeHost();
    state.featureSnapshot.clipboard.phase = ClipboardPhase::offered;
    EXPECT_EQ(HomeView::clipboardDecisionSheet(state).title, "Copy this text to your clipboard?");
    state.featureSnapshot.clipboard.image = ClipboardOfferPreview{};
    const auto sheet = HomeView().focusedSheet(state);
    EXPECT_EQ(sheet.kind, Kind::clipboardDecision);
    EXPECT_EQ(sheet.message.title, "Copy this image to your clipboard?");
    EXPECT_EQ(sheet.message.detail, "");
    ASSERT_TRUE(sheet.clipboard);
    EXPECT_TRUE(sheet.clipboard->isImage);
    EXPECT_EQ(sheet.message.buttons[0].identifier, "workspace.clipboard.accept");
    EXPECT_EQ(sheet.message.buttons[1].identifier, "workspace.clipboard.decline");
}

TEST(HomeDecisions, PeerTextsAreShownInDisplayForm) {
    HomeSheetState state = activeHost();
    state.workspaceSnapshot->peer =
        WorkspacePeer("t", "invoice\u202Efdp.exe", WorkspacePlatform::android);
    state.workspaceSnapshot->status = Status::incoming;
    const auto request = HomeView().workspaceRequestSheet(state);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->peerName.find("\u202E"), std::string::npos);
    EXPECT_EQ(request->title.find("\u202E"), std::string::npos);
    state.featureSnapshot.files.kind = FileMessageKind::receivePrompt(1, "invoice\u202Efdp.exe");
    EXPECT_EQ(HomeFilesSection::fileDetail(state.featureSnapshot.files.kind, state).find("\u202E"),
              std::string::npos);
    state.featureSnapshot.files.phase = FilePhase::completed;
    state.featureSnapshot.files.operationID = "op";
    state.featureSnapshot.files.kind = FileMessageKind::receivedAndVerified(
        {ReceivedFile("/tmp/in/invoice\u202Efdp.exe", 3)});
    const auto controls = HomeFilesSection::fileControls(state);
    ASSERT_TRUE(controls.received);
    EXPECT_EQ(controls.received->fileNames[0].find("\u202E"), std::string::npos);
    EXPECT_NE(controls.received->fileNames[0].find("invoice"), std::string::npos);
}

// Whatever name a peer gives (the host's own name, on the connecting side, comes as
// it was advertised): every sheet and panel draws it without hidden or direction
// characters, and as the device's short id when it draws nothing.
TEST(HomeRequestSheet, PeerNamesAreDrawnWithoutHiddenCharactersOrAsTheShortID) {
    const std::pair<const char*, std::string> names[] = {
        {"Wohn\u00ADzimmer", "Wohnzimmer"},
        {"\uFEFFStudio\u200B", "Studio"},
        {"Studio\u2060\u034F\U000E0041", "Studio"},
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"\u2800", "5c3e91aa"},
        {"\u3164", "5c3e91aa"},
        {"\u200B\u202E", "5c3e91aa"},
    };
    for (const auto& [name, shown] : names) {
        const WorkspacePeer peer("5c3e91aa-0000-4000-8000-00000000000b", name,
                                    WorkspacePlatform::android);
        HomeSheetState state;
        state.workspaceSnapshot = workspace(Status::incoming, Role::host, peer);
        state.workspaceSnapshot->requiresPairing = true;
        const HomeView view;
        const auto incoming = view.workspaceRequestSheet(state);
        ASSERT_TRUE(incoming) << name;
        EXPECT_EQ(incoming->title, Strings::askIncomingTitle("\u2068" + shown + "\u2069")) << name;
        EXPECT_TRUE(view.incomingPanelDetail(*state.workspaceSnapshot)
                        .starts_with(Strings::pairingWantsToConnect("\u2068" + shown + "\u2069")))
            << name;
        state.workspaceSnapshot = workspace(Status::awaitingHostApproval, Role::client, peer);
        const auto waiting = view.workspaceRequestSheet(state);
        ASSERT_TRUE(waiting) << name;
        EXPECT_EQ(waiting->peerName, shown) << name;
        state.workspaceSnapshot = workspace(Status::awaitingClientConfirmation, Role::client, peer);
        const auto confirm = view.workspaceRequestSheet(state);
        ASSERT_TRUE(confirm) << name;
        EXPECT_EQ(confirm->eyebrow, Strings::askConfirmEyebrow("\u2068" + shown + "\u2069")) << name;
    }
}

// ---- Files ----

TEST(HomeFiles, TitleAndDetailForEveryKind) {
    using F = FileMessageKind;
    using C = F::Case;
    HomeSheetState state;
    struct Row {
        F kind;
        std::string title;
        std::string detail;
    };
    const std::vector<Row> rows = {
        {F::waitingReceive(3, ""), "Waiting for the other device to receive 3 files", ""},
        {F::receivePrompt(1, "report.pdf"), "Receive 1 file?", "report.pdf"},
        {F::sending("2 MB"), "Sending", "Sent 2 MB"},
        {F::receiving("1 KB"), "Receiving", "Received 1 KB"},
        {F::receivedAndVerified({}), "Files received", "Verified and saved."},
        {F::of(C::idle), "Send files", "Up to 16 files per transfer · 256 MiB total for this connection."},
        {F::of(C::preparingToReceive), "Preparing to receive", "Waiting for file content."},
        {F::of(C::declinedLocally), "Files declined", "No files were written."},
        {F::of(C::cancelledLocally), "Transfer cancelled", "Temporary content was cleared."},
        {F::of(C::verified), "Verification complete", "The files passed verification."},
        {F::of(C::verificationFailed), "Verification failed", "The files could not be verified."},
        {F::of(C::transferComplete), "Transfer complete", "The transfer finished successfully."},
        {F::of(C::cancelledByPeer), "Transfer cancelled", "The other device cancelled this transfer."},
        {F::of(C::declinedByPeer), "Declined by the other device", "No files were written."},
        {F::of(C::acceptedByPeer), "Accepted by the other device", "Sending content securely."},
        {F::of(C::receiveFailed), "Receive failed",
         "Verification did not complete; unverified content was not kept."},
        {F::of(C::sendFailed), "Files were not sent",
         "Could not send the file request. Check the connection, then try again."},
    };
    ASSERT_EQ(rows.size(), 17u);
    for (const Row& row : rows) {
        EXPECT_EQ(HomeFilesSection::fileTitle(row.kind), row.title);
        EXPECT_EQ(HomeFilesSection::fileDetail(row.kind, state), row.detail) << row.title;
    }
}

TEST(HomeFiles, AnEndThatNamesItsCauseIsToldInTheCausesWords) {
    using F = FileMessageKind;
    using C = F::Case;
    HomeSheetState state;
    struct Row {
        F kind;
        std::string title;
        std::string detail;
    };
    const std::vector<Row> rows = {
        {F::ended(C::sendFailed, "connection_lost"), "Transfer interrupted",
         "The connection was lost during the transfer. Nothing unverified was kept; send the files again."},
        {F::ended(C::receiveFailed, "connection_lost"), "Transfer interrupted",
         "The connection was lost during the transfer. Nothing unverified was kept; send the files again."},
        {F::ended(C::declinedByPeer, "busy"), "The other device is busy",
         "It is already sending or receiving files. Try again when that has finished."},
        {F::ended(C::declinedByPeer, "insufficient_space"), "Not enough space on the other device",
         "The other device does not have room for these files. Nothing was kept there."},
        {F::ended(C::verificationFailed, "insufficient_space"), "Not enough space on the other device",
         "The other device does not have room for these files. Nothing was kept there."},
        {F::ended(C::declinedByPeer, "invalid_offer"), "Not taken by the other device",
         "It could not take a name or size in this selection. Nothing was sent."},
        {F::ended(C::receiveFailed, "insufficient_space"), "Not enough space",
         "There is not enough free space for these files here. Nothing was kept; free some space, then the "
         "other device can send them again."},
        {F::ended(C::declinedLocally, "insufficient_space"), "Not enough space",
         "There is not enough free space for these files here. Nothing was kept; free some space, then the "
         "other device can send them again."},
        {F::ended(C::sendFailed, "source_changed"), "Send failed",
         "A file changed while it was being sent. Nothing was kept on the other device; send it again."},
        {F::ended(C::cancelledByPeer, "send_failed"), "Transfer interrupted",
         "The other device could not finish sending. Nothing was kept."},
        {F::ended(C::cancelledByPeer, "source_changed"), "Transfer interrupted",
         "A file changed on the other device while it was being sent. Nothing was kept; the other device can "
         "send it again once the file is ready."},
        {F::ended(C::sendFailed, "offer_expired"), "No answer from the other device",
         "The file request was not answered in time and was withdrawn. Nothing was sent."},
        {F::ended(C::cancelledByPeer, "offer_expired"), "File request withdrawn",
         "The other device stopped waiting for an answer. Nothing was received."},
        // A checksum that failed as a checksum keeps the general words.
        {F::ended(C::verificationFailed, "checksum_mismatch"), "Verification failed",
         "The files could not be verified."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(HomeFilesSection::fileTitle(row.kind), row.title) << row.kind.reason;
        EXPECT_EQ(HomeFilesSection::fileDetail(row.kind, state), row.detail) << row.kind.reason;
    }
}

TEST(HomeFiles, SizeLimitInWholeMebibytes) {
    HomeSheetState state;
    state.maximumFileTransferBytes = 1'073'741'824;
    EXPECT_EQ(HomeFilesSection::fileSizeLimitMebibytes(state), 256); // no service
    state.hasWorkspaceService = true;
    EXPECT_EQ(HomeFilesSection::fileSizeLimitMebibytes(state), 1024);
    state.maximumFileTransferBytes = 1'073'741'823;
    EXPECT_EQ(HomeFilesSection::fileSizeLimitMebibytes(state), 1023);
}

TEST(HomeFiles, ActionRowTakesTheFirstCaseThatApplies) {
    struct Row {
        const char* name;
        std::function<void(HomeSheetState&)> setup;
        std::vector<std::string> identifiers; // "cancel" for the unidentified Cancel transfer
        bool progress;
    };
    const auto offer = [](HomeSheetState& s) {
        s.featureSnapshot.files.phase = FilePhase::offered;
        s.featureSnapshot.files.receivedOffer = FileOfferFrame{};
    };
    const std::vector<Row> rows = {
        {"offer", offer, {"workspace.files.accept", "workspace.files.decline"}, false},
        {"offered without an offer: choose",
         [](auto& s) { s.featureSnapshot.files.phase = FilePhase::offered; },
         {"workspace.files.choose"},
         false},
        {"preparing",
         [](auto& s) {
             s.isPreparingFiles = true;
             s.featureSnapshot.files.kind =
                 FileMessageKind::of(FileMessageKind::Case::transferComplete);
         },
         {"cancel"},
         false},
        {"sent",
         [](auto& s) { s.featureSnapshot.files.phase = FilePhase::sent; },
         {"cancel"},
         false},
        {"checksum",
         [](auto& s) { s.featureSnapshot.files.phase = FilePhase::checksum; },
         {"cancel"},
         true},
        {"cannot send, nothing under way",
         [](auto& s) { s.featureSnapshot.capabilities.canSendFiles = false; },
         {},
         false},
    };
    for (const Row& row : rows) {
        HomeSheetState state;
        state.featureSnapshot.capabilities.canSendFiles = true;
        row.setup(state);
        const auto controls = HomeFilesSection::fileControls(state);
        std::vector<std::string> identifiers;
        for (const auto& button : controls.actions) {
            identifiers.push_back(button.identifier.empty() ? "cancel" : button.identifier);
        }
        EXPECT_EQ(identifiers, row.identifiers) << row.name;
        EXPECT_EQ(controls.progress.has_value(), row.progress) << row.name;
    }

    HomeSheetState preparing;
    preparing.isPreparingFiles = true;
    preparing.featureSnapshot.files.kind =
        FileMessageKind::of(FileMessageKind::Case::transferComplete);
    const auto controls = HomeFilesSection::fileControls(preparing);
    EXPECT_EQ(controls.title, "Preparing and verifying files…");
    EXPECT_EQ(controls.detail, "The transfer finished successfully.");

    HomeSheetState warned;
    warned.featureSnapshot.capabilities.canSendFiles = true;
    warned.fileSelectionWarning = "Too many files.";
    const auto again = HomeFilesSection::fileControls(warned);
    EXPECT_EQ(again.warningTitle, "Files were not sent");
    ASSERT_EQ(again.actions.size(), 1u);
    EXPECT_EQ(again.actions[0].title, "Choose files again");
}

TEST(HomeFiles, ActionsReachTheModelAndTheService) {
    Harness h;
    HomeSheetState built;
    built.hasWorkspaceService = true;
    built.featureSnapshot.files.phase = FilePhase::offered;
    built.featureSnapshot.files.receivedOffer = FileOfferFrame{};
    built.featureSnapshot.files.receivedOffer->operationID = "drawn";
    // Drawn through the registration: the place keeps the controls as built.
    const auto drawn = AppFeatureList::sheetControls(h.view, built);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].first, "files");
    EXPECT_EQ(drawn[0].second, HomeFilesPlace::controlsValue(HomeFilesSection::fileControls(built)));
    HomeSheetState now = built;
    now.featureSnapshot.files.receivedOffer->operationID = "newer";
    const auto press = [&](SheetAction action) {
        return AppFeatureList::sheetControlAction(h.view, action, now);
    };

    EXPECT_TRUE(press(SheetAction::filesAccept));
    h.recorder.acceptResult = false;
    press(SheetAction::filesAccept);
    press(SheetAction::filesDecline);
    press(SheetAction::filesCancel);
    press(SheetAction::filesChoose);
    now.hasWorkspaceService = false;
    press(SheetAction::filesDecline);
    press(SheetAction::filesCancel);
    EXPECT_FALSE(press(SheetAction::clipboardAccept)); // another feature's button
    EXPECT_EQ(h.recorder.calls,
              (std::vector<std::string>{
                  "decideFiles:accept:drawn", "decideFiles:accept:drawn",
                  "notice:This file request expired or its receiving folder could not be prepared.",
                  "serviceDeclineFiles:" + std::filesystem::temp_directory_path().string() + ":drawn",
                  "cancelPreparation", "cancelTransfer:user_cancelled", "chooseFiles", "cancelPreparation"}));
}

TEST(HomeFiles, ReceivedBlockNeedsAnOperationAndFilesAndNamesTheFirstFolder) {
    HomeSheetState state;
    state.homeDirectory = "/home/ann";
    state.featureSnapshot.files.phase = FilePhase::completed;
    state.featureSnapshot.files.kind = FileMessageKind::receivedAndVerified(
        {ReceivedFile("/home/ann/Downloads/a.pdf", 1'000),
         ReceivedFile("/srv/b.txt", 500)});
    EXPECT_FALSE(HomeFilesSection::fileControls(state).received); // no operation id
    state.featureSnapshot.files.operationID = "op-7";
    const auto block = HomeFilesSection::fileControls(state).received;
    ASSERT_TRUE(block);
    EXPECT_EQ(block->summary, "Files received: 2 · 2 KB");
    EXPECT_EQ(block->fileNames, (std::vector<std::string>{"a.pdf", "b.txt"}));
    EXPECT_EQ(block->savedLocation, "Saved to: ~/Downloads");

    Harness h;
    h.view.files().performControlAction(SheetAction::filesReveal, HomeFilesSection::fileControls(state), state);
    EXPECT_EQ(h.recorder.calls, (std::vector<std::string>{"reveal:op-7:2"}));

    state.featureSnapshot.files.kind = FileMessageKind::receivedAndVerified({});
    EXPECT_FALSE(HomeFilesSection::fileControls(state).received);
}

TEST(HomeFiles, HomeIsAbbreviatedOnlyAtAComponentBoundary) {
    EXPECT_EQ(HomeFilesSection::abbreviatingHome("/home/ann/Downloads", "/home/ann"), "~/Downloads");
    EXPECT_EQ(HomeFilesSection::abbreviatingHome("/home/ann", "/home/ann/"), "~");
    EXPECT_EQ(HomeFilesSection::abbreviatingHome("/home/anna/Downloads", "/home/ann"),
              "/home/anna/Downloads");
    EXPECT_EQ(HomeFilesSection::abbreviatingHome("/srv/in", "/"), "/srv/in");
    EXPECT_EQ(HomeFilesSection::abbreviatingHome("/srv/in", ""), "/srv/in");
}

// ---- Support banner ----

TEST(HomeSupportBanner, HeadlineByExactTriggerAndLaterClearsOnlyTheSuggestion) {
    SupportReportLaunchContext context;
    for (const auto& [trigger, headline] : std::vector<std::pair<std::string, std::string>>{
             {"unexpected_exit", "App did not exit normally last time"},
             {"Unexpected_Exit", "A possible technical issue was detected"},
             {"", "A possible technical issue was detected"},
             {"repeated_failure", "A possible technical issue was detected"}}) {
        context.trigger = trigger;
        EXPECT_EQ(HomeView::supportSuggestionBanner(context).headline, headline) << trigger;
    }
    const auto banner = HomeView::supportSuggestionBanner(context);
    EXPECT_EQ(banner.later.identifier, "support.dismiss");
    EXPECT_EQ(banner.report.identifier, "");
    EXPECT_EQ(banner.report.title, "Report issue");

    Harness h;
    h.view.performSupportAction(SheetAction::supportReport);
    h.view.performSupportAction(SheetAction::supportLater);
    EXPECT_EQ(h.recorder.calls, (std::vector<std::string>{"openReport", "clearSuggestion"}));
}

// ---- Journey conflict ----

TEST(HomeJourneyConflict, RaisedOnlyForAnUnacknowledgedClashOnTheHost) {
    using Intent = WorkspaceEntryIntent;
    struct Row {
        const char* name;
        std::optional<Intent> prepared;
        std::function<void(HomeSheetState&)> setup;
        bool conflict;
    };
    const std::vector<Row> rows = {
        {"prepared camera, requested files", Intent::mobileCamera, [](auto&) {}, true},
        {"the same journey on both sides", Intent::fileTransfer, [](auto&) {}, false},
        {"no prepared journey", std::nullopt, [](auto&) {}, false},
        {"no journey hint", Intent::mobileCamera, [](auto& s) { s.workspaceSnapshot->journeyHint.reset(); },
         false},
        {"no request identifier", Intent::mobileCamera, [](auto& s) { s.workspaceSnapshot->requestID.reset(); },
         false},
        {"this computer as client", Intent::mobileCamera,
         [](auto& s) { s.workspaceSnapshot->localRole = Role::client; }, false},
        {"acknowledged for this request", Intent::mobileCamera,
         [](auto& s) { s.acknowledgedJourneyConflictRequestID = "req-7"; }, false},
        {"acknowledged for an older request", Intent::mobileCamera,
         [](auto& s) { s.acknowledgedJourneyConflictRequestID = "req-6"; }, true},
        {"not active yet", Intent::mobileCamera,
         [](auto& s) { s.workspaceSnapshot->status = Status::awaitingHostActivation; }, false},
    };
    for (const auto& row : rows) {
        Harness h;
        if (row.prepared) {
            h.view.startMobileWaiting(*row.prepared);
        }
        auto state = activeHost();
        state.workspaceSnapshot->requestID = "req-7";
        state.workspaceSnapshot->journeyHint = Intent::fileTransfer;
        row.setup(state);
        const auto conflict = h.view.journeyConflictNow(state);
        EXPECT_EQ(conflict.has_value(), row.conflict) << row.name;
        if (conflict) {
            EXPECT_EQ(*conflict, (WorkspaceJourneyConflict{Intent::mobileCamera, Intent::fileTransfer,
                                                           Intent::fileTransfer}))
                << row.name;
        }
    }
}

TEST(HomeJourneyConflict, SheetNamesBothJourneysAndGotItAcknowledgesTheRequestOfTheDrawing) {
    Harness h;
    h.view.startMobileWaiting(WorkspaceEntryIntent::mobileCamera);
    auto state = activeHost();
    state.workspaceSnapshot->requestID = "req-7";
    state.workspaceSnapshot->journeyHint = WorkspaceEntryIntent::fileTransfer;
    state.journeyConflictNow = h.view.journeyConflictNow(state);
    std::optional<std::string> acknowledged = std::string("<not called>");
    auto port = h.recorder.port();
    port.acknowledgeJourneyConflict = [&](const std::optional<std::string>& id) { acknowledged = id; };
    h.view.setSheetPort(port);

    const auto sheet = h.view.focusedSheet(state);
    ASSERT_EQ(sheet.kind, Kind::journeyConflict);
    EXPECT_EQ(sheet.message.width, 620);
    EXPECT_EQ(sheet.message.eyebrow, "file transfer");
    EXPECT_EQ(sheet.message.title, "This Workspace is following the requester's task");
    EXPECT_EQ(sheet.message.detail,
              "This computer was prepared for phone camera, but \u2068Studio Tablet\u2069 requested file transfer. The "
              "connected guide now follows file transfer; the prepared phone camera task has not started.");
    ASSERT_EQ(sheet.message.buttons.size(), 1u);
    EXPECT_EQ(sheet.message.buttons[0].title, "Got it");
    EXPECT_EQ(sheet.message.buttons[0].identifier, "workspace.journey-conflict.acknowledge");
    EXPECT_EQ(sheet.message.buttons[0].shortcut, SheetShortcut::defaultAction);

    // A later request at the press: the one the user read is acknowledged.
    auto now = state;
    now.workspaceSnapshot->requestID = "req-8";
    h.view.perform(SheetAction::journeyConflictAcknowledge, sheet, now);
    EXPECT_EQ(acknowledged, std::optional<std::string>("req-7"));
    // Acknowledged: the same request raises nothing again.
    state.acknowledgedJourneyConflictRequestID = "req-7";
    EXPECT_FALSE(h.view.journeyConflictNow(state));

    // Without a peer the requester is a nearby device; without a conflict, no detail.
    auto anonymous = activeHost();
    anonymous.workspaceSnapshot->peer.reset();
    anonymous.workspaceSnapshot->requestID = "req-9";
    anonymous.workspaceSnapshot->journeyHint = WorkspaceEntryIntent::signaturePad;
    EXPECT_NE(h.view.journeyConflictSheet(anonymous).detail.find("but Nearby device requested signing"),
              std::string::npos);
    const auto none = h.view.journeyConflictSheet(activeHost());
    EXPECT_EQ(none.eyebrow, "Nearby device");
    EXPECT_EQ(none.detail, "");
}

} // namespace
} // namespace home_view_sheets_tests
} // namespace quandrel
