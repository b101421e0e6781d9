import QtQuick
import Quandrel.Kit

// The pairing code as one box per digit sharing the row; read out digit by digit.
Item {
    id: code

    property string challenge
    property real boxHeight: TessalyTokens.cardFamily.main.codeBoxHeight
    readonly property var digits: TessalyKit.pairingDigits(challenge)

    implicitWidth: 320
    implicitHeight: digits.length > 0 ? boxHeight : 0
    Accessible.role: Accessible.StaticText
    Accessible.name: TessalyKit.pairingCodeLabel(challenge)

    Row {
        spacing: 8
        Accessible.ignored: true

        Repeater {
            model: code.digits
            delegate: Rectangle {
                required property string modelData
                objectName: "pairingCode.box"
                width: (code.width - 8 * (code.digits.length - 1)) / code.digits.length
                height: code.boxHeight
                color: TessalyTokens.soft
                radius: 12
                border.width: 1
                border.color: TessalyTokens.line

                Text {
                    anchors.centerIn: parent
                    text: parent.modelData
                    textFormat: Text.PlainText
                    color: TessalyTokens.ink
                    font.family: TessalyKit.monoFamily
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                }
            }
        }
    }
}
