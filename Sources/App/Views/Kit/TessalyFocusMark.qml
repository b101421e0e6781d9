import QtQuick
import Quandrel.Kit

// The keyboard focus mark: an outline just outside its control in the focus colour of
// the appearance, shown only while the control has the focus from the keyboard (Tab,
// Backtab, a shortcut), never after a click.
Rectangle {
    id: mark
    objectName: "kit.focusMark"

    // The control it marks (its parent unless told).
    property Item control: parent
    // The control's own corner radius; the mark follows it at its distance.
    property real cornerRadius: 12
    readonly property real gap: 3
    property bool shown: control !== null && control.visualFocus === true

    x: control && control !== parent ? control.x - gap : -gap
    y: control && control !== parent ? control.y - gap : -gap
    width: control ? control.width + 2 * gap : 0
    height: control ? control.height + 2 * gap : 0
    z: 100
    radius: cornerRadius + gap
    color: "transparent"
    border.width: 2
    border.color: TessalyTokens.focus
    visible: shown
    Accessible.ignored: true
}
