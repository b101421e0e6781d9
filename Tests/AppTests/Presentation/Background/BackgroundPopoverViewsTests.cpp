#include "App/Presentation/Background/BackgroundPopoverViews.hpp"

#include "App/Text/Strings.hpp"
#include "Workspace/Presentation/BackgroundGates.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace background_popover_views_tests {
namespace {

using Kind = BackgroundApprovalKind;
using Notice = BackgroundInformationalKind;

BackgroundExactOwner owner() {
    return {"req-1", "host-1", "client-1", "s-1", "c-1", std::nullopt, std::nullopt};
}

BackgroundApprovalPresentation approval(Kind kind, std::optional<std::string> challenge = std::nullopt,
                                           std::optional<WorkspaceEntryIntent> hint = std::nullopt) {
    BackgroundApprovalPresentation value;
    value.kind = kind;
    value.owner = owner();
    value.peerDisplayName = "Ana's tablet";
    value.challenge = std::move(challenge);
    value.journeyHint = hint;
    value.fileCount = 3;
    value.fileSummary = "a.pdf, b.png, c.txt";
    return value;
}

BackgroundInformationalStatus notice(Notice kind, std::optional<WorkspaceJourneyConflict> conflict = {}) {
    return {kind, owner(), "Ana's tablet", conflict};
}

// A name inside a sentence is isolated so its direction cannot reorder the words around it.
std::string isolated(const std::string& name) {
    return "\u2068" + name + "\u2069";
}

BackgroundPresentationSnapshot hidden() {
    BackgroundPresentationSnapshot snapshot;
    snapshot.mainWindowVisible = false;
    return snapshot;
}

TEST(TrayStateLook, EachStateHasItsSymbolTintTextsAndToolTip) {
    struct Row {
        BackgroundStatusItemState state;
        const char* symbol;
        TessalyColor tint;
        const char* title;
        const char* detail;
    };
    const Row rows[] = {
        {BackgroundStatusItemState::ready, "point.3.connected.trianglepath.dotted", TessalyTokens::accent,
         "Ready", "Available from the tray"},
        {BackgroundStatusItemState::connected, "link.circle.fill", TessalyTokens::infoAccent, "Connected",
         "Workspace connected"},
        {BackgroundStatusItemState::needsAttention, "exclamationmark.bubble.fill",
         TessalyTokens::attention, "Needs attention", "Review the request"},
        {BackgroundStatusItemState::active, "dot.radiowaves.left.and.right", TessalyTokens::success,
         "Active", "A tool is running"},
    };
    for (const auto& row : rows) {
        const auto look = menuBarStateLook(row.state);
        SCOPED_TRACE(row.title);
        EXPECT_EQ(look.symbol, row.symbol);
        EXPECT_EQ(look.tint, StyleColor{row.tint});
        EXPECT_EQ(look.title, row.title);
        EXPECT_EQ(look.detail, row.detail);
        EXPECT_EQ(look.toolTip, std::string("Zorvalis \u2014 ") + row.title);
        EXPECT_EQ(look.accessibilityLabel, std::string("Zorvalis, ") + row.title);
        EXPECT_EQ(look.headerCaption, std::string(row.title) + " \u00B7 " + row.detail);
    }
    // Attention for a missing network names it, not a request.
    const auto network =
        menuBarStateLook(BackgroundStatusItemState::needsAttention, ServiceAttention::noUsableNetwork);
    EXPECT_EQ(network.title, "Needs attention");
    EXPECT_EQ(network.detail, Strings::trayNoNetworkDetail());
}

TEST(BackgroundApprovalContent, KindsGiveTheirSymbolEyebrowTitleAndDetail) {
    struct Row {
        BackgroundApprovalPresentation approval;
        const char* symbol;
        std::string eyebrow;
        std::string title;
        std::string detail;
    };
    const auto name = isolated("Ana's tablet");
    auto screenCamera = approval(Kind::camera);
    screenCamera.cameraSourceKind = CameraSourceKind::screen;
    const Row rows[] = {
        {approval(Kind::workspace), "person.badge.key", "", "Allow " + name + " to connect?", ""},
        {approval(Kind::workspace, "123456", WorkspaceEntryIntent::signaturePad), "person.badge.key",
         "Signature Pad", "Allow " + name + " to connect?", "Check that both devices show the same code."},
        {approval(Kind::workspace, std::nullopt, WorkspaceEntryIntent::mobileCamera), "person.badge.key",
         "Camera", "Allow " + name + " to connect?", ""},
        {approval(Kind::workspace, std::nullopt, WorkspaceEntryIntent::fileTransfer), "person.badge.key",
         "File transfer", "Allow " + name + " to connect?", ""},
        {approval(Kind::workspace, std::nullopt, WorkspaceEntryIntent::screenShare), "person.badge.key",
         "Share this computer", "Allow " + name + " to connect?", ""},
        {approval(Kind::control), "cursorarrow.motionlines", "Control",
         "Allow " + name + " to control your screen?", "You can stop control at any time."},
        {approval(Kind::camera), "video.badge.ellipsis", "Camera", "Allow " + name + " to send its camera?",
         Strings::askCameraDetail()},
        {screenCamera, "video.badge.ellipsis", "Camera", "Allow " + name + " to send its screen?",
         Strings::askCameraDetail()},
        {approval(Kind::files), "folder", "File transfer", "Receive 3 files?", "a.pdf, b.png, c.txt"},
    };
    for (const auto& row : rows) {
        const auto content = backgroundApprovalContent(row.approval);
        SCOPED_TRACE(row.title);
        EXPECT_EQ(content.symbol, row.symbol);
        EXPECT_EQ(content.eyebrow, row.eyebrow);
        EXPECT_EQ(content.title, row.title);
        EXPECT_EQ(content.detail, row.detail);
        EXPECT_EQ(content.pairingCode.has_value(), row.approval.challenge.has_value());
        EXPECT_EQ(content.showsCameraPurposePicker, row.approval.kind == Kind::camera);
    }
}

TEST(BackgroundApprovalContent, OnlyFilesCarryTheConnectedDeviceFactAndAcceptDecline) {
    for (const auto kind : BackgroundApprovalKinds::allCases) {
        const auto content = backgroundApprovalContent(approval(kind, "123456"));
        SCOPED_TRACE(std::string(toString(kind)));
        const bool files = kind == Kind::files;
        if (files) {
            ASSERT_EQ(content.facts.size(), 1u);
            EXPECT_EQ(content.facts[0], (CardFact{"Connected device", "Ana's tablet"}));
        } else {
            EXPECT_TRUE(content.facts.empty());
        }
        EXPECT_EQ(content.allow.label, files ? "Accept" : "Allow");
        EXPECT_EQ(content.deny.label, files ? "Decline" : "Deny");
        EXPECT_EQ(content.allow.identifier, "background.request.allow");
        EXPECT_EQ(content.deny.identifier, "background.request.deny");
        EXPECT_EQ(content.allow.key, BackgroundButtonKey::defaultAction);
        EXPECT_EQ(content.deny.key, BackgroundButtonKey::none);
        EXPECT_EQ(content.allow.style,
                  (TessalyButtonStyle{TessalyButtonStyle::Role::primary, 36, true, 600}));
        EXPECT_EQ(content.deny.style,
                  (TessalyButtonStyle{TessalyButtonStyle::Role::secondary, 36, true, 600}));
        ASSERT_TRUE(content.pairingCode);
        EXPECT_EQ(content.pairingCode->challenge, "123456");
        EXPECT_EQ(content.pairingCode->boxHeight, 40);
    }
    EXPECT_TRUE(backgroundApprovalFacts(approval(Kind::workspace)).empty());
}

TEST(BackgroundApprovalContent, ScrollingBodiesAreCappedForCameraAndFilesOnly) {
    const auto camera = backgroundApprovalContent(approval(Kind::camera));
    EXPECT_EQ(camera.cardBodyMaximumHeight, 330);
    EXPECT_EQ(camera.popoverBodyMaximumHeight, 290);
    const auto files = backgroundApprovalContent(approval(Kind::files));
    EXPECT_EQ(files.cardBodyMaximumHeight, 260);
    EXPECT_EQ(files.popoverBodyMaximumHeight, std::nullopt);
    for (const auto kind : {Kind::workspace, Kind::control}) {
        const auto content = backgroundApprovalContent(approval(kind));
        EXPECT_EQ(content.cardBodyMaximumHeight, std::nullopt);
        EXPECT_EQ(content.popoverBodyMaximumHeight, std::nullopt);
    }
}

TEST(BackgroundApprovalContent, ThePurposePickerFollowsTheSnapshotsChoiceUnderACameraApprovalOnly) {
    struct Row {
        std::optional<Kind> kind;
        std::optional<BackgroundCameraPurpose> purpose;
        CameraPurposePickerPresentation expected;
    };
    const BackgroundCameraPurpose watchOnly{true, false, true};
    const BackgroundCameraPurpose virtualChosen{true, true, false};
    const Row rows[] = {
        {std::nullopt, watchOnly, {}},
        {Kind::files, watchOnly, {}},
        {Kind::camera, std::nullopt, {}},
        {Kind::camera, BackgroundCameraPurpose{false, true, true}, {}},
        {Kind::camera, watchOnly, CameraPurposePicker::presentation(true, false, true)},
        {Kind::camera, virtualChosen, CameraPurposePicker::presentation(true, true, false)},
    };
    for (const auto& row : rows) {
        auto snapshot = hidden();
        if (row.kind) {
            snapshot.approval = approval(*row.kind);
        }
        snapshot.cameraPurpose = row.purpose;
        EXPECT_EQ(backgroundCameraPurposePicker(snapshot), row.expected);
    }
    // The choice is part of the snapshot: a new one is a new snapshot to draw.
    auto chosen = hidden();
    chosen.approval = approval(Kind::camera);
    chosen.cameraPurpose = watchOnly;
    auto changed = chosen;
    changed.cameraPurpose = virtualChosen;
    BackgroundPresentationRenderGate gate;
    EXPECT_TRUE(gate.shouldRender(chosen));
    EXPECT_FALSE(gate.shouldRender(chosen));
    EXPECT_TRUE(gate.shouldRender(changed));
}

TEST(BackgroundApprovalContent, PeerTextIsShownInItsDisplayForm) {
    auto files = approval(Kind::files);
    files.peerDisplayName = "Eve\u202Egpj.exe";
    files.fileSummary = "x\ny\u202Ez";
    const auto content = backgroundApprovalContent(files);
    EXPECT_EQ(content.facts.at(0).value, "Evegpj.exe"); // a name: nothing hidden, nothing turned round
    EXPECT_EQ(content.detail, "x\uFFFDy\uFFFDz");
    auto control = approval(Kind::control);
    control.peerDisplayName = "<img src=http://example.invalid/x.png>";
    // Carried literally; the views draw it as plain text.
    EXPECT_EQ(backgroundApprovalContent(control).title,
              "Allow " + isolated("<img src=http://example.invalid/x.png>") + " to control your screen?");
}

TEST(BackgroundInformationalContent, TitlesDetailsAndLooksByKind) {
    const auto name = isolated("Ana's tablet");
    const WorkspaceJourneyConflict conflict{WorkspaceEntryIntent::signaturePad,
                                            WorkspaceEntryIntent::fileTransfer,
                                            WorkspaceEntryIntent::fileTransfer};
    struct Row {
        BackgroundInformationalStatus status;
        std::string title;
        std::string detail;
        const char* cardSymbol;
        std::string eyebrow;
        TessalyColor tint;
    };
    const Row rows[] = {
        {notice(Notice::connectionInterrupted), "Connection disconnected",
         Strings::resultDisconnectedDetail(), "exclamationmark.triangle.fill", "", TessalyTokens::danger},
        {notice(Notice::remoteEnd), name + " ended the connection", Strings::workspaceClosedDetail(),
         "info.circle.fill", "", TessalyTokens::accentDeep},
        {notice(Notice::journeyConflict, conflict), Strings::connectedJourneyConflictTitle(),
         Strings::connectedJourneyConflict(name, "signing", "file transfer"), "info.circle.fill",
         "File transfer", TessalyTokens::accentDeep},
        {notice(Notice::journeyConflict), Strings::connectedJourneyConflictTitle(), "", "info.circle.fill",
         "", TessalyTokens::accentDeep},
    };
    for (const auto& row : rows) {
        const auto content = backgroundInformationalContent(row.status);
        SCOPED_TRACE(row.title);
        EXPECT_EQ(content.title, row.title);
        EXPECT_EQ(content.detail, row.detail);
        EXPECT_EQ(content.cardSymbol, row.cardSymbol);
        EXPECT_EQ(content.popoverSymbol, "info.circle.fill");
        EXPECT_EQ(content.cardEyebrow, row.eyebrow);
        EXPECT_EQ(content.iconTint, StyleColor{row.tint});
        EXPECT_EQ(backgroundInformationalDetail(row.status), content.detail);
    }
}

// How an established workspace ended, as the side that did not end it reads it in the
// popover and on the card: each cause its own words, a lost connection its own.
TEST(BackgroundInformationalContent, AnEndedWorkspaceSaysHowItEnded) {
    using C = WorkspaceOutcomeCause;
    const auto name = isolated("Ana's tablet");
    struct Row {
        Notice kind;
        std::optional<C> cause;
        std::string title;
        std::string detail;
    };
    const std::string closed =
        "This Workspace is closed. Screen, control, file, and clipboard operations have stopped safely.";
    const std::string quit =
        "Zorvalis was closed on the other device, so this Workspace ended. Screen, control, "
        "file, and clipboard operations have stopped safely. Connect again once it is open.";
    const std::string invalid =
        "This connection is no longer valid. All permissions were stopped safely. You can "
        "reconnect after ending it.";
    // The lost link's card names the device and says the workspace is over.
    const std::string lost =
        "The Workspace ended on this computer. Screen, control, file, and clipboard "
        "operations have stopped safely. Check that both devices are on the same "
        "network and that Zorvalis is still open on the other device, then connect again.";
    const std::string peerClosed =
        "The other device closed the connection without ending the Workspace. Screen, "
        "control, file, and clipboard operations have stopped safely. Connect again "
        "when it is ready.";
    const Row rows[] = {
        {Notice::remoteEnd, std::nullopt, name + " ended the connection", closed},
        {Notice::remoteEnd, C::endedByPeer, name + " ended the connection", closed},
        {Notice::remoteEnd, C::peerQuit, name + " quit Zorvalis", quit},
        {Notice::connectionInterrupted, std::nullopt, "Connection disconnected", invalid},
        {Notice::connectionInterrupted, C::unspecified, "Connection disconnected", invalid},
        {Notice::connectionInterrupted, C::peerClosed, name + " closed the connection", peerClosed},
        {Notice::connectionInterrupted, C::connectionLost, "The connection to " + name + " was lost", lost},
    };
    for (const auto& row : rows) {
        auto status = notice(row.kind);
        if (row.cause) {
            status.outcomeReason = WorkspaceOutcomeReason{*row.cause, std::nullopt};
        }
        SCOPED_TRACE(row.title);
        const auto content = backgroundInformationalContent(status);
        EXPECT_EQ(content.title, row.title);
        EXPECT_EQ(content.detail, row.detail);
    }
}

// Files received while the window is hidden are told in the tray's state line until seen.
TEST(TrayStateLook, UnseenReceivedFilesAreToldWhileConnected) {
    BackgroundPresentationSnapshot presentation;
    presentation.statusItemState = BackgroundStatusItemState::connected;
    EXPECT_EQ(menuBarStateLook(presentation).detail, "Workspace connected");
    EXPECT_EQ(TrayPopover::preferredHeight(presentation), 168);

    presentation.receivedFiles = BackgroundReceivedFiles{2, 1'500'000, "~/Downloads"};
    auto look = menuBarStateLook(presentation);
    EXPECT_EQ(look.detail, "Files received: 2 · 1.5 MB");
    EXPECT_EQ(look.filesLocation, "Saved to: ~/Downloads");
    EXPECT_EQ(look.headerCaption, look.title + " · Files received: 2 · 1.5 MB");
    EXPECT_GT(TrayPopover::preferredHeight(presentation), 168);

    presentation.statusItemState = BackgroundStatusItemState::active;
    EXPECT_EQ(menuBarStateLook(presentation).filesLocation, "Saved to: ~/Downloads");
    // Without a workspace the files are no news of it.
    presentation.statusItemState = BackgroundStatusItemState::ready;
    EXPECT_TRUE(menuBarStateLook(presentation).filesLocation.empty());
    EXPECT_EQ(menuBarStateLook(presentation).detail,
              menuBarStateLook(BackgroundStatusItemState::ready).detail);
}

// With the window hidden, how a request of this computer ended reaches the floating
// notice and the tray's popover in the words of the outcome panel, each cause its own.
TEST(BackgroundInformationalContent, ARequestOutcomeSaysItsOwnCauseOnTheCardAndInThePopover) {
    using O = WorkspaceOutcome;
    using C = WorkspaceOutcomeCause;
    struct Row {
        const char* name;
        O outcome;
        std::optional<WorkspaceOutcomeReason> reason;
        std::string title;
        std::string detail;
    };
    const Row rows[] = {
        {"host skipped pairing", O::failed, WorkspaceOutcomeReason{C::hostSkippedPairing, std::nullopt},
         Strings::outcomeHostSkippedPairingTitle(), Strings::outcomeHostSkippedPairingDetail()},
        {"code mismatch", O::failed, WorkspaceOutcomeReason{C::pairingCodeMismatch, std::nullopt},
         Strings::outcomeCodeMismatchTitle(), Strings::outcomeCodeMismatchDetail()},
        {"held back", O::failed, WorkspaceOutcomeReason{C::heldBack, 42},
         Strings::outcomeHeldBackTitle(), Strings::outcomeHeldBackDetail(42)},
        {"pairing paused", O::failed, WorkspaceOutcomeReason{C::pairingPaused, std::nullopt},
         Strings::outcomePairingPausedTitle(), Strings::outcomePairingPausedDetail()},
        {"nobody answered", O::failed, WorkspaceOutcomeReason{C::requestExpired, std::nullopt},
         Strings::outcomeRequestExpiredTitle(), Strings::outcomeRequestExpiredDetail()},
        {"connection lost", O::failed, WorkspaceOutcomeReason{C::connectionLost, std::nullopt},
         Strings::outcomeConnectionLostTitle(), Strings::outcomeConnectionLostDetail()},
        {"no usable network", O::failed, WorkspaceOutcomeReason{C::networkUnavailable, std::nullopt},
         Strings::outcomeNoNetworkTitle(), Strings::outcomeNoNetworkDetail()},
        {"QR invitation unavailable", O::failed,
         WorkspaceOutcomeReason{C::invitationUnavailable, std::nullopt},
         Strings::outcomeInvitationUnavailableTitle(), Strings::outcomeInvitationUnavailableDetail()},
        {"withdrawn", O::failed, WorkspaceOutcomeReason{C::requestWithdrawn, std::nullopt},
         Strings::outcomeRequestWithdrawnTitle(), Strings::outcomeRequestWithdrawnDetail()},
        {"failed, nothing known", O::failed, WorkspaceOutcomeReason{}, Strings::outcomeFailedTitle(),
         Strings::outcomeFailedDetail()},
        {"busy", O::busy, std::nullopt, Strings::outcomeBusyTitle(), Strings::outcomeBusyDetail()},
        {"busy answering another request", O::busy,
         WorkspaceOutcomeReason{C::hostAnsweringRequest, std::nullopt},
         Strings::outcomeAnsweringRequestTitle(), Strings::outcomeAnsweringRequestDetail()},
        {"busy for the host's own reason", O::busy,
         WorkspaceOutcomeReason{C::hostReason, std::nullopt, "Updating, back soon."},
         Strings::outcomeBusyTitle(),
         Strings::outcomeBusyDetail() + " " + Strings::outcomeBusyHostWords("Updating, back soon.")},
        {"closed without a word", O::failed, WorkspaceOutcomeReason{C::hostDidNotAnswer, std::nullopt},
         Strings::outcomeNoAnswerTitle(), Strings::outcomeNoAnswerDetail()},
        {"closed before answering under load", O::failed,
         WorkspaceOutcomeReason{C::hostUnderLoad, std::nullopt}, Strings::outcomeHostUnderLoadTitle(),
         Strings::outcomeHostUnderLoadDetail()},
        {"denied", O::denied, std::nullopt, Strings::outcomeDeniedTitle(),
         Strings::outcomeDeniedDetail()},
        {"expired", O::expired, std::nullopt, Strings::outcomeExpiredTitle(),
         Strings::outcomeExpiredDetail()},
        {"identity changed", O::identityChanged, std::nullopt, Strings::outcomeIdentityChangedTitle(),
         Strings::outcomeIdentityChangedDetail()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto status = notice(Notice::requestOutcome);
        status.outcome = row.outcome;
        status.outcomeReason = row.reason;
        auto snapshot = hidden();
        snapshot.informationalStatus = status;
        const auto card = BackgroundInformationalCard::content(snapshot);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->title, row.title);
        EXPECT_EQ(card->detail, row.detail);
        EXPECT_EQ(card->cardSymbol, "exclamationmark.triangle.fill");
        EXPECT_EQ(card->iconTint, StyleColor{TessalyTokens::danger});
        // The popover's latest notice is the same content, with a way back to the window.
        EXPECT_EQ(TrayPopover::middle(snapshot), TrayPopover::Middle::informational);
        EXPECT_EQ(backgroundInformationalContent(status), *card);
        ASSERT_EQ(card->popoverButtons.size(), 2u);
        EXPECT_EQ(card->popoverButtons[0].action, BackgroundButtonAction::openMainWindow);
    }
    // The general failure names the network; the causes that are not about it do not.
    EXPECT_NE(Strings::outcomeFailedDetail().find("network"), std::string::npos);
    EXPECT_EQ(Strings::outcomeHeldBackDetail(42).find("network"), std::string::npos);
}

TEST(BackgroundInformationalContent, ConflictDetailNamesPeerPreparedAndRequestedJourneys) {
    const WorkspaceJourneyConflict conflict{WorkspaceEntryIntent::signaturePad,
                                            WorkspaceEntryIntent::fileTransfer,
                                            WorkspaceEntryIntent::fileTransfer};
    const auto detail = backgroundInformationalDetail(notice(Notice::journeyConflict, conflict));
    EXPECT_EQ(detail,
              Strings::connectedJourneyConflict(isolated("Ana's tablet"), "signing", "file transfer"));
    EXPECT_NE(detail.find("signing"), std::string::npos);
    EXPECT_NE(detail.find("file transfer"), std::string::npos);
    EXPECT_EQ(backgroundInformationalDetail(notice(Notice::journeyConflict)), "");
    EXPECT_EQ(backgroundJourneyName(WorkspaceEntryIntent::mobileCamera), "phone camera");
    EXPECT_EQ(backgroundJourneyName(WorkspaceEntryIntent::screenShare), "screen sharing");
}

TEST(BackgroundInformationalContent, ConflictOnlyAcknowledgesOthersDismissAndOpen) {
    using Action = BackgroundButtonAction;
    using Key = BackgroundButtonKey;
    const auto conflict = backgroundInformationalContent(notice(Notice::journeyConflict));
    ASSERT_EQ(conflict.cardButtons.size(), 1u);
    EXPECT_EQ(conflict.cardButtons[0].label, "Got it");
    EXPECT_EQ(conflict.cardButtons[0].identifier, "background.journey-conflict.acknowledge");
    EXPECT_EQ(conflict.cardButtons[0].key, Key::defaultAction);
    EXPECT_EQ(conflict.cardButtons[0].action, Action::dismiss);
    EXPECT_EQ(conflict.cardButtons[0].style.minimumHeight, 32);
    ASSERT_EQ(conflict.popoverButtons.size(), 1u);
    EXPECT_EQ(conflict.popoverButtons[0].identifier, "background.journey-conflict.acknowledge");
    EXPECT_EQ(conflict.popoverButtons[0].style.minimumHeight, 42);

    for (const auto kind : {Notice::connectionInterrupted, Notice::remoteEnd}) {
        const auto content = backgroundInformationalContent(notice(kind));
        ASSERT_EQ(content.cardButtons.size(), 2u);
        EXPECT_EQ(content.cardButtons[0].identifier, "background.status.dismiss");
        EXPECT_EQ(content.cardButtons[0].key, Key::cancelAction);
        EXPECT_EQ(content.cardButtons[0].action, Action::dismiss);
        EXPECT_EQ(content.cardButtons[0].style.role, TessalyButtonStyle::Role::secondary);
        EXPECT_EQ(content.cardButtons[1].identifier, "background.status.open");
        EXPECT_EQ(content.cardButtons[1].key, Key::none);
        EXPECT_EQ(content.cardButtons[1].action, Action::openMainWindow);
        EXPECT_EQ(content.cardButtons[1].label, "Open Zorvalis");
        // In the popover: open first, neither with an identifier or a key.
        ASSERT_EQ(content.popoverButtons.size(), 2u);
        EXPECT_EQ(content.popoverButtons[0].action, Action::openMainWindow);
        EXPECT_EQ(content.popoverButtons[1].action, Action::dismiss);
        for (const auto& button : content.popoverButtons) {
            EXPECT_EQ(button.identifier, "");
            EXPECT_EQ(button.key, Key::none);
            EXPECT_FALSE(button.style.fillsWidth);
        }
    }
}

TEST(TrayPopover, PreferredHeightFollowsApprovalThenNotice) {
    struct Row {
        std::optional<BackgroundApprovalPresentation> approval;
        bool withNotice;
        double height;
    };
    const Row rows[] = {
        {approval(Kind::workspace, "123456"), false, 496},
        {approval(Kind::workspace), false, 416},
        {approval(Kind::camera), false, 500},
        {approval(Kind::control), false, 360},
        {approval(Kind::files), false, 360},
        {approval(Kind::control, "123456"), false, 440},
        {std::nullopt, true, 300},
        {std::nullopt, false, 168},
        {approval(Kind::workspace, "123456"), true, 496},
    };
    for (const auto& row : rows) {
        auto snapshot = hidden();
        snapshot.approval = row.approval;
        if (row.withNotice) {
            snapshot.informationalStatus = notice(Notice::remoteEnd);
        }
        EXPECT_EQ(TrayPopover::preferredHeight(snapshot), row.height);
        EXPECT_EQ(TrayPopover::middle(snapshot), row.approval ? TrayPopover::Middle::approval
                                                       : row.withNotice
                                                           ? TrayPopover::Middle::informational
                                                           : TrayPopover::Middle::state);
    }
}

TEST(BackgroundCards, AreEmptyWhileTheirPanelIsNotShown) {
    auto snapshot = hidden();
    snapshot.approval = approval(Kind::control);
    snapshot.informationalStatus = notice(Notice::remoteEnd);
    EXPECT_TRUE(BackgroundApprovalCard::content(snapshot));
    // An approval hides the notice.
    EXPECT_FALSE(BackgroundInformationalCard::content(snapshot));
    snapshot.approval.reset();
    EXPECT_TRUE(BackgroundInformationalCard::content(snapshot));

    snapshot.approval = approval(Kind::control);
    snapshot.mainWindowVisible = true;
    snapshot.appInForeground = true;
    EXPECT_FALSE(BackgroundApprovalCard::content(snapshot));
    EXPECT_FALSE(BackgroundInformationalCard::content(snapshot));
    EXPECT_FALSE(BackgroundApprovalCard::content(hidden()));
    EXPECT_FALSE(BackgroundInformationalCard::content(hidden()));
}

} // namespace
} // namespace background_popover_views_tests
} // namespace quandrel
