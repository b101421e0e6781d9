import QtQuick
import QtQuick.Templates as T
import Quandrel.Kit

// A text link that opens its address in the default browser (through the bridge).
T.AbstractButton {
    id: link

    // Qt sizes fonts in whole pixels: the 11.5 of the design draws at 11.
    property int pixelSize: 11

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    Accessible.role: Accessible.Link
    // Announced as a link, not as the button it is built on.
    readonly property bool accessibleLink: true
    Accessible.name: text

    contentItem: Text {
        id: label
        text: link.text
        textFormat: Text.PlainText
        font.family: TessalyKit.fontFamily
        font.pixelSize: link.pixelSize
        font.underline: link.hovered || link.visualFocus
        color: TessalyTokens.accent
    }
    // The underline alone is too faint a mark for the keyboard's place.
    TessalyFocusMark { cornerRadius: 3 }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
