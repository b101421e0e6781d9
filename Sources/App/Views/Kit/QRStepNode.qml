import QtQuick
import Quandrel.Kit

// A step's node: an accent disc with a white symbol for the current step (and a
// pulsing ring when it pulses), a soft outlined disc with a muted symbol for an
// upcoming one. Decorative: the row's texts carry the meaning.
Item {
    id: node

    property string symbol
    property string style: "upcoming"
    property bool pulses: false
    readonly property var look: StudioKit.stepNode(style, pulses)
    readonly property alias clock: clock
    readonly property alias ring: ring

    implicitWidth: 44
    implicitHeight: 44
    Accessible.ignored: true

    PresenterAnimationClock {
        id: clock
        switchedOn: node.look.ringSwitch
    }
    Rectangle {
        id: ring
        objectName: "qrStepNode.ring"
        readonly property var value: StudioKit.ring(clock.t, node.pulses, clock.shown)
        visible: node.look.hasRing
        anchors.centerIn: parent
        width: 56
        height: 56
        radius: 28
        color: "transparent"
        border.width: 2
        border.color: TessalyTokens.accent
        scale: value.scale
        opacity: value.opacity
    }
    Rectangle {
        objectName: "qrStepNode.disc"
        anchors.fill: parent
        radius: 22
        color: TessalyTokens[node.look.disc]
        border.width: node.look.outline !== "" ? 1 : 0
        border.color: TessalyTokens.line
    }
    Symbol {
        anchors.centerIn: parent
        name: node.symbol
        size: 18
        weight: Font.DemiBold
        color: node.look.symbolColor === "white" ? "white" : TessalyTokens[node.look.symbolColor]
    }
}
