import QtQuick
import Quandrel.Kit

// One checklist line: a status mark in an 18-point column beside the text. The
// current step gets the accent-soft band and semibold text; padding never changes.
Item {
    id: row

    property string text
    property string mark: "upcoming"
    property bool highlighted: false
    readonly property var markLook: StudioKit.panelMark(mark)
    readonly property var look: StudioKit.panelRow(highlighted)
    readonly property alias band: band
    readonly property alias label: label

    function paint(c) {
        const base = c.source === "commercial" ? CommercialStyle[c.name] : TessalyTokens[c.name]
        return Qt.rgba(base.r, base.g, base.b, base.a * c.opacity)
    }

    implicitWidth: 18 + 10 + label.implicitWidth + 16
    implicitHeight: Math.max(markGlyph.height, label.implicitHeight) + 8 + 4

    Rectangle {
        id: band
        objectName: "panelRow.band"
        y: 2
        width: row.width
        height: row.height - 4
        radius: 8
        color: row.look.band !== "" ? CommercialStyle[row.look.band] : "transparent"
    }
    Item {
        x: 8
        width: 18
        anchors.verticalCenter: band.verticalCenter
        height: markGlyph.height
        Symbol {
            id: markGlyph
            objectName: "panelRow.mark"
            anchors.centerIn: parent
            name: row.markLook.symbol
            size: row.markLook.pointSize
            weight: Font.DemiBold
            color: row.paint(row.markLook.color)
        }
    }
    Text {
        id: label
        objectName: "panelRow.text"
        x: 8 + 18 + 10
        anchors.verticalCenter: band.verticalCenter
        width: row.width - x - 8
        text: row.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: TessalyTokens.ink
        font.family: TessalyKit.fontFamily
        font.pixelSize: 13
        font.weight: row.look.weight
        Accessible.role: Accessible.StaticText
        Accessible.name: row.text
    }
}
