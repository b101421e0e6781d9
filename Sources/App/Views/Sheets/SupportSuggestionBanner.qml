import QtQuick
import Quandrel.Kit

// The strip across the main window that suggests a support report: warning icon,
// headline and a short line, Later and Report issue; a hairline underneath.
Rectangle {
    id: banner

    property var banner: ({})

    signal activated(string action)

    objectName: "support.suggestion"
    width: parent ? parent.width : 800
    height: Math.max(texts.implicitHeight, 32) + 16
    color: Qt.rgba(1.0, 0.58, 0.0, 0.06)
    Accessible.role: Accessible.Grouping
    Accessible.name: banner.banner.headline || ""

    TessalyWorkspaceIcon {
        id: icon
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        name: "warning"
        size: 16
        color: "#ff9500"
    }
    Column {
        id: texts
        x: icon.x + icon.width + 10
        anchors.verticalCenter: parent.verticalCenter
        width: buttons.x - x - 10
        spacing: 2
        Text {
            width: parent.width
            text: banner.banner.headline || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: TessalyKit.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: TessalyTokens.ink
        }
        Text {
            width: parent.width
            text: banner.banner.detail || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: TessalyKit.fontFamily
            font.pixelSize: 11
            color: TessalyTokens.muted
        }
    }
    Row {
        id: buttons
        x: banner.width - width - 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        SheetButton {
            model: banner.banner.later || ({})
            onActivated: action => banner.activated(action)
        }
        SheetButton {
            model: banner.banner.report || ({})
            onActivated: action => banner.activated(action)
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: TessalyTokens.line
    }
}
