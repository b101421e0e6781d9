// The focused task frame, the file panels and the clipboard panels: what they
// show for the model's facts, and what their controls reach.

#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include "Platform/Text/ByteCountFormatter.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quandrel {
namespace mac_unified_home_view_task_panels_tests {
namespace {

using Status = MacDesktopWorkspaceStatus;
using Role = MacDesktopWorkspaceRole;
using Phase = MacUnifiedFilePhase;
using Kind = MacUnifiedFileMessageKind;
using Case = Kind::Case;
using Inputs = MacUnifiedHomeView::TaskInputs;

MacDesktopWorkspaceSnapshot activeWorkspace() {
    auto snapshot = MacDesktopWorkspaceSnapshot::idle("mac-host", 7, MacWorkspaceOutcome::none);
    snapshot.status = Status::active;
    snapshot.localRole = Role::host;
    snapshot.hostDeviceID = "mac-host";
    snapshot.clientDeviceID = "phone-client";
    snapshot.requestID = "request-1";
    snapshot.sessionID = "workspace-1";
    snapshot.connectionInstanceID = "connection-1";
    snapshot.peer = MacWorkspacePeer("phone-client", "Studio Phone", MacWorkspacePlatform::android);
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

Inputs completedReceive(std::vector<MacUnifiedReceivedFile> files, std::optional<std::string> operationID) {
    Inputs in = activeInputs();
    in.featureSnapshot.files.phase = Phase::completed;
    in.featureSnapshot.files.kind = Kind::receivedAndVerified(std::move(files));
    in.featureSnapshot.files.operationID = std::move(operationID);
    return in;
}

struct Calls {
    std::vector<std::string> names;
    std::optional<std::string> revealedOperation;
    std::vector<MacUnifiedReceivedFile> revealedFiles;
    std::optional<MacUnifiedOperationOwner> cancelledOwner;

    // What the file and clipboard rooms ask of the model.
    struct Ports : MacAppFileOperations, MacAppClipboardOperations {
        explicit Ports(Calls& calls) : calls(calls) {}
        Calls& calls;
        void chooseAndSendFiles() override { calls.names.push_back("choose"); }
        bool decideFileOffer(bool, const std::optional<MacUnifiedFileOfferFrame>&) override { return false; }
        void declineFileOffer(const std::filesystem::path&, const std::optional<MacUnifiedFileOfferFrame>&) override {}
        void cancelFilePreparation() override {}
        void cancelFileTransfer(std::string_view) override {}
        void revealReceivedFiles(const std::string& id, const std::vector<MacUnifiedReceivedFile>& f) override {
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
        void cancelClipboardSend(const MacUnifiedOperationOwner& owner) override {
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
    void attach(MacUnifiedHomeView& view) {
        const auto ports = std::make_shared<Ports>(*this);
        view.files().setOperations(ports);
        view.clipboard().setOperations(ports);
    }
};

// The task page drawn from `drawn`: each place keeps its panels as built.
void draw(MacUnifiedHomeView& view, const MacHomeTaskInputs& drawn) {
    (void)MacAppFeatureList::taskPanels(view, drawn);
}

// ---- Task workspaces ----

TEST(MacHomeTaskWorkspaces, EachTaskPageHasItsCardAndIdentifiers) {
    MacUnifiedHomeView::WorkspaceInputs in;
    in.workspaceSnapshot = activeWorkspace();
    struct Row {
        MacWorkspacePageKind page;
        std::string title;
        std::string icon;
        std::optional<std::string> identifier;
        std::optional<std::string> outer;
    };
    const std::vector<Row> rows = {
        {MacWorkspacePageKind::clipboard, "Clipboard", "clipboard", "workspace.clipboard.surface",
         std::nullopt},
        {MacWorkspacePageKind::signature, "Signature Pad", "signature", "workspace.intent.continuation",
         "workspace.secondary-tools"},
        {MacWorkspacePageKind::camera, MacHomeCameraRoom::cameraTaskTitle(in), "camera",
         "workspace.intent.continuation", "workspace.secondary-tools"},
    };
    for (const Row& row : rows) {
        const auto card = MacUnifiedHomeView::taskWorkspace(row.page, in);
        ASSERT_TRUE(card) << toString(row.page);
        EXPECT_EQ(card->title, row.title);
        EXPECT_EQ(card->icon, row.icon);
        EXPECT_EQ(card->accessibilityIdentifier, row.identifier);
        EXPECT_EQ(card->outerIdentifier, row.outer);
    }
    EXPECT_EQ(MacUnifiedHomeView::taskWorkspace(MacWorkspacePageKind::fileTransfer, in)->panels, "files");
    EXPECT_FALSE(MacUnifiedHomeView::taskWorkspace(MacWorkspacePageKind::hostOverview, in));
    EXPECT_FALSE(MacUnifiedHomeView::taskWorkspace(MacWorkspacePageKind::connectionStatus, in));
}

TEST(MacHomeTaskWorkspaces, TheCameraCardIsNamedForThePeersPlatform) {
    MacUnifiedHomeView::WorkspaceInputs in;
    in.workspaceSnapshot = activeWorkspace(); // an Android phone
    EXPECT_EQ(MacUnifiedHomeView::taskWorkspace(MacWorkspacePageKind::camera, in)->title, "Camera");
    in.workspaceSnapshot->peer = MacWorkspacePeer("pc", "Desk PC", MacWorkspacePlatform::windows);
    EXPECT_EQ(MacUnifiedHomeView::taskWorkspace(MacWorkspacePageKind::camera, in)->title, "Computer camera");
}

TEST(MacHomeTaskWorkspaces, ActionNamesRoundTrip) {
    for (const auto action : {MacTaskPanelAction::filesChoose, MacTaskPanelAction::filesReveal,
                              MacTaskPanelAction::filesOpenFolder, MacTaskPanelAction::clipboardSend,
                              MacTaskPanelAction::clipboardCancel, MacTaskPanelAction::clipboardGet}) {
        EXPECT_EQ(parseMacTaskPanelAction(toString(action)), action);
    }
    EXPECT_FALSE(parseMacTaskPanelAction("filesAccept"));
}

// ---- File panels ----

TEST(MacHomeFilePanels, PanelsShowOnlyWhenNothingIsUnderWayOrWaiting) {
    const std::vector<std::pair<Phase, bool>> phases = {
        {Phase::idle, true},      {Phase::completed, true}, {Phase::declined, true},
        {Phase::cancelled, true}, {Phase::failed, true},    {Phase::sent, false},
        {Phase::offered, false},  {Phase::accepted, false}, {Phase::progress, false},
        {Phase::checksum, false},
    };
    for (const auto& [phase, shows] : phases) {
        Inputs in = activeInputs();
        in.featureSnapshot.files.phase = phase;
        EXPECT_EQ(MacHomeFilesRoom::filesShowPanels(in), shows) << static_cast<int>(phase);
    }
    Inputs warned = activeInputs();
    warned.fileSelectionWarning = "Too many files";
    EXPECT_FALSE(MacHomeFilesRoom::filesShowPanels(warned)); // even when idle
    Inputs preparing = activeInputs();
    preparing.isPreparingFiles = true;
    EXPECT_FALSE(MacHomeFilesRoom::filesShowPanels(preparing));
}

TEST(MacHomeFilePanels, ResultLineIsAProblemExactlyForTheFiveFailures) {
    const std::vector<Case> problems = {Case::declinedLocally, Case::verificationFailed, Case::declinedByPeer,
                                        Case::receiveFailed, Case::sendFailed};
    for (int raw = 0; raw <= static_cast<int>(Case::sendFailed); ++raw) {
        const auto kind = static_cast<Case>(raw);
        Inputs in = activeInputs();
        in.featureSnapshot.files.kind = Kind::of(kind);
        const auto line = MacHomeFilesRoom::filesResultLine(in);
        if (kind == Case::idle || kind == Case::receivedAndVerified) {
            EXPECT_FALSE(line) << raw;
            continue;
        }
        ASSERT_TRUE(line) << raw;
        EXPECT_EQ(line->title, MacHomeFilesRoom::fileTitle(in.featureSnapshot.files.kind));
        EXPECT_EQ(line->problem, std::find(problems.begin(), problems.end(), kind) != problems.end()) << raw;
    }
    // A cancel by the peer is its title alone, not a problem.
    Inputs cancelled = activeInputs();
    cancelled.featureSnapshot.files.kind = Kind::of(Case::cancelledByPeer);
    const auto line = MacHomeFilesRoom::filePanels(cancelled).result;
    ASSERT_TRUE(line);
    EXPECT_EQ(line->title, "Transfer cancelled");
    EXPECT_FALSE(line->problem);
}

// A send that broke off on the other device reaches the receiver as the peer's cancel
// with its cause: the panel shows that cause, as a problem, not the title alone.
TEST(MacHomeFilePanels, APeersSendThatBrokeOffShowsItsCause) {
    struct Row {
        std::string_view reason;
        const char* detail;
    };
    for (const Row& row : std::vector<Row>{
             {MacUnifiedFileEndReason::sourceChanged,
              "A file changed on the other device while it was being sent. Nothing was kept; the other device "
              "can send it again once the file is ready."},
             {MacUnifiedFileEndReason::sourceUnreadable,
              "A file could not be read on the other device while it was being sent. Nothing was kept."},
             {MacUnifiedFileEndReason::sendFailed, "The other device could not finish sending. Nothing was kept."},
         }) {
        SCOPED_TRACE(std::string(row.reason));
        Inputs in = activeInputs();
        in.featureSnapshot.files.kind = Kind::ended(Case::cancelledByPeer, std::string(row.reason));
        const auto line = MacHomeFilesRoom::filesResultLine(in);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->title, "Transfer interrupted");
        EXPECT_EQ(line->detail, row.detail);
        EXPECT_TRUE(line->problem);
    }
}

// A transfer's line stands in the panel of the side it happened on: what came to this
// device in Receive files, where a problem takes the place of the safety promise.
TEST(MacHomeFilePanels, ALinePlacedInThePanelOfItsDirection) {
    const std::string safety =
        "Nothing moves into the receiving folder until you accept and verification completes.";
    struct Row {
        const char* what;
        Kind kind;
        bool offerReceived;
        bool inReceivePanel;
        std::string title;
    };
    const std::string changed(MacUnifiedFileEndReason::sourceChanged);
    const std::string lost(MacUnifiedFileEndReason::connectionLost);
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
            in.featureSnapshot.files.receivedOffer = MacUnifiedFileOfferFrame{};
        }
        const auto panels = MacHomeFilesRoom::filePanels(in);
        const auto& shown = row.inReceivePanel ? panels.receiveResult : panels.result;
        const auto& other = row.inReceivePanel ? panels.result : panels.receiveResult;
        ASSERT_TRUE(shown);
        EXPECT_FALSE(other);
        EXPECT_EQ(shown->title, row.title);
        EXPECT_EQ(panels.safety, row.inReceivePanel && shown->problem ? "" : safety);
    }
}

TEST(MacHomeFilePanels, LimitLineInWholeMebibytes) {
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
        EXPECT_EQ(MacHomeFilesRoom::filePanels(in).limitLine, row.line);
    }
}

TEST(MacHomeFilePanels, ChooseOnlyWithTheSendCapability) {
    Inputs in = activeInputs();
    EXPECT_FALSE(MacHomeFilesRoom::filePanels(in).choose);
    in.featureSnapshot.capabilities.canSendFiles = true;
    const auto panels = MacHomeFilesRoom::filePanels(in);
    ASSERT_TRUE(panels.choose);
    EXPECT_EQ(panels.choose->identifier, "workspace.files.choose");
    EXPECT_EQ(panels.choose->title, "Choose files…");
    EXPECT_EQ(panels.receiveAction.identifier, "workspace.files.open-folder"); // the receive side is unaffected

    MacUnifiedHomeView view;
    Calls calls;
    calls.attach(view);
    draw(view, activeInputs());
    view.performTaskAction(MacTaskPanelAction::filesChoose, in);
    EXPECT_TRUE(calls.names.empty()); // the drawn panel had no button
    draw(view, in);
    view.performTaskAction(MacTaskPanelAction::filesChoose, in);
    EXPECT_EQ(calls.names, std::vector<std::string>{"choose"});
}

TEST(MacHomeFilePanels, ReceivedSummaryNeedsACompletedReceiveWithFilesAndAnOperation) {
    const std::vector<MacUnifiedReceivedFile> three = {MacUnifiedReceivedFile("/home/ann/in/a.pdf", 1'000),
                                                       MacUnifiedReceivedFile("/home/ann/in/b.png", 2'500),
                                                       MacUnifiedReceivedFile("/home/ann/in/c.txt", 500)};
    EXPECT_FALSE(MacHomeFilesRoom::filesReceivedForPanel(completedReceive(three, std::nullopt)));
    EXPECT_FALSE(MacHomeFilesRoom::filesReceivedForPanel(completedReceive({}, "op-1")));
    Inputs checking = completedReceive(three, "op-1");
    checking.featureSnapshot.files.phase = Phase::checksum;
    EXPECT_FALSE(MacHomeFilesRoom::filesReceivedForPanel(checking));

    const auto panels = MacHomeFilesRoom::filePanels(completedReceive(three, "op-1"));
    ASSERT_TRUE(panels.received);
    EXPECT_EQ(panels.receivedSummary, "Files received: 3 · " + platform::formatFileByteCount(4'000));
    EXPECT_EQ(panels.receivedNames, "a.pdf, b.png, c.txt");
    EXPECT_EQ(panels.receiveAction.identifier, "workspace.files.reveal");
    EXPECT_EQ(panels.receiveAction.title, "Show in File Manager");
    EXPECT_FALSE(panels.result); // the received kind has no result line

    const auto none = MacHomeFilesRoom::filePanels(completedReceive({}, "op-1"));
    EXPECT_FALSE(none.receivedSummary);
    EXPECT_EQ(none.receiveAction.identifier, "workspace.files.open-folder");
    EXPECT_EQ(none.receiveAction.title, "Open folder");
}

TEST(MacHomeFilePanels, ReceivedNamesAreShownInDisplayForm) {
    const auto panels = MacHomeFilesRoom::filePanels(completedReceive(
        {MacUnifiedReceivedFile("/home/ann/in/invoice\u202Efdp.exe", 3),
         MacUnifiedReceivedFile("/home/ann/in/two\nlines.txt", 3)},
        "op-1"));
    ASSERT_TRUE(panels.receivedNames);
    EXPECT_EQ(panels.receivedNames->find("\u202E"), std::string::npos);
    EXPECT_EQ(panels.receivedNames->find('\n'), std::string::npos);
    EXPECT_EQ(panels.receivedNames->rfind("invoice\uFFFDfdp.exe", 0), 0u) << *panels.receivedNames;
}

TEST(MacHomeFilePanels, RevealPassesTheFilesOfTheDrawingAndOpenFolderOtherwise) {
    const std::vector<MacUnifiedReceivedFile> files = {MacUnifiedReceivedFile("/home/ann/in/a.pdf", 10)};
    // By the press another receive has finished; the button still names the one it showed.
    const auto now = completedReceive({MacUnifiedReceivedFile("/home/ann/in/z.zip", 1)}, "op-2");
    MacUnifiedHomeView view;
    Calls calls;
    calls.attach(view);
    draw(view, completedReceive(files, "op-1"));
    view.performTaskAction(MacTaskPanelAction::filesReveal, now);
    EXPECT_EQ(calls.revealedOperation, "op-1");
    EXPECT_EQ(calls.revealedFiles, files);
    view.performTaskAction(MacTaskPanelAction::filesOpenFolder, now); // not drawn
    EXPECT_EQ(calls.names, std::vector<std::string>{"reveal"});

    draw(view, activeInputs());
    view.performTaskAction(MacTaskPanelAction::filesReveal, now); // not drawn
    view.performTaskAction(MacTaskPanelAction::filesOpenFolder, now);
    EXPECT_EQ(calls.names, (std::vector<std::string>{"reveal", "openFolder"}));
}

TEST(MacHomeFilePanels, ReceiveFolderTakesTheTildeOnlyAtAComponentBoundary) {
    Inputs in = activeInputs();
    EXPECT_EQ(MacHomeFilesRoom::filePanels(in).receiveFolder, "~/Downloads/Quandrel");
    in.fileReceiveRoot = "/home/anna/Downloads";
    EXPECT_EQ(MacHomeFilesRoom::filePanels(in).receiveFolder, "/home/anna/Downloads");
    in.homeDirectory.clear();
    in.fileReceiveRoot = "/home/ann/Downloads";
    EXPECT_EQ(MacHomeFilesRoom::filePanels(in).receiveFolder, "/home/ann/Downloads");
}

// ---- Clipboard panels ----

TEST(MacHomeClipboardPanels, KindLineTable) {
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
        EXPECT_EQ(MacHomeClipboardRoom::clipboardPanels(in).kindText, row.line)
            << row.active << row.canImage << row.canText << row.hasImage << row.hasText;
    }
    Inputs none = activeInputs();
    none.workspaceSnapshot.reset();
    EXPECT_FALSE(MacHomeClipboardRoom::clipboardKindText(none));
}

TEST(MacHomeClipboardPanels, SendFollowsTheModelAndCancelNeedsAnOwnerAndAService) {
    Inputs in = activeInputs();
    EXPECT_FALSE(MacHomeClipboardRoom::clipboardPanels(in).send.enabled);
    in.canSendClipboardContent = true;
    auto panels = MacHomeClipboardRoom::clipboardPanels(in);
    EXPECT_TRUE(panels.send.enabled);
    EXPECT_EQ(panels.send.identifier, "workspace.clipboard.send-content");
    EXPECT_FALSE(panels.cancel);

    const MacUnifiedOperationOwner owner(activeWorkspace(), "clip-1");
    in.cancellableClipboardOwner = owner;
    panels = MacHomeClipboardRoom::clipboardPanels(in);
    const Inputs drawn = in;
    ASSERT_TRUE(panels.cancel);
    EXPECT_EQ(panels.cancel->identifier, "workspace.clipboard.cancel-send");
    EXPECT_EQ(panels.cancel->role, "bordered");
    in.hasWorkspaceService = false;
    EXPECT_FALSE(MacHomeClipboardRoom::clipboardPanels(in).cancel);

    // The press ends the send the panel showed, whatever the service reports by then.
    MacUnifiedHomeView view;
    Calls calls;
    calls.attach(view);
    Inputs now = activeInputs();
    now.cancellableClipboardOwner = MacUnifiedOperationOwner(activeWorkspace(), "clip-2");
    draw(view, drawn);
    view.performTaskAction(MacTaskPanelAction::clipboardCancel, now);
    EXPECT_EQ(calls.cancelledOwner, owner);
    view.performTaskAction(MacTaskPanelAction::clipboardSend, now);
    draw(view, activeInputs());
    view.performTaskAction(MacTaskPanelAction::clipboardSend, now);   // drawn disabled
    view.performTaskAction(MacTaskPanelAction::clipboardCancel, now); // not drawn
    EXPECT_EQ(calls.names, (std::vector<std::string>{"cancel", "send"}));
}

TEST(MacHomeClipboardPanels, GetNeedsAllThreeConditionsWhenDrawnAndWhenPressed) {
    struct Row {
        bool observe;
        bool service;
        bool pull;
    };
    MacUnifiedHomeView view;
    Calls calls;
    calls.attach(view);
    Inputs all = activeInputs();
    all.serviceCanPullClipboard = true;
    EXPECT_TRUE(MacHomeClipboardRoom::clipboardPanels(all).get.enabled);
    draw(view, all);
    for (const Row& row : std::vector<Row>{{false, true, true}, {true, false, true}, {true, true, false}}) {
        Inputs in = activeInputs();
        in.canObserveLocalClipboard = row.observe;
        in.hasWorkspaceService = row.service;
        in.serviceCanPullClipboard = row.pull;
        EXPECT_FALSE(MacHomeClipboardRoom::clipboardPanels(in).get.enabled);
        view.performTaskAction(MacTaskPanelAction::clipboardGet, in);
    }
    EXPECT_TRUE(calls.names.empty());
    view.performTaskAction(MacTaskPanelAction::clipboardGet, all);
    EXPECT_EQ(calls.names, std::vector<std::string>{"pull"});
}

TEST(MacHomeClipboardPanels, UnavailableLineOnlyWithoutThePullCapability) {
    Inputs in = activeInputs();
    EXPECT_EQ(MacHomeClipboardRoom::clipboardPanels(in).getUnavailable,
              "The other device does not share its clipboard.");
    in.featureSnapshot.capabilities.canPullClipboard = true;
    // A pull already waiting: the service says no, the button is off, the line stays away.
    in.serviceCanPullClipboard = false;
    const auto panels = MacHomeClipboardRoom::clipboardPanels(in);
    EXPECT_FALSE(panels.getUnavailable);
    EXPECT_FALSE(panels.get.enabled);
}

} // namespace
} // namespace mac_unified_home_view_task_panels_tests
} // namespace quandrel
