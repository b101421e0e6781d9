// The focused task frame, the file panels and the clipboard panels: what they
// show for the model's facts, and what their controls reach.

#include "App/ViewModels/Home/HomeView.hpp"

#include "Platform/Text/ByteCountFormatter.hpp"
#include "App/Text/Strings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quandrel {
namespace home_view_task_panels_tests {
namespace {

using Status = DesktopWorkspaceStatus;
using Role = DesktopWorkspaceRole;
using Phase = FilePhase;
using Kind = FileMessageKind;
using Case = Kind::Case;
using Inputs = HomeView::TaskInputs;

DesktopWorkspaceSnapshot activeWorkspace() {
    auto snapshot = DesktopWorkspaceSnapshot::idle("mac-host", 7, WorkspaceOutcome::none);
    snapshot.status = Status::active;
    snapshot.localRole = Role::host;
    snapshot.hostDeviceID = "mac-host";
    snapshot.clientDeviceID = "phone-client";
    snapshot.requestID = "request-1";
    snapshot.sessionID = "workspace-1";
    snapshot.connectionInstanceID = "connection-1";
    snapshot.peer = WorkspacePeer("phone-client", "Studio Phone", WorkspacePlatform::android);
    return snapshot;
}

Inputs activeInputs() {
    Inputs in;
    in.workspaceSnapshot = activeWorkspace();
    in.hasWorkspaceService = true;
    in.maximumFileTransferBytes = 268'435'456;
    in.canObserveLocalClipboard = true;
    in.fileReceiveRoot = "/home/ann/Downloads/Quandrel";
    in.homeDirectory = "/home/ann";
    return in;
}

Inputs completedReceive(std::vector<ReceivedFile> files, std::optional<std::string> operationID) {
    Inputs in = activeInputs();
    in.featureSnapshot.files.phase = Phase::completed;
    in.featureSnapshot.files.kind = Kind::receivedAndVerified(std::move(files));
    in.featureSnapshot.files.operationID = std::move(operationID);
    return in;
}

struct Calls {
    std::vector<std::string> names;
    std::optional<std::string> revealedOperation;
    std::vector<ReceivedFile> revealedFiles;
    std::optional<OperationOwner> cancelledOwner;

