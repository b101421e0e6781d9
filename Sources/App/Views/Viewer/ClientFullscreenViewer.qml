import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Quandrel.Kit

// The full-screen viewer over everything: the picture on a dark fill, the chips on
// top and the control bar at the bottom.
Rectangle {
    id: viewer

    property var value: ({})
    property var view: null

    objectName: "workspace.fullscreen"
    color: Qt.rgba(0.025, 0.045, 0.065, 1)

    Keys.onEscapePressed: if (view) view.exitFullScreen()
    focus: true

    ClientViewerPicture {
        anchors.fill: parent
        visible: !!viewer.value.showsPicture
        view: viewer.view
        accessibilityLabel: viewer.value.pictureAccessibilityLabel || ""
    }

    component Chip: Rectangle {
        property var chip: ({})
        implicitWidth: chipRow.implicitWidth + 28
        implicitHeight: chipRow.implicitHeight + 20
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.58)
        border.color: Qt.rgba(1, 1, 1, 0.14)
        border.width: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: chip.title || ""
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: parent.parent.chip.symbol || ""
                size: 13
                color: "white"
            }
            Text {
                text: parent.parent.chip.title || ""
                textFormat: Text.PlainText
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                font.bold: true
                color: "white"
            }
        }
    }

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 22
        width: 72
        height: 6
        radius: 3
        color: Qt.rgba(1, 1, 1, 0.3)
    }
    RowLayout {
        x: 30
        y: 44
        width: parent.width - 60
        spacing: 14
        Chip {
            objectName: "workspace.fullscreen.peer"
            chip: viewer.value.peerChip || ({})
        }
        Item { Layout.fillWidth: true }
        Chip { chip: viewer.value.displayedChip || ({}) }
        Chip {
            objectName: "workspace.fullscreen.control"
            visible: !!viewer.value.controlChip
            chip: viewer.value.controlChip || ({})
        }
    }

    // One element for assistive technologies, holding the bar's controls.
    Item {
        id: barFrame
        objectName: "workspace.fullscreen.bar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        width: bar.implicitWidth + 24
        height: bar.implicitHeight + 24
        Accessible.role: Accessible.Grouping
        Accessible.name: viewer.value.peerChip ? viewer.value.peerChip.title || "" : ""

        // The software renderer draws no effects: there the bar goes without its shadow.
        readonly property bool effects: GraphicsInfo.api !== GraphicsInfo.Software
        Rectangle {
            id: barShape
            objectName: "workspace.fullscreen.barShape"
            anchors.fill: parent
            visible: !barFrame.effects
            radius: 16
            color: Qt.rgba(0, 0, 0, 0.62)
            border.color: Qt.rgba(1, 1, 1, 0.14)
            border.width: 1
        }
        DropShadow {
            objectName: "workspace.fullscreen.barShadow"
            visible: barFrame.effects
            anchors.fill: barShape
            source: barShape
            color: Qt.rgba(0, 0, 0, 0.35)
            radius: 24
            samples: 49
            horizontalOffset: 0
            verticalOffset: 12
            transparentBorder: true
        }
        RowLayout {
            id: bar
            anchors.centerIn: parent
            spacing: 10
            TessalyButton {
                role: "secondary"
                minimumHeight: 32
                objectName: viewer.value.controlButton && viewer.value.controlButton.identifier ? viewer.value.controlButton.identifier : "workspace.control"
                visible: !!viewer.value.controlButton
                text: viewer.value.controlButton ? viewer.value.controlButton.title : ""
                onClicked: viewer.view.pressFeature("control", "press")
            }
            TessalyButton {
                objectName: "screen.stop"
                visible: !!viewer.value.stopTitle
                role: "danger"
                minimumHeight: 32
                text: viewer.value.stopTitle || ""
                onClicked: viewer.view.pressFeature("viewer", "stop")
            }
            TessalyButton {
                role: "secondary"
                minimumHeight: 32
                objectName: "screen.fullscreen.exit"
                text: viewer.value.exitTitle || ""
                Accessible.name: text
                onClicked: viewer.view.exitFullScreen()
            }
            // "More" with its symbol; its one entry ends the connection.
            TessalyButton {
                id: more
                objectName: "workspace.fullscreen.more"
                role: "secondary"
                minimumHeight: 32
                text: viewer.value.moreTitle || ""
                implicitWidth: moreLabel.implicitWidth + 2 * look.horizontalPadding
                implicitHeight: minimumHeight
                onClicked: menu.open()
                contentItem: Item {
                    Row {
                        id: moreLabel
                        anchors.centerIn: parent
                        spacing: 6
                        Symbol {
                            objectName: "workspace.fullscreen.moreSymbol"
                            anchors.verticalCenter: parent.verticalCenter
                            name: "ellipsis.circle"
                            size: 15
                            color: more.look.text
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: more.text
                            textFormat: Text.PlainText
                            color: more.look.text
                            font.family: TessalyKit.fontFamily
                            font.pixelSize: more.labelPixelSize
                            font.weight: more.weight
                        }
                    }
                }
                Menu {
                    id: menu
                    y: -height
                    // Destructive: drawn in the danger colour.
                    MenuItem {
                        id: endItem
                        objectName: "workspace.end"
                        text: viewer.value.endTitle || ""
                        onTriggered: viewer.view.presentEndWorkspaceConfirmation()
                        contentItem: Text {
                            text: endItem.text
                            textFormat: Text.PlainText
                            font: endItem.font
                            color: CommercialStyle.danger
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
        }
    }
}
