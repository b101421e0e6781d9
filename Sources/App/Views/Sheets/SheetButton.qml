import QtQuick
import Quandrel.Kit

// A sheet's button in the look its style names: the request makers (primary and
// secondary 40 high with 14-point labels, destructive 42 with 17), the request
// sheet's width-filling pair, the file row's 42-point pair, the bordered button and
// the banner's two small ones. The identifier becomes the object name. From 36
// points up a label too long for the button wraps and the button grows; the small
// ones keep one line.
TessalyButton {
    id: button

    property var model: ({})
    readonly property var m: model || ({})
    readonly property string style: m.style || "primary"
    readonly property var spec: ({
        primary: { role: "primary", height: 40, font: 14, minWidth: 82 },
        secondary: { role: "secondary", height: 40, font: 14, minWidth: 68 },
        destructive: { role: "danger", height: 42, font: 17, minWidth: 82 },
        fillPrimary: { role: "primary", height: 40, font: 14, minWidth: 0 },
        fillSecondary: { role: "secondary", height: 40, font: 14, minWidth: 0 },
        filePrimary: { role: "primary", height: 42, font: 14, minWidth: 0 },
        fileSecondary: { role: "secondary", height: 42, font: 14, minWidth: 0 },
        bordered: { role: "secondary", height: 32, font: 13, minWidth: 0 },
        smallPlain: { role: "secondary", height: 28, font: 12, minWidth: 0 },
        smallPrimary: { role: "primary", height: 32, font: 12, minWidth: 0 }
    })[style] || { role: "primary", height: 40, font: 14, minWidth: 82 }
    readonly property real labelSize: spec.font
    // The widest the button may grow to by itself (the room its container offers):
    // past it the label wraps instead of running out of the container.
    property real widthLimit: Infinity

    signal activated(string action)

    objectName: m.identifier || ""
    text: m.title || ""
    role: spec.role
    minimumHeight: spec.height
    fillsWidth: style === "fillPrimary" || style === "fillSecondary"
    labelPixelSize: spec.font
    // The label's implicit width already holds its padding.
    implicitWidth: Math.min(widthLimit, Math.max(spec.minWidth, contentItem.implicitWidth))
    onClicked: activated(m.action || "")
}
