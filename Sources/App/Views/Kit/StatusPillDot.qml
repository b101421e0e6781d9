import QtQuick
import Quandrel.Kit

// The status pill's 8-point dot; breathing between 0.30 and 1 every 2 s while
// shown, fully opaque and still otherwise.
Item {
    id: dot

    property color color: TessalyTokens.accent
    property bool breathes: false
    readonly property alias clock: clock

    implicitWidth: 8
    implicitHeight: 8
    Accessible.ignored: true

    PresenterAnimationClock {
        id: clock
        switchedOn: dot.breathes
    }
    Rectangle {
        objectName: "statusPillDot.circle"
        anchors.centerIn: parent
        width: 8
        height: 8
        radius: 4
        color: dot.color
        opacity: StudioKit.dotOpacity(clock.t, dot.breathes, clock.shown)
    }
}
