import QtQuick
import Quandrel.Kit

// One step of the QR page: its node with a dashed connector to the next step
// (none for the last), beside the title, the detail and an optional accessory.
Item {
    id: row

    property string symbol
    property string style: "upcoming"
    property bool pulses: false
    property string title
    property string detail
    property bool isLast: false
    default property alias accessory: accessorySlot.data
    readonly property var look: StudioKit.stepRow(style, isLast)
    readonly property alias node: node
    readonly property alias texts: texts

    implicitWidth: 44 + 16 + texts.implicitWidth
    implicitHeight: Math.max(44, texts.implicitHeight + look.topPadding + look.bottomPadding)

    QRStepNode {
        id: node
        symbol: row.symbol
        style: row.style
        pulses: row.pulses
    }
    QRStepConnector {
        objectName: "qrStepRow.connector"
        visible: row.look.showsConnector
        x: 21
        y: 44
        height: Math.max(0, row.height - 44)
    }
    Column {
        id: texts
        objectName: "qrStepRow.texts"
        x: 60
        y: row.look.topPadding
        width: row.width - x
        spacing: 4
        // The title, with the detail read after it: one node for the step.
        Accessible.role: Accessible.StaticText
        Accessible.name: row.title
        Accessible.description: row.detail

        Text {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: TessalyTokens.ink
            font.family: TessalyKit.fontFamily
            font.pixelSize: row.look.titleSize
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            text: row.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: TessalyTokens.muted
            font.family: TessalyKit.fontFamily
            font.pixelSize: 13
        }
        Item {
            visible: accessorySlot.children.length > 0
            width: parent.width
            height: accessorySlot.childrenRect.height + 4
            Item {
                id: accessorySlot
                y: 4
                width: parent.width
                height: childrenRect.height
            }
        }
    }
}
