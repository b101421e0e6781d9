import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quandrel.Kit

// The host's share card: the status block, the start hint, the mode choice or the
// locked Extend summary, the transition row, the arrangement and its guidance,
// and the guidance's buttons; Start and Stop are pinned above the page (HostScreenActions).
// `value` is the bridge's `hostWorkspace.share`; buttons and mode cards send their words back through `view`.
StudioActionPanel {
    id: card

    property var value: ({})
    property var view: null
    // Tighter, on a page with little height.
    property bool compact: false
    // A compact card with a running Extend share: the arrangement and its guidance must fit
    // beside the status, so the heading goes (the dock's tab names the page), the chips
    // stand beside the status title and the arrangement's boxes share a row where they can.
    readonly property bool tight: compact && (!!v.arrangement || !!v.guidance)
    readonly property var v: value || ({})
    readonly property color orange: TessalyTokens.dark ? "#FF9F0A" : "#FF9500"

    function ink(name) {
        switch (name) {
        case "attention": return CommercialStyle.attention
        case "attentionSoft": return CommercialStyle.attentionSoft
        case "accent": return CommercialStyle.accent
        case "accentSoft": return CommercialStyle.accentSoft
        case "soft": return CommercialStyle.soft
        default: return TessalyTokens.muted
        }
    }

    objectName: "screen.share.card"
    // Its actions are pinned above the page: nothing needs the room under the content.
    bottomInset: compact ? 12 : 24
    // The width at which the arrangement's picture is whole; 0 without one.
    readonly property real neededWidth: v.arrangement ? arrangement.neededWidth + 24 : 0

    Column {
        width: parent ? parent.width : 0
        spacing: card.compact ? 8 : 14

        StudioPanelHeader {
            visible: !card.tight
            width: parent.width
            heading: card.v.heading || ""
            detail: card.v.detail || ""
            TessalyWorkspaceIcon {
                anchors.centerIn: parent
                name: "display"
                size: 18
                color: StudioStyle.mint
            }
        }

        // What the share is doing now; away while the card is quietly idle.
        Column {
            objectName: "screen.status.block"
            visible: !!card.v.showsStatusBlock
            width: parent.width
            spacing: card.compact ? 4 : 6
            Item {
                width: parent.width
                height: Math.max(statusTitle.implicitHeight, inlineChips.item ? inlineChips.item.height : 0)
                Text {
                    id: statusTitle
                    objectName: "screen.status"
                    width: parent.width - (inlineChips.item ? inlineChips.item.width + 12 : 0)
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    text: card.v.statusTitle || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: TessalyTokens.ink
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 17
                    font.bold: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Loader {
                    id: inlineChips
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    active: card.tight && !!card.v.lockedSummary
                    sourceComponent: lockedChips
                }
            }
            Text {
                objectName: "screen.status.detail"
                width: parent.width
                text: card.v.statusDetail || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: TessalyTokens.muted
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "screen.liveness"
                visible: !!card.v.liveness
                width: parent.width
                text: card.v.liveness ? card.v.liveness.text : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: card.v.liveness && card.v.liveness.stalled ? CommercialStyle.attention
                                                                  : CommercialStyle.accent
                font.family: TessalyKit.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Text {
            objectName: "screen.start.blockedByIncoming"
            visible: card.v.hint === "blockedByIncoming"
            width: parent.width
            text: visible ? card.v.hintText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: TessalyTokens.muted
            font.family: TessalyKit.fontFamily
            font.pixelSize: 13
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text.length === 0
        }
        RowLayout {
            objectName: "screen.start.unavailable"
            visible: card.v.hint === "unavailable"
            width: parent.width
            spacing: 6
            TessalyWorkspaceIcon {
                Layout.alignment: Qt.AlignTop
                name: "warning"
                size: 15
                color: card.orange
            }
            Text {
                Layout.fillWidth: true
                text: card.v.hint === "unavailable" ? card.v.hintText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: card.orange
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
        }

        // The locked Extend summary (beside the status title on a tight card), or the mode choice.
        Loader {
            active: !!card.v.lockedSummary && !card.tight
            visible: active
            sourceComponent: lockedChips
        }
        Component {
            id: lockedChips
            Row {
                objectName: "screen.locked.summary"
                spacing: 8
                Accessible.role: Accessible.StaticText
                Accessible.name: card.v.lockedSummary ? card.v.lockedSummary.join(", ") : ""
                Repeater {
                    model: card.v.lockedSummary || []
                    Rectangle {
                        width: chipText.implicitWidth + 24
                        height: chipText.implicitHeight + 12
                        radius: 8
                        color: CommercialStyle.accentSoft
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: modelData
                            textFormat: Text.PlainText
                            color: CommercialStyle.accent
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }
        TessalyFieldGroup {
            objectName: "screen.mode.group"
            visible: !card.v.lockedSummary
            width: parent.width
            title: card.v.shareModeTitle || ""
            enabled: !!card.v.setupEnabled
            opacity: card.v.setupOpacity === undefined ? 1 : card.v.setupOpacity
            Row {
                width: parent ? parent.width : 0
                spacing: 10
                Repeater {
                    id: modes
                    model: card.v.modes || []
                    TessalyChoiceCard {
                        width: (parent.width - 10 * Math.max(0, modes.count - 1)) / Math.max(1, modes.count)
                        title: modelData.title
                        selected: !!modelData.selected
                        accessibilityIdentifier: modelData.identifier
                        onClicked: if (card.view) card.view.pressHostPage("screen", "mode:" + modelData.mode)
                    }
                }
            }
        }
        // Why Extend is not among the choices, when the desktop is the cause.
        Text {
            objectName: "screen.mode.note"
            visible: !card.v.lockedSummary && text.length > 0
            width: parent.width
            text: card.v.modesNote || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: TessalyTokens.muted
            font.family: TessalyKit.fontFamily
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }

        // A share in transition: the badge and what it means.
        RowLayout {
            objectName: "screen.status.row"
            visible: !!card.v.statusRow
            width: parent.width
            spacing: 10
            Rectangle {
                objectName: "screen.lock.badge"
                Layout.alignment: Qt.AlignTop
                implicitWidth: badgeText.implicitWidth + 18
                implicitHeight: badgeText.implicitHeight + 8
                radius: 8
                color: card.v.statusRow ? card.ink(card.v.statusRow.badgeFill) : "transparent"
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: card.v.statusRow ? card.v.statusRow.badgeTitle : ""
                    textFormat: Text.PlainText
                    color: card.v.statusRow ? card.ink(card.v.statusRow.badgeInk) : TessalyTokens.muted
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
            }
            Text {
                objectName: "screen.liveness"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 4
                text: card.v.statusRow ? card.v.statusRow.detail : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: card.v.statusRow ? card.ink(card.v.statusRow.detailInk) : TessalyTokens.muted
                font.family: TessalyKit.fontFamily
                font.pixelSize: 11
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // The arrangement and its guidance: one above the other, or side by side on a tight
        // card whose arrangement leaves the guidance room enough.
        Item {
            id: arrangementArea
            // From the value, not the boxes' visibility, which follows this item's own.
            readonly property bool hasArrangement: !!card.v.arrangement
            readonly property bool hasGuidance: !!card.v.guidance
            readonly property real gap: card.compact ? 8 : 14
            readonly property bool sideBySide: card.tight && hasArrangement && hasGuidance
                                               && width - arrangement.neededWidth - gap >= 400
            visible: hasArrangement || hasGuidance
            width: parent.width
            height: sideBySide ? Math.max(arrangement.implicitHeight, guidanceBox.implicitHeight)
                  : (hasArrangement ? arrangement.implicitHeight : 0)
                    + (hasArrangement && hasGuidance ? gap : 0)
                    + (hasGuidance ? guidanceBox.implicitHeight : 0)

            HostArrangementCard {
                id: arrangement
                visible: arrangementArea.hasArrangement
                compact: card.compact
                width: arrangementArea.sideBySide ? neededWidth : parent.width
                height: arrangementArea.sideBySide ? parent.height : implicitHeight
                value: card.v.arrangement || ({})
            }

            Rectangle {
                id: guidanceBox
                objectName: "screen.arrangement.guidance"
                // The button beside the texts on a tight card with the row to itself.
                readonly property bool buttonBeside: card.tight && !arrangementArea.sideBySide
                visible: arrangementArea.hasGuidance
                x: arrangementArea.sideBySide ? arrangement.width + arrangementArea.gap : 0
                y: arrangementArea.sideBySide || !arrangementArea.hasArrangement ? 0
                                                                                  : arrangement.height + arrangementArea.gap
                width: parent.width - x
                implicitHeight: arrangementArea.hasGuidance
                                ? (buttonBeside ? Math.max(guidance.implicitHeight, openButton.height)
                                                : guidance.implicitHeight + 8 + openButton.height) + 28
                                : 0
                height: arrangementArea.sideBySide ? parent.height : implicitHeight
                radius: 12
                color: CommercialStyle.soft
                Column {
                    id: guidance
                    x: 14
                    y: 14
                    width: parent.width - 28 - (guidanceBox.buttonBeside ? openButton.width + 12 : 0)
                    spacing: 8
                    Text {
                        width: parent.width
                        text: card.v.guidance ? card.v.guidance.title : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: TessalyTokens.ink
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        width: parent.width
                        text: card.v.guidance ? card.v.guidance.detail : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: TessalyTokens.muted
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 13
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                TessalyButton {
                    id: openButton
                    objectName: "screen.arrangement.open"
                    x: guidanceBox.buttonBeside ? guidanceBox.width - 14 - width : 14
                    y: guidanceBox.buttonBeside ? 14 + (Math.max(guidance.implicitHeight, height) - height) / 2
                                                : 14 + guidance.implicitHeight + 8
                    role: "secondary"
                    minimumHeight: 32
                    text: card.v.guidance ? card.v.guidance.button.title : ""
                    onClicked: if (card.view) card.view.pressHostPage("screen", "openDisplaySettings")
                }
            }
        }
    }
}
