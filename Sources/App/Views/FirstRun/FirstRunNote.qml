import QtQuick
import Quandrel.Kit

// A boxed remark under a panel.
Rectangle {
    id: note

    property string text

    implicitHeight: label.implicitHeight
    height: label.implicitHeight
    radius: 12
    color: StudioStyle.inset
    border.width: 1
    border.color: StudioStyle.border

    Text {
        id: label
        width: note.width
        leftPadding: 14
        rightPadding: 14
        topPadding: 11
        bottomPadding: 11
        text: note.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: TessalyKit.fontFamily
        font.pixelSize: 13
        color: StudioStyle.toolInk
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text.length === 0
    }
}