    // What the file and clipboard rooms ask of the model.
    struct Ports : AppFileOperations, AppClipboardOperations {
        explicit Ports(Calls& calls) : calls(calls) {}
        Calls& calls;
        void chooseAndSendFiles() override { calls.names.push_back("choose"); }
        bool decideFileOffer(bool, const std::optional<FileOfferFrame>&) override { return false; }
        void declineFileOffer(const std::filesystem::path&, const std::optional<FileOfferFrame>&) override {}
        void cancelFilePreparation() override {}
        void cancelFileTransfer(std::string_view) override {}
        void revealReceivedFiles(const std::string& id, const std::vector<ReceivedFile>& f) override {
            calls.names.push_back("reveal");
            calls.revealedOperation = id;
            calls.revealedFiles = f;
        }
        bool showFileReceiveFolder() override {
            calls.names.push_back("openFolder");
            return false;
        }
        void setNotice(std::optional<std::string>) override {}
        void sendClipboardContent() override { calls.names.push_back("send"); }
        void cancelClipboardSend(const OperationOwner& owner) override {
            calls.names.push_back("cancel");
            calls.cancelledOwner = owner;
        }
        bool requestClipboardPull() override {
            calls.names.push_back("pull");
            return true;
        }
        void copyOfferedClipboard() override {}
        void copyOfferedClipboardImage() override {}
        void declineOfferedClipboard(bool) override {}
    };
    void attach(HomeView& view) {
        const auto ports = std::make_shared<Ports>(*this);
        view.files().setOperations(ports);
        view.clipboard().setOperations(ports);
    }
};

// The task page drawn from `drawn`: each place keeps its panels as built.
void draw(HomeView& view, const HomeTaskInputs& drawn) {
    (void)AppFeatureList::taskPanels(view, drawn);
}

// ---- Task workspaces ----

TEST(HomeTaskWorkspaces, EachTaskPageHasItsCardAndIdentifiers) {
    HomeView::WorkspaceInputs in;
    in.workspaceSnapshot = activeWorkspace();
    struct Row {
        WorkspacePageKind page;
        std::string title;
        std::string icon;
        std::optional<std::string> identifier;
        std::optional<std::string> outer;
    };
    const std::vector<Row> rows = {
        {WorkspacePageKind::clipboard, "Clipboard", "clipboard", "workspace.clipboard.surface",
         std::nullopt},
        {WorkspacePageKind::signature, "Signature Pad", "signature", "workspace.intent.continuation",
         "workspace.secondary-tools"},
        {WorkspacePageKind::camera, HomeCameraSection::cameraTaskTitle(in), "camera",
         "workspace.intent.continuation", "workspace.secondary-tools"},
    };
    for (const Row& row : rows) {
        const auto card = HomeView::taskWorkspace(row.page, in);
        ASSERT_TRUE(card) << toString(row.page);
        EXPECT_EQ(card->title, row.title);
        EXPECT_EQ(card->icon, row.icon);
        EXPECT_EQ(card->accessibilityIdentifier, row.identifier);
        EXPECT_EQ(card->outerIdentifier, row.outer);
    }
    EXPECT_EQ(HomeView::taskWorkspace(WorkspacePageKind::fileTransfer, in)->panels, "files");
    EXPECT_FALSE(HomeView::taskWorkspace(WorkspacePageKind::hostOverview, in));
    EXPECT_FALSE(HomeView::taskWorkspace(WorkspacePageKind::connectionStatus, in));
}

TEST(HomeTaskWorkspaces, TheCameraCardIsNamedForThePeersPlatform) {
    HomeView::WorkspaceInputs in;
    in.workspaceSnapshot = activeWorkspace(); // an Android phone
    EXPECT_EQ(HomeView::taskWorkspace(WorkspacePageKind::camera, in)->title, "Camera");
    in.workspaceSnapshot->peer = WorkspacePeer("pc", "Desk PC", WorkspacePlatform::windows);
    EXPECT_EQ(HomeView::taskWorkspace(WorkspacePageKind::camera, in)->title, "Computer camera");
}

TEST(HomeTaskWorkspaces, ActionNamesRoundTrip) {
    for (const auto action : {TaskPanelAction::filesChoose, TaskPanelAction::filesReveal,
                              TaskPanelAction::filesOpenFolder, TaskPanelAction::clipboardSend,
                              TaskPanelAction::clipboardCancel, TaskPanelAction::clipboardGet}) {
        EXPECT_EQ(parseTaskPanelAction(toString(action)), action);
    }
    EXPECT_FALSE(parseTaskPanelAction("filesAccept"));
}

// ---- File panels ----

TEST(HomeFilePanels, PanelsShowOnlyWhenNothingIsUnderWayOrWaiting) {
    const std::vector<std::pair<Phase, bool>> phases = {
        {Phase::idle, true},      {Phase::completed, true}, {Phase::declined, true},
        {Phase::cancelled, true}, {Phase::failed, true},    {Phase::sent, false},
        {Phase::offered, false},  {Phase::accepted, false}, {Phase::progress, false},
        {Phase::checksum, false},
    };
    for (const auto& [phase, shows] : phases) {
        Inputs in = activeInputs();
        in.featureSnapshot.files.phase = phase;
        EXPECT_EQ(HomeFilesSection::filesShowPanels(in), shows) << static_cast<int>(phase);
    }
    Inputs warned = activeInputs();
    warned.fileSelectionWarning = "Too many files";
    EXPECT_FALSE(HomeFilesSection::filesShowPanels(warned)); // even when idle
    Inputs preparing = activeInputs();
    preparing.isPreparingFiles = true;
    EXPECT_FALSE(HomeFilesSection::filesShowPanels(preparing));
}

TEST(HomeFilePanels, ResultLineIsAProblemExactlyForTheFiveFailures) {
    const std::vector<Case> problems = {Case::declinedLocally, Case::verificationFailed, Case::declinedByPeer,
                                        Case::receiveFailed, Case::sendFailed};
    for (int raw = 0; raw <= static_cast<int>(Case::sendFailed); ++raw) {
        const auto kind = static_cast<Case>(raw);
        Inputs in = activeInputs();
        in.featureSnapshot.files.kind = Kind::of(kind);
        const auto line = HomeFilesSection::filesResultLine(in);
        if (kind == Case::idle || kind == Case::receivedAndVerified) {
            EXPECT_FALSE(line) << raw;
            continue;
        }
        ASSERT_TRUE(line) << raw;
        EXPECT_EQ(line->title, HomeFilesSection::fileTitle(in.featureSnapshot.files.kind));
        EXPECT_EQ(line->problem, std::find(problems.begin(), problems.end(), kind) != problems.end()) << raw;
    }
    // A cancel by the peer is its title alone, not a problem.
    Inputs cancelled = activeInputs();
    cancelled.featureSnapshot.files.kind = Kind::of(Case::cancelledByPeer);
    const auto line = HomeFilesSection::filePanels(cancelled).result;
    ASSERT_TRUE(line);
    EXPECT_EQ(line->title, "Transfer cancelled");
    EXPECT_FALSE(line->problem);
}

// A send that broke off on the other device reaches the receiver as the peer's cancel
// with its cause: the panel shows that cause, as a problem, not the title alone.
TEST(HomeFilePanels, APeersSendThatBrokeOffShowsItsCause) {
    struct Row {
        std::string_view reason;
        const char* detail;
    };
    for (const Row& row : std::vector<Row>{
             {FileEndReason::sourceChanged,
              "A file changed on the other device while it was being sent. Nothing was kept; the other device "
              "can send it again once the file is ready."},
             {FileEndReason::sourceUnreadable,
              "A file could not be read on the other device while it was being sent. Nothing was kept."},
             {FileEndReason::sendFailed, "The other device could not finish sending. Nothing was kept."},
         }) {
        SCOPED_TRACE(std::string(row.reason));
        Inputs in = activeInputs();
        in.featureSnapshot.files.kind = Kind::ended(Case::cancelledByPeer, std::string(row.reason));
        const auto line = HomeFilesSection::filesResultLine(in);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->title, "Transfer interrupted");
        EXPECT_EQ(line->detail, row.detail);
        EXPECT_TRUE(line->problem);
    }
}

// A transfer's line stands in the panel of the side it happened on: what came to this
// device in Receive files, where a problem takes the place of the safety promise.
TEST(HomeFilePanels, ALinePlacedInThePanelOfItsDirection) {
    const std::string safety =
        "Nothing moves into the receiving folder until you accept and verification completes.";
    struct Row {
        const char* what;
        Kind kind;
        bool offerReceived;
        bool inReceivePanel;
        std::string title;
    };
    const std::string changed(FileEndReason::sourceChanged);
    const std::string lost(FileEndReason::connectionLost);
    for (const Row& row : std::vector<Row>{
             {"the peer's send broke off", Kind::ended(Case::cancelledByPeer, changed), true, true,
              "Transfer interrupted"},
             {"a receive the lost link cut", Kind::ended(Case::receiveFailed, lost), false, true,
              "Transfer interrupted"},
             {"a receive under way", Kind::receiving("2 MB"), true, true, "Receiving"},
             {"this device's send failed", Kind::ended(Case::sendFailed, changed), false, false, "Send failed"},
             {"the receiver cancelled this device's send", Kind::of(Case::cancelledByPeer), false, false,
              "Transfer cancelled"},
         }) {
        SCOPED_TRACE(row.what);
        Inputs in = activeInputs();
        in.featureSnapshot.files.phase = Phase::failed;
        in.featureSnapshot.files.operationID = "op-1";
        in.featureSnapshot.files.kind = row.kind;
        if (row.offerReceived) {
            in.featureSnapshot.files.receivedOffer = FileOfferFrame{};
        }
        const auto panels = HomeFilesSection::filePanels(in);
        const auto& shown = row.inReceivePanel ? panels.receiveResult : panels.result;
        const auto& other = row.inReceivePanel ? panels.result : panels.receiveResult;
        ASSERT_TRUE(shown);
        EXPECT_FALSE(other);
        EXPECT_EQ(shown->title, row.title);
        EXPECT_EQ(panels.safety, row.inReceivePanel && shown->problem ? "" : safety);
    }
}

TEST(HomeFilePanels, LimitLineInWholeMebibytes) {
    struct Row {
        bool service;
        std::int64_t bytes;
        std::string line;
    };
    for (const Row& row : std::vector<Row>{
             {false, 1'073'741'824, "Up to 16 files per transfer · 256 MiB total for this connection."},
             {true, 1'073'741'824, "Up to 16 files per transfer · 1024 MiB total for this connection."},
             {true, 268'435'456, "Up to 16 files per transfer · 256 MiB total for this connection."},
         }) {
        Inputs in = activeInputs();
        in.hasWorkspaceService = row.service;
        in.maximumFileTransferBytes = row.bytes;
        EXPECT_EQ(HomeFilesSection::filePanels(in).limitLine, row.line);
    }
}

TEST(HomeFilePanels, ChooseOnlyWithTheSendCapability) {
    Inputs in = activeInputs();
    EXPECT_FALSE(HomeFilesSection::filePanels(in).choose);
    in.featureSnapshot.capabilities.canSendFiles = true;
    const auto panels = HomeFilesSection::filePanels(in);
    ASSERT_TRUE(panels.choose);
    EXPECT_EQ(panels.choose->identifier, "workspace.files.choose");
    EXPECT_EQ(panels.choose->title, "Choose files…");
    EXPECT_EQ(panels.receiveAction.identifier, "workspace.files.open-folder"); // the receive side is unaffected

    HomeView view;
    Calls calls;
    calls.attach(view);
    draw(view, activeInputs());
    view.performTaskAction(TaskPanelAction::filesChoose, in);
    EXPECT_TRUE(calls.names.empty()); // the drawn panel had no button
    draw(view, in);
    view.performTaskAction(TaskPanelAction::filesChoose, in);
    EXPECT_EQ(calls.names, std::vector<std::string>{"choose"});
}

TEST(HomeFilePanels, ReceivedSummaryNeedsACompletedReceiveWithFilesAndAnOperation) {
    const std::vector<ReceivedFile> three = {ReceivedFile("/home/ann/in/a.pdf", 1'000),
                                                       ReceivedFile("/home/ann/in/b.png", 2'500),
                                                       ReceivedFile("/home/ann/in/c.txt", 500)};
    EXPECT_FALSE(HomeFilesSection::filesReceivedForPanel(completedReceive(three, std::nullopt)));
    EXPECT_FALSE(HomeFilesSection::filesReceivedForPanel(completedReceive({}, "op-1")));
    Inputs checking = completedReceive(three, "op-1");
    checking.featureSnapshot.files.phase = Phase::checksum;
    EXPECT_FALSE(HomeFilesSection::filesReceivedForPanel(checking));

    const auto panels = HomeFilesSection::filePanels(completedReceive(three, "op-1"));
    ASSERT_TRUE(panels.received);
    EXPECT_EQ(panels.receivedSummary, "Files received: 3 · " + platform::formatFileByteCount(4'000));
    EXPECT_EQ(panels.receivedNames, "a.pdf, b.png, c.txt");
    EXPECT_EQ(panels.receiveAction.identifier, "workspace.files.reveal");
    EXPECT_EQ(panels.receiveAction.title, "Show in File Manager");
    EXPECT_FALSE(panels.result); // the received kind has no result line

    const auto none = HomeFilesSection::filePanels(completedReceive({}, "op-1"));
    EXPECT_FALSE(none.receivedSummary);
    EXPECT_EQ(none.receiveAction.identifier, "workspace.files.open-folder");
    EXPECT_EQ(none.receiveAction.title, "Open folder");
}

TEST(HomeFilePanels, ReceivedNamesAreShownInDisplayForm) {
    const auto panels = HomeFilesSection::filePanels(completedReceive(
        {ReceivedFile("/home/ann/in/invoice\u202Efdp.exe", 3),
         ReceivedFile("/home/ann/in/two\nlines.txt", 3)},
        "op-1"));
    ASSERT_TRUE(panels.receivedNames);
    EXPECT_EQ(panels.receivedNames->find("\u202E"), std::string::npos);
    EXPECT_EQ(panels.receivedNames->find('\n'), std::string::npos);
    EXPECT_EQ(panels.receivedNames->rfind("invoice\uFFFDfdp.exe", 0), 0u) << *panels.receivedNames;
}

TEST(HomeFilePanels, RevealPassesTheFilesOfTheDrawingAndOpenFolderOtherwise) {
    const std::vector<ReceivedFile> files = {ReceivedFile("/home/ann/in/a.pdf", 10)};
    // By the press another receive has finished; the button still names the one it showed.
    const auto now = completedReceive({ReceivedFile("/home/ann/in/z.zip", 1)}, "op-2");
    HomeView view;
    Calls calls;
    calls.attach(view);
    draw(view, completedReceive(files, "op-1"));
    view.performTaskAction(TaskPanelAction::filesReveal, now);
    EXPECT_EQ(calls.revealedOperation, "op-1");
    EXPECT_EQ(calls.revealedFiles, files);
    view.performTaskAction(TaskPanelAction::filesOpenFolder, now); // not drawn
    EXPECT_EQ(calls.names, std::vector<std::string>{"reveal"});

    draw(view, activeInputs());
    view.performTaskAction(TaskPanelAction::filesReveal, now); // not drawn
    view.performTaskAction(TaskPanelAction::filesOpenFolder, now);
    EXPECT_EQ(calls.names, (std::vector<std::string>{"reveal", "openFolder"}));
}

TEST(HomeFilePanels, ReceiveFolderTakesTheTildeOnlyAtAComponentBoundary) {
    Inputs in = activeInputs();
    EXPECT_EQ(HomeFilesSection::filePanels(in).receiveFolder, "~/Downloads/Quandrel");
    in.fileReceiveRoot = "/home/anna/Downloads";
    EXPECT_EQ(HomeFilesSection::filePanels(in).receiveFolder, "/home/anna/Downloads");
    in.homeDirectory.clear();
    in.fileReceiveRoot = "/home/ann/Downloads";
    EXPECT_EQ(HomeFilesSection::filePanels(in).receiveFolder, "/home/ann/Downloads");
}

// ---- Clipboard panels ----

TEST(HomeClipboardPanels, KindLineTable) {
    struct Row {
        bool active;
        bool canImage;
        bool canText;
        bool hasImage;
        bool hasText;
        std::optional<std::string> line;
    };
    const std::string image = "An image is on this computer's clipboard.";
    const std::string text = "Text is on this computer's clipboard.";
    const std::string empty = "Nothing to send on this computer's clipboard.";
    const std::vector<Row> rows = {
        {false, true, true, true, true, std::nullopt}, // no active workspace
        {true, true, true, true, true, image},         // the image first
        {true, false, true, true, true, text},         // an image that may not be sent falls through
        {true, true, true, false, true, text},
        {true, true, false, false, true, empty}, // text that may not be sent
        {true, true, true, false, false, empty}, // empty text counts as nothing
        {true, false, false, true, true, empty},
    };
    for (const Row& row : rows) {
        Inputs in = activeInputs();
        if (!row.active) {
            in.workspaceSnapshot->status = Status::recovering;
        }
        in.featureSnapshot.capabilities.canSendClipboardImage = row.canImage;
        in.featureSnapshot.capabilities.canSendClipboard = row.canText;
        in.pasteboardHasImage = row.hasImage;
        in.pasteboardHasText = row.hasText;
        EXPECT_EQ(HomeClipboardSection::clipboardPanels(in).kindText, row.line)
            << row.active << row.canImage << row.canText << row.hasImage << row.hasText;
    }
    Inputs none = activeInputs();
    none.workspaceSnapshot.reset();
    EXPECT_FALSE(HomeClipboardSection::clipboardKindText(none));
}

TEST(HomeClipboardPanels, SendFollowsTheModelAndCancelNeedsAnOwnerAndAService) {
    Inputs in = activeInputs();
    EXPECT_FALSE(HomeClipboardSection::clipboardPanels(in).send.enabled);
    in.canSendClipboardContent = true;
    auto panels = HomeClipboardSection::clipboardPanels(in);
    EXPECT_TRUE(panels.send.enabled);
    EXPECT_EQ(panels.send.identifier, "workspace.clipboard.send-content");
    EXPECT_FALSE(panels.cancel);

    const OperationOwner owner(activeWorkspace(), "clip-1");
    in.cancellableClipboardOwner = owner;
    panels = HomeClipboardSection::clipboardPanels(in);
    const Inputs drawn = in;
    ASSERT_TRUE(panels.cancel);
    EXPECT_EQ(panels.cancel->identifier, "workspace.clipboard.cancel-send");
    EXPECT_EQ(panels.cancel->role, "bordered");
    in.hasWorkspaceService = false;
    EXPECT_FALSE(HomeClipboardSection::clipboardPanels(in).cancel);

    // The press ends the send the panel showed, whatever the service reports by then.
    HomeView view;
    Calls calls;
    calls.attach(view);
    Inputs now = activeInputs();
    now.cancellableClipboardOwner = OperationOwner(activeWorkspace(), "clip-2");
    draw(view, drawn);
    view.performTaskAction(TaskPanelAction::clipboardCancel, now);
    EXPECT_EQ(calls.cancelledOwner, owner);
    view.performTaskAction(TaskPanelAction::clipboardSend, now);
    draw(view, activeInputs());
    view.performTaskAction(TaskPanelAction::clipboardSend, now);   // drawn disabled
    view.performTaskAction(TaskPanelAction::clipboardCancel, now); // not drawn
    EXPECT_EQ(calls.names, (std::vector<std::string>{"cancel", "send"}));
}

TEST(HomeClipboardPanels, GetNeedsAllThreeConditionsWhenDrawnAndWhenPressed) {
    struct Row {
        bool observe;
        bool service;
        bool pull;
    };
    HomeView view;
    Calls calls;
    calls.attach(view);
    Inputs all = activeInputs();
    all.serviceCanPullClipboard = true;
    EXPECT_TRUE(HomeClipboardSection::clipboardPanels(all).get.enabled);
    draw(view, all);
    for (const Row& row : std::vector<Row>{{false, true, true}, {true, false, true}, {true, true, false}}) {
        Inputs in = activeInputs();
        in.canObserveLocalClipboard = row.observe;
        in.hasWorkspaceService = row.service;
        in.serviceCanPullClipboard = row.pull;
        EXPECT_FALSE(HomeClipboardSection::clipboardPanels(in).get.enabled);
        view.performTaskAction(TaskPanelAction::clipboardGet, in);
    }
    EXPECT_TRUE(calls.names.empty());
    view.performTaskAction(TaskPanelAction::clipboardGet, all);
    EXPECT_EQ(calls.names, std::vector<std::string>{"pull"});
}

TEST(HomeClipboardPanels, UnavailableLineOnlyWithoutThePullCapability) {
    Inputs in = activeInputs();
    EXPECT_EQ(HomeClipboardSection::clipboardPanels(in).getUnavailable,
              "The other device does not share its clipboard.");
    in.featureSnapshot.capabilities.canPullClipboard = true;
    // A pull already waiting: the service says no, the button is off, the line stays away.
    in.serviceCanPullClipboard = false;
    const auto panels = HomeClipboardSection::clipboardPanels(in);
    EXPECT_FALSE(panels.getUnavailable);
    EXPECT_FALSE(panels.get.enabled);
}

} // namespace
} // namespace home_view_task_panels_tests
} // namespace quandrel
