import QtQuick
import Quandrel.Kit

// The task the user started, above the nearby computers: its symbol, texts and a
// button that searches again. One accessibility container.
Rectangle {
    id: card

    property var value: ({})
    signal chooseComputer()

    objectName: value.accessibilityIdentifier || "home.intent.computer-selection"
    implicitHeight: column.implicitHeight + 36
    radius: 16
    color: Qt.rgba(CommercialStyle.accentSoft.r, CommercialStyle.accentSoft.g,
                   CommercialStyle.accentSoft.b, 0.72)
    border.color: Qt.rgba(CommercialStyle.accent.r, CommercialStyle.accent.g, CommercialStyle.accent.b,
                          0.22)
    border.width: 1
    Accessible.role: Accessible.Grouping
    Accessible.name: value.title || ""

    Column {
        id: column
        x: 18
        y: 18
        width: card.width - 36
        spacing: 14

        Row {
            width: parent.width
            spacing: 14
            Rectangle {
                width: 40
                height: 40
                radius: 8
                color: CommercialStyle.accentSoft
                Symbol {
                    anchors.centerIn: parent
                    name: card.value.symbol || "display"
                    size: 20
                    weight: Font.DemiBold
                    color: CommercialStyle.accent
                }
            }
            Column {
                width: parent.width - 40 - 14 - 14 - 12 - 18
                spacing: 5
                Text {
                    width: parent.width
                    text: card.value.nextTitle || ""
                    textFormat: Text.PlainText
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 11
                    font.bold: true
                    color: CommercialStyle.accent
                }
                Text {
                    width: parent.width
                    text: card.value.title || ""
                    textFormat: Text.PlainText
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: TessalyTokens.ink
                }
                Text {
                    width: parent.width
                    text: card.value.detail || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 12
                    color: TessalyTokens.muted
                }
            }
            Item { width: 12; height: 1 }
            Symbol {
                name: "checkmark.circle.fill"
                size: 18
                color: CommercialStyle.accent
            }
        }
        Text {
            width: parent.width
            text: card.value.nextDetail || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: TessalyKit.fontFamily
            font.pixelSize: 12
            color: TessalyTokens.muted
        }
        TessalyButton {
            objectName: card.value.buttonIdentifier || "home.intent.choose-computer"
            role: "primary"
            minimumHeight: 32
            text: card.value.buttonTitle || ""
            enabled: !!card.value.buttonEnabled
            onClicked: card.chooseComputer()
        }
    }
}
