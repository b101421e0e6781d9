#include "BackgroundStates.hpp"

#include "App/Views/BackgroundPresence.hpp"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace quandrel;

BackgroundExactOwner owner() {
    return {"req-1", "host-1", "client-1", "s-1", "c-1", std::nullopt, std::nullopt};
}

BackgroundApprovalPresentation approval(BackgroundApprovalKind kind) {
    BackgroundApprovalPresentation value;
    value.kind = kind;
    value.owner = owner();
    value.peerDisplayName = "Anna\u2019s tablet";
    return value;
}

BackgroundPresentationSnapshot hidden(BackgroundStatusItemState state) {
    BackgroundPresentationSnapshot snapshot;
    snapshot.statusItemState = state;
    return snapshot;
}

QString json(const BackgroundPresentationSnapshot& snapshot) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(backgroundPresenceValues(snapshot)))
                                 .toJson(QJsonDocument::Compact));
}

QString popoverPage(const BackgroundPresentationSnapshot& snapshot) {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
Window {
    width: 420; height: popover.implicitHeight; visible: true; title: "Popover"
    TrayPopover { id: popover; anchors.fill: parent; presentation: %1 }
})QML")
        .arg(json(snapshot));
}

QString cardPage(const char* card, const BackgroundPresentationSnapshot& snapshot) {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    // Room around the card for the whole of its shadow.
    width: 360 + 2 * 56; height: Math.max(120, card.contentHeight + 48 + 72); visible: true; title: "Card"
    color: "#d9dedc"
    %1 { id: card; x: 56; y: 48; width: 360; height: contentHeight; presentation: %2 }
})QML")
        .arg(QString::fromLatin1(card), json(snapshot));
}

const char* const trayGlyphsPage = R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 520; height: 130; visible: true; title: "Tray glyphs"
    color: TessalyTokens.canvas
    Row {
        x: 20; y: 20; spacing: 24
        Repeater {
            model: [["point.3.connected.trianglepath.dotted", "accent", "Ready"],
                    ["link.circle.fill", "infoAccent", "Connected"],
                    ["exclamationmark.bubble.fill", "attention", "Needs attention"],
                    ["dot.radiowaves.left.and.right", "success", "Active"]]
            delegate: Column {
                required property var modelData
                spacing: 6
                Row {
                    spacing: 8
                    Symbol { name: modelData[0]; size: 22; weight: Font.DemiBold; color: TessalyTokens[modelData[1]] }
                    Symbol { name: modelData[0]; size: 44; weight: Font.DemiBold; color: TessalyTokens[modelData[1]] }
                }
                Text { text: modelData[2]; color: TessalyTokens.muted; font.pixelSize: 11 }
            }
        }
    }
})QML";

} // namespace

void appendBackgroundPresenceStates(GalleryStates& states) {
    const auto always = [](QQuickWindow&) { return true; };
    using State = BackgroundStatusItemState;
    using Kind = BackgroundApprovalKind;

    const std::pair<const char*, State> stateCases[] = {{"ready", State::ready},
                                                        {"connected", State::connected},
                                                        {"needs-attention", State::needsAttention},
                                                        {"active", State::active}};
    for (const auto& [name, state] : stateCases) {
        states.push_back({QStringLiteral("tray-popover-") + name, {popoverPage(hidden(state)), always}});
    }

    auto workspaceCode = approval(Kind::workspace);
    workspaceCode.challenge = "482913";
    workspaceCode.journeyHint = WorkspaceEntryIntent::signaturePad;
    auto files = approval(Kind::files);
    files.fileCount = 14;
    files.fileSummary =
        "Quarterly report final.pdf, Site photos (1).jpg, Site photos (2).jpg, Contract draft v7 "
        "with comments.docx, Floor plan ground level.dwg, Floor plan upper level.dwg, Invoice "
        "2026-118.pdf, Invoice 2026-119.pdf, Meeting notes.txt, Budget.xlsx, Logo.svg, "
        "Timeline.png, Handover checklist.pdf and <img src=http://example.invalid/x.png>.pdf";
    auto longName = workspaceCode;
    longName.peerDisplayName = std::string(128, 'W');
    const std::pair<const char*, BackgroundApprovalPresentation> approvals[] = {
        {"workspace-code-hint", workspaceCode},
        {"workspace-long-name", longName},
        {"workspace-plain", approval(Kind::workspace)},
        {"control", approval(Kind::control)},
        {"camera", approval(Kind::camera)},
        {"files-long", files},
    };
    for (const auto& [name, value] : approvals) {
        auto snapshot = hidden(State::needsAttention);
        snapshot.approval = value;
        if (value.kind == Kind::camera) {
            snapshot.cameraPurpose = BackgroundCameraPurpose{true, true, true};
        }
        states.push_back({QStringLiteral("tray-popover-approval-") + name, {popoverPage(snapshot), always}});
        states.push_back({QStringLiteral("tray-approval-card-") + name,
                          {cardPage("BackgroundApprovalCard", snapshot), always}});
    }

    // The purpose picker with the virtual camera chosen, and with it unavailable.
    for (const auto& [name, purpose] : {std::pair{"camera-virtual", BackgroundCameraPurpose{true, true, false}},
                                        std::pair{"camera-no-virtual", BackgroundCameraPurpose{true, false, true}}}) {
        auto snapshot = hidden(State::needsAttention);
        snapshot.approval = approval(Kind::camera);
        snapshot.cameraPurpose = purpose;
        states.push_back({QStringLiteral("tray-popover-approval-") + name, {popoverPage(snapshot), always}});
        states.push_back({QStringLiteral("tray-approval-card-") + name,
                          {cardPage("BackgroundApprovalCard", snapshot), always}});
    }

    const auto notice = [](BackgroundInformationalKind kind,
                           std::optional<WorkspaceJourneyConflict> conflict) {
        return BackgroundInformationalStatus{kind, owner(), "Anna\u2019s tablet", conflict};
    };
    const WorkspaceJourneyConflict conflict{WorkspaceEntryIntent::signaturePad,
                                            WorkspaceEntryIntent::fileTransfer,
                                            WorkspaceEntryIntent::fileTransfer};
    const std::pair<const char*, BackgroundInformationalStatus> notices[] = {
        {"interrupted", notice(BackgroundInformationalKind::connectionInterrupted, std::nullopt)},
        {"remote-end", notice(BackgroundInformationalKind::remoteEnd, std::nullopt)},
        {"conflict", notice(BackgroundInformationalKind::journeyConflict, conflict)},
        {"conflict-plain", notice(BackgroundInformationalKind::journeyConflict, std::nullopt)},
    };
    for (const auto& [name, value] : notices) {
        auto snapshot = hidden(State::connected);
        snapshot.informationalStatus = value;
        states.push_back({QStringLiteral("tray-popover-notice-") + name, {popoverPage(snapshot), always}});
        states.push_back({QStringLiteral("tray-notice-card-") + name,
                          {cardPage("BackgroundInformationalCard", snapshot), always}});
    }
    states.push_back({QStringLiteral("tray-glyphs"), {QString::fromUtf8(trayGlyphsPage), always}});
}
