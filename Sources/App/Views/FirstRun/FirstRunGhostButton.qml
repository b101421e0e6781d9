import QtQuick
import QtQuick.Templates as T
import Quandrel.Kit

// The first run's quiet text button: muted on clear, ink on soft while the pointer
// is over it, soft while pressed. The whole padded rounded area takes clicks.
// Changes apply at once, without animation.
T.AbstractButton {
    id: button

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: 12
    rightPadding: 12
    topPadding: 7
    bottomPadding: 7
    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: label.implicitHeight + topPadding + bottomPadding
    Accessible.role: Accessible.Button
    Accessible.name: text
    containmentMask: TessalyRoundedMask {
        target: button
        radius: 8
    }

    TessalyFocusMark { cornerRadius: 8 }

    background: Rectangle {
        objectName: "ghost.background"
        radius: 8
        color: button.hovered || button.down ? TessalyTokens.soft : "transparent"
    }

    contentItem: Text {
        id: label
        objectName: "ghost.label"
        text: button.text
        textFormat: Text.PlainText
        font.family: TessalyKit.fontFamily
        font.pixelSize: 13
        color: button.hovered ? TessalyTokens.ink : TessalyTokens.muted
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
