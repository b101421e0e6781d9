import QtQuick
import Quandrel.Kit

// A first-run page's heading: the short mint bar, the large title and, when given,
// the lede. Both texts wrap and are never cut off.
Column {
    id: heading

    property string title
    property var lede: undefined
    readonly property bool hasLede: lede !== undefined && lede !== null

    spacing: 0
    bottomPadding: 20

    Item { width: 1; height: 6 }
    Rectangle {
        objectName: "firstRun.heading.bar"
        width: 44
        height: 5
        radius: 2.5
        color: StudioStyle.mint
        Accessible.ignored: true
    }
    Item { width: 1; height: 14 }
    Text {
        objectName: "firstRun.heading.title"
        width: heading.width
        text: heading.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: TessalyKit.fontFamily
        font.pixelSize: 34
        font.weight: Font.Bold
        font.letterSpacing: -1.1
        color: StudioStyle.hero
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Item { width: 1; height: 10; visible: heading.hasLede }
    Text {
        objectName: "firstRun.heading.lede"
        visible: heading.hasLede
        width: heading.width
        text: heading.hasLede ? heading.lede : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: TessalyKit.fontFamily
        font.pixelSize: 16
        color: TessalyTokens.muted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text.length === 0
    }
}
