import QtQuick
import Quandrel.Kit

// A task panel's button from its value: the kit's 32-point semibold button, or the
// standard bordered one; the identifier becomes the object name.
TessalyButton {
    id: button

    property var model: ({})
    readonly property var m: model || ({})

    signal activated(string action)

    objectName: m.identifier || ""
    text: m.title || ""
    role: m.role === "bordered" ? "secondary" : "primary"
    minimumHeight: 32
    enabled: m.enabled !== false
    onClicked: activated(m.action || "")
}
