#include "HomeSheetStates.hpp"

#include "Platform/ImageCodec/ImageCodec.hpp"
#include "App/Bridge/CameraPurposePickerValue.hpp"
#include "App/Bridge/HomeSheetMaps.hpp"
#include "App/Bridge/HomeViewBridge.hpp"
#include "App/Presentation/Kit/CameraPurposePicker.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include <tuple>

namespace {

using namespace quandrel;

QString json(const QVariantMap& map) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

DesktopWorkspaceSnapshot workspace(DesktopWorkspaceStatus status, DesktopWorkspaceRole role) {
    DesktopWorkspaceSnapshot snapshot;
    snapshot.status = status;
    snapshot.localRole = role;
    snapshot.peer = WorkspacePeer("tablet-1", "Anna\u2019s tablet", WorkspacePlatform::iPadOS);
    snapshot.requiresPairing = true;
    snapshot.pairingChallenge = "482913";
    snapshot.journeyHint = WorkspaceEntryIntent::fileTransfer;
    return snapshot;
}

HomeSheetState active() {
    HomeSheetState state;
    state.workspaceSnapshot = workspace(DesktopWorkspaceStatus::active, DesktopWorkspaceRole::host);
    state.hasWorkspaceService = true;
    state.maximumFileTransferBytes = 1'073'741'824;
    state.homeDirectory = "/home/anna";
    return state;
}

// Both appearances side by side, each with the sheet in its card over the scrim.
QString sheetPage(const QVariantMap& sheet, int height, const char* picker = "null") {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 1400; height: %2; visible: true; title: "Sheet"
    color: "#7f7f7f"
    Row {
        Repeater {
            model: [TessalyTokens.Light, TessalyTokens.Dark]
            delegate: Rectangle {
                id: side
                required property int modelData
                TessalyTokens.appearance: modelData
                width: 700; height: %2
                color: TessalyTokens.canvas
                Rectangle { anchors.fill: parent; color: "black"; opacity: 0.08 }
                // The home's own layer, in at once.
                FocusedSheetLayer {
                    anchors.fill: parent
                    scrimColor: "transparent"
                    reduceMotion: true
                    fadeDuration: 0
                    purposePicker: %3
                    view: QtObject {
                        property var focusedSheet: %1
                        property var cameraPurpose: ({ shown: false, options: [] })
                        function pressSheet(action) {}
                        function chooseCameraPurpose(direct) {}
                    }
                }
            }
        }
    }
})QML")
        .arg(json(sheet))
        .arg(height)
        .arg(QString::fromLatin1(picker));
}

// The file controls as the bridge hands them to the page, through their place.
QVariantMap fileControlsMap(const HomeSheetState& state) {
    return HomeViewBridge::slotValue(
               HomeFilesPlace::controlsValue(HomeFilesSection::fileControls(state)))
        .toMap();
}

QString filesPage(const QVariantMap& controls, int height) {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 1240; height: %2; visible: true; title: "Files"
    color: "#7f7f7f"
    Row {
        Repeater {
            model: [TessalyTokens.Light, TessalyTokens.Dark]
            delegate: Rectangle {
                required property int modelData
                TessalyTokens.appearance: modelData
                width: 620; height: %2
                color: TessalyTokens.canvas
                FileTransferCenter { x: 30; y: 30; width: 560; title: "File transfer"; controls: %1 }
            }
        }
    }
})QML")
        .arg(json(controls))
        .arg(height);
}

QString bannerPage(const QVariantMap& banner) {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 900; height: 160; visible: true; title: "Banner"
    Column {
        Repeater {
            model: [TessalyTokens.Light, TessalyTokens.Dark]
            delegate: Rectangle {
                required property int modelData
                TessalyTokens.appearance: modelData
                width: 900; height: 80
                color: TessalyTokens.canvas
                SupportSuggestionBanner { width: 900; banner: %1 }
            }
        }
    }
})QML")
        .arg(json(banner));
}

// A thumbnail with something to see: a diagonal gradient.
Bytes thumbnailPNG(std::uint32_t width, std::uint32_t height) {
    platform::RgbaImage image{width, height, Bytes(std::size_t(width) * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* pixel = &image.rgba[(std::size_t(y) * width + x) * 4];
            pixel[0] = std::uint8_t(40 + 180 * x / width);
            pixel[1] = std::uint8_t(120 + 100 * y / height);
            pixel[2] = 200;
            pixel[3] = 255;
        }
    }
    return platform::encodePng(image);
}

QVariantMap sheetOf(const HomeSheetState& state, HomeView& view) {
    return HomeSheetMaps::sheet(view.focusedSheet(state));
}

} // namespace

