import QtQuick
import Quandrel.Kit

// The workspace's file-transfer page: one task card titled with the folder icon
// holding the file controls (the workspace views pass their panels instead when
// they show them).
Column {
    id: center

    property string title
    property var controls: ({})
    property Component panels: null

    signal activated(string action)

    objectName: "workspace.files.center"
    width: parent ? parent.width : 560
    spacing: 16
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Rectangle {
        width: center.width
        height: body.implicitHeight + 44
        radius: 12
        color: TessalyTokens.surface
        border.width: 1
        border.color: TessalyTokens.line

        Column {
            id: body
            x: 20
            y: 15
            width: parent.width - 40
            spacing: 14
            Row {
                spacing: 8
                Rectangle {
                    width: 28
                    height: 28
                    radius: 8
                    color: TessalyTokens.accentSoft
                    TessalyWorkspaceIcon {
                        anchors.centerIn: parent
                        name: "folder"
                        size: 18
                        color: TessalyTokens.accent
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: center.title
                    textFormat: Text.PlainText
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: TessalyTokens.ink
                }
            }
            Loader {
                active: center.panels !== null
                width: body.width
                sourceComponent: center.panels
            }
            FileControls {
                visible: center.panels === null
                width: body.width
                controls: center.controls
                onActivated: action => center.activated(action)
            }
        }
    }
}
