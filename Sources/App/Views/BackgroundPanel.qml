import QtQuick
import QtQuick.Window
import Quandrel.Kit

// A floating panel for one background card: frameless, on top, out of the task
// list and out of the window manager's hands (the port), shown without taking the
// focus; it takes the keyboard when the person clicks it, with the ring on its first answer.
Window {
    id: panel

    // A BackgroundViewBridge: `presentation` and `act(action)`.
    property QtObject bridge
    // "approval" or "informational".
    property string kind: "approval"
    // The card's height at the panel's width; 0 without content.
    readonly property real fittingHeight: loader.item ? loader.item.contentHeight : 0

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 360
    height: 140
    color: "transparent"
    title: TessalyKit.appName

    // The port calls it when the panel gets the keyboard; a control that already
    // holds it (after a click) keeps it.
    function focusFirst() {
        return loader.item ? loader.item.focusFirst() : false
    }

    // Where the card lies in the window: with a compositor the window reaches past it so
    // that the card's shadow has room (the port sets it; clicks land only on the card).
    // Unset: all of it.
    property rect cardRect
    readonly property bool placed: cardRect.width > 0 && cardRect.height > 0
    // Whether a compositing manager blends the window over what lies beneath (the port
    // sets it). Without one the window is the card alone and casts no shadow: nothing it
    // drew beside the card could follow a window that changes beneath it.
    property bool composited: true

    Loader {
        id: loader
        x: panel.placed ? panel.cardRect.x : 0
        y: panel.placed ? panel.cardRect.y : 0
        width: panel.placed ? panel.cardRect.width : panel.width
        height: panel.placed ? panel.cardRect.height : panel.height
        focus: true
        sourceComponent: panel.kind === "approval" ? approvalCard : informationalCard
    }
    Component {
        id: approvalCard
        BackgroundApprovalCard {
            focus: true
            castsShadow: panel.composited
            presentation: panel.bridge ? panel.bridge.presentation : ({})
            onAct: action => panel.bridge.act(action)
            onChoosePurpose: direct => panel.bridge.choosePurpose(direct)
        }
    }
    Component {
        id: informationalCard
        BackgroundInformationalCard {
            focus: true
            castsShadow: panel.composited
            presentation: panel.bridge ? panel.bridge.presentation : ({})
            onAct: action => panel.bridge.act(action)
        }
    }
}
