import QtQuick
import Quandrel.Kit

// The pairing example: this computer and the other device joined by the link
// wire, then the code both show and that they connect only when it matches.
FirstRunDiagramPanel {
    id: diagram

    property var values: ({})
    property bool reduceMotion: TessalyTokens.reduceMotion
    readonly property var nodes: values.pairingNodes || []

    tag: values.tag || ""
    words: nodes.map(n => String(n.number) + " " + n.title + (n.caption !== undefined && n.caption !== null ? ", " + n.caption : "")).concat([values.pairingCodeLabel, values.sampleCode, values.pairingMatch])

    Column {
        width: parent.width
        spacing: 0

        Row {
            id: nodesRow
            width: parent.width
            spacing: 10
            readonly property real nodeWidth: Math.min(Math.max(first.idealWidth, second.idealWidth),
                                                        Math.max(0, (width - 60) / 2))
            FirstRunDiagramNode {
                id: first
                width: nodesRow.nodeWidth
                number: diagram.nodes.length > 0 ? diagram.nodes[0].number : 1
                symbol: diagram.nodes.length > 0 ? diagram.nodes[0].symbol : ""
                symbolSize: diagram.nodes.length > 0 ? diagram.nodes[0].symbolSize : 40
                title: diagram.nodes.length > 0 ? diagram.nodes[0].title : ""
                caption: diagram.nodes.length > 0 ? diagram.nodes[0].caption : undefined
            }
            Item {
                width: Math.max(0, nodesRow.width - 2 * nodesRow.nodeWidth - 2 * nodesRow.spacing)
                height: 15
                FirstRunLinkWire {
                    objectName: "firstRun.pairing.wire"
                    y: 7
                    width: parent.width
                    reduceMotion: diagram.reduceMotion
                }
            }
            FirstRunDiagramNode {
                id: second
                width: nodesRow.nodeWidth
                number: diagram.nodes.length > 1 ? diagram.nodes[1].number : 2
                symbol: diagram.nodes.length > 1 ? diagram.nodes[1].symbol : ""
                symbolSize: diagram.nodes.length > 1 ? diagram.nodes[1].symbolSize : 40
                title: diagram.nodes.length > 1 ? diagram.nodes[1].title : ""
                caption: diagram.nodes.length > 1 ? diagram.nodes[1].caption : undefined
            }
        }
        Item { width: 1; height: 14 }
        Rectangle {
            width: parent.width
            height: 1
            color: StudioStyle.drawingSoft
        }
        Item { width: 1; height: 12 }
        Column {
            width: parent.width
            spacing: 4
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: diagram.values.pairingCodeLabel || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: TessalyKit.fontFamily
                font.pixelSize: 11
                font.letterSpacing: 0.7
                color: StudioStyle.heroMuted
                Accessible.ignored: true
            }
            // One line, shrinking to no less than 0.7 of its size.
            Text {
                objectName: "firstRun.pairing.code"
                width: parent.width
                height: 38
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: diagram.values.sampleCode || ""
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 21
                font.family: TessalyKit.monoFamily
                font.pixelSize: 30
                font.weight: Font.Bold
                font.letterSpacing: 3.6
                color: StudioStyle.mint
                Accessible.ignored: true
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 5
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark"
                    size: 11
                    weight: Font.Bold
                    color: StudioStyle.mint
                }
                Text {
                    text: diagram.values.pairingMatch || ""
                    textFormat: Text.PlainText
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 12
                    color: StudioStyle.mint
                    Accessible.ignored: true
                }
            }
        }
    }
}
