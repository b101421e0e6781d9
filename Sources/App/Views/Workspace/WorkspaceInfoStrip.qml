import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quandrel.Kit

// The card at the top of the active workspace page: the peer, the trusted
// connection and its tools, what of this computer's screen the peer sees, control,
// and on the host the end control. Every text comes from the view.
Rectangle {
    id: strip

    property var value: ({})
    property var view: null
    readonly property var v: value || ({})
    readonly property bool showsEnd: v.endTitle !== undefined && v.endTitle !== null
    // What the row keeps besides the peer: the facts, the divider, the end control, the
    // gaps and a least width for the trust block. Past that a long name is cut.
    readonly property real reservedWidth: 250 + 1 + (showsEnd ? 36 + 16 : 0) + 3 * 16 + 120

    objectName: v.accessibilityIdentifier || "workspace.connection.card"
    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: TessalyTokens.surface
    border.color: Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, 0.55)
    border.width: 1
    Accessible.role: Accessible.Grouping
    Accessible.name: v.peerName || ""

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 16

        // The peer keeps its full width on one line; the trust block gives way.
        RowLayout {
            objectName: "workspace.peer"
            Layout.fillWidth: false
            spacing: 10
            Rectangle {
                implicitWidth: 34
                implicitHeight: 34
                radius: 8
                color: CommercialStyle.accentSoft
                TessalyWorkspaceIcon {
                    anchors.centerIn: parent
                    name: "display"
                    size: 19
                    color: CommercialStyle.accent
                }
            }
            ColumnLayout {
                spacing: 3
                Text {
                    objectName: "workspace.peer.name"
                    Layout.maximumWidth: Math.max(60, row.width - strip.reservedWidth - 44)
                    text: strip.v.peerName || ""
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 14
                    font.bold: true
                    color: TessalyTokens.ink
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "workspace.peer.platform"
                    text: strip.v.peerPlatform || ""
                    textFormat: Text.PlainText
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 11
                    color: TessalyTokens.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        RowLayout {
            objectName: "workspace.trust"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            clip: true
            spacing: 9
            Rectangle {
                implicitWidth: 24
                implicitHeight: 24
                radius: 8
                color: CommercialStyle.accentSoft
                TessalyWorkspaceIcon {
                    anchors.centerIn: parent
                    name: "shieldCheck"
                    size: 14
                    color: CommercialStyle.accent
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                spacing: 3
                Text {
                    Layout.fillWidth: true
                    text: strip.v.trustedTitle || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: TessalyTokens.ink
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: text.length === 0
                }
                Text {
                    objectName: "workspace.capabilities"
                    Layout.fillWidth: true
                    text: strip.v.capabilitySummary || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 11
                    color: TessalyTokens.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Rectangle {
            implicitWidth: 1
            implicitHeight: 40
            color: Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, 0.55)
        }

        // A positioner and not a layout: the facts come anew with each set of values, and
        // a Qt 6.4 layout resized before its own polish (the window leaving full screen)
        // still measures a removed, by then deleted, child.
        Column {
            objectName: "workspace.facts"
            Layout.preferredWidth: 250
            Layout.maximumWidth: 250
            Layout.minimumWidth: 250
            spacing: 5
            Repeater {
                model: strip.v.facts || []
                RowLayout {
                    required property var modelData
                    width: parent ? parent.width : 0
                    spacing: 8
                    Text {
                        text: modelData.title
                        textFormat: Text.PlainText
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 11
                        color: TessalyTokens.muted
                    }
                    Text {
                        objectName: "workspace.fact." + modelData.title
                        Layout.fillWidth: true
                        text: modelData.value
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 11
                        font.weight: modelData.emphasised ? Font.DemiBold : Font.Normal
                        color: modelData.emphasised ? CommercialStyle.accent : TessalyTokens.ink
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.title + ": " + text
                    }
                }
            }
        }

        AbstractButton {
            id: endButton
            // The client's page carries its own "workspace.end"; only one is named so at a time.
            objectName: strip.showsEnd ? "workspace.end" : "workspace.strip.end"
            visible: strip.showsEnd
            implicitWidth: 36
            implicitHeight: 36
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: strip.v.endTitle || ""
            ToolTip.visible: hovered
            ToolTip.text: strip.v.endTitle || ""
            TessalyFocusMark { cornerRadius: 8 }
            background: Rectangle {
                radius: 8
                color: Qt.rgba(TessalyTokens.danger.r, TessalyTokens.danger.g, TessalyTokens.danger.b, 0.08)
                border.width: 1
                border.color: Qt.rgba(TessalyTokens.danger.r, TessalyTokens.danger.g, TessalyTokens.danger.b, 0.35)
            }
            contentItem: Item {
                Symbol {
                    anchors.centerIn: parent
                    name: "power"
                    size: 15
                    weight: Font.DemiBold
                    color: TessalyTokens.danger
                }
            }
            onClicked: if (strip.view) strip.view.pressEndConnection()
        }
    }
}
