import QtQuick
import QtQuick.Layouts
import Quandrel.Kit
import Quandrel.Views

// The host's screen page: a card headed "Screen sharing" holding the share card
// and, beside it, the card in which this computer receives another device's
// screen (with the camera continuation while one arrives as the camera). `value`
// is the bridge's `hostWorkspace`. It fades in, rising from below unless motion is
// reduced.
Rectangle {
    id: page

    property var value: ({})
    property var view: null
    // Where the page has little height to scroll in (the window at its minimum size):
    // no hero band, and the share card over the whole width, so that its choices lie
    // in sight without scrolling.
    property bool compact: false
    readonly property var v: value || ({})
    readonly property var receive: v.receive || ({})

    objectName: "workspace.host"
    // The studio surfaces have one look; their text keeps the light tokens to match.
    TessalyTokens.appearance: TessalyTokens.Light
    implicitHeight: frame.implicitHeight + 28
    radius: 12
    color: StudioStyle.surface
    border.color: StudioStyle.border
    border.width: 1

    opacity: 0
    transform: Translate { id: rise; y: 0 }
    Component.onCompleted: entrance.start()
    ParallelAnimation {
        id: entrance
        NumberAnimation { target: page; property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic }
        NumberAnimation {
            target: rise; property: "y"; from: page.v.fadeOnly ? 0 : 24; to: 0; duration: 220
            easing.type: Easing.OutCubic
        }
    }

    Column {
        id: frame
        x: 14
        y: 14
        width: page.width - 28
        spacing: 14

        // The header strip on the dark hero band.
        Rectangle {
            visible: !page.compact
            width: parent.width
            height: header.implicitHeight + 24
            radius: 10
            color: StudioStyle.hero
            RowLayout {
                id: header
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 12
                Rectangle {
                    implicitWidth: 40
                    implicitHeight: 40
                    radius: 8
                    color: StudioStyle.heroHover
                    TessalyWorkspaceIcon {
                        anchors.centerIn: parent
                        name: page.v.icon || "display"
                        size: 19
                        color: StudioStyle.mint
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: page.v.title || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: StudioStyle.heroText
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 22
                    font.bold: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
        }

        // The two panels side by side, as tall as the taller one; one above the other
        // on a compact page.
        Item {
            id: panels
            width: parent.width
            height: page.compact ? share.height + spacing + receiveCard.height : panelHeight
            readonly property real spacing: 12
            readonly property real panelWidth: (width - spacing) / 2
            // Halves, unless the share card's arrangement needs more to show its titles whole;
            // the other card keeps at least 240.
            readonly property real shareWidth: page.compact ? width
                                             : Math.max(panelWidth, Math.min(share.neededWidth, width - spacing - 240))
            readonly property real panelHeight: Math.max(share.implicitHeight, receiveCard.implicitHeight)

            HostScreenShareCard {
                id: share
                width: panels.shareWidth
                height: page.compact ? implicitHeight : panels.panelHeight
                compact: page.compact
                value: page.v.share || ({})
                view: page.view
            }

            StudioActionPanel {
                id: receiveCard
                objectName: "screen.receive.card"
                x: page.compact ? 0 : panels.shareWidth + panels.spacing
                y: page.compact ? share.height + panels.spacing : 0
                width: page.compact ? panels.width : panels.width - panels.spacing - panels.shareWidth
                height: page.compact ? implicitHeight : panels.panelHeight

                Column {
                    width: parent ? parent.width : 0
                    spacing: 8
                    StudioPanelHeader {
                        width: parent.width
                        heading: page.receive.heading || ""
                        detail: page.receive.detail || ""
                        TessalyWorkspaceIcon {
                            anchors.centerIn: parent
                            name: "display"
                            size: 18
                            color: StudioStyle.mint
                        }
                    }
                    Text {
                        objectName: "screen.phone.status"
                        width: parent.width
                        text: page.receive.status || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: TessalyTokens.ink
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "screen.phone.detail"
                        width: parent.width
                        text: page.receive.statusDetail || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: TessalyTokens.muted
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 12
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: text.length === 0
                    }
                    Text {
                        width: parent.width
                        text: page.receive.exclusiveNote || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: TessalyTokens.muted
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 12
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: text.length === 0
                    }
                    Item { width: 1; height: 4 }
                }

                actions: [
                    Row {
                        objectName: "screen.phone.actions"
                        visible: !!page.receive.showsActions
                        spacing: 10
                        Repeater {
                            model: page.receive.actions ? page.receive.actions.buttons : []
                            TessalyButton {
                                objectName: modelData.identifier
                                role: modelData.role
                                minimumHeight: 32
                                text: modelData.title
                                onClicked: if (page.view) page.view.pressHostReceive(modelData.action)
                            }
                        }
                    }
                ]
            }
        }
    }
}
