import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Quandrel.Kit

// A borderless footer button of the tray popover: a symbol and an optional label.
T.AbstractButton {
    id: button

    property string symbol
    property string label
    property string accessibleName

    implicitWidth: row.implicitWidth + 8
    implicitHeight: 28
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    ToolTip.visible: label === "" && hovered && accessibleName !== ""
    ToolTip.text: accessibleName
    hoverEnabled: true

    contentItem: Row {
        id: row
        x: 4
        spacing: 5
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            size: 14
            color: button.down ? TessalyTokens.muted : TessalyTokens.ink
        }
        Text {
            visible: button.label !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            textFormat: Text.PlainText
            color: button.down ? TessalyTokens.muted : TessalyTokens.ink
            font.family: TessalyKit.fontFamily
            font.pixelSize: 12
            font.weight: Font.Medium
        }
    }
    TessalyFocusMark { cornerRadius: 6 }

    background: Rectangle {
        radius: 6
        color: button.hovered ? TessalyTokens.soft : "transparent"
    }
}
