import QtQuick
import Quandrel.Kit

// Three numbered steps in equal columns on one line that runs from the first
// number to the third; the numbers' dark rings cut it where it passes under them.
FirstRunDiagramPanel {
    id: diagram

    property var nodes: []
    words: nodes.map(n => String(n.number) + " " + n.title + (n.caption !== undefined && n.caption !== null ? ", " + n.caption : ""))

    Item {
        id: area
        width: parent.width
        height: row.height

        Rectangle {
            objectName: "firstRun.steps.line"
            x: area.width / 2 - width / 2
            y: 10
            width: 2 * area.width / 3
            height: 2
            radius: 1
            color: StudioStyle.drawingLine
        }
        Row {
            id: row
            width: area.width
            spacing: 6
            Repeater {
                model: diagram.nodes
                delegate: FirstRunDiagramNode {
                    required property var modelData
                    width: (area.width - 12) / 3
                    number: modelData.number
                    symbol: modelData.symbol
                    symbolSize: modelData.symbolSize
                    title: modelData.title
                    caption: modelData.caption
                }
            }
        }
    }
}
