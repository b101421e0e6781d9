import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// A permission: title and status word, purpose, how-to, and while not allowed
// the button that asks for it.
Column {
    id: row

    required property var permission
    signal activated()

    spacing: 8
    topPadding: 8
    bottomPadding: 8

    Item {
        width: row.width
        height: Math.max(title.implicitHeight, status.implicitHeight)
        Text {
            id: title
            width: parent.width - status.width - 8
            text: row.permission.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: TessalyTokens.ink
            font.family: TessalyKit.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text.length === 0
        }
        Text {
            id: status
            anchors.right: parent.right
            text: row.permission.statusWord
            textFormat: Text.PlainText
            color: row.permission.allowed ? TessalyTokens.success : TessalyTokens.muted
            font.family: TessalyKit.fontFamily
            font.pixelSize: 13
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text.length === 0
        }
    }
    Text {
        width: row.width
        text: row.permission.purpose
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
        width: row.width
        text: row.permission.howTo
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: TessalyTokens.muted
        font.family: TessalyKit.fontFamily
        font.pixelSize: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text.length === 0
    }
    TessalyButton {
        role: "secondary"
        minimumHeight: 32
        visible: !row.permission.allowed
        text: row.permission.buttonTitle
        onClicked: row.activated()
    }
}
