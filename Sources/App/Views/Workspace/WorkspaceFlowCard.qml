import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quandrel.Kit

// One status card of the workspace flow on the control background, 52 points in
// from the edges: symbol tile, eyebrow, title, the pairing code when there is one,
// the detail, the buttons and an activity indicator that keeps its space.
Rectangle {
    id: page

    property var card: ({})
    signal pressed(string action)

    objectName: "workspace.flowCard"
    color: TessalyTokens.canvas

    // Return presses the card's default button (only the approval and pairing cards have one).
    function pressDefault() {
        if (card.primary && card.primary.isDefault)
            page.pressed(card.primary.action);
    }
    Keys.onReturnPressed: pressDefault()
    Keys.onEnterPressed: pressDefault()
    focus: true

    Rectangle {
        anchors.fill: parent
        anchors.margins: 52
        color: TessalyTokens.soft
        radius: 16
    }

    Rectangle {
        id: cardSurface
        anchors.centerIn: parent
        width: Math.min(650, parent.width - 104)
        height: column.implicitHeight + 88
        radius: 16
        color: TessalyTokens.surface
        border.color: Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, 0.55)
        border.width: 1

        ColumnLayout {
            id: column
            x: 52
            y: 44
            width: parent.width - 104
            spacing: 22

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 58
                height: 58
                radius: 16
                color: Qt.rgba(TessalyTokens.accent.r, TessalyTokens.accent.g, TessalyTokens.accent.b, 0.10)
                Symbol {
                    anchors.centerIn: parent
                    name: page.card.symbol || ""
                    size: 26
                    color: TessalyTokens.accent
                }
            }
            Text {
                objectName: "workspace.flow.eyebrow"
                Layout.alignment: Qt.AlignHCenter
                text: page.card.eyebrow || ""
                textFormat: Text.PlainText
                font.family: TessalyKit.fontFamily
                font.pixelSize: 11
                font.bold: true
                font.letterSpacing: 1.5
                color: TessalyTokens.accent
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
            Text {
                objectName: "workspace.flow.title"
                Layout.fillWidth: true
                text: page.card.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.family: TessalyKit.fontFamily
                font.pixelSize: 22
                font.bold: true
                color: TessalyTokens.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            CardPairingCode {
                objectName: "workspace.flow.code"
                visible: !!page.card.challenge
                Layout.fillWidth: true
                challenge: page.card.challenge || ""
                boxHeight: 40
            }
            Text {
                objectName: "workspace.flow.detail"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 500
                Layout.fillWidth: true
                text: page.card.detail || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.family: TessalyKit.fontFamily
                font.pixelSize: 14
                color: TessalyTokens.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
            CardActionRowLayout {
                objectName: "workspace.flow.actions"
                Layout.fillWidth: true
                gap: 12
                TessalyButton {
                    objectName: page.card.primary ? page.card.primary.identifier : ""
                    visible: !!page.card.primary
                    role: "primary"
                    minimumHeight: 42
                    text: page.card.primary ? page.card.primary.title : ""
                    onClicked: page.pressed(page.card.primary.action)
                }
                TessalyButton {
                    objectName: page.card.secondary ? page.card.secondary.identifier : ""
                    role: "secondary"
                    minimumHeight: 42
                    text: page.card.secondary ? page.card.secondary.title : ""
                    onClicked: page.pressed(page.card.secondary.action)
                }
            }
            BusyIndicator {
                objectName: "workspace.flow.progress"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 20
                implicitHeight: 20
                // Spins only where it can be seen.
                running: !!page.card.showsProgress && visible && Window.window !== null && Window.window.visible && Window.window.visibility !== Window.Minimized
                opacity: page.card.showsProgress ? 1 : 0
                Accessible.ignored: !page.card.showsProgress
            }
        }
    }
}
