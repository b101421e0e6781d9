import QtQuick
import Qt5Compat.GraphicalEffects
import Quandrel.Kit

// The splash content: the icon with its glow, a bar that grows and the name on
// a plate, all fading and rising into place together when `shown` turns on.
Item {
    id: root

    property bool shown: false
    property int duration: 550
    property var curve: [0.2, 0.8, 0.2, 1.0, 1, 1]

    objectName: "splash.content"
    Accessible.role: Accessible.Graphic
    Accessible.name: "Zorvalis"

    Column {
        id: stack
        objectName: "splash.stack"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        opacity: root.shown ? 1 : 0
        spacing: 0
        // Not played: 7 points lower; it rises into place.
        transform: Translate {
            objectName: "splash.offset"
            y: root.shown ? 0 : 7
            Behavior on y { NumberAnimation { duration: root.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.curve } }
        }

        Behavior on opacity { NumberAnimation { duration: root.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.curve } }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 116
            height: 116

            Rectangle {
                id: glowSource
                anchors.fill: parent
                radius: width / 2
                color: Qt.rgba(0.12, 0.78, 0.72, 1)
                visible: false
            }
            FastBlur {
                objectName: "splash.glow"
                anchors.fill: parent
                source: glowSource
                radius: 36
                transparentBorder: true
                opacity: root.shown ? 0.16 : 0
                Behavior on opacity { NumberAnimation { duration: root.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.curve } }
            }
            AppIcon {
                id: icon
                objectName: "splash.icon"
                anchors.centerIn: parent
                width: 92
                height: 92
                scale: root.shown ? 1.0 : 0.94
                layer.enabled: true
                layer.effect: DropShadow {
                    horizontalOffset: 0
                    verticalOffset: 12
                    radius: 23
                    samples: 47
                    color: Qt.rgba(0, 0, 0, 0.2)
                }
                Behavior on scale { NumberAnimation { duration: root.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.curve } }
            }
        }

        Item {
            // The bar sits 5 points closer to the icon.
            anchors.horizontalCenter: parent.horizontalCenter
            width: 74
            height: 4 - 5 + 5
            Rectangle {
                objectName: "splash.bar"
                anchors.horizontalCenter: parent.horizontalCenter
                y: -5
                width: root.shown ? 74 : 18
                height: 4
                radius: 2
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: Qt.rgba(0.09, 0.78, 0.72, 1) }
                    GradientStop { position: 1.0; color: Qt.rgba(0.18, 0.43, 1.0, 1) }
                }
                Behavior on width { NumberAnimation { duration: root.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.curve } }
            }
        }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: plate.width
            height: plate.height + 14
            Rectangle {
                id: plate
                objectName: "splash.plate"
                y: 14
                width: name.implicitWidth + 28
                height: name.implicitHeight + 10
                radius: 12
                color: Qt.rgba(TessalyTokens.soft.r, TessalyTokens.soft.g, TessalyTokens.soft.b, 0.8)
                layer.enabled: true
                layer.effect: DropShadow {
                    horizontalOffset: 0
                    verticalOffset: 8
                    radius: 11
                    samples: 23
                    color: Qt.rgba(0, 0, 0, 0.16)
                }
                Text {
                    id: name
                    anchors.centerIn: parent
                    text: "Zorvalis"
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.bold: true
                    color: TessalyTokens.ink
                }
            }
        }
    }
}
