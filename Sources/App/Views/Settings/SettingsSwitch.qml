import QtQuick
import QtQuick.Templates as T
import Quandrel.Kit

// The settings pages' on/off switch, on the button template rather than Qt's
// Switch: with an accessibility bus on, Qt 6.4's Switch sets its accessible
// "checkable" from its constructor, before QML gives the object its own data,
// and that first record (with its accessible object) is lost for every switch.
// Here `checkable` is set as an ordinary property, after the object has its data.
T.AbstractButton {
    id: control

    checkable: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: 40
    implicitHeight: 24
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: control.checked

    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 24
        radius: height / 2
        color: control.checked ? control.palette.highlight : Qt.rgba(0.42, 0.45, 0.48, control.down ? 0.55 : 0.4)
        opacity: control.enabled ? 1 : 0.45
        border.width: control.visualFocus ? 2 : 0
        border.color: TessalyTokens.focus

        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: "white"
            border.color: Qt.rgba(0, 0, 0, 0.12)
            Behavior on x {
                NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
            }
        }
    }
}
