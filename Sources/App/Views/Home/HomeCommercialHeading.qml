import QtQuick
import Quandrel.Kit

// The heading block of the home pages: an optional upper-case eyebrow, the title
// (at most two lines) and a summary that wraps and is never cut.
Column {
    id: heading

    property var value: ({})

    spacing: 8
    bottomPadding: 2

    Text {
        objectName: "heading.eyebrow"
        visible: heading.value.eyebrow !== undefined && heading.value.eyebrow !== null
        width: parent.width
        text: heading.value.eyebrow || ""
        textFormat: Text.PlainText
        font.family: TessalyKit.fontFamily
        font.pixelSize: 11
        font.bold: true
        font.letterSpacing: 1.2
        color: CommercialStyle.accent
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text.length === 0
    }
    Text {
        objectName: "heading.title"
        width: parent.width
        text: heading.value.title || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font.family: TessalyKit.fontFamily
        font.pixelSize: heading.value.titleSize || 28
        font.weight: heading.value.titleBold ? Font.Bold : Font.DemiBold
        color: TessalyTokens.ink
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        objectName: "heading.summary"
        width: heading.value.summaryMaximumWidth ? Math.min(parent.width, heading.value.summaryMaximumWidth)
                                                 : parent.width
        text: heading.value.summary || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: TessalyKit.fontFamily
        font.pixelSize: 13
        color: TessalyTokens.muted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text.length === 0
    }
}
