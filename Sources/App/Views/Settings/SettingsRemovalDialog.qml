import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// The confirmation for removing a paired device, over the whole surface while a
// candidate is set. The device's name reaches it only inside the action title,
// drawn as plain text.
Rectangle {
    id: dialog

    required property var view
    readonly property var removal: view.values.removal

    objectName: "settings.removalDialog"
    visible: removal.title !== undefined
    // The scrim token is the colour; the dialog lays it over the surface faintly.
    color: Qt.rgba(TessalyTokens.modalScrim.r, TessalyTokens.modalScrim.g, TessalyTokens.modalScrim.b, 0.28)

    // Clicks outside the card stay here.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: wheel => wheel.accepted = true }

    Rectangle {
        anchors.centerIn: parent
        width: 360
        height: content.implicitHeight + 40
        radius: 12
        color: StudioStyle.surface
        border.color: StudioStyle.border
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.removal.title || ""

        Column {
            id: content
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 10
            Text {
                width: parent.width
                text: dialog.removal.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: TessalyTokens.ink
                font.family: TessalyKit.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                text: dialog.removal.message || ""
                // What removing means is read out too, not only the title and buttons.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: TessalyTokens.muted
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                TessalyButton {
                    role: "secondary"
                    minimumHeight: 32
                    objectName: "settings.removalDialog.cancel"
                    text: dialog.removal.cancelTitle || ""
                    onClicked: dialog.view.perform("cancelRemoval")
                }
                // A long device name elides (the kit's label does below 36 points).
                TessalyButton {
                    role: "danger"
                    minimumHeight: 32
                    objectName: "settings.removalDialog.remove"
                    width: Math.min(implicitWidth, 220)
                    text: dialog.removal.actionTitle || ""
                    onClicked: dialog.view.perform("confirmRemoval")
                }
            }
        }
    }
}
