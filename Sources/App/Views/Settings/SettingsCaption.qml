import QtQuick
import Quandrel.Kit

// A caption-size line in the secondary colour (red for errors), wrapping as needed.
Text {
    property bool isError: false
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: isError ? TessalyTokens.danger : TessalyTokens.muted
    font.family: TessalyKit.fontFamily
    font.pixelSize: TessalyTokens.fontSize.caption
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
