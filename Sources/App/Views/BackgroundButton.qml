import QtQuick
import Quandrel.Kit

// One button of a background card or the popover, as its presentation value says.
// `spec`: { label, role, minimumHeight, fillsWidth, identifier, key, action }.
TessalyButton {
    id: button

    property var spec: ({})
    signal act(string action)

    objectName: spec.identifier || ""
    text: spec.label || ""
    role: spec.role || "primary"
    minimumHeight: spec.minimumHeight || 32
    fillsWidth: spec.fillsWidth || false
    onClicked: button.act(spec.action)
}
