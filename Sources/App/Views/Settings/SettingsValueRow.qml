import QtQuick
import Quandrel.Kit

// A labelled value: the label leading, the value trailing in the secondary
// colour (right-aligned when it wraps), 20 apart, 12 above and below. The value
// can be selected and copied.
Item {
    id: row

    property string label
    property string value

    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight) + 24
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ", " + value

    Text {
        id: labelText
        y: 12
        width: Math.min(implicitWidth, row.width * 0.45)
        text: row.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: TessalyTokens.ink
        font.family: TessalyKit.fontFamily
        font.pixelSize: 13
    }
    TextEdit {
        id: valueText
        objectName: "settings.valueRow.value"
        y: 12
        x: row.width - width
        width: Math.min(implicitWidth, row.width - labelText.width - 20)
        text: row.value
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        horizontalAlignment: TextEdit.AlignRight
        color: TessalyTokens.muted
        font.family: TessalyKit.fontFamily
        font.pixelSize: 13
    }
}
