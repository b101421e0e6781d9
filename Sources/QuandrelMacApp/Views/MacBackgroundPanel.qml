import QtQuick
import QtQuick.Window
import Quandrel.Kit

// A floating panel for one background card: frameless, on top, out of the task
// list, shown without taking the focus; a click gives it the keyboard.
Window {
    id: panel

    // A MacBackgroundViewBridge: `presentation` and `act(action)`.
    property QtObject bridge
    // "approval" or "informational".
    property string kind: "approval"
    // The card's height at the panel's width; 0 without content.
    readonly property real fittingHeight: loader.item ? loader.item.contentHeight : 0

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
    width: 360
    height: 140
    color: "transparent"
    title: TessalyKit.appName

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        sourceComponent: panel.kind === "approval" ? approvalCard : informationalCard
    }
    Component {
        id: approvalCard
        MacBackgroundApprovalCard {
            focus: true
            presentation: panel.bridge ? panel.bridge.presentation : ({})
            onAct: action => panel.bridge.act(action)
            onChoosePurpose: direct => panel.bridge.choosePurpose(direct)
        }
    }
    Component {
        id: informationalCard
        MacBackgroundInformationalCard {
            focus: true
            presentation: panel.bridge ? panel.bridge.presentation : ({})
            onAct: action => panel.bridge.act(action)
        }
    }
}
