import QtQuick
import Quandrel.Kit

// A card's explanatory text; past 140 it scrolls.
CardContent {
    id: body

    property string text

    maxHeight: 140

    Text {
        objectName: "cardBody.text"
        width: body.width
        text: body.text
        textFormat: Text.PlainText
        color: TessalyTokens.muted
        font.family: TessalyKit.fontFamily
        font.pixelSize: 13
        lineHeightMode: Text.FixedHeight
        lineHeight: fontMetrics.height + 2
        wrapMode: Text.Wrap

        FontMetrics {
            id: fontMetrics
            font.family: TessalyKit.fontFamily
            font.pixelSize: 13
        }
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text.length === 0
    }
}
