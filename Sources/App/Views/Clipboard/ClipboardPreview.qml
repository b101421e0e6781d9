import QtQuick
import Quandrel.Kit
import Quandrel.Views

// What the clipboard sheet shows of an offer: the text (at most eight lines) in a
// soft box, or the image's thumbnail tile beside its size lines. The thumbnail is a
// PNG the bridge encoded from checked pixels; without one the camera icon stands in.
Item {
    id: preview

    property var model: ({})
    readonly property var m: model || ({})
    readonly property bool isImage: !!m.isImage

    width: parent ? parent.width : 532
    implicitHeight: isImage ? imageCard.height : textBox.height
    height: implicitHeight

    Rectangle {
        id: textBox
        objectName: "clipboardPreview.text"
        visible: !preview.isImage
        width: preview.width
        height: bodyText.height + 28
        radius: 12
        color: Qt.rgba(TessalyTokens.surface.r, TessalyTokens.surface.g, TessalyTokens.surface.b, 0.86)
        border.width: 1
        border.color: Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, 0.5)

        Text {
            id: bodyText
            objectName: "clipboardPreview.textBody"
            x: 14
            y: 14
            width: parent.width - 28
            text: preview.m.text || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 8
            elide: Text.ElideRight
            font.family: TessalyKit.fontFamily
            font.pixelSize: 14
            color: TessalyTokens.ink
            Accessible.role: Accessible.StaticText
            Accessible.name: bodyText.text
        }
    }

    Rectangle {
        id: imageCard
        objectName: "clipboardPreview.image"
        visible: preview.isImage
        width: preview.width
        height: Math.max(tile.height, lines.implicitHeight) + 28
        radius: 12
        color: Qt.rgba(TessalyTokens.surface.r, TessalyTokens.surface.g, TessalyTokens.surface.b, 0.5)
        border.width: 1
        border.color: Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, 0.5)

        Rectangle {
            id: tile
            objectName: "clipboardPreview.tile"
            x: 14
            y: 14
            width: 128
            height: 128
            radius: 12
            color: Qt.rgba(TessalyTokens.surface.r, TessalyTokens.surface.g, TessalyTokens.surface.b, 0.86)
            border.width: 1
            border.color: TessalyTokens.line
            Accessible.role: Accessible.Graphic
            Accessible.name: preview.m.imageLabel || ""

            Image {
                objectName: "clipboardPreview.thumbnail"
                anchors.fill: parent
                anchors.margins: 1
                visible: source != ""
                source: preview.m.thumbnail || ""
                fillMode: Image.PreserveAspectFit
                asynchronous: false
                cache: false
            }
            TessalyWorkspaceIcon {
                objectName: "clipboardPreview.placeholder"
                anchors.centerIn: parent
                visible: !preview.m.thumbnail
                name: "camera"
                size: 28
                color: TessalyTokens.muted
            }
        }
        Column {
            id: lines
            x: tile.x + tile.width + 14
            y: 14
            width: parent.width - x - 14
            spacing: 6
            Text {
                objectName: "clipboardPreview.dimensions"
                width: parent.width
                text: preview.m.dimensions || ""
                textFormat: Text.PlainText
                font.family: TessalyKit.fontFamily
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: TessalyTokens.ink
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
            Text {
                objectName: "clipboardPreview.byteCount"
                width: parent.width
                text: preview.m.byteCount || ""
                textFormat: Text.PlainText
                font.family: TessalyKit.fontFamily
                font.pixelSize: 14
                color: TessalyTokens.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
        }
    }
}
