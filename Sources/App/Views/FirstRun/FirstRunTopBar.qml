import QtQuick
import Quandrel.Kit

// The first run's top bar: the step text, one bar per step (dark up to the current
// one) and the Skip slot, which keeps its width while Skip is hidden so the step
// group never moves.
Item {
    id: bar

    property var values: ({})
    readonly property var bars: values.bars || []
    signal skipRequested()

    implicitHeight: 18 + row.height

    Item {
        id: row
        objectName: "firstRun.topBar"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 18
        width: Math.min(936, bar.width) - 56
        height: Math.max(progress.height, skip.implicitHeight)

        Row {
            id: progress
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Text {
                objectName: "first-run.page-label"
                anchors.verticalCenter: parent.verticalCenter
                text: bar.values.stepText || ""
                textFormat: Text.PlainText
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: StudioStyle.toolInk
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Row {
                objectName: "firstRun.progress"
                anchors.verticalCenter: parent.verticalCenter
                spacing: 5
                Accessible.role: Accessible.ProgressBar
                Accessible.name: bar.values.progressLabel || ""
                Accessible.description: bar.values.stepText || ""
                Repeater {
                    model: bar.bars
                    delegate: Rectangle {
                        required property bool modelData
                        width: 26
                        height: 4
                        radius: 2
                        color: modelData ? StudioStyle.hero : TessalyTokens.line
                        Accessible.ignored: true
                    }
                }
            }
        }
        Item {
            id: skipSlot
            objectName: "firstRun.skipSlot"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: bar.values.skipSlotWidth || 104
            height: skip.implicitHeight
            FirstRunGhostButton {
                id: skip
                objectName: "first-run.tutorial.skip"
                anchors.right: parent.right
                text: bar.values.skipTitle || ""
                opacity: bar.values.showsSkip ? 1 : 0
                enabled: bar.values.showsSkip === true
                Accessible.ignored: !enabled
                onClicked: bar.skipRequested()
            }
        }
    }
}
