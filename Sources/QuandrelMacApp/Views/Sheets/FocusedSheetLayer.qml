import QtQuick
import Quandrel.Kit

// The home's focused sheet over its content until the root's own layer stack
// takes it: a scrim that takes every click, and the sheet in a card hanging from
// the top. `view` is the home's bridge (focusedSheet, pressSheet).
Item {
    id: layer

    property var view: null
    // The camera decision's purpose picker, drawn from the bridge's `cameraPurpose`;
    // a tap goes to the model, which decides whether it counts. (Inside the picker
    // `layer` names the item's own layer, hence `pickerSource`.)
    property Component purposePicker: Component {
        MacCameraPurposePicker {
            presentation: pickerSource.view && pickerSource.view.cameraPurpose ? pickerSource.view.cameraPurpose
                                                                               : ({ shown: false, options: [] })
            onChosen: direct => {
                if (pickerSource.view)
                    pickerSource.view.chooseCameraPurpose(direct);
            }
        }
    }
    QtObject {
        id: pickerSource
        readonly property var view: layer.view
    }
    property color scrimColor: TessalyTokens.modalScrim
    // Drawn under another layer: its Return and Escape stay off.
    property bool covered: false
    readonly property var sheet: view && view.focusedSheet ? view.focusedSheet : ({ kind: "none" })
    readonly property bool shown: !!sheet && !!sheet.kind && sheet.kind !== "none"

    visible: shown

    Rectangle {
        anchors.fill: parent
        color: layer.scrimColor
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
    }
    Rectangle {
        objectName: "home.focusedSheet.card"
        width: Math.min(layer.sheet.width || 580, layer.width - 80)
        x: (layer.width - width) / 2
        height: content.height + 48
        color: TessalyTokens.surface
        radius: 18
        border.width: 1
        border.color: TessalyTokens.line
        // Square top edge: the card hangs from the window's top.
        Rectangle {
            width: parent.width
            height: 18
            color: TessalyTokens.surface
            border.width: 0
        }
        FocusedSheet {
            id: content
            x: 24
            y: 24
            width: parent.width - 48
            sheet: layer.sheet
            active: layer.shown && !layer.covered
            purposePicker: layer.purposePicker
            onActivated: action => {
                if (layer.view)
                    layer.view.pressSheet(action);
            }
        }
    }
}