void appendHomeSheetStates(GalleryStates& states) {
    const auto always = [](QQuickWindow&) { return true; };
    using Status = DesktopWorkspaceStatus;
    using Role = DesktopWorkspaceRole;
    HomeView view;

    // The six request variants.
    const std::vector<std::tuple<const char*, Status, Role>> requests = {
        {"sheet-request-incoming", Status::incoming, Role::host},
        {"sheet-request-waiting-host", Status::awaitingHostApproval, Role::client},
        {"sheet-request-confirm", Status::awaitingClientConfirmation, Role::client},
        {"sheet-request-waiting-confirmation", Status::awaitingClientConfirmation, Role::host},
        {"sheet-request-completing-host", Status::awaitingHostActivation, Role::host},
        {"sheet-request-completing-client", Status::awaitingHostActivation, Role::client},
    };
    for (const auto& [name, status, role] : requests) {
        HomeSheetState state;
        state.workspaceSnapshot = workspace(status, role);
        states.push_back({name, {sheetPage(sheetOf(state, view), 560), always}});
    }

    // The longest name a request may carry, incoming and on the waiting card.
    for (const auto& [name, status, role] :
         {std::tuple{"sheet-request-incoming-long-name", Status::incoming, Role::host},
          std::tuple{"sheet-request-waiting-host-long-name", Status::awaitingHostApproval, Role::client}}) {
        HomeSheetState state;
        state.workspaceSnapshot = workspace(status, role);
        state.workspaceSnapshot->peer =
            WorkspacePeer("tablet-1", std::string(128, 'W'), WorkspacePlatform::android);
        states.push_back({name, {sheetPage(sheetOf(state, view), 640), always}});
    }

    HomeSheetState outcome;
    outcome.requestOutcome = HomeRequestOutcome{"Anna\u2019s tablet declined",
                                                   "The other device did not allow this connection.", "t1"};
    states.push_back({"sheet-outcome-try-again", {sheetPage(sheetOf(outcome, view), 360), always}});
    outcome.requestOutcome = HomeRequestOutcome{"Connection request expired", "", std::nullopt};
    states.push_back({"sheet-outcome-back-only", {sheetPage(sheetOf(outcome, view), 300), always}});

    {
        // Prepared for the phone camera; the tablet asked for file transfer.
        HomeView prepared;
        prepared.startMobileWaiting(WorkspaceEntryIntent::mobileCamera);
        HomeSheetState state = active();
        state.workspaceSnapshot->requestID = "req-1";
        state.journeyConflictNow = prepared.journeyConflictNow(state);
        states.push_back({"sheet-journey-conflict", {sheetPage(sheetOf(state, prepared), 340), always}});
    }
    {
        HomeView confirming;
        confirming.setShowsEndWorkspaceConfirmation(true);
        states.push_back({"sheet-end-workspace", {sheetPage(sheetOf(active(), confirming), 340), always}});
    }
    {
        HomeView returning;
        returning.setShowsWindowReturnConfirmation(true);
        HomeSheetState state = active();
        for (const auto& [owner, title] : std::vector<std::pair<std::string, std::string>>{
                 {"Text Editor", "Quarterly report.txt"}, {"Terminal", ""}, {"Web Browser", "Team board"}}) {
            WindowIdentity window;
            window.ownerName = owner;
            window.title = title;
            state.windowReturnCandidates.push_back(window);
        }
        states.push_back({"sheet-window-return-three", {sheetPage(sheetOf(state, returning), 420), always}});
        // Another computer views the extended display: the sheet names it so.
        state.workspaceSnapshot->peer = WorkspacePeer("desk-1", "Desk", WorkspacePlatform::macOS);
        states.push_back(
            {"sheet-window-return-computer", {sheetPage(sheetOf(state, returning), 420), always}});
        state.windowReturnCandidates.clear();
        states.push_back({"sheet-window-return-none", {sheetPage(sheetOf(state, returning), 340), always}});
    }
    {
        HomeSheetState state;
        state.remoteHostEndedPeerName = "Anna\u2019s tablet";
        states.push_back({"sheet-remote-ended", {sheetPage(sheetOf(state, view), 340), always}});
        state = {};
        state.workspaceDisconnectedPeerName = "Anna\u2019s tablet";
        states.push_back({"sheet-disconnected", {sheetPage(sheetOf(state, view), 340), always}});
        // A lost link: the card names the device it lost.
        state.workspaceEndCause = WorkspaceOutcomeCause::connectionLost;
        states.push_back({"sheet-connection-lost", {sheetPage(sheetOf(state, view), 360), always}});
        state.workspaceEndCause = WorkspaceOutcomeCause::unspecified;
        // The same card once the loss cut a transfer: it names it below its detail.
        state.featureSnapshot.files = {FilePhase::failed, std::string("file-1"),
                                       FileMessageKind::ended(FileMessageKind::Case::sendFailed,
                                                                        "connection_lost"),
                                       40, {}, {}};
        states.push_back({"sheet-disconnected-transfer", {sheetPage(sheetOf(state, view), 380), always}});
        state = {};
        state.notice = "This action expired; the current Workspace was not changed.";
        states.push_back({"sheet-notice", {sheetPage(sheetOf(state, view), 300), always}});
        state = {};
        state.cameraPermissionRecoveryPresented = true;
        states.push_back({"sheet-camera-permission", {sheetPage(sheetOf(state, view), 360), always}});
    }

    // Decisions.
    {
        HomeSheetState state = active();
        state.featureSnapshot.control.phase = ControlPhase::awaitingDecision;
        states.push_back({"sheet-control-decision", {sheetPage(sheetOf(state, view), 320), always}});

        state = active();
        state.cameraSnapshot.phase = CameraPhase::requested;
        // A stand-in as tall as a long purpose picker: the body scrolls within 300.
        states.push_back(
            {"sheet-camera-decision-tall-picker",
             {sheetPage(sheetOf(state, view), 480,
                        "Component { Rectangle { objectName: \"purposePickerStandIn\"; height: 420; "
                        "radius: 12; color: TessalyTokens.soft; border.color: TessalyTokens.line; "
                        "Text { anchors.centerIn: parent; text: \"Purpose picker\"; "
                        "color: TessalyTokens.muted } } }"),
              always}});

        // With the real picker, as the home's layer draws it.
        state = active();
        state.cameraSnapshot.phase = CameraPhase::requested;
        const auto picker = QStringLiteral("Component { CameraPurposePicker { presentation: %1 } }")
                                .arg(json(cameraPurposePickerValue(CameraPurposePicker::presentation(true, false, true))))
                                .toUtf8();
        states.push_back({"sheet-camera-decision-picker",
                          {sheetPage(sheetOf(state, view), 620, picker.constData()), always}});

        state = active();
        state.featureSnapshot.clipboard.phase = ClipboardPhase::offered;
        state.featureSnapshot.clipboard.acceptedText =
            "Meeting notes\n1. Budget review\n2. Launch plan\n3. Hiring\n4. Office move\n5. Travel\n"
            "6. Training\n7. Security review\n8. Partner update\n9. Anything else\n10. Next meeting";
        states.push_back({"sheet-clipboard-long-text", {sheetPage(sheetOf(state, view), 480), always}});

        state.featureSnapshot.clipboard.acceptedText.reset();
        ClipboardOfferPreview image;
        image.format = "image/png";
        image.thumbnailPNG = thumbnailPNG(128, 72);
        image.thumbnailWidth = 128;
        image.thumbnailHeight = 72;
        image.pixelWidth = 1920;
        image.pixelHeight = 1080;
        image.byteLength = 2'457'600;
        state.featureSnapshot.clipboard.image = image;
        states.push_back({"sheet-clipboard-image", {sheetPage(sheetOf(state, view), 400), always}});
        state.featureSnapshot.clipboard.image->thumbnailPNG = Bytes{0x89, 'P', 'N', 'G', 0, 1, 2};
        states.push_back({"sheet-clipboard-undecodable", {sheetPage(sheetOf(state, view), 400), always}});
    }

    // The file transfer centre.
    {
        HomeSheetState state = active();
        state.featureSnapshot.capabilities.canSendFiles = true;
        state.featureSnapshot.files.phase = FilePhase::offered;
        state.featureSnapshot.files.receivedOffer = FileOfferFrame{};
        state.featureSnapshot.files.kind =
            FileMessageKind::receivePrompt(2, "Quarterly report.pdf, invoice\u202Efdp.exe");
        states.push_back(
            {"files-offer-with-override-name", {filesPage(fileControlsMap(state), 260), always}});

        state.featureSnapshot.files.receivedOffer.reset();
        state.featureSnapshot.files.phase = FilePhase::progress;
        state.featureSnapshot.files.percent = 42;
        state.featureSnapshot.files.kind = FileMessageKind::receiving("12.6 MB");
        states.push_back({"files-progress", {filesPage(fileControlsMap(state), 260), always}});

        state.featureSnapshot.files.phase = FilePhase::completed;
        state.featureSnapshot.files.operationID = "op-1";
        state.featureSnapshot.files.kind = FileMessageKind::receivedAndVerified(
            {ReceivedFile("/home/anna/Downloads/Quarterly report.pdf", 1'240'000),
             ReceivedFile("/home/anna/Downloads/Team photo.jpg", 3'100'000),
             ReceivedFile("/home/anna/Downloads/invoice\u202Efdp.exe", 48'000)});
        states.push_back({"files-three-received", {filesPage(fileControlsMap(state), 360), always}});

        state.featureSnapshot.files = FileSnapshot::idle();
        state.fileSelectionWarning = "Choose up to 16 files. You selected 21.";
        states.push_back({"files-selection-warning", {filesPage(fileControlsMap(state), 300), always}});
    }

    // The support banner.
    SupportReportLaunchContext context;
    context.trigger = "unexpected_exit";
    states.push_back(
        {"banner-unexpected-exit",
         {bannerPage(HomeSheetMaps::supportBanner(HomeView::supportSuggestionBanner(context))),
          always}});
    context.trigger = "repeated_failure";
    states.push_back(
        {"banner-issue-detected",
         {bannerPage(HomeSheetMaps::supportBanner(HomeView::supportSuggestionBanner(context))),
          always}});
}
